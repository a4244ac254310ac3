// The two libraries a recording host loads at run time: the autoloader
// driver (its thirteen exports by their plain names) and the recording
// engine "Norvex.dll" (its host-side calls by name).
#ifndef TESTBED_HOST_LIBRARIES_H
#define TESTBED_HOST_LIBRARIES_H

#include "zantro.h"

#include <string>

namespace host
{

struct ZantroApi
{
    HMODULE hModule = nullptr;
    decltype(&Zantro_Init) pInit = nullptr;
    decltype(&Zantro_End) pEnd = nullptr;
    decltype(&Zantro_JobBeginsOrEnds) pJobBeginsOrEnds = nullptr;
    decltype(&Zantro_PostMoveDisc) pPostMoveDisc = nullptr;
    decltype(&Zantro_PostMoveAndPrint) pPostMoveAndPrint = nullptr;
    decltype(&Zantro_CheckMoveDisc) pCheckMoveDisc = nullptr;
    decltype(&Zantro_CheckValidPrint) pCheckValidPrint = nullptr;
    decltype(&Zantro_CheckPrinting) pCheckPrinting = nullptr;
    decltype(&Zantro_CheckAccumulator) pCheckAccumulator = nullptr;
    decltype(&Zantro_GetRoboStatus) pGetRoboStatus = nullptr;
    decltype(&Zantro_Options) pOptions = nullptr;
    decltype(&Zantro_Services) pServices = nullptr;
    decltype(&Zantro_Movements) pMovements = nullptr;
};

// LoadLibrary + GetProcAddress of all thirteen. False (with the reason) when
// the library does not load or an export is missing; nothing stays loaded then.
bool LoadZantro(const std::string& strPath, ZantroApi* pApi, std::string* pError);

// The recording engine's calls a host makes itself.
typedef DWORD(WINAPI* NorvexOpenEngineFn)(void);
typedef DWORD(WINAPI* NorvexListUnitsFn)(char* pszBuf, DWORD cbBuf);
typedef DWORD(WINAPI* NorvexRecordFn)(DWORD dwEngine, DWORD dwUnit);

struct NorvexApi
{
    HMODULE hModule = nullptr;
    NorvexOpenEngineFn pOpenEngine = nullptr;
    NorvexListUnitsFn pListUnits = nullptr;
    NorvexRecordFn pRecord = nullptr;
};

// LoadLibrary("Norvex.dll") and the three calls by name. False (with the
// reason) when it does not load or a call is missing.
bool LoadNorvex(NorvexApi* pApi, std::string* pError);

} // namespace host

#endif
