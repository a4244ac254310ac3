/*
 * Finds the settings and log files and reads and writes the driver's settings through the Windows
 * profile functions. LocateDriverFiles has to run first: it fills g_szIniFile, which the readers
 * and writers below pass on, and g_szLogFile, which DebugLog uses. The readers fall back to a
 * default when a key is missing. Failing to save the port or printer name shows a message box,
 * while the flag and serial writers only return FALSE.
 */
#include "core/settings.h"

#include <stdio.h>
#include <string.h>

#include "core/debug_log.h"
#include "core/driver_state.h"
#include "data_path.h"
#include "log_line.h"
#include "core/res_message.h"
#include "resources/resource.h"

const char* const PortNames[4] = {"COM1", "COM2", "COM3", "COM4"};

// Only an exact match with HOST_KEY_UTILITY selects the print utility; a null or different host
// name counts as the recorder. The log line comes last because DebugLogF needs g_szLogFile filled
// in. The result is ChooseDataFolder's.
int LocateDriverFiles(const char* pszHostName)
{
    BOOL fUtility = pszHostName && strcmp(pszHostName, HOST_KEY_UTILITY) == 0;
    const char* pszHostKey = fUtility ? HOST_KEY_UTILITY : HOST_KEY_RECORDER;
    g_Driver.g_fPrintOnlyApp = fUtility ? 1 : 0;

    // The one rule of both programs: "DataPath"; without it the bare names
    // where the Windows folder takes the settings file; else the user's
    // application data folder.
    char szFolder[MAX_PATH];
    int nFolder = ChooseDataFolder(pszHostKey, SETTINGS_FILE_NAME, szFolder, sizeof(szFolder));
    JoinDataFileName(szFolder, SETTINGS_FILE_NAME, g_Driver.g_szIniFile, sizeof(g_Driver.g_szIniFile));
    JoinDataFileName(szFolder, LOG_FILE_NAME, g_Driver.g_szLogFile, sizeof(g_Driver.g_szLogFile));

    DebugLogF("Zantro_b.ini path: %s", g_Driver.g_szIniFile);
    return nFolder;
}

// Gives the index into PortNames, so "COM3" yields 2. The comparison is exact: a missing key,
// "com3" or other text yields 0, which is COM1.
int ReadPortIndex()
{
    char szValue[COM_VALUE_MAX + 1];
    GetPrivateProfileStringA(SETTINGS_SECTION, KEY_COM, "", szValue, sizeof(szValue), g_Driver.g_szIniFile);
    if (strcmp(szValue, "COM4") == 0)
        return 3;
    if (strcmp(szValue, "COM3") == 0)
        return 2;
    if (strcmp(szValue, "COM2") == 0)
        return 1;
    return 0;
}

BOOL WritePortIndex(int nIndex)
{
    if (nIndex < 0 || nIndex > 3)
        return FALSE;
    if (WritePrivateProfileStringA(SETTINGS_SECTION, KEY_COM, PortNames[nIndex], g_Driver.g_szIniFile))
        return TRUE;

    char szCaption[50];
    if (LoadStringA(g_Driver.g_hModule, IDS_CAPTION, szCaption, sizeof(szCaption)) <= 0)
        szCaption[0] = '\0';
    MessageBoxA(g_Driver.g_hWndHost, "Unable to write to the file to save the serial port.", szCaption,
                MB_ICONINFORMATION);
    return FALSE;
}

BOOL WritePrinterName(const char* pszName)
{
    // A null name is stored as an empty value, because passing null to the profile function would
    // delete the key.
    if (WritePrivateProfileStringA(SETTINGS_SECTION, KEY_PRINTER, pszName ? pszName : "",
                                   g_Driver.g_szIniFile))
        return TRUE;
    ShowResMessage(g_Driver.g_hWndHost, IDS_PRINTER_NOT_SAVED, IDS_CAPTION, MB_ICONINFORMATION);
    return FALSE;
}

DWORD ReadPrinterName(char* pszName, DWORD cb)
{
    if (!pszName || cb == 0)
        return 0;
    return GetPrivateProfileStringA(SETTINGS_SECTION, KEY_PRINTER, "", pszName, cb, g_Driver.g_szIniFile);
}

BOOL ReadSettingFlag(const char* pszKey, int nDefault)
{
    // The default counts only when the key is missing; a value that does not start with a number
    // reads as 0, so FALSE.
    return GetPrivateProfileIntA(SETTINGS_SECTION, pszKey, nDefault, g_Driver.g_szIniFile) != 0;
}

BOOL WriteSettingFlag(const char* pszKey, BOOL fValue)
{
    return WritePrivateProfileStringA(SETTINGS_SECTION, pszKey, fValue ? "1" : "0", g_Driver.g_szIniFile);
}

// Builds the key name for drives 1 to 4 and refuses other numbers, which leaves the buffer
// untouched.
static BOOL DriveSerialKey(unsigned nDrive, char* pszKey, size_t cb)
{
    if (nDrive < 1 || nDrive > 4)
        return FALSE;
    _snprintf(pszKey, cb, KEY_DRIVE_SERIAL_FMT, nDrive);
    // _snprintf writes no terminator when the text fills the buffer.
    pszKey[cb - 1] = '\0';
    return TRUE;
}

DWORD ReadDriveSerialKey(unsigned nDrive, char* pszSerial, DWORD cb)
{
    char szKey[16];
    if (!pszSerial || cb == 0)
        return 0;
    // Emptied first, so a refused drive number still leaves the caller a valid string.
    pszSerial[0] = '\0';
    if (!DriveSerialKey(nDrive, szKey, sizeof(szKey)))
        return 0;
    DWORD cbRead = cb < DRIVE_SERIAL_MAX + 1 ? cb : DRIVE_SERIAL_MAX + 1;
    return GetPrivateProfileStringA(SETTINGS_SECTION, szKey, "", pszSerial, cbRead, g_Driver.g_szIniFile);
}

// A value the profile functions give back as written: one line, without
// blanks at either end, not wrapped in quotes (which reading strips), and
// short enough for ReadDriveSerialKey to give it back whole.
static BOOL ReadsBackUnchanged(const char* psz)
{
    size_t cch = strlen(psz);
    if (cch > DRIVE_SERIAL_MAX)
        return FALSE;
    // The cast keeps bytes above 0x7F, negative where char is signed, from counting as control
    // characters.
    for (size_t i = 0; i < cch; i++)
        if ((unsigned char)psz[i] < ' ' || psz[i] == 0x7F)
            return FALSE;
    // An empty value reads back as empty, and leaving here keeps cch - 1 below from wrapping
    // around.
    if (cch == 0)
        return TRUE;
    if (psz[0] == ' ' || psz[cch - 1] == ' ')
        return FALSE;
    // "AB12" in quotes would come back without them; a lone quote character has no partner and
    // passes.
    if (cch >= 2 && (psz[0] == '"' || psz[0] == '\'') && psz[cch - 1] == psz[0])
        return FALSE;
    return TRUE;
}

BOOL WriteDriveSerialKey(unsigned nDrive, const char* pszSerial)
{
    char szKey[16];
    if (!DriveSerialKey(nDrive, szKey, sizeof(szKey)))
        return FALSE;
    if (pszSerial && !ReadsBackUnchanged(pszSerial))
        return FALSE;
    return WritePrivateProfileStringA(SETTINGS_SECTION, szKey, pszSerial ? pszSerial : "",
                                      g_Driver.g_szIniFile);
}
