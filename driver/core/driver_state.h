// The driver's one process-wide state record, its lock and the record types
// that describe recorders, their routes and waiting print jobs.
#ifndef ZANTRO_CORE_DRIVER_STATE_H
#define ZANTRO_CORE_DRIVER_STATE_H

#include <windows.h>
#include <unknwn.h>
#include <stddef.h>
#include <stdint.h>

// Position letters of the robot: the vocabulary of every move command.
enum PositionLetter : char
{
    POS_BIN1 = '1',
    POS_BIN2 = '2',
    POS_BIN3 = '3',
    POS_BIN4 = '4',
    POS_CENTRE_BIN = '5', // the picker waits over it while a disc is printed
    POS_RECORDER_A = 'A', // right-top
    POS_RECORDER_B = 'B', // left-top
    POS_RECORDER_C = 'C', // right-bottom
    POS_RECORDER_D = 'D', // left-bottom
    POS_LAMINATOR = 'E',
    POS_REJECT_G = 'G',
    POS_REJECT_H = 'H',
    POS_PRINTER_I = 'I', // disc printer tray of "Tavlo Optical" printers
    POS_PRINTER_S = 'S'  // disc printer tray of all other printers
};

#define MAX_UNITS 32
#define QUEUE_SLOTS 160
#define MAX_PRINT_JOBS 4
#define REJECTS_FULL 25 // discs that fill a reject position

// One queued command: text (at most 8 characters), parameter byte, zero byte.
struct CommandSlot
{
    char szText[10];
};
static_assert(sizeof(CommandSlot) == 10, "CommandSlot is 10 bytes");

#pragma pack(push, 1)
// One recorder of the host's drive list.
struct UnitRecord
{
    int32_t dwUnit;        // the host's unit number
    int32_t dwLineField2;  // second number of the drive-list line, kept as is
    int32_t dwHostAdapter; // "Host" number shown in the drive dialogs
    int32_t dwTargetId;    // "ID" number shown in the drive dialogs
    char cDriveLetter;     // shown as " (%C:)" when above the space character
    char szDriveName[33];
    char szDisplayName[33]; // e.g. "Duplicator Drive LEFT (E:)"
    int32_t fSelected;      // the recorder is used by the autoloader
    int32_t dwJobState;     // 2 once a move is queued, 3 once its "DONE:" ran
    uint8_t
        bTrayState; // 0 opened for loading, 1 closed/empty, 2 opened for unloading, 3 closed holding a disc
    char szSerial[33];
};
#pragma pack(pop)
static_assert(sizeof(UnitRecord) == 125, "UnitRecord is 125 bytes, packed");
static_assert(offsetof(UnitRecord, cDriveLetter) == 16 && offsetof(UnitRecord, szDriveName) == 17 &&
                  offsetof(UnitRecord, szDisplayName) == 50 && offsetof(UnitRecord, fSelected) == 83 &&
                  offsetof(UnitRecord, bTrayState) == 91 && offsetof(UnitRecord, szSerial) == 92,
              "UnitRecord's fields lie where the drive list's record has them");

// Per unit: its position text and the bins of the disc it holds.
struct UnitRoute
{
    char szPosition[2]; // position letter 'A'..'D' and a terminator
    char cInputBin;     // bin digit the unit's current disc came from
    char cOutputBin;    // bin digit that is to receive it
    char bUnused[5];
};
static_assert(sizeof(UnitRoute) == 9, "UnitRoute is 9 bytes");

// A print job waiting in the driver.
struct PrintJobRecord
{
    char szFile[250]; // print file name
    char cFrom;       // position the printed disc is taken back from
    char cTo;         // position it is carried to
};
static_assert(sizeof(PrintJobRecord) == 252, "PrintJobRecord is 252 bytes");
static_assert(offsetof(PrintJobRecord, cFrom) == 250, "the positions follow the file name");

#define TEXT_PATH_SIZE 260

// The driver state. Fields marked "lock" are read or written only while
// g_csDriver is held.
struct DriverState
{
    // Host, mode and files
    CRITICAL_SECTION g_csDriver;      // the one lock; created when the library loads
    HINSTANCE g_hModule;              // the library's module (dialogs, string table)
    HWND g_hWndHost;                  // owner window given to Zantro_Init
    char g_szCaption[256];            // host name given to Zantro_Init
    BOOL g_fPrintOnlyApp;             // host is the print utility
    DWORD g_dwNorvexHandle;           // recording-engine handle of the host
    char g_szIniFile[TEXT_PATH_SIZE]; // settings file "ZANTRO_ZX.INI"
    char g_szLogFile[TEXT_PATH_SIZE]; // debug log "Zantro_ZX.dbg"
    BOOL g_fLogBusy;                  // lock: a log line is being written
    BOOL g_fLabelDesigner;            // the label designer's object is usable
    IUnknown* g_pLabelDesigner;       // that automation object
    DWORD g_dwJobCount;               // jobs begun and not yet ended
    DWORD g_dwLastJobEnd;             // tick count when the last job ended
    DWORD g_dwHowMany;                // dwHowMany of the job in progress
    BOOL g_fInitDone;                 // Zantro_Init succeeded (the job exports refuse before it)

    // Robot link
    HANDLE g_hCommPort;          // control port, INVALID_HANDLE_VALUE while closed
    char g_szPortName[8];        // "COM1".."COM4"
    BYTE g_bLastCommandSent[12]; // last command sent with the remember flag
    BYTE g_bRxBuffer[90];        // receive buffer of the port reader
    BYTE* g_pLastFrame;          // last status frame inside g_bRxBuffer
    BYTE g_bDriveCount;          // recorder drives the robot reports
    char g_szRoboFirmware[81];   // firmware text of the version reply
    BOOL g_fRetryPick;           // a failed pick at a recorder may be retried once
    BYTE g_bInvalidCommands;     // "invalid command" reports in a row

    // Command queues and dispatcher (their layout: engine/command_queue.h)
    CommandSlot g_GlobalQueue[QUEUE_SLOTS];
    CommandSlot g_PrintQueue[QUEUE_SLOTS];
    BYTE g_bCmdIndex;         // lock: commands held in the global queue
    BYTE g_bPRN_Index;        // lock: commands held in the print queue
    BOOL g_fJobAborted;       // lock: job abort request
    BOOL g_fSendQueueRunning; // lock: the send-queue thread runs
    BOOL g_fPrintQueueOnly;   // lock: the thread works the print queue alone
    char g_bPickType;         // 'U' last "_PICK" picks up, 'D' drops off
    BOOL g_fNoWarnAbort;      // abort without a dialog on empty bin / failed pick

    // Positions and bins
    char g_szInputBins[4];   // bin digits in picking order, no terminator
    char g_szOutputBins[4];  // output bin digit for each input step, no terminator
    DWORD g_dwNumInputBins;  // entries in use: 4, or 3
    BYTE g_bInputBin;        // index into g_szInputBins
    char g_bCurrentPosition; // position of the last confirmed move
    char g_szPrinterPos[2];  // "I" or "S"
    BYTE g_bRejectsG;        // discs at reject position G
    BYTE g_bRejectsH;        // discs at reject position H

    // Recorders
    UnitRecord g_Units[MAX_UNITS];
    WORD g_wNumUnits;
    UnitRoute g_UnitRoutes[MAX_UNITS];
    BYTE g_bDriveIndex[4];         // unit index at positions A, B, C, D
    DWORD g_dwTrayTime[MAX_UNITS]; // tick count of each unit's last tray movement

    // Printer and laminator
    char g_szPrinter[250];
    BOOL g_fUsePrinter;
    char g_szPrinterPort[TEXT_PATH_SIZE];
    char g_szPrinterDriver[TEXT_PATH_SIZE];
    char g_szLaminator[64]; // "Tavlo Laminator"
    BOOL g_fUseLaminator;
    DWORD g_dwLaminations;
    PrintJobRecord g_PrintJobs[MAX_PRINT_JOBS];
    BYTE g_bPrintJobs; // lock: records in use
    // lock: recorded discs parked for the printer on the output bin, and
    // those the transfer carried onto the input bin, not yet in the printer:
    // an unload waits while any is parked (it would drop onto the parked
    // stack), a load while any is carried (it would pick one for a blank)
    BYTE g_bParkedDiscs;
    BYTE g_bCarriedDiscs;
    BOOL g_fPrinting; // lock: a print is posted and its label not yet handed over (or laminated)
    BOOL g_fLaminateOnly;
    BOOL g_fPrinterTrayOut; // lock: the tray comes out with this job's print
    // lock: the tray was taken in with a printed disc in it (the arm had to
    // pass): the print wait brings it out again
    BOOL g_fPrintedDiscTakenIn;
    // lock: the spooler's job number of this job's label handed over last
    // and not yet seen printed (0 none), the printer it went to and its
    // document name; cleared with the job's variables
    DWORD g_dwPrintDocument;
    char g_szPrintDocPrinter[250];
    char g_szPrintDocName[sizeof(PrintJobRecord::szFile) + 1];
    // lock: raised with the job's variables at every job begin: a print
    // thread belongs to the job it was started in, and does nothing for a
    // job that has ended
    DWORD g_dwJobSerial;
    // lock: this job's print thread asks the operator whether to hand its
    // label over again; the print wait does not time out meanwhile
    BOOL g_fHandOverBoxUp;
    DWORD g_dwPrintNumber;
    int32_t g_nDiscsBeforeInkLow; // -32000: no estimate
    BOOL g_fRecordPrint;          // setting "Record-Print"
    BOOL g_fMinimizePrintDlg;     // setting "Minimize PrintDlg"

    // Dialogs (all under the lock)
    HWND g_hErrorDlg;
    BOOL g_fErrorDlgStarting; // its thread is started and the dialog not up yet
    BOOL g_fErrorDlgAutoClose;
    BOOL g_fCloseErrorDlg;
    DWORD g_dwErrorMsgId;
    HWND g_hPrintingDlg;
    HWND g_hLaminatingDlg;
    HWND g_hMoveTestDlg;

    // Movement test (lock): the discs and whether the laminator is taken in
    // (in use and its box checked), set as its thread starts; the thread
    // runs until its robot reset
    WORD g_wTestDiscs;
    BOOL g_fTestLaminator;
    BOOL g_fMoveThreadRunning;
};
static_assert(sizeof(DriverState::g_GlobalQueue) / sizeof(CommandSlot) == 160 &&
                  sizeof(DriverState::g_PrintQueue) / sizeof(CommandSlot) == 160,
              "each command queue holds 160 slots");
static_assert(sizeof(DriverState::g_Units) / sizeof(UnitRecord) == 32, "the state holds 32 units");
static_assert(sizeof(DriverState::g_PrintJobs) / sizeof(PrintJobRecord) == 4,
              "the state holds 4 print-job records");

extern DriverState g_Driver;

// Library load: keeps the module handle and creates the lock.
void DriverAttach(HINSTANCE hModule);

inline void LockDriver()
{
    EnterCriticalSection(&g_Driver.g_csDriver);
}
inline void UnlockDriver()
{
    LeaveCriticalSection(&g_Driver.g_csDriver);
}

// The input and output bins in picking order: four bins ("4251" onto
// "3425"), or three ("425" onto "342") when the laminator stands where the
// fourth input bin would (g_dwNumInputBins says which). Called with the lock
// held on g_Driver.
void SetBinLayout(DriverState* pState, bool fThreeBins);

#endif
