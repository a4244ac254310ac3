// Job begin, end and abort (Zantro_JobBeginsOrEnds) and what they share.
#ifndef ZANTRO_ENGINE_JOBS_H
#define ZANTRO_ENGINE_JOBS_H

// 1 when a local printer's name begins with pszName, else 0 (also when the
// printers cannot be listed).
int IsPrinterInstalled(const char* pszName);

#endif
