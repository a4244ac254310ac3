/*
 * vs-host.exe: a host as Visual Studio builds one. Compiled for the MSVC
 * target, linked with lld-link against Zantro.lib (and a kernel32 import
 * library made the same way), no MinGW library, no C runtime: HostMain is
 * the entry point.
 *
 * It imports all thirteen exports, so the loader binds every name of
 * Zantro.lib to the DLL before the host runs (a name the DLL does not
 * export stops the start), then runs one print-only job of one copy of
 * DISC.PRN (beside the program) on "Tavlo Imager Elite", as a print utility
 * would: Zantro_Init, job begins, Zantro_PostMoveAndPrint, Zantro_CheckPrinting
 * until done, job ends, two obsolete calls, Zantro_End. Each call and its
 * result go to standard output; exit code 0 when every result was the one
 * expected, else 10 + the step that failed.
 */
#include "zantro.h"

#define kPrintWaitMs 180000u
#define kPrintPollMs 500u

static char g_szPath[512];
static char g_szPrn[600];
static char g_szSelected[4096];
static char g_szEmpty[256];
static char g_szModel[64];
static char g_szRegistered[64];

/* Every export through the import library's thunks. */
static const void* const volatile g_apExports[] = {
    (const void*)Zantro_Init,           (const void*)Zantro_End,
    (const void*)Zantro_JobBeginsOrEnds, (const void*)Zantro_PostMoveDisc,
    (const void*)Zantro_PostMoveAndPrint, (const void*)Zantro_CheckMoveDisc,
    (const void*)Zantro_CheckValidPrint, (const void*)Zantro_CheckPrinting,
    (const void*)Zantro_CheckAccumulator, (const void*)Zantro_GetRoboStatus,
    (const void*)Zantro_Options,        (const void*)Zantro_Services,
    (const void*)Zantro_Movements,
};

static DWORD Length(const char* psz)
{
    DWORD n = 0;
    while (psz[n] != '\0')
        n++;
    return n;
}

static void Say(const char* psz)
{
    DWORD dwWritten = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), psz, Length(psz), &dwWritten, 0);
}

/* "<call> = <value>" and the expectation; exits with 10 + step when it fails. */
static void Expect(unsigned nStep, const char* pszCall, DWORD dwGot, DWORD dwWant)
{
    char szNum[16];
    int i = (int)sizeof(szNum) - 1;
    DWORD dw = dwGot;
    szNum[i] = '\0';
    do
    {
        szNum[--i] = (char)('0' + dw % 10);
        dw /= 10;
    } while (dw != 0 && i > 0);
    Say(pszCall);
    Say(" = ");
    Say(&szNum[i]);
    if (dwGot == dwWant)
    {
        Say("\r\n");
        return;
    }
    Say("  FAILED: not the expected result\r\n");
    ExitProcess(10 + nStep);
}

/* Appends psz to the buffer at *pn, bounded; 0 when it does not fit. */
static int Append(char* pszTo, DWORD cbTo, DWORD* pn, const char* psz)
{
    while (*psz != '\0')
    {
        if (*pn + 1 >= cbTo)
            return 0;
        pszTo[(*pn)++] = *psz++;
    }
    pszTo[*pn] = '\0';
    return 1;
}

int HostMain(void)
{
    unsigned i;
    DWORD n = 0, dwCut = 0, dwStart, dwResult;

    for (i = 0; i < sizeof(g_apExports) / sizeof(g_apExports[0]); i++)
        n += g_apExports[i] != 0;
    Expect(0, "exports bound", n, 13);

    /* DISC.PRN beside the program. */
    n = GetModuleFileNameA(0, g_szPath, sizeof(g_szPath));
    if (n == 0 || n >= sizeof(g_szPath))
        Expect(1, "GetModuleFileNameA", n, 1);
    for (i = 0; i < n; i++)
        if (g_szPath[i] == '\\')
            dwCut = i + 1;
    g_szPath[dwCut] = '\0';
    n = 0;
    if (!Append(g_szPrn, sizeof(g_szPrn), &n, g_szPath) || !Append(g_szPrn, sizeof(g_szPrn), &n, "DISC.PRN"))
        Expect(1, "the print file's path", 0, 1);

    Expect(2, "Zantro_Init(0, NULL, \"Tandemark\", ...)",
           Zantro_Init(0, 0, "Tandemark", "Zantro Registry string", "", g_szSelected, g_szEmpty, g_szModel), 99);
    Expect(3, "Zantro_CheckValidPrint(0, 1000, 0, DISC.PRN, 0, 0)",
           Zantro_CheckValidPrint(0, 1000, 0, g_szPrn, 0, 0), 1);
    Expect(4, "Zantro_JobBeginsOrEnds(0, 1, 1)", Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS), 1);
    Expect(5, "Zantro_PostMoveAndPrint(0, 1000, 0, DISC.PRN, \"Tavlo Imager Elite\", 0)",
           Zantro_PostMoveAndPrint(0, 1000, 0, g_szPrn, "Tavlo Imager Elite", 0), 1);
    dwStart = GetTickCount();
    while ((dwResult = Zantro_CheckPrinting(0)) == 2 && GetTickCount() - dwStart < kPrintWaitMs)
        Sleep(kPrintPollMs);
    Expect(6, "Zantro_CheckPrinting(0)", dwResult, 1);
    Expect(7, "Zantro_JobBeginsOrEnds(0, 1, 2)", Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_ENDS), 1);
    Expect(8, "Zantro_CheckAccumulator(0)", Zantro_CheckAccumulator(0), 0);
    Expect(9, "Zantro_GetRoboStatus(0, 0, 0, 0)", Zantro_GetRoboStatus(0, 0, 0, 0), 0);
    Expect(10, "Zantro_End(buffer)", Zantro_End(g_szRegistered), 1);
    ExitProcess(0);
    return 0;
}
