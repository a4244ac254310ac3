/* A host written in C that calls all thirteen exports through zantro.h and
 * the import library. It is only linked, never run: the binaries check reads
 * its import table, which must name the plain export names in both builds. */
#include "zantro.h"

int main(void)
{
    char szBuf[256] = "";
    DWORD dw = 0;
    dw += Zantro_Init(0, NULL, "Tandemark", "Zantro Registry string", szBuf, szBuf, szBuf, szBuf);
    dw += Zantro_End(szBuf);
    dw += Zantro_JobBeginsOrEnds(0, 1, ZANTRO_JOB_BEGINS);
    dw += Zantro_PostMoveDisc(0, 100, 0, 0);
    dw += Zantro_PostMoveAndPrint(0, 1000, 0, szBuf, szBuf, 0);
    dw += Zantro_CheckMoveDisc(0);
    dw += Zantro_CheckValidPrint(0, 100, 0, szBuf, 0, 0);
    dw += Zantro_CheckPrinting(0);
    dw += Zantro_CheckAccumulator(0);
    dw += Zantro_GetRoboStatus(0, 0, 0, 0);
    dw += Zantro_Options();
    dw += Zantro_Services(0, 101);
    dw += Zantro_Movements(0);
    return (int)dw;
}
