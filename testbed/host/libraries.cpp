/*
 * Loads the two libraries at run time and fills a table of function pointers for each, so the
 * program can start without them and report what is wrong. Both loaders follow the same path:
 * clear the table, load the DLL, bind the exports by name, and hand the table over only when it is
 * complete. Bind gathers the missing names along the way.
 */
#include "libraries.h"

namespace host
{

namespace
{

template <typename Fn> bool Bind(HMODULE hModule, const char* pszName, Fn* ppfn, std::string* pMissing)
{
    *ppfn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(hModule, pszName)));
    if (!*ppfn)
    {
        // Names are collected in one text, so two absent exports read as "Zantro_End,
        // Zantro_Options".
        if (!pMissing->empty())
            *pMissing += ", ";
        *pMissing += pszName;
        return false;
    }
    return true;
}

} // namespace

bool LoadZantro(const std::string& strPath, ZantroApi* pApi, std::string* pError)
{
    *pApi = ZantroApi();
    HMODULE h = LoadLibraryA(strPath.c_str());
    if (!h)
    {
        *pError = "cannot load " + strPath + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // The results of Bind are ignored on purpose: going on after a failure lets one message name
    // everything that is absent.
    std::string missing;
    Bind(h, "Zantro_Init", &pApi->pInit, &missing);
    Bind(h, "Zantro_End", &pApi->pEnd, &missing);
    Bind(h, "Zantro_JobBeginsOrEnds", &pApi->pJobBeginsOrEnds, &missing);
    Bind(h, "Zantro_PostMoveDisc", &pApi->pPostMoveDisc, &missing);
    Bind(h, "Zantro_PostMoveAndPrint", &pApi->pPostMoveAndPrint, &missing);
    Bind(h, "Zantro_CheckMoveDisc", &pApi->pCheckMoveDisc, &missing);
    Bind(h, "Zantro_CheckValidPrint", &pApi->pCheckValidPrint, &missing);
    Bind(h, "Zantro_CheckPrinting", &pApi->pCheckPrinting, &missing);
    Bind(h, "Zantro_CheckAccumulator", &pApi->pCheckAccumulator, &missing);
    Bind(h, "Zantro_GetRoboStatus", &pApi->pGetRoboStatus, &missing);
    Bind(h, "Zantro_Options", &pApi->pOptions, &missing);
    Bind(h, "Zantro_Services", &pApi->pServices, &missing);
    Bind(h, "Zantro_Movements", &pApi->pMovements, &missing);
    if (!missing.empty())
    {
        // Pointers already bound lead into the library being unloaded, so the table is cleared
        // along with it.
        FreeLibrary(h);
        *pApi = ZantroApi();
        *pError = strPath + " lacks " + missing;
        return false;
    }
    // Set last, so a non-null hModule means a complete table. The library stays loaded, as the
    // pointers depend on it.
    pApi->hModule = h;
    return true;
}

bool LoadNorvex(NorvexApi* pApi, std::string* pError)
{
    *pApi = NorvexApi();
    // A bare name, so Windows looks for it along its DLL search order, unlike the path given to
    // LoadZantro.
    HMODULE h = LoadLibraryA("Norvex.dll");
    if (!h)
    {
        *pError = "cannot load Norvex.dll (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    std::string missing;
    Bind(h, "Norvex_OpenEngine", &pApi->pOpenEngine, &missing);
    Bind(h, "Norvex_ListUnits", &pApi->pListUnits, &missing);
    Bind(h, "Norvex_Record", &pApi->pRecord, &missing);
    if (!missing.empty())
    {
        FreeLibrary(h);
        *pApi = NorvexApi();
        *pError = "Norvex.dll lacks " + missing;
        return false;
    }
    pApi->hModule = h;
    return true;
}

} // namespace host
