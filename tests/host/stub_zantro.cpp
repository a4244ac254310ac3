// A stand-in for Zantro.dll in the recording host's own tests: fixed answers,
// and every call written as one line "<tick> <call> <arguments>" to the file
// that STUB_ZANTRO_CALLS names, so a test sees what the host passed and when.
//
//   Zantro_Init             the number of drive-list lines (99 for "Tandemark");
//                           selected "<unit>,1,Stub <unit>,0\r\n" per line,
//                           empty "", model "VizeriradaDO"
//   Zantro_CheckMoveDisc    unit u < 100: 2 for its first u polls, then 1;
//                           u >= 100: always 2 (a move that never ends)
//   Zantro_CheckPrinting    2, 2, then 1
//   Zantro_CheckValidPrint  1 for a name ending in ".prn", else 0
//   Zantro_End              copies "Zantro Registry string", 1
//   the others              1
#include "zantro.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

unsigned g_nMovePolls[100];
unsigned g_nPrintPolls;

void Note(const std::string& strLine)
{
    char szPath[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("STUB_ZANTRO_CALLS", szPath, sizeof(szPath));
    if (n == 0 || n >= sizeof(szPath))
        return;
    FILE* f = fopen(szPath, "ab");
    if (!f)
        return;
    fprintf(f, "%lu %s\n", static_cast<unsigned long>(GetTickCount()), strLine.c_str());
    fclose(f);
}

std::string N(DWORD dw)
{
    return std::to_string(static_cast<unsigned long>(dw));
}

// A text argument in brackets, line ends written as \r and \n.
std::string T(const char* psz)
{
    if (!psz)
        return "NULL";
    std::string r = "[";
    for (const char* p = psz; *p; p++)
        r += *p == '\r' ? std::string("\\r") : *p == '\n' ? std::string("\\n") : std::string(1, *p);
    return r + "]";
}

// The owner window as the stub sees it: its caption when it is a visible top-level window.
std::string Owner(HWND hWnd)
{
    if (!hWnd)
        return "NULL";
    if (!IsWindow(hWnd))
        return "invalid";
    char szCaption[64] = {};
    GetWindowTextA(hWnd, szCaption, sizeof(szCaption));
    bool fTopLevel = GetAncestor(hWnd, GA_ROOT) == hWnd && !GetWindow(hWnd, GW_OWNER);
    return std::string("[") + szCaption + "]" + (IsWindowVisible(hWnd) ? " visible" : " hidden") +
           (fTopLevel ? " top-level" : " child");
}

} // namespace

extern "C"
{

    DWORD WINAPI Zantro_Init(DWORD dwEngine, HWND hWnd, const char* pszHost, const char* pszRegistry,
                             const char* pszDriveList, char* pszSelected, char* pszEmpty, char* pszModel)
    {
        Note("Zantro_Init " + N(dwEngine) + " " + Owner(hWnd) + " " + T(pszHost) + " " + T(pszRegistry) +
             " " + T(pszDriveList));
        DWORD dwResult = 0;
        std::string selected;
        if (pszHost && !strcmp(pszHost, "Tandemark"))
            dwResult = 99;
        else if (pszDriveList)
        {
            for (const char* p = pszDriveList; *p;)
            {
                int nUnit = atoi(p);
                selected += std::to_string(nUnit) + ",1,Stub " + std::to_string(nUnit) + ",0\r\n";
                dwResult++;
                const char* pNl = strchr(p, '\n');
                if (!pNl)
                    break;
                p = pNl + 1;
            }
        }
        snprintf(pszSelected, 4096, "%s", selected.c_str());
        pszEmpty[0] = '\0';
        snprintf(pszModel, 64, "%s", "VizeriradaDO");
        return dwResult;
    }

    DWORD WINAPI Zantro_End(char* pszRegistered)
    {
        Note("Zantro_End");
        strcpy(pszRegistered, "Zantro Registry string");
        return 1;
    }

    DWORD WINAPI Zantro_JobBeginsOrEnds(DWORD dwIgnored, DWORD dwHowMany, DWORD dwEvent)
    {
        Note("Zantro_JobBeginsOrEnds " + N(dwIgnored) + " " + N(dwHowMany) + " " + N(dwEvent));
        return 1;
    }

    DWORD WINAPI Zantro_PostMoveDisc(DWORD dwUnit, DWORD dwAction, DWORD dw1, DWORD dw2)
    {
        Note("Zantro_PostMoveDisc " + N(dwUnit) + " " + N(dwAction) + " " + N(dw1) + " " + N(dw2));
        return 1;
    }

    DWORD WINAPI Zantro_PostMoveAndPrint(DWORD dwUnit, DWORD dwAction, DWORD dwSttng, const char* pszFile1,
                                         const char* pszFile2, DWORD dwDiscNum)
    {
        Note("Zantro_PostMoveAndPrint " + N(dwUnit) + " " + N(dwAction) + " " + N(dwSttng) + " " +
             T(pszFile1) + " " + T(pszFile2) + " " + N(dwDiscNum));
        return 1;
    }

    DWORD WINAPI Zantro_CheckMoveDisc(DWORD dwUnit)
    {
        Note("Zantro_CheckMoveDisc " + N(dwUnit));
        if (dwUnit >= 100)
            return 2;
        return g_nMovePolls[dwUnit]++ < dwUnit ? 2 : 1;
    }

    DWORD WINAPI Zantro_CheckValidPrint(DWORD dw1, DWORD dwAction, DWORD dw2, const char* pszFile, DWORD dw3,
                                        DWORD dw4)
    {
        Note("Zantro_CheckValidPrint " + N(dw1) + " " + N(dwAction) + " " + N(dw2) + " " + T(pszFile) + " " +
             N(dw3) + " " + N(dw4));
        size_t n = pszFile ? strlen(pszFile) : 0;
        return n >= 4 && !strcmp(pszFile + n - 4, ".prn") ? 1 : 0;
    }

    DWORD WINAPI Zantro_CheckPrinting(DWORD dwIgnored)
    {
        Note("Zantro_CheckPrinting " + N(dwIgnored));
        return g_nPrintPolls++ < 2 ? 2 : 1;
    }

    DWORD WINAPI Zantro_CheckAccumulator(DWORD)
    {
        return 0;
    }

    DWORD WINAPI Zantro_GetRoboStatus(DWORD, DWORD, DWORD, DWORD)
    {
        return 0;
    }

    DWORD WINAPI Zantro_Options(void)
    {
        Note("Zantro_Options");
        return 1;
    }

    DWORD WINAPI Zantro_Services(DWORD dwIgnored, DWORD dwService)
    {
        Note("Zantro_Services " + N(dwIgnored) + " " + N(dwService));
        return 1;
    }

    DWORD WINAPI Zantro_Movements(DWORD dwIgnored)
    {
        Note("Zantro_Movements " + N(dwIgnored));
        return 1;
    }

} // extern "C"
