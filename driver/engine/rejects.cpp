// The reject positions G and H.
#include "engine/rejects.h"

#include "core/driver_state.h"

// Keeps the fill counts of the two reject positions and hands out places from them;
// TakeRejectPositions takes its places here under the driver lock and asks the operator only after
// releasing it.
char CountReject()
{
    if (g_Driver.g_bRejectsG < REJECTS_FULL)
    {
        g_Driver.g_bRejectsG++;
        return 'G';
    }
    if (!g_Driver.g_fUseLaminator && g_Driver.g_bRejectsH < REJECTS_FULL)
    {
        g_Driver.g_bRejectsH++;
        return 'H';
    }
    return 0;
}

bool OperatorClearedRejects()
{
    bool fLaminator = g_Driver.g_fUseLaminator != 0;
    const char* pszText = fLaminator
                              ? "The reject position is full.\nClick Retry after clearing or Cancel to abort job."
                              : "The reject positions are full.\nClick Retry after clearing or Cancel to abort job.";
    if (MessageBoxA(NULL, pszText, g_Driver.g_szCaption, MB_RETRYCANCEL) != IDRETRY)
        return false;
    g_Driver.g_bRejectsG = 0;
    // With the laminator only G was reported full, so whatever count H still holds is kept.
    if (!fLaminator)
        g_Driver.g_bRejectsH = 0;
    return true;
}

bool TakeRejectPositions(int nDiscs, char* acReject)
{
    for (;;)
    {
        LockDriver();
        const BYTE bG = g_Driver.g_bRejectsG;
        const BYTE bH = g_Driver.g_bRejectsH;
        bool fAll = true;
        for (int i = 0; i < nDiscs; i++)
        {
            // With one place left at G and H empty, three discs get G, H, H; with the laminator
            // they get G, 0, 0 and G's count is put back below.
            acReject[i] = CountReject();
            fAll = fAll && acReject[i] != 0;
        }
        if (!fAll)
        {
            // Not one of them taken: the counters as they were.
            g_Driver.g_bRejectsG = bG;
            g_Driver.g_bRejectsH = bH;
        }
        UnlockDriver();
        if (fAll)
            return true;
        if (!OperatorClearedRejects())
            return false;
    }
}
