// The driver's settings file (section "PORTS" of "ZANTRO_ZX.INI" in the
// host's data folder), the debug log's place beside it and the control-port
// table.
#ifndef ZANTRO_CORE_SETTINGS_H
#define ZANTRO_CORE_SETTINGS_H

#include <windows.h>

#define SETTINGS_FILE_NAME "ZANTRO_ZX.INI"
#define LOG_FILE_NAME "Zantro_ZX.dbg"
#define SETTINGS_SECTION "PORTS"

// Keys of section "PORTS" and their defaults.
#define KEY_COM "Com"                             // "COM1".."COM4", default "COM1"
#define KEY_PRINTER "Printer"                     // at most 249 characters, default empty
#define KEY_LAMINATE_DISC "Laminate Disc"         // 0/1, default 1
#define KEY_RECORD_PRINT "Record-Print"           // 0/1, default 1
#define KEY_MINIMIZE_PRINTDLG "Minimize PrintDlg" // 0/1, default 1
#define KEY_DRIVE_SERIAL_FMT "Drive%uSerial"      // Drive1Serial..Drive4Serial, default empty

#define DEFAULT_LAMINATE_DISC 1
#define DEFAULT_RECORD_PRINT 1
#define DEFAULT_MINIMIZE_PRINTDLG 1
#define DRIVE_SERIAL_MAX 29 // characters
#define COM_VALUE_MAX 9     // characters read of "Com"

#define NO_PRINTER_TEXT "- Not using a disc printer -"

// "COM1".."COM4"; a port list index and a table index are the same number.
extern const char* const PortNames[4];

// Sets g_fPrintOnlyApp from the host name ("Tandemark", exactly) and builds
// g_szIniFile and g_szLogFile in that host's data folder ("DataPath"; bare
// names where the Windows folder takes the settings file; else the user's
// application data folder), then logs "Zantro_b.ini path: %s" with the
// settings file's name. Returns the folder chosen (DataFolder of
// shared/common/data_path.h), which Zantro_Init logs after its banner.
int LocateDriverFiles(const char* pszHostName);

// Index 0..3 of the "Com" setting: "COM4" 3, "COM3" 2, "COM2" 1, anything else 0.
int ReadPortIndex();
// Writes PortNames[index] to "Com". An index outside 0..3 writes nothing.
// A failed write is reported with a message box owned by the host window.
BOOL WritePortIndex(int nIndex);
// Writes "Printer"; a failed write shows text 133.
BOOL WritePrinterName(const char* pszName);
// Reads "Printer" (empty when missing) into a buffer of cb bytes.
DWORD ReadPrinterName(char* pszName, DWORD cb);

// An integer key of section "PORTS" as 0 or 1 (any non-zero value is 1).
BOOL ReadSettingFlag(const char* pszKey, int nDefault);
// Writes "1" or "0"; the result is the profile function's.
BOOL WriteSettingFlag(const char* pszKey, BOOL fValue);

// "Drive1Serial".."Drive4Serial" (nDrive 1..4), empty when missing.
DWORD ReadDriveSerialKey(unsigned nDrive, char* pszSerial, DWORD cb);
// A serial that the file would not give back unchanged (a line break or
// other control character, blanks at either end, surrounding quotes) is not
// written (FALSE): it could add lines to the file or never match again.
BOOL WriteDriveSerialKey(unsigned nDrive, const char* pszSerial);

#endif
