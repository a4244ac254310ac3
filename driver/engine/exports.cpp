// The thirteen exports. Those whose work is not built into this library yet
// say so in the debug log and answer with their failure value.
#include "zantro.h"

#include "debug_log.h"

static void NotAvailable(const char* pszLine)
{
    DebugLog(pszLine);
}

DWORD WINAPI Zantro_Init(DWORD, HWND, const char*, const char*, const char*, char*, char*, char*)
{
    NotAvailable("Zantro_Init: not available in this build");
    return 0;
}

DWORD WINAPI Zantro_End(char*)
{
    NotAvailable("Zantro_End: not available in this build");
    return 0;
}

DWORD WINAPI Zantro_JobBeginsOrEnds(DWORD, DWORD, DWORD)
{
    NotAvailable("Zantro_JobBeginsOrEnds: not available in this build");
    return 2;
}

DWORD WINAPI Zantro_PostMoveDisc(DWORD, DWORD, DWORD, DWORD)
{
    NotAvailable("Zantro_PostMoveDisc: not available in this build");
    return 0;
}

DWORD WINAPI Zantro_PostMoveAndPrint(DWORD, DWORD, DWORD, const char*, const char*, DWORD)
{
    NotAvailable("Zantro_PostMoveAndPrint: not available in this build");
    return 0;
}

DWORD WINAPI Zantro_CheckMoveDisc(DWORD)
{
    NotAvailable("Zantro_CheckMoveDisc: not available in this build");
    return 0;
}

DWORD WINAPI Zantro_CheckValidPrint(DWORD, DWORD, DWORD, const char*, DWORD, DWORD)
{
    NotAvailable("Zantro_CheckValidPrint: not available in this build");
    return 0;
}

DWORD WINAPI Zantro_CheckPrinting(DWORD)
{
    NotAvailable("Zantro_CheckPrinting: not available in this build");
    return 0;
}

DWORD WINAPI Zantro_CheckAccumulator(DWORD)
{
    NotAvailable("Zantro_CheckAccumulator: not available in this build");
    return 0;
}

// Obsolete: answers 0 and does nothing else.
DWORD WINAPI Zantro_GetRoboStatus(DWORD, DWORD, DWORD, DWORD)
{
    return 0;
}

DWORD WINAPI Zantro_Options(void)
{
    NotAvailable("Zantro_Options: not available in this build");
    return 0;
}

DWORD WINAPI Zantro_Services(DWORD, DWORD)
{
    NotAvailable("Zantro_Services: not available in this build");
    return 0;
}

DWORD WINAPI Zantro_Movements(DWORD)
{
    NotAvailable("Zantro_Movements: not available in this build");
    return 0;
}
