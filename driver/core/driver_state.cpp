// The driver state, its load values, the bin layout and the library load.
#include "core/driver_state.h"

#include <string.h>

void SetBinLayout(DriverState* pState, bool fThreeBins)
{
    // With three bins the fourth characters are left as they were; they are
    // not used.
    const DWORD dwBins = fThreeBins ? 3 : 4;
    memcpy(pState->g_szInputBins, "4251", dwBins);
    memcpy(pState->g_szOutputBins, "3425", dwBins);
    pState->g_dwNumInputBins = dwBins;
}

// Zero everywhere except where a field has another load value.
static DriverState LoadValues()
{
    DriverState s;
    memset(&s, 0, sizeof(s));
    s.g_hCommPort = INVALID_HANDLE_VALUE;
    memcpy(s.g_szPortName, "COM1", 5);
    s.g_fRetryPick = 1;
    SetBinLayout(&s, false);
    return s;
}

DriverState g_Driver = LoadValues();

// The lock is created here, when the library loads, rather than in
// Zantro_Init: it then exists before any export can lock or log, and a
// second Zantro_Init never initialises a lock that is already in use.
void DriverAttach(HINSTANCE hModule)
{
    g_Driver.g_hModule = hModule;
    InitializeCriticalSection(&g_Driver.g_csDriver);
}
