// Recorder assignment: the two-drive "Choose Drives" dialog (101) and the
// four-drive location dialog (121). Both offer the first eight recorders of
// the unit table, one row each; a host that lists more has the rest left
// unselected (the robot has at most four positions, and the first eight
// listed are the ones the user can see and test with their trays).
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "config/config_dialogs.h"
#include "core/debug_log.h"
#include "core/driver_state.h"
#include "core/res_message.h"
#include "core/settings.h"
#include "recorders/trays.h"
#include "resources/resource.h"

namespace
{

// Tray opened from the dialog, per row; kept while the library is loaded.
BOOL g_fTrayOpenedChoose[DRIVE_ROWS];
BOOL g_fTrayOpenedLocation[DRIVE_ROWS];

// Positions of the four-drive dialog in the order OK looks at a row's
// buttons: the first checked one gives the position.
struct LocationColumn
{
    int nFirstId;        // control of row 0
    char cLetter;        // robot position
    unsigned nKey;       // "Drive%uSerial"
    const char* pszName; // display name
};

const LocationColumn kLocationColumns[4] = {
    {IDC_ROW_RIGHT_BOTTOM, 'C', 3, "Duplicator RIGHT-BOTTOM"},
    {IDC_ROW_LEFT_BOTTOM, 'D', 4, "Duplicator LEFT-BOTTOM"},
    {IDC_ROW_RIGHT_TOP, 'A', 1, "Duplicator RIGHT-TOP"},
    {IDC_ROW_LEFT_TOP, 'B', 2, "Duplicator LEFT-TOP"},
};

WORD OfferedRows()
{
    return g_Driver.g_wNumUnits < DRIVE_ROWS ? g_Driver.g_wNumUnits : DRIVE_ROWS;
}

bool Checked(HWND hDlg, int nId)
{
    return IsDlgButtonChecked(hDlg, nId) == BST_CHECKED;
}

// "Recorder at Host:%d ID:%d   " followed by the drive name of the list.
void ShowRowText(HWND hDlg, WORD r)
{
    const UnitRecord* pUnit = &g_Driver.g_Units[r];
    char szFormat[64];
    if (LoadStringA(g_Driver.g_hModule, IDS_ROW_FORMAT, szFormat, sizeof(szFormat)) <= 0)
        szFormat[0] = '\0';
    char szRow[128];
    int cch = snprintf(szRow, sizeof(szRow), szFormat, (int)pUnit->dwHostAdapter, (int)pUnit->dwTargetId);
    if (cch < 0)
        cch = 0;
    if ((size_t)cch >= sizeof(szRow))
        cch = (int)sizeof(szRow) - 1;
    size_t cchName = strnlen(pUnit->szDriveName, sizeof(pUnit->szDriveName) - 1);
    if (cchName > sizeof(szRow) - 1 - (size_t)cch)
        cchName = sizeof(szRow) - 1 - (size_t)cch;
    memcpy(szRow + cch, pUnit->szDriveName, cchName);
    szRow[cch + cchName] = '\0';
    SetDlgItemTextA(hDlg, IDC_ROW_TEXT + r, szRow);
    ShowWindow(GetDlgItem(hDlg, IDC_ROW_TEXT + r), SW_SHOW);
    ShowWindow(GetDlgItem(hDlg, IDC_ROW_TRAY + r), SW_SHOW);
}

void ShowControl(HWND hDlg, int nId)
{
    ShowWindow(GetDlgItem(hDlg, nId), SW_SHOW);
}

// The name the assignment gives, followed by " (X:)" for a drive letter.
void SetDisplayName(UnitRecord* pUnit, const char* pszName)
{
    if ((unsigned char)pUnit->cDriveLetter > ' ')
        snprintf(pUnit->szDisplayName, sizeof(pUnit->szDisplayName), "%s (%c:)", pszName,
                 pUnit->cDriveLetter);
    else
        snprintf(pUnit->szDisplayName, sizeof(pUnit->szDisplayName), "%s", pszName);
}

void SetRoute(WORD r, char cLetter)
{
    g_Driver.g_UnitRoutes[r].szPosition[0] = cLetter;
    g_Driver.g_UnitRoutes[r].szPosition[1] = '\0';
}

// Opens the row's tray, or closes it when this dialog opened it.
void ToggleTray(BOOL* pfOpened, WORD r)
{
    HCURSOR hOld = SetCursor(LoadCursor(NULL, IDC_WAIT));
    if (!pfOpened[r])
    {
        OpenCloseTray(0, r, TRAY_OPEN_FOR_LOADING);
        pfOpened[r] = TRUE;
    }
    else
    {
        OpenCloseTray(1, r, TRAY_CLOSED_EMPTY);
        pfOpened[r] = FALSE;
    }
    SetCursor(hOld);
}

// Units the dialogs do not offer take no position.
void DeselectUnofferedUnits()
{
    for (WORD u = OfferedRows(); u < g_Driver.g_wNumUnits && u < MAX_UNITS; u++)
        g_Driver.g_Units[u].fSelected = 0;
}

// The row and control a command of a row control names, for the columns
// starting at nFirstId; false when it is not one of them.
bool RowOf(int nId, int nFirstId, WORD* pr)
{
    if (nId < nFirstId || nId >= nFirstId + DRIVE_ROWS)
        return false;
    WORD r = (WORD)(nId - nFirstId);
    if (r >= OfferedRows())
        return false;
    *pr = r;
    return true;
}

void Message(HWND hDlg, UINT idText)
{
    ShowResMessage(hDlg, idText, IDS_CAPTION, MB_ICONINFORMATION);
}

// ---- "Choose Drives" (101) ----

void ChooseDrivesOK(HWND hDlg)
{
    WORD nRows = OfferedRows();
    int n = 0;
    for (WORD r = 0; r < nRows; r++)
    {
        UnitRecord* pUnit = &g_Driver.g_Units[r];
        if (Checked(hDlg, IDC_ROW_LEFT + r))
        {
            pUnit->fSelected = 1;
            SetDisplayName(pUnit, "Duplicator Drive LEFT");
            g_Driver.g_bDriveIndex[1] = (BYTE)r;
            SetRoute(r, 'B');
            n++;
        }
        else if (Checked(hDlg, IDC_ROW_RIGHT + r))
        {
            pUnit->fSelected = 1;
            SetDisplayName(pUnit, "Duplicator Drive RIGHT");
            g_Driver.g_bDriveIndex[0] = (BYTE)r;
            SetRoute(r, 'A');
            n++;
        }
        else
            pUnit->fSelected = 0;
    }
    DeselectUnofferedUnits();

    if (n == 0)
        Message(hDlg, IDS_NO_DRIVE_SELECTED);
    else if (n > 2)
        Message(hDlg, IDS_TOO_MANY_RECORDERS);
    else if (n > g_Driver.g_bDriveCount)
        Message(hDlg, IDS_MORE_THAN_INSTALLED);
    else if (n < g_Driver.g_bDriveCount)
        Message(hDlg, IDS_ONE_DRIVE_MORE);
    else
        EndDialog(hDlg, 1);
}

INT_PTR CALLBACK DlgFnChooseDrives(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    if (uMsg == WM_INITDIALOG)
    {
        SetWindowTextA(hDlg, g_Driver.g_szCaption);
        ShowControl(hDlg, IDC_HEADING_LEFT);
        for (WORD r = 0; r < OfferedRows(); r++)
        {
            ShowRowText(hDlg, r);
            ShowControl(hDlg, IDC_ROW_RIGHT + r);
            ShowControl(hDlg, IDC_ROW_LEFT + r);
        }
        return TRUE;
    }
    if (uMsg != WM_COMMAND)
        return FALSE;

    int nId = LOWORD(wParam);
    WORD r;
    if (nId == IDC_DRIVES_OK)
        ChooseDrivesOK(hDlg);
    else if (nId == IDC_DRIVES_CANCEL || nId == IDCANCEL)
        EndDialog(hDlg, 0);
    else if (RowOf(nId, IDC_ROW_RIGHT, &r))
    {
        CheckDlgButton(hDlg, IDC_ROW_LEFT + r, BST_UNCHECKED);
        g_Driver.g_bDriveIndex[0] = (BYTE)r;
        SetRoute(r, 'A');
    }
    else if (RowOf(nId, IDC_ROW_LEFT, &r))
    {
        CheckDlgButton(hDlg, IDC_ROW_RIGHT + r, BST_UNCHECKED);
        g_Driver.g_bDriveIndex[1] = (BYTE)r;
        SetRoute(r, 'B');
    }
    else if (RowOf(nId, IDC_ROW_TRAY, &r))
        ToggleTray(g_fTrayOpenedChoose, r);
    return TRUE;
}

// ---- Drive locations (121) ----

// A serial is stored only when the settings file gives it back unchanged;
// any other recorder's position is stored as an empty key, so that a key
// left from an earlier assignment never places a recorder by itself.
void StoreLocation(const LocationColumn* pCol, const UnitRecord* pUnit)
{
    const char* pszSerial = pUnit != NULL ? pUnit->szSerial : "";
    if (pszSerial[0] == '\0' || !WriteDriveSerialKey(pCol->nKey, pszSerial))
        WriteDriveSerialKey(pCol->nKey, "");
}

void DriveLocationOK(HWND hDlg)
{
    WORD nRows = OfferedRows();
    const UnitRecord* pAt[4] = {NULL, NULL, NULL, NULL};
    int n = 0;
    for (WORD r = 0; r < nRows; r++)
    {
        UnitRecord* pUnit = &g_Driver.g_Units[r];
        int c = 0;
        while (c < 4 && !Checked(hDlg, kLocationColumns[c].nFirstId + r))
            c++;
        if (c == 4)
        {
            pUnit->fSelected = 0;
            continue;
        }
        const LocationColumn* pCol = &kLocationColumns[c];
        pUnit->fSelected = 1;
        pAt[c] = pUnit;
        SetDisplayName(pUnit, pCol->pszName);
        g_Driver.g_bDriveIndex[pCol->cLetter - 'A'] = (BYTE)r;
        SetRoute(r, pCol->cLetter);
        DebugLogF("Drive %c Index = %d", pCol->cLetter, (int)r);
        n++;
    }
    DeselectUnofferedUnits();
    for (int c = 0; c < 4; c++)
        StoreLocation(&kLocationColumns[c], pAt[c]);

    if (n == g_Driver.g_bDriveCount)
    {
        EndDialog(hDlg, 1);
        return;
    }
    char szText[600];
    char szPart[256];
    szText[0] = '\0';
    const UINT ids[2] = {IDS_WRONG_DRIVE_COUNT, IDS_UNIT_SHOULD_HAVE};
    for (UINT id : ids)
        if (LoadStringA(g_Driver.g_hModule, id, szPart, sizeof(szPart)) > 0)
            strncat(szText, szPart, sizeof(szText) - strlen(szText) - 1);
    snprintf(szPart, sizeof(szPart), "%u", (unsigned)g_Driver.g_bDriveCount);
    strncat(szText, szPart, sizeof(szText) - strlen(szText) - 1);
    if (LoadStringA(g_Driver.g_hModule, IDS_RECORDER_DRIVES, szPart, sizeof(szPart)) > 0)
        strncat(szText, szPart, sizeof(szText) - strlen(szText) - 1);
    if (MessageBoxA(hDlg, szText, g_Driver.g_szCaption, MB_ICONINFORMATION | MB_RETRYCANCEL) == IDCANCEL)
        EndDialog(hDlg, 1);
}

INT_PTR CALLBACK DlgFnDriveLocation(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    if (uMsg == WM_INITDIALOG)
    {
        SetWindowTextA(hDlg, g_Driver.g_szCaption);
        for (WORD r = 0; r < OfferedRows(); r++)
        {
            ShowRowText(hDlg, r);
            for (const LocationColumn& col : kLocationColumns)
                ShowControl(hDlg, col.nFirstId + r);
        }
        return TRUE;
    }
    if (uMsg != WM_COMMAND)
        return FALSE;

    int nId = LOWORD(wParam);
    WORD r;
    if (nId == IDC_DRIVES_OK)
    {
        DriveLocationOK(hDlg);
        return TRUE;
    }
    if (nId == IDC_DRIVES_CANCEL || nId == IDCANCEL)
    {
        EndDialog(hDlg, 0);
        return TRUE;
    }
    if (RowOf(nId, IDC_ROW_TRAY, &r))
    {
        ToggleTray(g_fTrayOpenedLocation, r);
        return TRUE;
    }
    for (const LocationColumn& col : kLocationColumns)
    {
        if (!RowOf(nId, col.nFirstId, &r))
            continue;
        // One position per row; the column's group keeps one row per position.
        for (const LocationColumn& other : kLocationColumns)
            if (other.nFirstId != col.nFirstId)
                CheckDlgButton(hDlg, other.nFirstId + r, BST_UNCHECKED);
        break;
    }
    return TRUE;
}

} // namespace

int RunChooseDrivesDialog()
{
    INT_PTR n = DialogBoxParamA(g_Driver.g_hModule, MAKEINTRESOURCEA(IDD_CHOOSE_DRIVES), g_Driver.g_hWndHost,
                                DlgFnChooseDrives, 0);
    return n == 1 ? 1 : 0;
}

int RunDriveLocationDialog()
{
    INT_PTR n = DialogBoxParamA(g_Driver.g_hModule, MAKEINTRESOURCEA(IDD_DRIVE_LOCATION), g_Driver.g_hWndHost,
                                DlgFnDriveLocation, 0);
    return n == 1 ? 1 : 0;
}
