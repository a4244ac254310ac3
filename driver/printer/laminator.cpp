// Laminator control: commands, status, errors, tray and lamination wait.
#include "printer/laminator.h"

#include <winspool.h>
#include <stdio.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/job_abort.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/printer_link.h"
#include "resources/resource.h"

namespace
{

enum
{
    // One byte more than the driver's field, which leaves room for a terminating zero even when
    // the field is completely filled.
    LAMINATOR_NAME_SIZE = sizeof(g_Driver.g_szLaminator) + 1
};

const char kNoAnswerBoxText[] =
    "Unable to communicate with the laminator.\nPlease check that the laminator is powered "
    "on and connected.\nTo retry click \"Retry\" or to Cancel (aborts job if one is in "
    "process) click \"Cancel\"";
const char kDiscFellBoxText[] =
    "The disc must have fallen out of the laminator tray.\nPut the disc back into the "
    "laminator tray and click 'Retry'.\nOr click 'Cancel' to Abort the job";
const char kLamWaitBoxText[] =
    "Wait for lamination timed out.\nThe lamination may or may not have completed.\nClick "
    "'Retry' to continue or 'Cancel' to Abort";

// Takes a private copy under the lock, so that the slow spooler calls afterwards can run without
// holding it.
void LaminatorName(char* pszName, size_t cb)
{
    LockDriver();
    CopyFieldText(pszName, cb, g_Driver.g_szLaminator, sizeof(g_Driver.g_szLaminator));
    UnlockDriver();
}

// One read of the status record. *pcbGot is the byte count the spooler
// reported (0 when nothing was read).
void ReadLaminatorOnce(const char* pszName, BYTE* pReply, DWORD* pcbGot)
{
    *pcbGot = 0;
    char szName[LAMINATOR_NAME_SIZE];
    CopyFieldText(szName, sizeof(szName), pszName, LAMINATOR_NAME_SIZE);
    HANDLE hPrinter = NULL;
    PRINTER_DEFAULTSA pd = {NULL, NULL, PRINTER_ALL_ACCESS};
    if (!OpenPrinterA(szName, &hPrinter, &pd))
    {
        DebugLogF("OpenPrinter (%s) Error! (%lu)", szName, static_cast<unsigned long>(GetLastError()));
        return;
    }
    BYTE bRequest = 0x00;
    if (SetPrinterDataA(hPrinter, const_cast<LPSTR>(PRINTER_DATA_VALUE), REG_BINARY, &bRequest, 1) !=
        ERROR_SUCCESS)
    {
        DebugLog("SetPrinterData() Error!");
        DebugLog("GetPrinterData() Error!");
    }
    else
    {
        DWORD dwType = 0;
        DWORD cbGot = 0;
        if (GetPrinterDataA(hPrinter, const_cast<LPSTR>(PRINTER_DATA_VALUE), &dwType, pReply, LAM_STATUS_SIZE,
                            &cbGot) != ERROR_SUCCESS)
        {
            DebugLog("GetPrinterData() Error!");
        }
        *pcbGot = cbGot;
    }
    ClosePrinter(hPrinter);
}

} // namespace

bool SendLaminatorCMD(const BYTE* pCmd, DWORD cbCmd, BOOL fRemember)
{
    if (pCmd == NULL || cbCmd < 3)
        return false;
    DebugLogF("SendLaminatorCMD ..%.2x..", pCmd[2]);
    if (fRemember)
    {
        LockDriver();
        memset(g_Driver.g_bLastCommandSent, 0, sizeof(g_Driver.g_bLastCommandSent));
        memcpy(g_Driver.g_bLastCommandSent, pCmd,
               cbCmd < sizeof(g_Driver.g_bLastCommandSent) ? cbCmd : sizeof(g_Driver.g_bLastCommandSent));
        UnlockDriver();
    }

    char szName[LAMINATOR_NAME_SIZE];
    LaminatorName(szName, sizeof(szName));
    HANDLE hPrinter = NULL;
    if (!OpenPrinterA(szName, &hPrinter, NULL))
    {
        DebugLogF("ERROR: Couldn't open PRINTER: %s", szName);
        return false;
    }
    DOC_INFO_1A di = {const_cast<LPSTR>(LAMINATOR_DOC_NAME), NULL, const_cast<LPSTR>("RAW")};
    const char* pszError = NULL;
    bool fDocOpen = false;
    if (StartDocPrinterA(hPrinter, 1, reinterpret_cast<LPBYTE>(&di)) == 0)
        pszError = "ERROR: Failed StartDocPrinter!";
    else
    {
        fDocOpen = true;
        DWORD dwWritten = 0;
        if (!StartPagePrinter(hPrinter))
            pszError = "ERROR: Failed StartPagePrinter!";
        else if (!WritePrinter(hPrinter, const_cast<BYTE*>(pCmd), cbCmd, &dwWritten))
            pszError = "ERROR: Failed WritePrinter!";
        else if (dwWritten != cbCmd)
            pszError = "ERROR: dwBytesWritten != dwBytesRead!";
        else if (!EndPagePrinter(hPrinter))
            pszError = "ERROR: Failed EndPagePrinter!";
        else if (!EndDocPrinter(hPrinter))
            pszError = "ERROR: Failed EndDocPrinter!";
        else
            fDocOpen = false;
    }
    // A command that did not go out whole is dropped, not half sent.
    if (fDocOpen)
        AbortPrinter(hPrinter);
    ClosePrinter(hPrinter);
    if (pszError != NULL)
    {
        DebugLog(pszError);
        return false;
    }
    DebugLog("<--SendLaminatorCMD returning SUCCESSFULLY");
    return true;
}

bool StartLaminatorHeater()
{
    DebugLog("Laminator Heater starting...");
    return SendLaminatorCMD(HeaterOnCMD, LAM_CMD_SIZE, FALSE);
}

bool GetLaminatorStatus(LamStatus* pLamStatus, BOOL fAbortOnFailure, BOOL fAskUser)
{
    pLamStatus->bLamState = 'B';
    char szName[LAMINATOR_NAME_SIZE];
    LaminatorName(szName, sizeof(szName));

    DWORD dwFailed = 0;
    for (;;)
    {
        BYTE bReply[LAM_STATUS_SIZE];
        DWORD cbGot = 0;
        ReadLaminatorOnce(szName, bReply, &cbGot);
        if (cbGot == LAM_STATUS_SIZE)
        {
            int nCheck = LamStatusCheckReply(bReply, cbGot);
            if (nCheck == LAM_REPLY_OK)
            {
                memcpy(pLamStatus, bReply, LAM_STATUS_SIZE);
                return true;
            }
            if (nCheck == LAM_REPLY_BAD_CHECKSUM)
                DebugLog("WARNING: CHECKSUM ERROR!! TRY AGAIN.");
        }
        else if (cbGot != 1 || dwFailed % LAM_STATUS_ROUND == 0)
        {
            DebugLogF("Wrong number of status bytes: %u", static_cast<unsigned>(cbGot));
        }

        ++dwFailed;
        if (dwFailed % LAM_STATUS_ROUND == 0)
        {
            if (!fAskUser || MessageBoxA(NULL, kNoAnswerBoxText, "Error", MB_RETRYCANCEL) != IDRETRY)
                break;
        }
        Sleep(LAM_STATUS_GAP_MS);
    }

    if (fAbortOnFailure)
        SetJobAborted(fAskUser ? "User aborted in GetLaminatorStatus" : "Job Aborted in GetLaminatorStatus");
    return false;
}

bool CheckLaminatorStatus(const LamStatus* pLamStatus)
{
    const LamErrorInfo* pError = NULL;
    int nCheck = LamStatusCheck(pLamStatus, &pError);
    if (nCheck == LAM_CHECK_ERROR && pError != NULL)
    {
        if (!ErrorDialogUp())
        {
            DebugLogF("ERROR: %s", pError->pszLogName);
        }
        ShowErrorDialog(pError->dwStringId, TRUE);
    }
    else if (nCheck == LAM_CHECK_COVER_OPEN)
    {
        if (!ErrorDialogUp())
            DebugLog("COVER OPEN");
        ShowErrorDialog(IDS_LAM_COVER_OPEN, TRUE);
    }
    NotifyLaminatingDlg(IDC_LAMINATING_TEXT, pLamStatus->bHeater);
    return nCheck == LAM_CHECK_READY;
}

void MoveLaminatorTray(char cDirection)
{
    LockDriver();
    BOOL fUseLaminator = g_Driver.g_fUseLaminator;
    UnlockDriver();
    if (!fUseLaminator)
    {
        DebugLog("MoveLaminatorTray - NO LAMINATOR - returning");
        return;
    }
    const bool fIn = cDirection == LAM_TRAY_IN;
    DebugLog(fIn ? "Moving Laminator Tray IN, " : "Moving Laminator Tray OUT, ");

    LamStatus status;
    memset(&status, 0, sizeof(status));
    for (;;)
    {
        if (GetLaminatorStatus(&status, TRUE, TRUE) && CheckLaminatorStatus(&status))
        {
            const BYTE bTray = status.bTrayStatus;
            if (fIn)
            {
                if (bTray == 'I' || bTray == 'D')
                    break;
                SendLaminatorCMD(LamTrayInCMD, LAM_CMD_SIZE, FALSE);
            }
            else
            {
                if (bTray == 'O' || bTray == 'W')
                    break;
                SendLaminatorCMD(LamTrayOutCMD, LAM_CMD_SIZE, FALSE);
            }
        }
        if (JobAborted())
            break;
        Sleep(LAM_TRAY_POLL_MS);
    }

    CloseAutoErrorDialog();
    DebugLog(" MoveLaminatorTray returning");
}

// Polls once a second until the tray is out with its disc. A tray that is out but empty, or a wait
// of over 30 seconds, is put to the user, and Cancel aborts the job. Every way out of the loop
// passes through the closing steps at the end.
void WaitForLaminating(LamStatus* pLamStatus)
{
    DebugLog("->WaitForLaminating() started");
    DWORD dwStart = GetTickCount();
    for (;;)
    {
        Sleep(LAM_WAIT_POLL_MS);
        if (GetLaminatorStatus(pLamStatus, TRUE, TRUE) && CheckLaminatorStatus(pLamStatus))
        {
            const BYTE bTray = pLamStatus->bTrayStatus;
            if (bTray == 'W')
            {
                DebugLog("===COMPLETED LAMINATING===");
                break;
            }
            if (bTray == 'O')
            {
                DebugLog("Lam tray out but no disc - probably fell off");
                if (MessageBoxA(NULL, kDiscFellBoxText, "Zantro", MB_RETRYCANCEL) != IDRETRY)
                {
                    SetJobAborted();
                    break;
                }
                // The wait starts afresh, so the time the user took over the box is not counted
                // against the laminator.
                dwStart = GetTickCount();
            }
            else if (GetTickCount() - dwStart > LAM_WAIT_BOX_MS)
            {
                DebugLog("More than 30 seconds of waiting for laminator - send Tray Out");
                if (MessageBoxA(NULL, kLamWaitBoxText, "Zantro", MB_RETRYCANCEL) != IDRETRY)
                {
                    SetJobAborted();
                    break;
                }
                // This runs a polling loop of its own and can end through an abort, which the
                // check below then catches.
                MoveLaminatorTray(LAM_TRAY_OUT);
                dwStart = GetTickCount();
            }
        }
        if (JobAborted())
            break;
    }

    LockDriver();
    // The message is sent without waiting for the dialog's thread, so holding the lock here cannot
    // stall on it.
    NotifyLaminatingDlg(IDCANCEL, 0);
    // Only a laminate-only job is marked as finished here; for other jobs the flag is left as it
    // is.
    if (g_Driver.g_fLaminateOnly)
        g_Driver.g_fPrinting = FALSE;
    UnlockDriver();
    DebugLog("<-WaitForLaminating returning in 1 second");
    // Comes after the unlock so that other threads are not held up for this second.
    Sleep(1000);
}

bool LaminatorFirmwareOK()
{
    char szFirmware[sizeof(g_Driver.g_szRoboFirmware)];
    LockDriver();
    CopyFieldText(szFirmware, sizeof(szFirmware), g_Driver.g_szRoboFirmware,
                  sizeof(g_Driver.g_szRoboFirmware));
    UnlockDriver();
    int nMajor = 0;
    int nMinor = 0;
    if (LaminatorFirmwareOK(szFirmware, &nMajor, &nMinor))
        return true;
    DebugLog(szFirmware);
    DebugLogF("Firmware not updated for laminator installed %i.%i, needed %i.%i", nMajor, nMinor, 1, 13);
    return false;
}
