// The robot's serial control port: open, close, byte-by-byte writes and the
// spinning read that collects one status frame into g_bRxBuffer.
//
// One exchange with the robot (a command and, for the inquiries, its reply)
// never interleaves with another: every operation here runs under the port's
// exchange lock, and GetSystemStatus / GetRoboVersion hold it across their
// drain, send and read (LockPortExchange). The exchange lock is only ever the
// inner lock: code that holds it takes no other lock, and in particular
// writes no log line (log lines are kept and written once it is released),
// so a thread that holds g_csDriver may start an exchange.
#ifndef ZANTRO_ROBOT_PORT_H
#define ZANTRO_ROBOT_PORT_H

#include <windows.h>

// Opens and configures the named port ("COM1".."COM4") into g_hCommPort.
// True when it is open and configured, or was open already (its settings are
// then left alone, whatever name is passed). A failure is shown in a message
// box and logged; after a failed configuration the port is closed again so
// that a later PortOpen starts afresh.
bool PortOpen(const char* pszPortName);

// Closes g_hCommPort. True when an open port was closed.
bool PortClose();

// Sends the text byte by byte; a failed byte restarts the text, 3 tries in
// all. With fRemember the text is first copied into g_bLastCommandSent.
bool PortWrite(const char* pszCommand, BOOL fRemember);

// Reads single bytes into g_bRxBuffer until a valid status frame arrived
// (true; g_pLastFrame points at it) or the line stayed quiet for
// dwFirstByteMs before any byte, or dwInterByteMs after one (false). Once the
// buffer has filled, the read gives up after 22 more bytes dropped, so a line
// that never goes quiet cannot hold it.
bool PortRead(DWORD dwFirstByteMs, DWORD dwInterByteMs);

// ---- For the robot operations (robotics.cpp) ----

// The exchange lock (recursive).
void LockPortExchange();
void UnlockPortExchange();

// One non-blocking read of a single byte; true when a byte came.
bool PortReadByte(BYTE* pbByte);

// Reads and discards every byte already waiting; returns how many.
DWORD PortDrain();

// What a frame read found worth a log line; written by PortReadLogLines once
// the exchange lock is released.
struct PortReadLog
{
    DWORD dwChecksumErrors; // "WARNING: CHECKSUM ERROR!! TRY AGAIN."
    DWORD dwBytesDropped;   // "ERROR: RECEIVE BUFFER FILLED UP!"
};

// PortRead without its log lines (the caller holds the exchange lock).
bool PortReadFrame(DWORD dwFirstByteMs, DWORD dwInterByteMs, PortReadLog* pLog);
void PortReadLogLines(const PortReadLog* pLog);

// PortWrite without taking the lock; *pdwError receives GetLastError of
// the last failed try when it fails.
bool PortWriteText(const char* pszCommand, DWORD* pdwError);

#endif
