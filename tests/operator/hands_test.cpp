// The operator's hands against a dialog of our own (hands_dialog.h): each step
// a rule does reaches the dialog's handlers as a user's action would, the
// controls read back as they now are, the common file dialog is filled in,
// the same steps work from operator.exe on a dialog of another process, and a
// window is captured as a PNG that decodes.
#include "hands_dialog.h"
#include "environment.h"
#include "operator.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <commdlg.h>

#include <cstdint>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives real dialogs through op::Operator and checks three views of each step: the lines the
// dialog's handlers logged, the state of the controls, and the operator's own record or
// transcript. The fixture runs the dialog on a second thread, so results are polled with a time
// limit instead of being read at once. Two further tests leave the fixture aside, one for the
// common file dialog and one that starts operator.exe with a dialog in a separate process. The PNG
// test decodes the picture with code of its own, and the last test checks rule texts without
// opening a window.
const DWORD kWaitMs = 10000;
const char kCaption[] = "Hands test";

// A file that cannot be opened reads as an empty string, so a missing log or transcript shows up
// as failed expectations later.
std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Takes both line endings. A newline at the very end adds no empty line.
std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> v;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        v.push_back(line);
    }
    return v;
}

// True when want appears in have in this order (other lines may come between).
bool InOrder(const std::vector<std::string>& have, const std::vector<std::string>& want)
{
    // One pass is enough: i moves on only when the next wanted line turns up, and one line of have
    // can satisfy only one entry of want. For A, B against A, x, B it goes 1, 1, 2. An empty want
    // is always met.
    size_t i = 0;
    for (const std::string& s : have)
        if (i < want.size() && s == want[i]) ++i;
    return i == want.size();
}

std::string Joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& l : v) s += "  " + l + "\n";
    return s;
}

// Waits until the dialog's handlers have seen want, in order.
::testing::AssertionResult SawInOrder(const std::vector<std::string>& want, DWORD dwMs = kWaitMs)
{
    // The unsigned subtraction below stays right when the tick count wraps. The log is compared
    // before the time is checked, so even a limit of 0 gets one look.
    DWORD dwStart = GetTickCount();
    std::vector<std::string> have;
    for (;;) {
        have = HandsLog();
        if (InOrder(have, want)) return ::testing::AssertionSuccess();
        if (GetTickCount() - dwStart > dwMs) break;
        Sleep(20);
    }
    return ::testing::AssertionFailure() << "wanted, in order:\n" << Joined(want) << "the dialog saw:\n"
                                         << Joined(have);
}

// The operator's record holds the window handle as a 64-bit number; going through uintptr_t makes
// the narrowing explicit where pointers have 32 bits.
HWND AsHwnd(std::uint64_t u)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(u));
}

// The test dialog on a thread of its own, watched by an operator of this process.
class HandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearHandsLog();
        opts.strTranscript = support::ProcessScratchPath("transcript.jsonl");
        opts.dwPid = GetCurrentProcessId();
        pOper.reset(new op::Operator(opts));
        ASSERT_TRUE(pOper->Start());
        dialog = std::async(std::launch::async, [] { return RunHandsDialog(nullptr); });
        op::Record rec;
        ASSERT_TRUE(pOper->WaitFor([](const op::Record& r) { return r.strCaption == kCaption && !r.fClosed; },
                                   kWaitMs, &rec));
        nSeq = rec.nSeq;
        hwnd = AsHwnd(rec.hwnd);
        ASSERT_TRUE(SawInOrder({"init"}));
    }
    void TearDown() override
    {
        if (hwnd && IsWindow(hwnd)) PostMessageA(hwnd, WM_CLOSE, 0, 0);
        if (dialog.valid()) dialog.wait_for(std::chrono::milliseconds(kWaitMs));
        pOper->CloseAll(3000);
        pOper->Stop();
        pOper.reset();
        DeleteFileA(opts.strTranscript.c_str());
    }
    op::Options opts;
    std::unique_ptr<op::Operator> pOper;
    std::future<INT_PTR> dialog;
    HWND hwnd = nullptr;
    int nSeq = 0;
};

// ---------------------------------------------------------------- each step

struct StepCase {
    const char* pszName;
    op::Step step;
    std::vector<std::string> seen;        // what the dialog's handlers see, in order
    // May be null for a step that leaves nothing to read back.
    std::function<void(HWND)> readBack;   // the controls as they are afterwards
};

// The cases share one dialog and build on each other, so their order is fixed: typing 25 gives the
// first spin its start, the second spin goes on from 27, and Escape comes last because it closes
// the window. The wanted lines need not be complete, as SawInOrder lets others come between.
TEST_F(HandsTest, EachStepReachesTheDialogAsAUsersActionDoes)
{
    using op::Operator;
    using op::Step;
    const std::vector<StepCase> cases = {
        {"select in a drop-down list", Step::Select(IDC_LIST, "Tavlo Imager Elite"),
         {"1001 CBN_SELCHANGE Tavlo Imager Elite", "1001 CBN_SELENDOK"},
         [](HWND h) {
             std::string s;
             int i = -1;
             EXPECT_TRUE(Operator::GetComboSelection(h, IDC_LIST, &s, &i));
             EXPECT_EQ(s, "Tavlo Imager Elite");
             // The second entry that WM_INITDIALOG inserted, counted from 0.
             EXPECT_EQ(i, 1);
             std::vector<std::string> items;
             EXPECT_TRUE(Operator::GetComboItems(h, IDC_LIST, &items));
             EXPECT_EQ(items, (std::vector<std::string>{"Office Laser", "Tavlo Imager Elite",
                                                        "- Not using a disc printer -"}));
         }},
        {"select in a drop-down combo, any case", Step::Select(IDC_COMBO, "com3"),
         {"1002 CBN_SELCHANGE COM3", "1002 CBN_SELENDOK"},
         [](HWND h) {
             std::string s;
             // The entry was asked for as "com3" but reads back as the list spells it.
             EXPECT_TRUE(Operator::GetControlText(h, IDC_COMBO, &s));
             EXPECT_EQ(s, "COM3");
         }},
        {"type into an edit field", Step::Type(IDC_COPIES, "25"),
         {"1003 EN_UPDATE", "1003 EN_CHANGE 2", "1003 EN_UPDATE", "1003 EN_CHANGE 25"},
         [](HWND h) {
             std::string s;
             EXPECT_TRUE(Operator::GetControlText(h, IDC_COPIES, &s));
             EXPECT_EQ(s, "25");
         }},
        {"spin up twice", Step::Spin(IDC_SPIN, 2),
         {"1004 UDN_DELTAPOS 25 1", "1003 EN_CHANGE 26", "1004 WM_VSCROLL SB_THUMBPOSITION 26",
          "1004 WM_VSCROLL SB_ENDSCROLL", "1004 UDN_DELTAPOS 26 1", "1004 WM_VSCROLL SB_THUMBPOSITION 27"},
         [](HWND h) {
             // UDN_DELTAPOS reports the position before each change, so two steps up from 25 log
             // 25 and 26 and end at 27. The start is the typed text and not the 10 set at init,
             // since the up-down control reads its buddy.
             int n = 0;
             EXPECT_TRUE(Operator::GetSpinPos(h, IDC_SPIN, &n));
             EXPECT_EQ(n, 27);
         }},
        {"spin down three times", Step::Spin(IDC_SPIN, -3),
         {"1004 UDN_DELTAPOS 27 -1", "1004 UDN_DELTAPOS 26 -1", "1004 UDN_DELTAPOS 25 -1",
          "1004 WM_VSCROLL SB_THUMBPOSITION 24"},
         [](HWND h) {
             int n = 0;
             EXPECT_TRUE(Operator::GetSpinPos(h, IDC_SPIN, &n));
             EXPECT_EQ(n, 24);
             // The buddy edit field must follow the up-down control: 27 less 3 is 24 in both.
             std::string s;
             EXPECT_TRUE(Operator::GetControlText(h, IDC_COPIES, &s));
             EXPECT_EQ(s, "24");
         }},
        {"type into a combo box's edit field", Step::Type(IDC_COMBO, "COM9"),
         {"1002 CBN_EDITUPDATE", "1002 CBN_EDITCHANGE C", "1002 CBN_EDITCHANGE COM9"},
         [](HWND h) {
             // COM9 is not in the list; the edit field takes free text, and the first change
             // already shows "C" because the text arrives letter by letter.
             std::string s;
             EXPECT_TRUE(Operator::GetControlText(h, IDC_COMBO, &s));
             EXPECT_EQ(s, "COM9");
         }},
        {"click a check box", Step::Click(IDC_CHECK), {"1005 clicked 1"},
         [](HWND h) { EXPECT_EQ(Operator::GetCheck(h, IDC_CHECK), BST_CHECKED); }},
        {"click a radio button", Step::Click(IDC_ROBOT), {"1007 clicked 1"},
         [](HWND h) {
             // Checking one radio button must also clear the other, which was checked at init.
             EXPECT_EQ(Operator::GetCheck(h, IDC_ROBOT), BST_CHECKED);
             EXPECT_EQ(Operator::GetCheck(h, IDC_DIRECT), BST_UNCHECKED);
         }},
        {"click a push button", Step::Click(IDC_START), {"1008 clicked"}, nullptr},
        {"click a link", Step::Click(IDC_LINK), {"1009 clicked"}, nullptr},
        {"click a logo", Step::Click(IDC_LOGO), {"1010 clicked"}, nullptr},
        {"hover a link", Step::Hover(IDC_LINK), {"1009 WM_SETCURSOR 1 512", "1009 WM_MOUSEMOVE"}, nullptr},
        {"choose from the system menu", Step::SysMenu("About Hands..."), {"WM_SYSCOMMAND about"}, nullptr},
        {"press Enter", Step::Key("enter"), {"IDOK"}, nullptr},
        {"press Escape", Step::Key("Escape"), {"IDCANCEL"}, nullptr},
    };
    std::vector<std::string> texts;
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Without this, lines from an earlier step could satisfy the present one.
        ClearHandsLog();
        pOper->Mark(c.pszName);
        pOper->AddRule(op::Rule::Steps().Then(c.step).ExactCaption(kCaption).Name(c.pszName));
        EXPECT_TRUE(SawInOrder(c.seen));
        texts.push_back(c.step.Text());
        // Steps pile up in the dialog's single record, so after the nth case it must hold n of
        // them. The wait is needed because a line in the dialog's log does not yet prove that the
        // operator has recorded the step.
        size_t nDone = texts.size();
        op::Record rec;
        ASSERT_TRUE(pOper->WaitFor([&](const op::Record& r) { return r.nSeq == nSeq && r.steps.size() == nDone; },
                                   kWaitMs, &rec));
        EXPECT_EQ(rec.steps.back().Text(), c.step.Text());
        EXPECT_EQ(rec.strRule, c.pszName);
        EXPECT_EQ(rec.strError, "");
        if (c.readBack) c.readBack(hwnd);
    }
    // Escape ended the dialog with its Cancel.
    ASSERT_EQ(dialog.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    // IDCANCEL ends the dialog with 2. After get() the future is no longer valid, and TearDown
    // skips its wait.
    EXPECT_EQ(dialog.get(), 2);
    EXPECT_TRUE(pOper->WaitClosed(nSeq, kWaitMs));

    // The transcript: each mark, then its step as an action event; read back,
    // the record holds the steps in order.
    pOper->Stop();
    std::vector<std::string> lines = Lines(ReadFile(opts.strTranscript));
    std::vector<std::string> marks;
    for (const std::string& l : lines) {
        if (l.find("\"event\":\"mark\"") != std::string::npos) marks.push_back(l);
    }
    ASSERT_EQ(marks.size(), cases.size());
    EXPECT_NE(marks[0].find("\"text\":\"select in a drop-down list\""), std::string::npos);
    size_t iMark = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("\"event\":\"mark\"") == std::string::npos) continue;
        bool fAction = false;
        // Takes the first action event after the mark. If a step had left none, the search would
        // run on to the next case's action, whose rule name differs, and the expectation on the
        // name would fail.
        for (size_t k = i + 1; k < lines.size() && !fAction; ++k)
            if (lines[k].find("\"event\":\"action\"") != std::string::npos) {
                EXPECT_NE(lines[k].find("\"rule\":\"" + std::string(cases[iMark].pszName) + "\""), std::string::npos)
                    << lines[k];
                fAction = true;
            }
        EXPECT_TRUE(fAction) << "no action after " << lines[i];
        ++iMark;
    }
    // The amount is written as a signed string, not as a number.
    EXPECT_NE(ReadFile(opts.strTranscript).find(
                  "\"action\":\"spin\",\"id\":1004,\"value\":\"-3\""), std::string::npos);
    std::vector<op::Record> read;
    ASSERT_TRUE(op::ReadTranscript(opts.strTranscript, &read));
    // One dialog gives one record, however many rules acted on it.
    ASSERT_EQ(read.size(), 1u);
    std::vector<std::string> readTexts;
    for (const op::Step& s : read[0].steps) readTexts.push_back(s.Text());
    EXPECT_EQ(readTexts, texts);
    EXPECT_TRUE(read[0].fClosed);
}

// First each impossible step is run directly through DoStep, where the exact error text is
// checked. Then one of them is put in the middle of a rule, to show that the steps before it count
// and those after it are dropped.
TEST_F(HandsTest, AStepAUserCannotDoIsAnErrorAndEndsItsRule)
{
    using op::Operator;
    struct ErrorCase {
        op::Step step;
        const char* pszError;
    };
    const ErrorCase cases[] = {
        {op::Step::Select(IDC_LIST, "Nope"), "no entry \"Nope\" in combo box 1001"},
        {op::Step::Click(IDC_HIDDEN), "control 1013 hidden"},
        {op::Step::Click(IDC_DISABLED), "control 1014 disabled"},
        {op::Step::Click(1099), "no such control 1099"},
        {op::Step::Type(IDC_LIST, "x"), "control 1001 has no edit field"},
        {op::Step::Spin(IDC_COPIES, 1), "control 1003 is not an up-down control"},
        {op::Step::Select(IDC_COPIES, "x"), "control 1003 is not a combo box"},
        {op::Step::SysMenu("Nothing like this"), "no entry \"Nothing like this\" in the system menu"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.step.Text());
        std::string err;
        EXPECT_FALSE(Operator::DoStep(hwnd, c.step, &err));
        EXPECT_EQ(err, c.pszError);
    }

    // A link under another window cannot be pointed at.
    RECT rcLink;
    ASSERT_TRUE(GetWindowRect(GetDlgItem(hwnd, IDC_LINK), &rcLink));
    // The cover reaches 5 pixels past the link on each side, hence the 10 added to width and
    // height. It is topmost so that it lies over the dialog, and SS_NOTIFY makes the static answer
    // hit tests itself; without that style it reports itself as transparent.
    HWND hwndCover = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "cover", WS_POPUP | WS_VISIBLE | SS_NOTIFY, rcLink.left - 5,
                                     rcLink.top - 5, rcLink.right - rcLink.left + 10, rcLink.bottom - rcLink.top + 10,
                                     nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hwndCover, nullptr);
    std::string strCovered;
    EXPECT_FALSE(Operator::Hover(hwnd, IDC_LINK, &strCovered));
    EXPECT_EQ(strCovered, "control 1009 is covered");
    // Must be gone before the rule below clicks, or it would still lie over part of the dialog.
    DestroyWindow(hwndCover);

    // In a rule: the failed step is reported, the steps after it are not done.
    pOper->AddRule(op::Rule::Steps()
                       .Then(op::Step::Click(IDC_START))
                       .Then(op::Step::Click(IDC_DISABLED))
                       .Then(op::Step::Click(IDC_CHECK))
                       .Name("stops"));
    op::Record rec;
    ASSERT_TRUE(pOper->WaitFor([](const op::Record& r) { return !r.strError.empty(); }, kWaitMs, &rec));
    // In a rule the step's kind is put before the message that DoStep gives.
    EXPECT_EQ(rec.strError, "click: control 1014 disabled");
    // Only the click on 1008 counts as done; the failed step is not added.
    EXPECT_EQ(rec.steps.size(), 1u);
    EXPECT_TRUE(SawInOrder({"1008 clicked"}));
    // That something does not happen cannot be waited for, so a step wrongly carried on gets 300
    // ms to show itself.
    Sleep(300);
    EXPECT_FALSE(InOrder(HandsLog(), {"1005 clicked 1"}));
    EXPECT_EQ(Operator::GetCheck(hwnd, IDC_CHECK), BST_UNCHECKED);

    // The menu that did not have the entry was closed: the dialog still
    // answers a step.
    EXPECT_TRUE(Operator::ClickControl(hwnd, IDC_CHECK));
    EXPECT_TRUE(SawInOrder({"1005 clicked 1"}));
}

// ---------------------------------------------------------------- PNG

std::uint32_t TestCrc32(const std::uint8_t* p, size_t n)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Reads a big-endian number. The casts come before the shifts because a byte would otherwise be
// promoted to int, and 0x80 or more shifted by 24 does not fit there.
std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct Png {
    std::uint32_t cx = 0, cy = 0;
    // Each row takes 1 + 3 * cx bytes, so pixel x of row y starts at y * (1 + 3 * cx) + 1 + 3 * x.
    std::vector<std::uint8_t> raw;   // rows of filter byte + RGB
};

// Reads back what CaptureWindow writes: every chunk's CRC, the IHDR, the zlib
// stream of stored blocks and its Adler-32.
::testing::AssertionResult DecodePng(const std::string& s, Png* pPng)
{
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(s.data());
    static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (s.size() < 8 || std::memcmp(p, kSig, 8) != 0) return ::testing::AssertionFailure() << "signature";
    std::vector<std::uint8_t> z;
    std::vector<std::string> types;
    size_t i = 8;
    // A chunk is 4 bytes of length, 4 of type, n of data and 4 of CRC, so 12 + n in all. The IHDR
    // with n = 13 starts at 8, and the next chunk at 33.
    while (i + 12 <= s.size()) {
        std::uint32_t n = Be32(p + i);
        if (i + 12 + n > s.size()) return ::testing::AssertionFailure() << "chunk past the end";
        std::string type(reinterpret_cast<const char*>(p + i + 4), 4);
        // The CRC covers type and data but not the length field, hence n + 4 bytes from the type
        // on.
        if (TestCrc32(p + i + 4, n + 4) != Be32(p + i + 8 + n)) return ::testing::AssertionFailure() << "CRC of " << type;
        const std::uint8_t* d = p + i + 8;
        if (type == "IHDR") {
            if (n != 13) return ::testing::AssertionFailure() << "IHDR size";
            pPng->cx = Be32(d);
            pPng->cy = Be32(d + 4);
            // Bit depth 8 and colour type 2, plain RGB; compression, filter method and interlace
            // must be 0. The size check at the end counts on 3 bytes a pixel.
            if (d[8] != 8 || d[9] != 2 || d[10] || d[11] || d[12]) return ::testing::AssertionFailure() << "IHDR";
        }
        // The zlib stream may be split over several IDAT chunks, so their data is joined before it
        // is read.
        if (type == "IDAT") z.insert(z.end(), d, d + n);
        types.push_back(type);
        i += 12 + n;
    }
    // Bytes left over after the last whole chunk also fail here.
    if (i != s.size() || types.empty() || types.front() != "IHDR" || types.back() != "IEND")
        return ::testing::AssertionFailure() << "chunk order";
    // Two header bytes and four of checksum are the least a stream can have. The low four bits
    // name deflate, and both bytes read as one number must divide by 31: 0x7801 is 30721, or 31 *
    // 991.
    if (z.size() < 6 || (z[0] & 0x0F) != 8 || ((z[0] << 8) | z[1]) % 31 != 0)
        return ::testing::AssertionFailure() << "zlib header";
    size_t k = 2;
    // A stored block has 5 bytes in front: the flags, then the length and its complement, low byte
    // first. Stored data ends on a byte boundary, so k can stay a byte index and no bit reader is
    // needed.
    for (bool fLast = false; !fLast;) {
        if (k + 5 > z.size()) return ::testing::AssertionFailure() << "block past the end";
        fLast = z[k] & 1;
        if ((z[k] >> 1) & 3) return ::testing::AssertionFailure() << "not a stored block";
        unsigned n = z[k + 1] | (z[k + 2] << 8), nn = z[k + 3] | (z[k + 4] << 8);
        // The second number is the first with all 16 bits flipped: 5 goes with 0xFFFA. The length
        // has only 16 bits, so a picture over 65535 bytes needs several blocks.
        if ((n ^ 0xFFFF) != nn || k + 5 + n > z.size()) return ::testing::AssertionFailure() << "block length";
        pPng->raw.insert(pPng->raw.end(), z.begin() + k + 5, z.begin() + k + 5 + n);
        k += 5 + n;
    }
    // Exactly the checksum must be left.
    if (k + 4 != z.size()) return ::testing::AssertionFailure() << "zlib end";
    std::uint32_t a = 1, b = 0;
    // Adler-32 runs over the unpacked bytes. Reducing after each addition keeps both sums small;
    // the bytes 1 and 2 take a to 2 and 4, b to 2 and 6, which gives 0x00060004.
    for (std::uint8_t c : pPng->raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    if (((b << 16) | a) != Be32(&z[k])) return ::testing::AssertionFailure() << "Adler-32";
    // The pixel loops of the caller index raw by cx and cy without further checks, so they depend
    // on this one.
    if (pPng->raw.size() != size_t(pPng->cy) * (1 + 3 * size_t(pPng->cx)))
        return ::testing::AssertionFailure() << "image size";
    return ::testing::AssertionSuccess();
}

TEST_F(HandsTest, CapturesAWindowAsAPngThatDecodes)
{
    std::string strPng = support::ProcessScratchPath("dialog.png"), strBmp = support::ProcessScratchPath("dialog.bmp");
    RECT rc;
    ASSERT_TRUE(GetWindowRect(hwnd, &rc));
    Png png;
    std::string bmp;
    // The window does not change between the two pictures; a repaint in
    // between gets another try.
    bool fSame = false;
    for (int nTry = 0; nTry < 3 && !fSame; ++nTry) {
        ASSERT_TRUE(op::CaptureWindow(hwnd, strPng));
        ASSERT_TRUE(op::CaptureWindow(hwnd, strBmp));
        png = Png();
        ASSERT_TRUE(DecodePng(ReadFile(strPng), &png));
        ASSERT_EQ(png.cx, static_cast<std::uint32_t>(rc.right - rc.left));
        ASSERT_EQ(png.cy, static_cast<std::uint32_t>(rc.bottom - rc.top));
        bmp = ReadFile(strBmp);
        const size_t nStride = (png.cx * 3 + 3) & ~3u, nOff = 54;
        ASSERT_EQ(bmp.size(), nOff + nStride * png.cy);
        fSame = true;
        for (size_t y = 0; y < png.cy && fSame; ++y) {
            const std::uint8_t* row = &png.raw[y * (1 + 3 * png.cx)];
            EXPECT_EQ(row[0], 0);  // no filter
            const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(bmp.data()) + nOff + (png.cy - 1 - y) * nStride;
            for (size_t x = 0; x < png.cx && fSame; ++x)
                fSame = row[1 + 3 * x] == b[3 * x + 2] && row[2 + 3 * x] == b[3 * x + 1] && row[3 + 3 * x] == b[3 * x];
        }
    }
    EXPECT_TRUE(fSame) << "the PNG's pixels differ from the BMP's";
    // Not a blank picture: the logo's red is there.
    bool fRed = false;
    for (size_t i = 1; i + 2 < png.raw.size() && !fRed; i += 3)
        fRed = png.raw[i] == 200 && png.raw[i + 1] == 30 && png.raw[i + 2] == 30;
    EXPECT_TRUE(fRed);
    DeleteFileA(strPng.c_str());
    DeleteFileA(strBmp.c_str());
}

// ---------------------------------------------------------------- the file dialog

TEST(OperatorHands, FillsInAndConfirmsTheFileDialog)
{
    std::string strFile = support::ProcessScratchPath("label.prn");
    FILE* f = std::fopen(strFile.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("label", f);
    std::fclose(f);

    op::Options opts;
    opts.dwPid = GetCurrentProcessId();
    op::Operator oper(opts);
    oper.AddRule(op::Rule::Steps().Then(op::Step::File(strFile)).Caption("Open").Name("file"));
    ASSERT_TRUE(oper.Start());
    char szFile[MAX_PATH] = {};
    std::future<BOOL> res = std::async(std::launch::async, [&] {
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof(ofn);
        ofn.lpstrFilter = "Print files (*.prn)\0*.prn\0All files\0*.*\0";
        ofn.lpstrFile = szFile;
        ofn.nMaxFile = MAX_PATH;
        ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        return GetOpenFileNameA(&ofn);
    });
    bool fReady = res.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    if (!fReady) {
        for (const op::Record& r : oper.Records()) {
            std::string s = r.strCaption + " rule=" + r.strRule + " error=" + r.strError + "\n";
            for (const op::Control& c : r.controls)
                s += "  " + std::to_string(c.nId) + " " + c.strClass + " \"" + c.strText + "\"" +
                     (c.fVisible ? " visible" : "") + "\n";
            ADD_FAILURE() << s;
        }
        oper.CloseAll(3000);
    }
    ASSERT_TRUE(fReady);
    EXPECT_TRUE(res.get());
    EXPECT_STREQ(szFile, strFile.c_str());
    op::Record rec;
    ASSERT_TRUE(oper.WaitFor([](const op::Record& r) { return r.strRule == "file"; }, kWaitMs, &rec));
    ASSERT_EQ(rec.steps.size(), 1u);
    EXPECT_EQ(rec.steps[0].Text(), "file=" + strFile);
    oper.Stop();
    DeleteFileA(strFile.c_str());
}

// ---------------------------------------------------------------- operator.exe

TEST(OperatorHands, OperatorExeDoesTheStepsInADialogOfAnotherProcess)
{
    std::string strTranscript = support::ProcessScratchPath("program.jsonl"), strLog = support::ProcessScratchPath("dialog.log");
    DeleteFileA(strLog.c_str());
    // One rule with several steps; later ones (the pointer moved by the first
    // has been taken in by then) for the system menu, by the beginning of an
    // entry and by a whole entry that has an accelerator.
    std::string strCmd = "\"" + support::ProgramFolder() + "operator.exe\" --transcript \"" + strTranscript +
                         "\" --timeout 30000 --program-only"
                         " --rule \"exact-caption=Hands test;select=1001:Tavlo Imager Elite;type=1003:7;"
                         "spin=1004:+2;click=1005;hover=1009;name=steps\""
                         " --rule \"exact-caption=Hands test;after=1500;sysmenu=About Hands;key=enter;name=menu\""
                         " --rule \"exact-caption=Hands test;after=1500;sysmenu=Close;name=close\" -- \"" +
                         support::ProgramFolder() + "hands_dialog.exe\" \"" + strLog + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::vector<char> buf(strCmd.begin(), strCmd.end());
    buf.push_back('\0');
    ASSERT_TRUE(CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    DWORD dwExit = 0;
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 40000), WAIT_OBJECT_0);
    GetExitCodeProcess(pi.hProcess, &dwExit);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(dwExit, 3u);  // closed from the system menu

    std::vector<std::string> seen = Lines(ReadFile(strLog));
    EXPECT_TRUE(InOrder(seen, {"init", "1001 CBN_SELCHANGE Tavlo Imager Elite", "1001 CBN_SELENDOK",
                               "1003 EN_CHANGE 7", "1004 UDN_DELTAPOS 7 1", "1004 UDN_DELTAPOS 8 1",
                               "1004 WM_VSCROLL SB_THUMBPOSITION 9", "1005 clicked 1", "1009 WM_MOUSEMOVE",
                               "WM_SYSCOMMAND about", "IDOK", "WM_SYSCOMMAND 61536" /*SC_CLOSE*/, "WM_CLOSE"}))
        << Joined(seen);

    std::vector<op::Record> recs;
    ASSERT_TRUE(op::ReadTranscript(strTranscript, &recs));
    ASSERT_EQ(recs.size(), 1u);
    std::vector<std::string> texts;
    for (const op::Step& s : recs[0].steps) texts.push_back(s.Text());
    EXPECT_EQ(texts, (std::vector<std::string>{"select=1001:Tavlo Imager Elite", "type=1003:7", "spin=1004:+2",
                                               "click=1005", "hover=1009", "sysmenu=About Hands",
                                               "key=enter", "sysmenu=Close"}));
    EXPECT_EQ(recs[0].strError, "");
    EXPECT_EQ(recs[0].strAction, "");
    EXPECT_TRUE(recs[0].fClosed);
    DeleteFileA(strTranscript.c_str());
    DeleteFileA(strLog.c_str());
}

// ---------------------------------------------------------------- rule texts

TEST(OperatorRules, ParsesSteps)
{
    struct Case {
        const char* pszSpec;
        bool fOk;
        std::vector<std::string> steps;
        op::Action action;
    };
    // Step texts come back in one fixed form: a spin of 3 as "+3", ESCAPE in small letters. "\;"
    // stands for a semicolon inside a value, while other backslashes stay, so paths need no
    // doubling. Only the first colon separates id and value. An empty text to type is allowed, but
    // a spin of 0 or an empty click is not. Without a closing action a rule with steps gets None,
    // one without steps Leave.
    const Case cases[] = {
        {"caption=Tandemark;select=1001:Tavlo Imager Elite;type=1008:3;click=1004", true,
         {"select=1001:Tavlo Imager Elite", "type=1008:3", "click=1004"}, op::Action::None},
        {"select=1001:a\\;b:c;press=OK", true, {"select=1001:a;b:c"}, op::Action::Press},
        {"spin=1009:-2;spin=1009:3;hover=1036;key=ESCAPE;sysmenu=About Tandemark...;leave", true,
         {"spin=1009:-2", "spin=1009:+3", "hover=1036", "key=escape", "sysmenu=About Tandemark..."},
         op::Action::Leave},
        {"file=C:\\new\\tmp\\a\\;b.prn;close", true, {"file=C:\\new\\tmp\\a;b.prn"}, op::Action::Close},
        {"type=1003:", true, {"type=1003:"}, op::Action::None},
        {"caption=x", true, {}, op::Action::Leave},
        {"select=1001", false, {}, op::Action::None},
        {"select=x:y", false, {}, op::Action::None},
        {"spin=1004:0", false, {}, op::Action::None},
        {"spin=1004:up", false, {}, op::Action::None},
        {"key=tab", false, {}, op::Action::None},
        {"click=", false, {}, op::Action::None},
        {"sysmenu=", false, {}, op::Action::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszSpec);
        op::Rule r;
        std::string err;
        ASSERT_EQ(op::ParseRule(c.pszSpec, &r, &err), c.fOk);
        if (!c.fOk) {
            // A refused rule must say why; its steps are not looked at.
            EXPECT_FALSE(err.empty());
            continue;
        }
        std::vector<std::string> texts;
        for (const op::Step& s : r.steps) texts.push_back(s.Text());
        EXPECT_EQ(texts, c.steps);
        EXPECT_EQ(r.action, c.action);
    }
}

}  // namespace
