// The operator: an unattended user for Windows tests.
//
// It watches the top-level windows of the desktop (every process), records each
// message box and dialog that appears, answers it by the rules a test gives and
// writes a transcript (JSON lines, see README.md).
//
// Library form: a test creates an `op::Operator`, adds rules, calls Start() (the
// watcher runs on its own thread, so a message box shown by any thread of the
// test, even one that holds a lock, is seen and answered), then asserts on
// Records() / WaitFor(). Program form: operator.exe does the same from outside
// and leaves the transcript for the test to read with ReadTranscript().
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace op {

// One child control of a recorded window.
struct Control {
    int nId = 0;
    std::string strClass;       // "Button", "Static", "Edit", ...
    std::string strText;        // window text as shown ('&' kept)
    DWORD dwStyle = 0;
    bool fVisible = false;
    bool fEnabled = false;
    bool fChecked = false;      // check boxes and radio buttons
};

// A push button of a recorded window.
struct Button {
    int nId = 0;                // IDOK, IDCANCEL, ... or the dialog's own id
    std::string strText;        // "OK", "&Retry", ...
    bool fEnabled = true;
    bool fDefault = false;      // BS_DEFPUSHBUTTON
};

// One message box or dialog as it appeared on the screen. Caption, texts and
// buttons follow later changes (a progress dialog); the rest is as first seen.
struct Record {
    int nSeq = 0;                    // 1, 2, ... in order of appearance
    DWORD dwTimeMs = 0;              // ms after Start() when it was first seen
    std::uint64_t hwnd = 0;          // window handle value
    std::string strClass;            // "#32770" for dialogs and message boxes
    bool fMessageBox = false;        // the system message box (text control id 0xFFFF)
    std::string strCaption;
    std::string strText;             // the visible static texts joined with "\n"
    std::vector<std::string> texts;  // the visible static texts, in z-order
    std::vector<Button> buttons;     // visible push buttons, in z-order
    std::vector<Control> controls;   // every child control
    DWORD dwStyle = 0;               // GWL_STYLE
    DWORD dwExStyle = 0;             // GWL_EXSTYLE
    bool fTopmost = false;           // WS_EX_TOPMOST: MB_SYSTEMMODAL and MB_TOPMOST boxes
    bool fSystemModal = false;       // DS_SYSMODAL or WS_EX_TOPMOST on a message box (see README)
    std::string strIcon;             // message boxes: "none", "error", "question",
                                     // "warning", "information", "user" or "unknown"
    std::uint64_t hwndOwner = 0;     // GetWindow(GW_OWNER), 0 = no owner
    std::string strOwnerCaption;
    DWORD dwPid = 0;
    DWORD dwTid = 0;
    std::string strImage;            // image file name of the process ("Tandemark.exe")

    // How it was answered (filled in when a rule acts on it).
    std::string strRule;             // name of the rule that acted ("" = none yet)
    std::string strAction;           // "press", "close", "leave" or "" (not answered)
    int nPressedId = 0;              // id of the button pressed, 0 = none
    std::string strPressedText;      // its text
    DWORD dwAnsweredMs = 0;

    DWORD dwChangedMs = 0;           // last change of caption, texts or buttons (0 = none)

    bool fClosed = false;            // the window has gone (or was hidden)
    DWORD dwClosedMs = 0;

    bool HasButton(const std::string& strText) const;  // text compared without '&', case-insensitive
    bool HasButton(int nId) const;
};

// What a rule does with a window it matches.
enum class Action { Press, Close, Leave };

// A rule matches a window when every given criterion holds (empty = any).
// On every poll, for every open window, the first rule (in the order added)
// that matches, is due (After), has uses left (Times) and has not been tried on
// that window yet acts on it. So each rule acts at most once on one window, and
// a window a rule has pressed but that stays open gets the next matching rule.
// A press whose button is missing or disabled is written as an "error" event
// and counts as that rule's try. A window with no matching rule stays as it is
// and gets the rules added later; a window that a Leave rule has left stays left
// while that rule exists (ClearRules() removes it; CloseAll() closes anyway).
struct Rule {
    std::string strName;           // shown in the transcript; default "rule<N>"
    std::string strCaption;        // substring of the caption
    std::string strText;           // substring of the joined static text
    std::string strImage;          // image name, case-insensitive, exact
    bool fExactCaption = false;    // strCaption must equal the caption
    bool fExactText = false;       // strText must equal the joined static text
    bool fMessageBoxOnly = false;  // only system message boxes
    DWORD dwPid = 0;               // only windows of this process; 0 = any

    Action action = Action::Press;
    std::string strButton;         // press the button with this text ('&' ignored, case-insensitive)
    int nButtonId = 0;             // ... or with this id (used when strButton is empty)
    DWORD dwAfterMs = 0;           // act only when the window has been open this long
    int nTimes = -1;               // how many windows it may act on; -1 = unlimited

    // Shorthands: Rule::Press("OK").Caption("ZANTRO").Text("overflow")
    static Rule Press(const std::string& strButtonText);
    static Rule PressId(int nId);
    static Rule Close();           // its Cancel button, else its only button, else WM_CLOSE
    static Rule Leave();
    Rule& Caption(const std::string& s) { strCaption = s; return *this; }
    Rule& ExactCaption(const std::string& s) { strCaption = s; fExactCaption = true; return *this; }
    Rule& Text(const std::string& s) { strText = s; return *this; }
    Rule& ExactText(const std::string& s) { strText = s; fExactText = true; return *this; }
    Rule& Image(const std::string& s) { strImage = s; return *this; }
    Rule& MessageBoxOnly() { fMessageBoxOnly = true; return *this; }
    Rule& Pid(DWORD dw) { dwPid = dw; return *this; }
    Rule& After(DWORD dwMs) { dwAfterMs = dwMs; return *this; }
    Rule& Times(int n) { nTimes = n; return *this; }
    Rule& Name(const std::string& s) { strName = s; return *this; }

    bool Matches(const Record& rec) const;
};

// Parses a rule written as "key=value;key=value" (operator.exe --rule):
//   press=TEXT | press-id=N | close | leave      the action (default: leave)
//   caption=S | exact-caption=S | text=S | exact-text=S | image=NAME | pid=N | msgbox
//   after=MS | times=N | name=S
// "\;" stands for a ';' inside a value, "\n" for a line break. False (with a
// reason in *pError) on an unknown key or a bad number.
bool ParseRule(const std::string& strSpec, Rule* pRule, std::string* pError);

struct Options {
    std::string strTranscript;    // file to write (JSON lines); empty = none
    DWORD dwPollMs = 25;          // watch interval
    bool fAllWindows = false;     // record every visible top-level window, not only "#32770"
    bool fAppend = false;         // append to the transcript instead of starting it anew
    DWORD dwPid = 0;              // watch only the windows of this process; 0 = every process
                                  // (tests that run beside others on one desktop set it)
};

class Operator {
public:
    Operator();
    explicit Operator(const Options& opts);
    ~Operator();                  // stops the watcher
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    // Rules may be added before or after Start(); they take effect on the next poll.
    void AddRule(const Rule& rule);
    void ClearRules();

    bool Start();                 // starts the watcher thread; false when already running
    void Stop();                  // stops it; windows still open are left as they are

    // A copy of all records so far, in order of appearance.
    std::vector<Record> Records() const;

    // Waits until a record satisfies pred (also one recorded earlier) and copies
    // it to *pOut. False on timeout. pred runs under the operator's lock: it must
    // not call this Operator.
    bool WaitFor(const std::function<bool(const Record&)>& pred, DWORD dwTimeoutMs,
                 Record* pOut = nullptr) const;
    // Shorthand: a window whose caption contains strCaption and text contains strText.
    bool WaitForWindow(const std::string& strCaption, const std::string& strText,
                       DWORD dwTimeoutMs, Record* pOut = nullptr) const;
    // Waits until the record nSeq has been closed.
    bool WaitClosed(int nSeq, DWORD dwTimeoutMs, Record* pOut = nullptr) const;

    // Test teardown: close every recorded window still open (WM_CLOSE, then
    // IDCANCEL, then its only button) and wait up to dwTimeoutMs for them to go.
    // Returns true when none is left open.
    bool CloseAll(DWORD dwTimeoutMs = 2000);

    // Presses a button of a window directly (same way the rules do).
    static bool PressButton(HWND hwnd, int nId);
    static bool PressButton(HWND hwnd, const std::string& strText);

private:
    struct Impl;
    Impl* m_p;
};

// Reads a transcript that operator.exe (or Options::strTranscript) wrote and
// rebuilds the records from its lines. False when the file cannot be read.
bool ReadTranscript(const std::string& strPath, std::vector<Record>* pRecords);

// Writes the pixels of a window as it is on the screen to a 24-bit BMP file.
bool CaptureWindow(HWND hwnd, const std::string& strPath);

// Reads one window the way the watcher does (for tests and tools).
bool ReadWindow(HWND hwnd, Record* pRec);

}  // namespace op
