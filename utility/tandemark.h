// Tandemark, the disc label print utility: the application object, the main
// dialog, the about box and its link control, and the process-wide state that
// the dialog and the one job thread share.
#ifndef TANDEMARK_H
#define TANDEMARK_H

#include <windows.h>

#include "kit/kit.h"
#include "label_app.h"

#define TANDEMARK_PATH_SIZE 260
#define NOT_USING_PRINTER "- Not using a disc printer -"

// What a job prints: filled by "And Print!" before the job thread starts.
struct JobParams
{
    char szPrinter[256];
    char szFile[256];
};

// Process-wide state shared by the dialog and the job thread, without a lock:
// each word has one writer at a time.
extern volatile bool g_bRobotReady;
extern volatile bool g_bLaminateOnly;
extern volatile bool g_bAbortJob;
extern volatile bool g_bJobRunning;
extern volatile int g_nCurrentCopy;
extern volatile int g_nCopies;
extern HANDLE g_hJobThread;
extern JobParams g_JobParams;
extern char g_szIniPath[TANDEMARK_PATH_SIZE];
extern char g_szLogPath[TANDEMARK_PATH_SIZE];
extern LabelApp* g_pLabelApp;
extern int g_nDots;
extern const char* g_pszHomeUrl;
extern const char* g_pszSupportUrl;

// --- The message box of a string (res_message.cpp) ---

// The message box of a string of the utility's table, caption string 112,
// no owner window.
int ShowResMessage(UINT uText, UINT uType);

// --- The debug log (debug_log.cpp) ---

void CreateLogLock();
void LogLine(const char* pszText);
// LogLine of a printf-style text formatted into one log line's buffer
// (LOG_LINE_SIZE bytes, always terminated); what does not fit is cut.
void LogF(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// --- The settings file (settings.cpp) ---

#define RECENT_COUNT 5       // places of the recent print file list
#define RECENT_MAX_CHARS 249 // longest path the recent list holds

void BuildDataPaths();
int ReadPrinterName(char* pszOut, int cb);
void WritePrinterName(const char* pszPrinter);
int ReadUseRobotics();
void WriteUseRobotics(bool fUse);
const char* RecentKeyName(int nPosition);
int ReadRecentEntry(char* pszOut, int cb, int nPosition);
int WriteRecentEntry(int nPosition, const char* pszText);
int ClearRecentEntry(int nPosition);
int FindRecentEntry(const char* pszPath);
int AddRecentFile(const char* pszPath);

// --- Spooler questions of the direct job (printer_queries.cpp) ---
bool GetPRINTER2Info(const char* pszPrinter, char* pszPort, int cbPort, char* pszDriver, int cbDriver);
bool IsPrinterBusy(const char* pszPrinter);
bool DeletePrinterJob(const char* pszPrinter, DWORD dwJobId);

// --- The job threads (job.cpp) ---
DWORD WINAPI RobotPrintThread(LPVOID pParam);
DWORD WINAPI SendPrintThread(LPVOID pParam);

// A static text that shows a web address in link colours and opens it.
class CLinkStatic : public kit::CStatic
{
  public:
    CLinkStatic();
    ~CLinkStatic() override;

    void SetLinkUrl(const char* pszUrl);
    static HINSTANCE OpenLink(const char* pszUrl, int nShowCmd);
    static void ShowOpenError(INT_PTR nResult);

    COLORREF m_colLink;
    COLORREF m_colVisited;
    COLORREF m_colHover;
    bool m_bHover;
    bool m_bVisited;
    int m_nUnderlineMode;
    bool m_bFitToText;
    char m_strUrl[TANDEMARK_PATH_SIZE];
    HFONT m_fontNormal;
    HFONT m_fontUnderline;
    HCURSOR m_hLinkCursor;
    HWND m_tip;

  protected:
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

  private:
    enum
    {
        HOVER_TIMER = 100
    };
    void FitToText();
    void LoadLinkCursor();
};

class CAboutDlg : public kit::CDialog
{
  public:
    INT_PTR DoModal(HWND hWndParent) { return Create(100, hWndParent); }

  protected:
    void DoDataExchange() override;
    BOOL OnInit() override;

  private:
    CLinkStatic m_linkHome;
    CLinkStatic m_linkSupport;
    kit::CStatic m_version;
};

class CTandemarkDlg : public kit::CDialog
{
  public:
    CTandemarkDlg();

    bool m_bLaunchedWithFile;
    char m_szLaunchPath[TANDEMARK_PATH_SIZE];
    HICON m_hIcon;

    INT_PTR DoModal() { return Create(102, nullptr); }

  protected:
    void DoDataExchange() override;
    BOOL OnInit() override;
    BOOL OnCommand(int nId, WORD wNotify, HWND hCtl) override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR nId) override;
    BOOL OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* plResult) override;

  private:
    kit::CButton m_chkLaminateOnly;
    kit::CComboBox m_cboFiles;
    kit::CButton m_btnBrowse;
    kit::CComboBox m_cboPrinters;
    kit::CButton m_chkUseRobotics;
    kit::CStatic m_txtFileTypeLabel, m_txtFileType, m_txtRequiredLabel, m_txtRequired;
    kit::CStatic m_txtOr, m_txtSelectPrinter, m_txtFile, m_grpPrinter;

    // Part of the main dialog's handlers (tandemark.cpp).
    void OnUseRobotics();
    void OnLaminateOnly();
    void OnRobotOptions();
    void OnLogo();
    void OnClose();
    bool InitRobot();
    void DropLaminateOnly();
    // The job (job.cpp).
    void OnPrint();
    void OnAbortJob();
    void DisableKeepingKeyboard(int nId);
    void OnLaunchSurething();
    void Refresh();
    // Files and printers (dialog_lists.cpp).
    void OnBrowse();
    void OnFileSelChange();
    void OnFileSelEndOk();
    void OnFileChoiceLeft();
    void OnFileSelected();
    void OnPrinterSelected();
    void FillFileListAtStart();
    void FillFileList();
    void ShowFileType(const char* pszPath);
    void FillPrinterList();

    // A selection of the print-file list not yet taken as the user's choice.
    bool m_bFileChoicePending = false;

    static const Command<CTandemarkDlg> s_commands[13];
};

class CTandemarkApp : public kit::CWinApp
{
  public:
    BOOL InitInstance() override;
};

#endif
