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

// What a user does inside a window: one step of a rule, or a direct call of
// the Operator helpers. Written as text "select=1001:Tavlo Imager Elite",
// "type=1002:3", "click=1003", "key=escape", "sysmenu=About Tandemark...",
// "file=C:\\path\\file.prn", "spin=1004:+2", "hover=1005".
enum class StepKind { Select, Type, Click, Key, SysMenu, File, Spin, Hover };

struct Step {
    StepKind kind = StepKind::Click;
    int nId = 0;                   // the control (0 for key, sysmenu, file)
    std::string strValue;          // entry text, typed text, key name, menu item, path
    int nDelta = 0;                // spin: steps up (> 0) or down (< 0)

    static Step Select(int nId, const std::string& strEntry);   // combo box entry by its text
    static Step Type(int nId, const std::string& strText);      // replaces an edit field's text
    static Step Click(int nId);                                  // button, check box, radio, static
    static Step Key(const std::string& strKey);                 // "escape" or "enter"
    static Step SysMenu(const std::string& strItem);            // system menu entry by its text
    static Step File(const std::string& strPath);               // common file dialog: name, then Open
    static Step Spin(int nId, int nDelta);                       // up-down control, n clicks
    static Step Hover(int nId);                                  // the mouse pointer onto a control

    std::string Name() const;      // "select", "type", ...
    std::string Value() const;     // the value as the transcript shows it ("+2" for a spin)
    std::string Text() const;      // as a rule item: "select=1001:Tavlo Imager Elite"
};

// Parses one step written as "key=value" (the keys above). False on another key
// or a bad value.
bool ParseStep(const std::string& strKey, const std::string& strValue, Step* pStep, std::string* pError);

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

    std::vector<Step> steps;         // the steps rules have done in it, in order
    std::string strError;            // the last error of a rule on it ("" = none)

    bool fClosed = false;            // the window has gone (or was hidden)
    DWORD dwClosedMs = 0;

    bool HasButton(const std::string& strText) const;  // text compared without '&', case-insensitive
    bool HasButton(int nId) const;
};

// What a rule does with a window it matches, after its steps.
// None: only the steps (the window stays open to later rules).
enum class Action { Press, Close, Leave, None };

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

    std::vector<Step> steps;       // done in order before the action; a failed step ends the rule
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
    static Rule Steps();           // only its steps (Then); no answer
    Rule& Then(const Step& step) { steps.push_back(step); return *this; }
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
//   select=ID:TEXT | type=ID:TEXT | click=ID | key=escape|enter | sysmenu=TEXT |
//   file=PATH | spin=ID:+N|-N | hover=ID       steps, done in the order given
//   press=TEXT | press-id=N | close | leave      the answer after them (default:
//                                                leave, or none when there are steps)
//   caption=S | exact-caption=S | text=S | exact-text=S | image=NAME | pid=N | msgbox
//   after=MS | times=N | name=S
// "\;" stands for a ';' inside a value, "\n" for a line break, "\t" for a tab,
// "\\" for a backslash (in "file=" only "\;": a path keeps its backslashes).
// False (with a reason in *pError) on an unknown key, a bad step or number.
bool ParseRule(const std::string& strSpec, Rule* pRule, std::string* pError);

struct Options {
    std::string strTranscript;    // file to write (JSON lines); empty = none
    DWORD dwPollMs = 25;          // watch interval
    bool fAllWindows = false;     // record every visible top-level window, not only "#32770"
    bool fAppend = false;         // append to the transcript instead of starting it anew
    DWORD dwPid = 0;              // watch only the windows of this process; 0 = every process
                                  // (tests that run beside others on one desktop set it)
    std::string strPictureDir;    // when set: a PNG of each window as first read,
                                  // "<seq>-<caption>.png" in this folder (it must exist)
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

    // Writes a "mark" event with this text into the transcript (to line it up
    // with other logs). Opens the transcript when Start() has not yet.
    void Mark(const std::string& strText);

    // Presses a button of a window directly (same way the rules do).
    static bool PressButton(HWND hwnd, int nId);
    static bool PressButton(HWND hwnd, const std::string& strText);

    // What a user does in the window hwnd (a dialog), to its control nId (any
    // depth). They never wait for the window's thread: the input is posted to it
    // and takes effect, in the order given, when that thread gets to it. Each
    // returns false (with the reason in *pError) when the control is missing,
    // hidden or disabled, or the entry is not there.
    //
    // Picks the combo box entry whose text equals strEntry ('&' ignored,
    // case-insensitive); the dialog gets CBN_SELCHANGE and CBN_SELENDOK.
    static bool SelectComboItem(HWND hwnd, int nId, const std::string& strEntry, std::string* pError = nullptr);
    // Replaces the text of an edit field (or a combo box's edit field) by typing:
    // all selected, then one character at a time, as the keyboard does; the
    // dialog gets EN_UPDATE/EN_CHANGE (CBN_EDITUPDATE/CBN_EDITCHANGE).
    static bool TypeText(HWND hwnd, int nId, const std::string& strText, std::string* pError = nullptr);
    // Clicks an up-down control's up (nDelta > 0) or down arrow |nDelta| times.
    static bool Spin(HWND hwnd, int nId, int nDelta, std::string* pError = nullptr);
    // Clicks a control: buttons as PressButton does, other controls (static
    // links, pictures) by a mouse click in their middle.
    static bool ClickControl(HWND hwnd, int nId, std::string* pError = nullptr);
    // Presses a key ("escape", "enter") in the window, at its focused control.
    static bool PressKey(HWND hwnd, const std::string& strKey, std::string* pError = nullptr);
    // Opens the window's system menu and picks the entry whose text equals
    // strItem ('&' and the accelerator after a tab ignored, case-insensitive),
    // else the first entry that begins with it. Waits up to 3 s for the menu.
    static bool ChooseSystemMenu(HWND hwnd, const std::string& strItem, std::string* pError = nullptr);
    // Common file dialog: types strPath as the file name and presses Open.
    static bool FillFileDialog(HWND hwnd, const std::string& strPath, std::string* pError = nullptr);
    // Moves the mouse pointer to the middle of a control.
    static bool Hover(HWND hwnd, int nId, std::string* pError = nullptr);
    // Does one step (the ones above).
    static bool DoStep(HWND hwnd, const Step& step, std::string* pError = nullptr);

    // Reading back (asked with a time limit; false when the control is missing
    // or does not answer).
    static bool GetComboSelection(HWND hwnd, int nId, std::string* pText, int* pIndex = nullptr);
    static bool GetComboItems(HWND hwnd, int nId, std::vector<std::string>* pItems);
    static bool GetControlText(HWND hwnd, int nId, std::string* pText);   // edit fields, any control
    static int GetCheck(HWND hwnd, int nId);       // BST_UNCHECKED, BST_CHECKED, ...; -1 = failed
    static bool GetSpinPos(HWND hwnd, int nId, int* pPos);

private:
    struct Impl;
    Impl* m_p;
};

// Reads a transcript that operator.exe (or Options::strTranscript) wrote and
// rebuilds the records from its lines. False when the file cannot be read.
bool ReadTranscript(const std::string& strPath, std::vector<Record>* pRecords);

// Writes the pixels of a window as it is on the screen to a file: PNG (8-bit
// RGB) when the name ends in ".png", else a 24-bit BMP.
bool CaptureWindow(HWND hwnd, const std::string& strPath);

// Reads one window the way the watcher does (for tests and tools).
bool ReadWindow(HWND hwnd, Record* pRec);

// Asks pred every dwEveryMs until it holds (true) or dwTimeoutMs have
// passed (false): a wait on anything the screen, a file or the simulator
// tells.
bool WaitUntil(const std::function<bool()>& pred, DWORD dwTimeoutMs, DWORD dwEveryMs = 20);

}  // namespace op
