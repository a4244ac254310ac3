// The disc printer's status channel and ink levels.
#include "printer/printer_link.h"

#include <winspool.h>
#include <stdio.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/res_message.h"
#include "core/settings.h"
#include "core/text.h"
#include "jobdialogs/job_dialogs.h"
#include "printer/ink_estimate.h"
#include "printer/printer_reply.h"
#include "raw_spool.h"
#include "resources/resource.h"

namespace
{

// A full failure in UpdateInkLevels takes long: 11 queries of 4 attempts each sleep 11 x 3 x 1000
// ms, plus 10 x 95 ms between queries, about 34 seconds without the exchanges themselves.
enum
{
    STATUS_ATTEMPTS = 4,
    STATUS_ATTEMPT_GAP_MS = 1000,
    INK_QUERIES = 11,
    INK_QUERY_GAP_MS = 95,
    PRINTING_DLG_LOOKS = 21,
    PRINTING_DLG_LOOK_MS = 100,
    PRINTER_NAME_SIZE = sizeof(g_Driver.g_szPrinter) + 1
};

// One status exchange: the byte 0x00 written and the reply read back into
// pReply (cbReply bytes). True with *pcbGot the reply's length.
bool PrinterDataExchange(const char* pszPrinter, BYTE* pReply, DWORD cbReply, DWORD* pcbGot)
{
    char szName[PRINTER_NAME_SIZE];
    CopyFieldText(szName, sizeof(szName), pszPrinter, PRINTER_NAME_SIZE);
    HANDLE hPrinter = NULL;
    // Writing printer data needs the right to administer the printer, which plain use does not
    // include. An account without it fails at the open.
    PRINTER_DEFAULTSA pd = {NULL, NULL, PRINTER_ALL_ACCESS};
    if (!OpenPrinterA(szName, &hPrinter, &pd))
        return false;
    bool fOk = false;
    BYTE bRequest = 0x00;
    // The write has to come before the read: it is the request that the reply answers, under the
    // same value name and on the same handle.
    if (SetPrinterDataA(hPrinter, const_cast<LPSTR>(PRINTER_DATA_VALUE), REG_BINARY, &bRequest, 1) ==
        ERROR_SUCCESS)
    {
        DWORD dwType = 0;
        DWORD cbGot = 0;
        // The reply's length is passed on only if it fits the buffer, so the decoder never gets a
        // count beyond the bytes that were read.
        if (GetPrinterDataA(hPrinter, const_cast<LPSTR>(PRINTER_DATA_VALUE), &dwType, pReply, cbReply,
                            &cbGot) == ERROR_SUCCESS &&
            cbGot <= cbReply)
        {
            *pcbGot = cbGot;
            fOk = true;
        }
    }
    ClosePrinter(hPrinter);
    return fOk;
}

bool QueryPrinterOnce(const char* pszPrinter, PrinterStatus* pStatus)
{
    if (pszPrinter == NULL || pszPrinter[0] == '\0')
        return false;
    BYTE bReply[PRINTER_REPLY_BUFFER];
    DWORD cbReply = 0;
    if (!PrinterDataExchange(pszPrinter, bReply, sizeof(bReply), &cbReply))
        return false;

    const bool fDuoHexa = IsDuoHexa(pszPrinter);
    PrinterReplyExtra extra = {0, 0};
    if (!DecodePrinterReply(bReply, cbReply, fDuoHexa, pStatus, &extra))
        return false;
    if (!fDuoHexa)
        return true;

    DebugLogF("Ink Low Check Error %x, Warn %x", extra.bErrorBits, extra.bInkLowBits);
    const char* pszWarning = InkLowWarningText(&extra);
    if (pszWarning != NULL)
        MessageBoxA(NULL, pszWarning, "Warning", MB_OK);
    if (!RefineDuoHexaState(pStatus))
    {
        DWORD dwKind = 0;
        bool fRead = GetDriverInkSettings(pszPrinter, &dwKind);
        ApplyDriverInkKind(pStatus, fRead, dwKind);
    }
    return true;
}

} // namespace

// Copies at most cbDst - 1 characters and always terminates, so "ABCDE" into 4 bytes becomes
// "ABC". The source needs no terminator within its cbSrc bytes, which suits fixed-size fields; a
// NULL source gives an empty text.
void CopyFieldText(char* pszDst, size_t cbDst, const char* pszSrc, size_t cbSrc)
{
    if (pszDst == NULL || cbDst == 0)
        return;
    size_t cch = pszSrc != NULL ? strnlen(pszSrc, cbSrc) : 0;
    if (cch >= cbDst)
        cch = cbDst - 1;
    if (cch != 0)
        memcpy(pszDst, pszSrc, cch);
    pszDst[cch] = '\0';
}

bool QueryPrinterStatus(const char* pszPrinterName, PrinterStatus* pStatus)
{
    // The caller's name may be a shared field: a terminated copy of it.
    char szPrinter[PRINTER_NAME_SIZE];
    CopyFieldText(szPrinter, sizeof(szPrinter), pszPrinterName, PRINTER_NAME_SIZE);
    const char* pszPrinter = pszPrinterName != NULL ? szPrinter : NULL;
    // The pause comes only between attempts, so four failures cost three seconds of sleep. A
    // missing or empty name takes the same path, since QueryPrinterOnce refuses it each time.
    for (int nAttempt = 0; nAttempt < STATUS_ATTEMPTS; ++nAttempt)
    {
        if (nAttempt != 0)
            Sleep(STATUS_ATTEMPT_GAP_MS);
        if (QueryPrinterOnce(pszPrinter, pStatus))
            return true;
    }
    // Only the state is set on failure; the other fields must not be taken for a reading.
    pStatus->dwState = PRN_STATE_UNKNOWN;
    return false;
}

bool GetDriverInkSettings(const char* pszPrinter, DWORD* pdwKind)
{
    if (pszPrinter == NULL ||
        (!BeginsWith(pszPrinter, "Tavlo Station") && !BeginsWith(pszPrinter, SZ_DUO_HEXA)))
        return false;
    char szName[PRINTER_NAME_SIZE];
    CopyFieldText(szName, sizeof(szName), pszPrinter, PRINTER_NAME_SIZE);
    HANDLE hPrinter = NULL;
    if (!OpenPrinterA(szName, &hPrinter, NULL))
        return false;

    bool fOk = false;
    DWORD cbBlock = 0;
    PRINTER_INFO_2A* pInfo = FetchPrinterInfo2(hPrinter, &cbBlock);
    if (pInfo != NULL)
    {
        const BYTE* pBlock = reinterpret_cast<const BYTE*>(pInfo);
        const BYTE* pDevMode = reinterpret_cast<const BYTE*>(pInfo->pDevMode);
        // The device mode and its private area must lie inside the block.
        if (pDevMode != NULL && pDevMode >= pBlock && pDevMode + sizeof(DEVMODEA) <= pBlock + cbBlock)
        {
            const DEVMODEA* pdm = pInfo->pDevMode;
            size_t cbPrivate = pdm->dmDriverExtra;
            const BYTE* pPrivate = pDevMode + pdm->dmSize;
            if (pPrivate + cbPrivate <= pBlock + cbBlock)
            {
                uint32_t dwKind = 0;
                fOk = InkKindFromPrivateArea(pPrivate, cbPrivate, &dwKind);
                if (fOk)
                    *pdwKind = dwKind;
            }
        }
    }
    FreePrinterInfo2(pInfo);
    ClosePrinter(hPrinter);
    return fOk;
}

bool UpdateInkLevels(const char* pszPrinterName, const char* pszFile)
{
    char szPrinter[PRINTER_NAME_SIZE];
    CopyFieldText(szPrinter, sizeof(szPrinter), pszPrinterName, PRINTER_NAME_SIZE);
    const char* pszPrinter = szPrinter;
    // Gives the Printing dialog up to 21 x 100 ms to appear, then goes on without it. The sleep
    // follows the look even when the dialog is found, which leaves it a moment before the first
    // notice arrives. The lock is not held while sleeping.
    for (int nLook = 0; nLook < PRINTING_DLG_LOOKS; ++nLook)
    {
        LockDriver();
        bool fUp = g_Driver.g_hPrintingDlg != NULL;
        UnlockDriver();
        Sleep(PRINTING_DLG_LOOK_MS);
        if (fUp)
            break;
    }

    PrinterStatus status;
    memset(&status, 0, sizeof(status));
    bool fRead = false;
    for (int nQuery = 0; nQuery < INK_QUERIES && !fRead; ++nQuery)
    {
        if (nQuery != 0)
            Sleep(INK_QUERY_GAP_MS);
        fRead = QueryPrinterStatus(pszPrinter, &status);
    }
    DebugLog(fRead ? "Got Ink Levels" : "Unable to get ink levels");

    if (!fRead)
    {
        // No reading: the state goes to the dialog, but no number that
        // would pass for a percentage; its ink values stay blank and
        // disabled.
        LockDriver();
        g_Driver.g_nDiscsBeforeInkLow = INK_NO_ESTIMATE;
        UnlockDriver();
        NotifyPrintingDlg(IDC_INK_BLACK_LABEL, PRN_STATE_UNKNOWN);
        return false;
    }

    int32_t nColour = 0;
    int32_t nSecond = 0;
    InkPercentages(pszPrinter, &status, &nColour, &nSecond);
    int32_t nDiscs = EstimateDiscsBeforeInkLow(pszFile, &status);
    LockDriver();
    g_Driver.g_nDiscsBeforeInkLow = nDiscs;
    UnlockDriver();
    // A negative number means no estimate; the dialog is then not told, while the driver state
    // still keeps the value.
    if (nDiscs >= 0)
        NotifyPrintingDlg(IDC_INK_LOW_VALUE, nDiscs);

    NotifyPrintingDlg(IDC_INK_BLACK_LABEL, status.dwState);
    // Only the values that apply to the installed ink are sent: the colour value alone, the second
    // value alone, or both for every other state.
    switch (status.dwState)
    {
    case PRN_STATE_COLOUR:
        NotifyPrintingDlg(IDC_INK_COLOR_VALUE, nColour);
        break;
    case PRN_STATE_BLACK:
    case 3:
        NotifyPrintingDlg(IDC_INK_BLACK_VALUE, nSecond);
        break;
    default:
        NotifyPrintingDlg(IDC_INK_COLOR_VALUE, nColour);
        NotifyPrintingDlg(IDC_INK_BLACK_VALUE, nSecond);
        break;
    }
    return true;
}

bool GetPRINTER2Info()
{
    DebugLog("GetPRINTER2Info() called.");
    char szPrinter[PRINTER_NAME_SIZE];
    LockDriver();
    CopyFieldText(szPrinter, sizeof(szPrinter), g_Driver.g_szPrinter, sizeof(g_Driver.g_szPrinter));
    UnlockDriver();

    bool fOk = false;
    HANDLE hPrinter = NULL;
    if (!OpenPrinterA(szPrinter, &hPrinter, NULL))
    {
        DebugLogF("ERROR: Couldn't open PRINTER: %s", szPrinter);
        hPrinter = NULL;
    }
    else
    {
        PRINTER_INFO_2A* pInfo = FetchPrinterInfo2(hPrinter, NULL);
        if (pInfo != NULL)
        {
            LockDriver();
            CopyFieldText(g_Driver.g_szPrinterPort, sizeof(g_Driver.g_szPrinterPort), pInfo->pPortName,
                          sizeof(g_Driver.g_szPrinterPort));
            CopyFieldText(g_Driver.g_szPrinterDriver, sizeof(g_Driver.g_szPrinterDriver), pInfo->pDriverName,
                          sizeof(g_Driver.g_szPrinterDriver));
            UnlockDriver();
            fOk = true;
        }
        FreePrinterInfo2(pInfo);
        ClosePrinter(hPrinter);
    }

    if (fOk)
    {
        DebugLog("GetPRINTER2Info() returning TRUE");
        return true;
    }
    ShowResMessage(NULL, IDS_NO_PRINTER_INFO, IDS_CAPTION, MB_SETFOREGROUND);
    DebugLog("GetPRINTER2Info() returning FALSE");
    return false;
}
