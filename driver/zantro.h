/*
 * Zantro.dll — the autoloader driver's thirteen exported functions.
 *
 * Usable from C and C++. Every function uses the standard Windows calling
 * convention (WINAPI, callee removes the arguments) and takes and returns
 * 32-bit values on the 32-bit build; texts are 8-bit (ANSI) texts with a
 * terminator that stay the caller's, and output texts go into buffers that
 * the caller owns and sizes. Call Zantro_Init first; every function except
 * Zantro_CheckValidPrint, Zantro_CheckAccumulator and Zantro_GetRoboStatus
 * requires a successful Zantro_Init before it.
 */
#ifndef ZANTRO_H
#define ZANTRO_H

#include <windows.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Event codes of Zantro_JobBeginsOrEnds. */
#define ZANTRO_JOB_BEGINS 1
#define ZANTRO_JOB_ENDS 2
#define ZANTRO_JOB_ABORTED 3

    /* Initialises the library for a host. Returns 0 on failure, otherwise the
     * number of recorders selected, or 99 in print-only mode (host "Tandemark"). */
    DWORD WINAPI Zantro_Init(DWORD dwNorvexHandle, HWND hWndOwner, const char* pszHostName,
                             const char* pszRegistry, const char* pszDriveList, char* pszSelectedDrives,
                             char* pszEmpty, char* pszModel);

    /* Closes the control port; pszRegistered receives at least 23 bytes. Returns 1. */
    DWORD WINAPI Zantro_End(char* pszRegistered);

    /* dwEvent: 1 job begins, 2 job ends, 3 job aborted. Returns 1 done, 2 the
     * user cancelled or the laminator cannot be reached. */
    DWORD WINAPI Zantro_JobBeginsOrEnds(DWORD dwIgnored, DWORD dwHowMany, DWORD dwEvent);

    /* Returns 1 taken; 0 no such unit, or action 1000 or 1001. */
    DWORD WINAPI Zantro_PostMoveDisc(DWORD dwUnit, DWORD dwAction, DWORD dwIgnored1, DWORD dwIgnored2);

    /* dwAction 1000, 2000 or 4000. Returns 1 queued, 0 refused. */
    DWORD WINAPI Zantro_PostMoveAndPrint(DWORD dwUnit, DWORD dwAction, DWORD dwSttng, const char* pszFile1,
                                         const char* pszFile2, DWORD dwDiscNum);

    /* Returns 0 no such unit, 1 the move is done, 2 still working, 4 aborted or
     * nothing more to do. */
    DWORD WINAPI Zantro_CheckMoveDisc(DWORD dwUnit);

    /* Returns 1 when the print file is valid for the selected printer, else 0. */
    DWORD WINAPI Zantro_CheckValidPrint(DWORD dwIgnored1, DWORD dwAction, DWORD dwIgnored2,
                                        const char* pszFile, DWORD dwIgnored3, DWORD dwIgnored4);

    /* Returns 4 job aborted, 2 printing, 1 printing finished, 0 not available. */
    DWORD WINAPI Zantro_CheckPrinting(DWORD dwIgnored);

    /* Obsolete; returns 0. */
    DWORD WINAPI Zantro_CheckAccumulator(DWORD dwIgnored);

    /* Obsolete; returns 0. */
    DWORD WINAPI Zantro_GetRoboStatus(DWORD dwIgnored1, DWORD dwIgnored2, DWORD dwIgnored3, DWORD dwIgnored4);

    /* Opens the options dialog between jobs. Returns 1. */
    DWORD WINAPI Zantro_Options(void);

    /* Services by code (0 options, 100, 101, 200). */
    DWORD WINAPI Zantro_Services(DWORD dwIgnored, DWORD dwService);

    /* Opens the movements dialog between jobs. Returns 1. */
    DWORD WINAPI Zantro_Movements(DWORD dwIgnored);

#ifdef __cplusplus
}
#endif

#endif /* ZANTRO_H */
