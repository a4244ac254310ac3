// What the driver asks of the spooler, seen from inside the test program:
// its imports of the spooler's document calls are pointed at recorders that
// pass every call on. Tells whether every printer opened was closed and every
// document started was ended or aborted, and the size of each write.
#pragma once

#include <windows.h>

#include <vector>

namespace printer_test
{

struct SpoolerCalls
{
    int nOpened = 0;           // successful OpenPrinterA
    int nClosed = 0;           // ClosePrinter
    int nDocsStarted = 0;      // successful StartDocPrinterA
    int nDocsEnded = 0;        // successful EndDocPrinter
    int nDocsAborted = 0;      // AbortPrinter
    std::vector<DWORD> writes; // sizes handed to WritePrinter
};

// Installs the recorders (once); false when the imports were not found.
bool SpySpooler();
// The calls since the last take.
SpoolerCalls TakeSpoolerCalls();

} // namespace printer_test
