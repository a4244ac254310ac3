// A raw label handed to the spooler and not yet printed, taken back out of
// the printer's queue when its job is aborted (it would print as soon as the
// printer is ready again: on an empty tray, or on the next job's disc).
#ifndef ZANTRO_PRINTER_LABEL_DELETE_H
#define ZANTRO_PRINTER_LABEL_DELETE_H

#include <windows.h>

// Deletes from the printer's queue this job's raw label handed over last
// when it has not been seen printed (a job being aborted), provided the
// spooler's job of that number is still that document on that printer;
// logs what it did. A design handed to the label designer is not deleted.
void DeleteUnprintedLabel();

// Deletes one document from a printer's queue when the spooler's job of that
// number is still the document of that name on that printer: a number can
// name another document once its own has printed. Logs what it did.
void DeleteDocumentIfOurs(DWORD dwDocument, const char* pszPrinter, const char* pszDocName);

#endif
