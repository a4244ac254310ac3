#include "engine/command_queue.h"

#include <stdio.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/driver_state.h"

namespace
{

struct QueueNames
{
    const char* pszQueueFull; // message box text
    const char* pszQueueFullLog;
    const char* pszTooLong; // message box text
    const char* pszTooLongLog;
    const char* pszLogFormat; // newest command held and its index
    const char* pszLogEmpty;  // nothing held yet
};

const QueueNames kGlobalNames = {
    "Fatal GLOBAL Queue overflow!",      "FATAL GLOBAL QUEUE OVERFLOW",
    "Fatal GLOBAL Command overflow!",    "FATAL GLOBAL COMMAND OVERFLOW",
    "Queue_Cmd: %s   (g_bCmdIndex=%hu)", "Queue_Cmd: (queue empty)   (g_bCmdIndex=0)",
};

const QueueNames kPrintNames = {
    "Fatal PRN Queue overflow!",          "FATAL PRN QUEUE OVERFLOW",
    "Fatal PRN Command overflow!",        "FATAL PRN COMMAND OVERFLOW",
    "PRN_Queue: %s   (g_bPRN_Index=%hu)", "PRN_Queue: (queue empty)   (g_bPRN_Index=0)",
};

// Copies at most cchMax characters of pszText to pDst; returns the length of
// pszText up to cchMax + 1, so that a longer text can be told apart.
size_t CopyBounded(char* pDst, const char* pszText, size_t cchMax)
{
    size_t cch = 0;
    if (!pszText)
        return 0;
    while (cch <= cchMax && pszText[cch] != '\0')
    {
        if (cch < cchMax)
            pDst[cch] = pszText[cch];
        cch++;
    }
    return cch;
}

// Shown while the lock is held: every other driver thread waits for the user.
void Refuse(const char* pszMessage, const char* pszLog)
{
    MessageBoxA(NULL, pszMessage, "ZANTRO", MB_SYSTEMMODAL | MB_ICONWARNING);
    DebugLog(pszLog);
    g_Driver.g_fJobAborted = 1;
}

void Append(CommandSlot* pQueue, BYTE* pbCount, const QueueNames& names, const char* pszText1,
            const char* pszText2, char cParam)
{
    LockDriver();

    if (*pbCount >= QUEUE_SLOTS)
    {
        Refuse(names.pszQueueFull, names.pszQueueFullLog);
    }
    else
    {
        // Built aside first: a refused command never touches the slots.
        char szText[COMMAND_TEXT_MAX + 1];
        size_t cch1 = CopyBounded(szText, pszText1, COMMAND_TEXT_MAX);
        size_t cch = cch1;
        if (cch1 <= COMMAND_TEXT_MAX)
            cch += CopyBounded(szText + cch1, pszText2, COMMAND_TEXT_MAX - cch1);

        if (cch <= COMMAND_TEXT_MAX)
        {
            CommandSlot* pSlot = &pQueue[*pbCount];
            memset(pSlot, 0, sizeof(*pSlot));
            memcpy(pSlot->szText, szText, cch);
            pSlot->szText[cch] = cParam; // a zero parameter ends the text here
            (*pbCount)++;
        }
        else
        {
            Refuse(names.pszTooLong, names.pszTooLongLog);
        }
    }

    // The newest command held, copied in the lock and logged outside it.
    const BYTE bCount = *pbCount;
    char szNewest[sizeof(CommandSlot) + 1] = "";
    if (bCount > 0)
    {
        memcpy(szNewest, pQueue[bCount - 1].szText, sizeof(CommandSlot));
        szNewest[sizeof(CommandSlot)] = '\0';
    }
    UnlockDriver();

    if (bCount > 0)
        DebugLogF(names.pszLogFormat, szNewest, (unsigned short)(bCount - 1));
    else
        DebugLog(names.pszLogEmpty);
}

} // namespace

void Queue_Cmd(const char* pszText1, const char* pszText2, char cParam)
{
    Append(g_Driver.g_GlobalQueue, &g_Driver.g_bCmdIndex, kGlobalNames, pszText1, pszText2, cParam);
}

void PRN_Queue(const char* pszText1, const char* pszText2, char cParam)
{
    Append(g_Driver.g_PrintQueue, &g_Driver.g_bPRN_Index, kPrintNames, pszText1, pszText2, cParam);
}
