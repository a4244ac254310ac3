// The simulated workstation seen from a Windows program: the spooler, the
// recording engine and the label-design application, driven through the same
// Win32 calls the driver and the utility make, against the real simulated
// autoloader. Runs inside testbed/workstation (any configuration); what a
// configuration fits (disc printer model, laminator, designer) is read from
// the simulator's "info" and the workstation's registry.

#include <windows.h>

#include "operator.h"
#include "scratch_files.h"
#include "sim_control.h"

#include <gtest/gtest.h>

#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <winspool.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ helpers

sim_control::Reply Ctl(const std::string& line, bool fMultiLine = false) { return sim_control::Request(line, fMultiLine); }

// Asks the simulator afresh on each call, so the answer follows its present state. The tests take
// an empty string for a printer key to mean that the configuration has no such device.
std::string Info(const char* key) { return sim_control::InfoValue(Ctl("info", true), key); }

std::string Config() {
    char sz[64] = {};
    // One byte less than the zeroed array is offered, so the last byte stays a terminator. Without
    // the registry value the function returns an empty string, which matches no configuration
    // name.
    DWORD cb = sizeof sz - 1;
    RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Testbed\\Workstation", "Config", RRF_RT_REG_SZ, nullptr, sz, &cb);
    return sz;
}

// Gives 0 when the registry holds no such value, because the result of the query is not looked at.
DWORD InkKind() {
    DWORD dw = 0, cb = sizeof dw;
    RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Testbed\\Workstation", "InkKind", RRF_RT_REG_DWORD, nullptr, &dw, &cb);
    return dw;
}

// Owns the bytes that its records and their strings lie in. Pointers from At and Find are good
// only while this object lives. EnumLocal points the strings into buf itself, so a move keeps them
// right, while a copy would still refer to the first object's buffer.
struct Enumerated {
    std::vector<BYTE> buf;
    DWORD n = 0;
    const PRINTER_INFO_2A* At(DWORD i) const { return reinterpret_cast<const PRINTER_INFO_2A*>(buf.data()) + i; }
    // The match is exact and case-sensitive. A missing printer gives null, which the tests assert
    // on before they read the record.
    const PRINTER_INFO_2A* Find(const std::string& name) const {
        for (DWORD i = 0; i < n; ++i)
            if (name == At(i)->pPrinterName) return At(i);
        return nullptr;
    }
};

// The two-call enumeration of the printer list (size, then the records).
Enumerated EnumLocal() {
    Enumerated e;
    DWORD need = 0;
    // The sizing call has to fail: with no buffer it only reports in need how many bytes the
    // second call must be given.
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &e.n));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_GT(need, 0u);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, need);
    void* p = GlobalLock(h);
    EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, static_cast<LPBYTE>(p), need, &need, &e.n));
    // The bytes are copied out before the global block is freed, but the pointers in the copied
    // records still hold addresses within that block.
    e.buf.assign(static_cast<BYTE*>(p), static_cast<BYTE*>(p) + need);
    // Pointers inside the records point into the global block; rebase them.
    std::vector<BYTE> copy = e.buf;
    // Keeps a pointer's distance from the start of the global block and applies it to buf: a
    // string 200 bytes into the block ends up 200 bytes into buf. Null stays null. The block must
    // still be allocated here, since p is the base of the subtraction.
    auto rebase = [&](auto*& ptr) {
        if (ptr) ptr = reinterpret_cast<std::remove_reference_t<decltype(ptr)>>(
                      e.buf.data() + (reinterpret_cast<BYTE*>(ptr) - static_cast<BYTE*>(p)));
    };
    // Only these four fields are moved over. A test that wants to read another pointer of the
    // record has to add it here first, because the block it points into is freed below.
    for (DWORD i = 0; i < e.n; ++i) {
        PRINTER_INFO_2A* r = reinterpret_cast<PRINTER_INFO_2A*>(e.buf.data()) + i;
        rebase(r->pPrinterName);
        rebase(r->pPortName);
        rebase(r->pDriverName);
        rebase(r->pDevMode);
    }
    GlobalUnlock(h);
    GlobalFree(h);
    return e;
}

// The status exchange: one byte 0x00 written, the reply read back.
DWORD Exchange(const std::string& printer, std::vector<BYTE>* pReply, DWORD cbBuffer = 100) {
    // Write and read go through the same open handle. The result is the error of the first call
    // that failed, or ERROR_SUCCESS; the reply is only meaningful in the latter case.
    HANDLE h = nullptr;
    PRINTER_DEFAULTSA pd = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterA(const_cast<LPSTR>(printer.c_str()), &h, &pd)) return GetLastError();
    BYTE b = 0;
    DWORD err = SetPrinterDataA(h, const_cast<LPSTR>("QUORVAN"), REG_BINARY, &b, 1);
    if (err == ERROR_SUCCESS) {
        // The 0xEE filling makes bytes that the call did not write stand out. After success the
        // vector is cut to the length reported, so its size is the size of the reply.
        pReply->assign(cbBuffer, 0xEE);
        DWORD type = 0, got = 0;
        err = GetPrinterDataA(h, const_cast<LPSTR>("QUORVAN"), &type, pReply->data(), cbBuffer, &got);
        if (err == ERROR_SUCCESS) {
            EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
            pReply->resize(got);
        }
    }
    ClosePrinter(h);
    return err;
}

// Reads four bytes with the most significant first: 00 00 01 2C gives 300. The caller must make
// sure that at + 3 lies within the vector, as nothing is checked here.
DWORD Be32(const std::vector<BYTE>& r, size_t at) {
    return static_cast<DWORD>(r[at]) << 24 | static_cast<DWORD>(r[at + 1]) << 16 | static_cast<DWORD>(r[at + 2]) << 8 | r[at + 3];
}

// One raw document: StartDoc "RAW", one page, data in 4096-byte writes.
DWORD PrintRaw(const std::string& printer, const std::string& docName, const std::string& data) {
    HANDLE h = nullptr;
    // Zero stands for failure, as it does for StartDocPrinter, so callers can test the result
    // against 0 alone. The checks further down do not stop the function; they mark the test as
    // failed and the remaining calls are still made.
    if (!OpenPrinterA(const_cast<LPSTR>(printer.c_str()), &h, nullptr)) return 0;
    DOC_INFO_1A di = {const_cast<LPSTR>(docName.c_str()), nullptr, const_cast<LPSTR>("RAW")};
    DWORD job = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&di));
    EXPECT_NE(0u, job);
    EXPECT_TRUE(StartPagePrinter(h));
    // The last write takes what is left: 10000 bytes go out as 4096, 4096 and 1808. Empty data
    // makes no write but still yields a document with one page.
    for (size_t at = 0; at < data.size(); at += 4096) {
        DWORD n = static_cast<DWORD>(std::min<size_t>(4096, data.size() - at)), written = 0;
        EXPECT_TRUE(WritePrinter(h, const_cast<char*>(data.data() + at), n, &written));
        EXPECT_EQ(n, written);
    }
    EXPECT_TRUE(EndPagePrinter(h));
    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_TRUE(ClosePrinter(h));
    return job;
}

// Last line of "documents <queue>": "<n> <time> <state> <size> <docname>".
struct Doc {
    int n = 0;
    std::string state, name;
    unsigned long size = 0;
};

std::vector<Doc> Documents(const char* queue) {
    std::vector<Doc> docs;
    for (const std::string& line : Ctl(std::string("documents ") + queue, true).lines) {
        Doc d;
        char state[16] = {};
        double t = 0;
        int used = 0;
        // The %n is not counted in sscanf's result, so four means number, time, state and size
        // were all read. It stores where the name begins: in "3 1.5 deleted 300 C:\Labels\one.prn"
        // that is offset 18. The rest of the line is taken whole, since names may hold spaces. The
        // width 15 leaves room for the terminator in state, and lines of another form are dropped.
        if (sscanf(line.c_str(), "%d %lf %15s %lu %n", &d.n, &t, state, &d.size, &used) >= 4) {
            d.state = state;
            d.name = line.substr(static_cast<size_t>(used));
            docs.push_back(d);
        }
    }
    return docs;
}

// Number of jobs waiting in the queue. Two values that cannot pass for a real count mark the
// failures: 0xFFFFFFFF when the printer does not open, 0xFFFFFFFE when its record cannot be read,
// for instance because it needs more than 2000 bytes.
DWORD CJobs(const std::string& printer) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSA pd = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterA(const_cast<LPSTR>(printer.c_str()), &h, &pd)) return 0xFFFFFFFF;
    std::vector<BYTE> buf(2000);
    DWORD need = 0;
    BOOL ok = GetPrinterA(h, 2, buf.data(), static_cast<DWORD>(buf.size()), &need);
    ClosePrinter(h);
    return ok ? reinterpret_cast<PRINTER_INFO_2A*>(buf.data())->cJobs : 0xFFFFFFFE;
}

// Every test starts from the simulator's start state (its command line) and
// leaves nothing behind for the next one.
class ResetEachTest : public ::testing::EmptyTestEventListener {
    // Google Test raises this event before it builds the fixture, so SetUp already sees the reset
    // simulator. The reset at the end of the program covers the last test, which has no successor
    // to clean up after it.
    void OnTestStart(const ::testing::TestInfo&) override { Ctl("reset"); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { Ctl("reset"); }
};

// The initializer runs before main, so the listener is in place without any change to the
// program's entry point. The listener list takes ownership of the object and deletes it.
const bool g_fResetRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetEachTest);
    return true;
}();

// Whether the simulator saw an event holding `part` since the last reset.
bool Saw(const std::string& part) {
    // Any part of a line will do, so a check that something was not seen is only as good as the
    // text given: a misspelt part is never found either.
    for (const std::string& line : Ctl("events", true).lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// ------------------------------------------------------------ spooler

TEST(Spooler, ListsTheSimulatedPrintersWithLevelTwoRecords) {
    std::string disc = Info("printer");
    std::string second = Info("second-printer");
    bool fLaminator = Info("laminator") == "1";
    Enumerated e = EnumLocal();
    // Two printers are there in every configuration, "Print to File" and "Office Laser". The disc
    // printer, the second one and the laminator each add one, so the list has between two and five
    // entries.
    ASSERT_EQ(2u + (disc.empty() ? 0 : 1) + (second.empty() ? 0 : 1) + (fLaminator ? 1 : 0), e.n);

    const PRINTER_INFO_2A* file = e.Find("Print to File");
    ASSERT_NE(nullptr, file);
    EXPECT_STREQ("FILE:", file->pPortName);
    ASSERT_NE(nullptr, e.Find("Office Laser"));
    if (!disc.empty()) {
        const PRINTER_INFO_2A* p = e.Find(disc);
        ASSERT_NE(nullptr, p);
        EXPECT_STREQ(disc.c_str(), p->pDriverName);
        EXPECT_EQ(Info("printer-port"), p->pPortName);
        // Default device mode with the driver's private area behind its public part.
        ASSERT_NE(nullptr, p->pDevMode);
        EXPECT_EQ(sizeof(DEVMODEA), p->pDevMode->dmSize);
        // The ink kind is a DWORD at offset 140 of the private area, which therefore has to be at
        // least 144 bytes long before it may be read. The area starts dmSize bytes into the device
        // mode, and memcpy avoids any demand on alignment.
        ASSERT_GE(p->pDevMode->dmDriverExtra, 144);
        DWORD kind = 0;
        memcpy(&kind, reinterpret_cast<const BYTE*>(p->pDevMode) + p->pDevMode->dmSize + 140, 4);
        EXPECT_EQ(InkKind(), kind);
    }
    if (fLaminator) {
        EXPECT_NE(nullptr, e.Find("Tavlo Laminator"));
    }
    if (!second.empty()) {
        // Another disc printer of the same maker, outside the autoloader.
        const PRINTER_INFO_2A* p = e.Find(second);
        ASSERT_NE(nullptr, p);
        EXPECT_STREQ("LPT3:", p->pPortName);
        std::vector<BYTE> r;
        ASSERT_EQ(ERROR_SUCCESS, Exchange(second, &r));
        // Byte 1 of a reply counts what follows the first two bytes: a reply of 64 bytes carries
        // 62 there.
        EXPECT_EQ(r.size() - 2, r[1]);
        std::vector<unsigned char> mine;
        // The same vector is filled again, now from the disc printer in the autoloader, and
        // compared with what the simulator gives for that device when asked directly.
        ASSERT_EQ(ERROR_SUCCESS, Exchange(disc, &r));
        ASSERT_TRUE(sim_control::FromHex(Ctl("printer-data printer 00").strData, &mine));
        EXPECT_EQ(mine, std::vector<unsigned char>(r.begin(), r.end())) << "each printer answers for itself";
    }

    // The wide enumeration (what the common dialogs use) lists the same printers.
    DWORD needW = 0, nW = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needW, &nW);
    std::vector<BYTE> bufW(needW);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, bufW.data(), needW, &needW, &nW));
    ASSERT_EQ(e.n, nW);
    // Names are compared position by position, so both enumerations must give the printers in the
    // same order, not just the same set.
    for (DWORD i = 0; i < nW; ++i) {
        const PRINTER_INFO_2W* w = reinterpret_cast<const PRINTER_INFO_2W*>(bufW.data()) + i;
        std::string name;
        // Each wide character is cut down to one byte, which is right only for plain ASCII names.
        for (const wchar_t* pc = w->pPrinterName; *pc; ++pc) name.push_back(static_cast<char>(*pc));
        EXPECT_STREQ(e.At(i)->pPrinterName, name.c_str());
    }

    char szDefault[64] = {};
    DWORD cch = sizeof szDefault;
    ASSERT_TRUE(GetDefaultPrinterA(szDefault, &cch));
    EXPECT_STREQ("Office Laser", szDefault);
}

TEST(Spooler, GetPrinterLevelTwoAsksForItsSizeFirst) {
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Print to File"), &h, nullptr));
    DWORD need = 0;
    // Level 2 records vary in length with their strings, so the size is learned from a call that
    // must fail. The value left in need then sizes the buffer for the real call.
    EXPECT_FALSE(GetPrinterA(h, 2, nullptr, 0, &need));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(GetPrinterA(h, 2, buf.data(), need, &need));
    EXPECT_STREQ("Print to File", reinterpret_cast<PRINTER_INFO_2A*>(buf.data())->pPrinterName);
    EXPECT_TRUE(ClosePrinter(h));

    HANDLE hNone = nullptr;
    // A name that is no printer must be refused when it is opened, with the error that says so,
    // rather than on some later call.
    EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>("- Not using a disc printer -"), &hNone, nullptr));
    EXPECT_EQ(ERROR_INVALID_PRINTER_NAME, GetLastError());
}

TEST(Spooler, DiscPrinterAnswersTheStatusExchangeInItsModelsLayout) {
    std::string disc = Info("printer");
    if (disc.empty()) GTEST_SKIP() << "no disc printer in this configuration";
    std::vector<BYTE> r;
    ASSERT_EQ(ERROR_SUCCESS, Exchange(disc, &r));
    ASSERT_GE(r.size(), 25u);
    EXPECT_EQ(r.size() - 2, r[1]);
    std::vector<unsigned char> direct;
    // The same request byte 00 is put to the device over the control connection, without the
    // spooler in between. Both answers have to agree byte for byte, so the printer's state must
    // not change between the two requests.
    ASSERT_TRUE(sim_control::FromHex(Ctl("printer-data printer 00").strData, &direct));
    EXPECT_EQ(direct, std::vector<unsigned char>(r.begin(), r.end())) << "answered by the device at the moment of the exchange";
    if (disc == "Tavlo Duo Hexa") {
        EXPECT_EQ(64u, r.size());
        EXPECT_GE(r[3], 1);
        EXPECT_LE(r[3], 4);
    } else {
        EXPECT_LE(r[2], 3);
        EXPECT_EQ(Be32(r, 4), Be32(direct, 4));
    }

    // A buffer too small for the reply: the needed size, nothing copied.
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>(disc.c_str()), &h, nullptr));
    // Eight bytes are too few for any reply this test accepts, since at least 25 were asserted
    // above.
    BYTE small[8];
    DWORD got = 0, type = 0;
    EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), GetPrinterDataA(h, const_cast<LPSTR>("QUORVAN"), &type, small, sizeof small, &got));
    EXPECT_EQ(r.size(), got);
    ClosePrinter(h);
}

TEST(Spooler, SilentDiscPrinterFailsTheExchange) {
    std::string disc = Info("printer");
    if (disc.empty()) GTEST_SKIP() << "no disc printer in this configuration";
    ASSERT_TRUE(Ctl("fault printer-silent on").fOk);
    std::vector<BYTE> r;
    DWORD err = Exchange(disc, &r);
    // The fault is lifted before the checks, because the last exchange needs a printer that
    // answers again. That exchange also shows that the silence leaves nothing behind in the
    // spooler.
    Ctl("fault printer-silent off");
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), err);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Exchange(disc, &r));
}

TEST(Spooler, LaminatorAnswersWithItsEightyByteRecord) {
    if (Info("laminator") != "1") GTEST_SKIP() << "no laminator in this configuration";
    std::vector<BYTE> r;
    ASSERT_EQ(ERROR_SUCCESS, Exchange("Tavlo Laminator", &r, 80));
    ASSERT_EQ(80u, r.size());
    EXPECT_EQ(0x01, r[0]);
    EXPECT_EQ(0x04, r[79]);
    // The sum covers the bytes from index 1 up to, but not including, the index given by byte 1,
    // and is kept in byte 78. It is a BYTE and wraps at 256: 0xF0 plus 0x20 gives 0x10. The
    // leading 0x01 is not part of it.
    BYTE sum = 0;
    for (int i = 1; i < r[1]; ++i) sum = static_cast<BYTE>(sum + r[i]);
    EXPECT_EQ(sum, r[78]);
    // Byte 29 has to be one of the three letters. A zero byte fails here, whereas strchr would
    // have matched it with the terminator of the list.
    EXPECT_NE(std::string::npos, std::string("IBC").find(static_cast<char>(r[29])));

    ASSERT_TRUE(Ctl("fault laminator-silent on").fOk);
    DWORD err = Exchange("Tavlo Laminator", &r, 80);
    Ctl("fault laminator-silent off");
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), err);
}

TEST(Spooler, CorruptedAndShortRepliesReachTheCaller) {
    // size is the length expected of the damaged reply, and buffer the room offered for it. A
    // "checksum" fault keeps the full length, while a "short" one drops one byte: 64 becomes 63,
    // 32 becomes 31 and 80 becomes 79.
    struct Case { std::string printer, fault; size_t size; DWORD buffer; };
    std::vector<Case> cases;
    std::string disc = Info("printer");
    if (!disc.empty()) {
        size_t size = disc == "Tavlo Duo Hexa" ? 64 : 32;
        cases.push_back({disc, "printer-reply checksum", size, 100});
        cases.push_back({disc, "printer-reply short", size - 1, 100});
    }
    if (Info("laminator") == "1") {
        cases.push_back({"Tavlo Laminator", "laminator-reply checksum", 80, 80});
        cases.push_back({"Tavlo Laminator", "laminator-reply short", 79, 80});
    }
    if (cases.empty()) GTEST_SKIP() << "no device with a status exchange";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Three exchanges for each fault: one before it is armed, one that it damages and one
        // after it. The third must be of full size again, which shows that the fault spends itself
        // on a single reply.
        std::vector<BYTE> good, bad, again;
        ASSERT_EQ(ERROR_SUCCESS, Exchange(c.printer, &good, c.buffer));
        ASSERT_TRUE(Ctl("fault " + c.fault).fOk);
        ASSERT_EQ(ERROR_SUCCESS, Exchange(c.printer, &bad, c.buffer));
        ASSERT_EQ(ERROR_SUCCESS, Exchange(c.printer, &again, c.buffer));
        EXPECT_EQ(c.size, bad.size());
        EXPECT_NE(good, bad);
        EXPECT_EQ(good.size(), again.size()) << "one reply only";
        // The checksum fault shows in a different place for each device: in the length byte at
        // index 1 for a disc printer, in the sum at index 78 for the laminator. The size
        // conditions keep the short replies out of these comparisons.
        if (c.printer == disc && bad.size() == good.size()) {
            EXPECT_NE(bad.size() - 2, bad[1]) << "length byte wrong";
        }
        if (c.printer != disc && bad.size() == 80) {
            EXPECT_NE(good[78], bad[78]) << "checksum wrong";
        }
    }
}

TEST(Spooler, ArmedFaultsFailTheCallsAsWindowsWould) {
    std::string disc = Info("printer");
    if (disc.empty()) GTEST_SKIP() << "no disc printer in this configuration";
    HANDLE h = nullptr;
    // Each fault is armed for one call of one kind on one queue. The test takes them in the order
    // in which a print job makes its calls, and after each refusal the same call is made again and
    // succeeds.
    ASSERT_TRUE(Ctl("fault spooler open printer").fOk);
    EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>(disc.c_str()), &h, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>(disc.c_str()), &h, nullptr)) << "once only";

    ASSERT_TRUE(Ctl("fault spooler start printer").fOk);
    DOC_INFO_1A di = {const_cast<LPSTR>("C:\\Labels\\x.prn"), nullptr, const_cast<LPSTR>("RAW")};
    EXPECT_EQ(0u, StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&di)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_READY), GetLastError());

    ASSERT_TRUE(Ctl("fault spooler write printer").fOk);
    // The same handle and document description as in the refused start are used again: a failed
    // StartDocPrinter leaves the handle usable.
    ASSERT_NE(0u, StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&di)));
    ASSERT_TRUE(StartPagePrinter(h));
    // Starts from a value the call would not report, so the check for 0 proves that a failed write
    // sets the count itself.
    DWORD written = 99;
    EXPECT_FALSE(WritePrinter(h, const_cast<char*>("label"), 5, &written));
    EXPECT_EQ(0u, written);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_READY), GetLastError());
    EXPECT_TRUE(WritePrinter(h, const_cast<char*>("label"), 5, &written));
    EXPECT_TRUE(AbortPrinter(h));
    ClosePrinter(h);
    // The whole list has to be empty, not merely unchanged, so no document from an earlier test
    // may remain in it. One write did succeed before the abort, and it must not show up either.
    EXPECT_TRUE(Documents("printer").empty()) << "an aborted document never reaches the printer";
    // Each call was reported, with its queue.
    EXPECT_TRUE(Saw("spooler: open printer \"" + disc + "\""));
    EXPECT_TRUE(Saw("spooler: start printer \"C:\\Labels\\x.prn\""));
    EXPECT_TRUE(Saw("spooler: write printer \"C:\\Labels\\x.prn\" 5"));
}

TEST(Spooler, CallRulesTieAFaultToTheNthLaminatorCommand) {
    if (Info("laminator") != "1") GTEST_SKIP() << "no laminator in this configuration";
    // The rule counts the reported calls that hold the quoted text and runs its fault at the
    // second one. The first command therefore gets through and the second is lost.
    ASSERT_TRUE(Ctl("on call spooler \"enddoc laminator\" 2 fault laminator-lose").fOk);
    // The last byte of a command is the sum of the seven before it: 1B + 04 + 83 gives A2 here,
    // and 1B + 04 + 80 gives 9F in the next one. The casts are needed because values above 7F do
    // not fit a signed char in a braced list.
    const char heater[8] = {0x1B, 0x04, static_cast<char>(0x83), 0, 0, 0, 0, static_cast<char>(0xA2)};
    const char trayIn[8] = {0x1B, 0x04, static_cast<char>(0x80), 0, 0, 0, 0, static_cast<char>(0x9F)};
    // The length is passed along because the command holds zero bytes, at which a string built
    // from the pointer alone would end.
    ASSERT_NE(0u, PrintRaw("Tavlo Laminator", "LAMINATOR_CMD", std::string(heater, 8)));
    // The spooler still accepts this document and returns a job number. The loss happens behind
    // it, which is why the events below show its enddoc call but no tray command carried out.
    ASSERT_NE(0u, PrintRaw("Tavlo Laminator", "LAMINATOR_CMD", std::string(trayIn, 8)));
    EXPECT_TRUE(Saw("laminator command heater on"));
    EXPECT_TRUE(Saw("fault: laminator command 1b0480000000009f lost"));
    EXPECT_FALSE(Saw("laminator command tray in"));
    EXPECT_TRUE(Saw("spooler: enddoc laminator \"LAMINATOR_CMD\" 8 1b0480000000009f"));
    // The exchange is reported too.
    std::vector<BYTE> r;
    ASSERT_EQ(ERROR_SUCCESS, Exchange("Tavlo Laminator", &r, 80));
    EXPECT_TRUE(Saw("spooler: printer-data laminator 00"));
}

TEST(Spooler, OfficeAndFilePrintersHaveNoStatusExchange) {
    for (const char* name : {"Office Laser", "Print to File"}) {
        std::vector<BYTE> r;
        // Exchange gives back the error of whichever call failed first, so this holds whether the
        // write of the byte or the reading of the reply is refused.
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), Exchange(name, &r)) << name;
    }
}

TEST(Spooler, RawDocumentsArriveWholeWithTheirNames) {
    std::string data(10000, '\0');
    // Steps through all 256 byte values, zero included (3, 10, 17 and so on), so a queue that
    // stopped at a zero byte or translated characters would be noticed. At 10000 bytes the
    // document also needs three writes.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
    struct Case { const char* printer; const char* queue; };
    for (Case c : {Case{"Office Laser", "office"}, Case{"Print to File", "file"}}) {
        // The spaces in the name check that it is carried and listed whole, not just up to the
        // first blank.
        std::string name = std::string("C:\\Labels\\copy of ") + c.queue + ".prn";
        ASSERT_NE(0u, PrintRaw(c.printer, name, data));
        std::vector<Doc> docs = Documents(c.queue);
        ASSERT_FALSE(docs.empty()) << c.queue;
        // The newest document is the last in the list. Its number is then used to fetch the bytes,
        // so older documents in the queue do not disturb the comparison.
        EXPECT_EQ(name, docs.back().name);
        EXPECT_EQ(data.size(), docs.back().size);
        std::vector<unsigned char> got;
        ASSERT_TRUE(sim_control::FromHex(Ctl(std::string("document-data ") + c.queue + " " + std::to_string(docs.back().n)).strData, &got));
        EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.end()), got);
    }

    // Only raw data: a TEXT document is refused at its start.
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office Laser"), &h, nullptr));
    DOC_INFO_1A di = {const_cast<LPSTR>("text"), nullptr, const_cast<LPSTR>("TEXT")};
    EXPECT_EQ(0u, StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&di)));
    EXPECT_EQ(ERROR_INVALID_DATATYPE, GetLastError());
    DWORD written = 0;
    // No document was started on this handle, so there is nothing to write to and the call has to
    // fail.
    EXPECT_FALSE(WritePrinter(h, const_cast<char*>("x"), 1, &written));
    ClosePrinter(h);
}

TEST(Spooler, LaminatorCommandsAreEightByteDocuments) {
    if (Info("laminator") != "1") GTEST_SKIP() << "no laminator in this configuration";
    const char cmd[8] = {0x1B, 0x04, static_cast<char>(0x83), 0, 0, 0, 0, static_cast<char>(0xA2)};  // heater on
    ASSERT_NE(0u, PrintRaw("Tavlo Laminator", "LAMINATOR_CMD", std::string(cmd, 8)));
    std::vector<Doc> docs = Documents("laminator");
    ASSERT_FALSE(docs.empty());
    EXPECT_EQ("LAMINATOR_CMD", docs.back().name);
    EXPECT_EQ(8u, docs.back().size);
    // The request after the << is made only when the first one failed, to fetch the text for the
    // message.
    EXPECT_TRUE(Ctl("check").fOk) << Ctl("check").strData;
}

TEST(Spooler, LabelPrintsQueueOnTheDiscPrinterAndCanBeDeleted) {
    std::string disc = Info("printer");
    if (disc.empty()) GTEST_SKIP() << "no disc printer in this configuration";
    // Start from an empty queue (earlier prints of this workstation may still run).
    Ctl("delete-jobs printer");
    // Waits up to a minute, 600 times 100 ms, for the queue to drain. The failure values of CJobs
    // are not 0 either, so an unreadable queue ends in the assertion below rather than passing for
    // an empty one.
    for (int i = 0; i < 600 && CJobs(disc) != 0; ++i) Sleep(100);
    ASSERT_EQ(0u, CJobs(disc));
    // With the printer online, the first document could be gone before the jobs are counted.
    // Everything up to the deletions relies on both still waiting.
    Ctl("fault printer-offline on");  // documents wait while the printer is off
    std::string label(300, 'L');
    DWORD dwOne = PrintRaw(disc, "C:\\Labels\\one.prn", label);
    DWORD dwTwo = PrintRaw(disc, "C:\\Labels\\two.prn", label);
    ASSERT_NE(0u, dwOne);
    ASSERT_NE(0u, dwTwo);
    EXPECT_NE(dwOne, dwTwo);
    EXPECT_EQ(2u, CJobs(disc));

    HANDLE h = nullptr;
    PRINTER_DEFAULTSA pd = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>(disc.c_str()), &h, &pd));
    DWORD need = 0, n = 0;
    // Asks for up to ten jobs from the head of the queue at level 1. This first call only yields
    // the size of the buffer.
    EXPECT_FALSE(EnumJobsA(h, 0, 10, 1, nullptr, 0, &need, &n));
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(EnumJobsA(h, 0, 10, 1, buf.data(), need, &need, &n));
    ASSERT_EQ(2u, n);
    // The records are a snapshot in buf. They can still be read after a job has been deleted,
    // which the job numbers used below depend on.
    const JOB_INFO_1A* jobs = reinterpret_cast<const JOB_INFO_1A*>(buf.data());
    EXPECT_STREQ("C:\\Labels\\one.prn", jobs[0].pDocument);
    // The job numbers are the ones StartDocPrinter gave.
    EXPECT_EQ(dwOne, jobs[0].JobId);
    EXPECT_EQ(dwTwo, jobs[1].JobId);
    // One job by its number: its document, its printer.
    alignas(8) BYTE job[1024];
    // Eight bytes cannot hold the record, so the call must fail and leave the needed size.
    EXPECT_FALSE(GetJobA(h, dwTwo, 1, job, 8, &need));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    ASSERT_TRUE(GetJobA(h, dwTwo, 1, job, sizeof job, &need));
    const JOB_INFO_1A* two = reinterpret_cast<const JOB_INFO_1A*>(job);
    EXPECT_EQ(dwTwo, two->JobId);
    EXPECT_STREQ("C:\\Labels\\two.prn", two->pDocument);
    EXPECT_STREQ(disc.c_str(), two->pPrinterName);
    // Deleting a job drops that document only; a job no longer there is
    // refused, by SetJob and GetJob alike.
    EXPECT_TRUE(SetJobA(h, jobs[0].JobId, 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_EQ(1u, CJobs(disc));
    EXPECT_FALSE(GetJobA(h, dwOne, 1, job, sizeof job, &need));
    EXPECT_FALSE(SetJobA(h, dwOne, 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_TRUE(GetJobA(h, dwTwo, 1, job, sizeof job, &need));
    EXPECT_TRUE(SetJobA(h, dwTwo, 0, nullptr, JOB_CONTROL_DELETE));
    ClosePrinter(h);
    EXPECT_EQ(0u, CJobs(disc));
    // The list keeps deleted documents and may hold older ones in front, so only the last two
    // entries are looked at.
    std::vector<Doc> docs = Documents("printer");
    ASSERT_GE(docs.size(), 2u);
    EXPECT_EQ("deleted", docs[docs.size() - 2].state);
    EXPECT_EQ("deleted", docs.back().state);
    Ctl("fault printer-offline off");

    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office Laser"), &h, &pd));
    // Level 0 with a null record makes SetPrinter carry out a command, here emptying the queue.
    // That needs administrative access to the printer, which is why pd is passed when it is
    // opened.
    EXPECT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PURGE));
    ClosePrinter(h);
}

// ------------------------------------------------------------ recording engine

using MoveTrayFn = int(WINAPI*)(DWORD, DWORD, DWORD);
using SendCdbFn = int(WINAPI*)(DWORD, DWORD, DWORD, BYTE*, DWORD, BYTE*, DWORD, DWORD);
using OpenEngineFn = DWORD(WINAPI*)(void);
using ListUnitsFn = DWORD(WINAPI*)(char*, DWORD);
using RecordFn = DWORD(WINAPI*)(DWORD, DWORD);

// Loads the engine afresh for each test and looks up its calls, two of them by ordinal and three
// by name. The tests pass m_engine, the handle from the open call, and m_unit, the recorder wired
// to A, to the engine's calls and compare the results with what the simulator reports over its own
// connection.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        m_h = LoadLibraryA("Norvex.dll");
        ASSERT_NE(nullptr, m_h);
        m_move = reinterpret_cast<MoveTrayFn>(reinterpret_cast<void*>(GetProcAddress(m_h, MAKEINTRESOURCEA(170))));
        m_cdb = reinterpret_cast<SendCdbFn>(reinterpret_cast<void*>(GetProcAddress(m_h, MAKEINTRESOURCEA(410))));
        m_open = reinterpret_cast<OpenEngineFn>(reinterpret_cast<void*>(GetProcAddress(m_h, "Norvex_OpenEngine")));
        m_list = reinterpret_cast<ListUnitsFn>(reinterpret_cast<void*>(GetProcAddress(m_h, "Norvex_ListUnits")));
        m_record = reinterpret_cast<RecordFn>(reinterpret_cast<void*>(GetProcAddress(m_h, "Norvex_Record")));
        ASSERT_NE(nullptr, m_move);
        ASSERT_NE(nullptr, m_cdb);
        ASSERT_TRUE(m_open && m_list && m_record) << "the host stand-in's calls are exported by name";
        m_engine = m_open();
        // The reply may list several units separated by commas. strtoul stops at the first comma,
        // so "12,13" gives 12.
        m_unit = static_cast<DWORD>(strtoul(Info("units").c_str(), nullptr, 10));  // wired to A
    }
    void TearDown() override {
        // Google Test runs TearDown even after an assertion in SetUp has failed, so the library
        // may not have been loaded.
        if (m_h) FreeLibrary(m_h);
    }
    std::string TrayA() {
        for (const std::string& line : Ctl("world", true).lines)
            if (line.compare(0, 11, "recorder A ") == 0) {
                // Cuts out the word behind "tray=": in "recorder A tray=open disc=1" the field
                // starts at 11 and the next blank is at 20, which leaves 4 characters, "open". If
                // the field ends the line, find gives npos, the count becomes huge and substr
                // stops at the end of the line. Without the recorder or the field the result is
                // empty.
                size_t at = line.find("tray=");
                return at == std::string::npos ? "" : line.substr(at + 5, line.find(' ', at) - at - 5);
            }
        return "";
    }
    std::vector<BYTE> GetConfiguration() {
        // GET CONFIGURATION from the MMC command set. Bytes 2 and 3 name the first feature wanted,
        // 0x0108, and bytes 7 and 8 the room for the answer, 0x0064 or 100 bytes. Request type 0
        // in byte 1 asks for that feature and those with higher numbers, so a drive without it
        // still answers with a later one.
        BYTE cdb[10] = {0x46, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00};
        std::vector<BYTE> data(100, 0xEE);
        // The result is not passed on. If the call writes nothing, the 0xEE filling remains and
        // the callers' checks on the feature code fail.
        m_cdb(m_engine, m_unit, 10, cdb, 100, data.data(), 1, 2);
        return data;
    }
    HMODULE m_h = nullptr;
    MoveTrayFn m_move = nullptr;
    SendCdbFn m_cdb = nullptr;
    OpenEngineFn m_open = nullptr;
    ListUnitsFn m_list = nullptr;
    RecordFn m_record = nullptr;
    DWORD m_engine = 0;
    DWORD m_unit = 0;
};

TEST_F(Engine, MovesTheSimulatedRecordersTray) {
    // A move returns 1 when it worked. The tray's position is read from the simulator as well, so
    // a call that merely claims success does not pass. Mode 1 leaves the tray open and 0x80000002
    // closes it.
    EXPECT_EQ(1, m_move(m_engine, m_unit, 0));
    EXPECT_EQ(1, m_move(m_engine, m_unit, 1));
    EXPECT_EQ("open", TrayA());
    EXPECT_EQ(1, m_move(m_engine, m_unit, 0x80000002));
    EXPECT_EQ("closed", TrayA());
    EXPECT_NE(1, m_move(m_engine, 9999, 0x80000002)) << "a unit that is not wired";
}

TEST_F(Engine, JammedTrayReturnsTheErrorNumberUntilItFrees) {
    // The arguments are the unit, how many moves fail and the number they return: two moves answer
    // 23, the third works.
    ASSERT_TRUE(Ctl("fault tray-jam " + std::to_string(m_unit) + " 2 23").fOk);
    EXPECT_EQ(23, m_move(m_engine, m_unit, 0x80000002));
    EXPECT_EQ(23, m_move(m_engine, m_unit, 0x80000002));
    EXPECT_EQ(1, m_move(m_engine, m_unit, 0x80000002));
}

TEST_F(Engine, GetConfigurationAnswersTheSerialNumberFeature) {
    sim_control::Reply serial = Ctl("drive-serial " + std::to_string(m_unit));
    ASSERT_TRUE(serial.fOk);
    // Some drives start without a serial number, so one is given to them. The expected text is
    // read back afterwards, which makes the checks the same for both kinds.
    if (serial.strData.empty()) {
        ASSERT_TRUE(Ctl("serial A SIMTEST01").fOk);
    }
    std::string expect = Ctl("drive-serial " + std::to_string(m_unit)).strData;
    std::vector<BYTE> d = GetConfiguration();
    // The answer is an 8-byte header followed by the first feature descriptor: its code in bytes 8
    // and 9, the length of its data in byte 11 and the data, here the serial number, from byte 12.
    EXPECT_EQ(0x01, d[8]);
    EXPECT_EQ(0x08, d[9]);
    std::string got(reinterpret_cast<const char*>(&d[12]), expect.size());
    EXPECT_EQ(expect, got);
    EXPECT_TRUE(d[12 + expect.size()] == ' ' || d[12 + expect.size()] == 0);
    // The length in the header does not count its own four bytes, hence the + 4. With 12 bytes of
    // serial number data the answer is 8 + 4 + 12 = 24 bytes long and the field holds 20.
    EXPECT_EQ(Be32(std::vector<BYTE>(d.begin(), d.end()), 0) + 4, 12u + d[11]) << "header length covers the descriptor";

    // A drive without the feature answers with the next one it has.
    ASSERT_TRUE(Ctl("serial A -").fOk);
    std::vector<BYTE> none = GetConfiguration();
    // The number found at the start is put back before the checks, with "-" standing for none.
    Ctl("serial A " + (serial.strData.empty() ? std::string("-") : serial.strData));
    EXPECT_FALSE(none[8] == 0x01 && none[9] == 0x08);
    // 0x010C is the next feature this drive reports after 0x0108.
    EXPECT_EQ(0x01, none[8]);
    EXPECT_EQ(0x0C, none[9]);
}

TEST_F(Engine, RefusesAnyHandleButTheOpenEnginesAndReportsEachCall) {
    EXPECT_EQ(0x4E560001u, m_engine);
    // One more than the valid handle is refused too, so the engine compares the whole value. The
    // sum, 0x4E560002, is the number looked for in the event below.
    EXPECT_EQ(6, m_move(m_engine + 1, m_unit, 0x80000002));
    BYTE cdb[10] = {0x46, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00};
    std::vector<BYTE> data(100, 0xEE);
    EXPECT_EQ(0, m_cdb(7, m_unit, 10, cdb, 100, data.data(), 1, 2));
    EXPECT_EQ(0xEE, data[0]) << "nothing written for a refused handle";
    EXPECT_EQ(4u, m_record(7, m_unit));
    std::string unit = std::to_string(m_unit);
    // Refused calls are reported like accepted ones, with the handle as eight lower-case
    // hexadecimal digits.
    EXPECT_TRUE(Saw("engine: MoveTray engine=4e560002 unit=" + unit + " mode=80000002"));
    EXPECT_TRUE(Saw("engine: SendCdb engine=00000007 unit=" + unit + " op=46"));
    sim_control::Reply r = Ctl("wait \"engine: SendCdb engine=00000007\" 0 since 1");
    EXPECT_TRUE(r.fOk) << "wait finds an event already there: " << r.strData;
}

TEST_F(Engine, ListsOneLinePerRecorderAndNeverWritesPastTheBuffer) {
    std::vector<std::string> units;
    for (const char* key : {"units", "extra-units"}) {
        std::string list = Info(key);
        // Splits the list at its commas: "1,2" gives "1" and "2". Moving at to the end of the list
        // after the last piece ends the loop, and an empty list adds nothing.
        for (size_t at = 0; at < list.size();) {
            size_t comma = list.find(',', at);
            units.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            at = comma == std::string::npos ? list.size() : comma + 1;
        }
    }
    // One line for each unit, in the order of the two lists. The drive letter follows the position
    // and not the unit number: a first unit 5 gives "5,0,1,5,E,TESTBED CDRW 5", and the next unit
    // gets F.
    std::string expect;
    for (size_t i = 0; i < units.size(); ++i)
        expect += units[i] + ",0,1," + units[i] + "," + static_cast<char>('E' + i) + ",TESTBED CDRW " + units[i] + "\r\n";
    char buf[1024];
    memset(buf, 'x', sizeof buf);
    // The result is the number of recorders, not the number of characters.
    EXPECT_EQ(units.size(), m_list(buf, sizeof buf));
    EXPECT_EQ(expect, std::string(buf));
    // Too small by one (the terminator): nothing written at all.
    memset(buf, 'x', sizeof buf);
    // A buffer of exactly the text's length lacks the byte for the terminator. The comparison over
    // all 1024 bytes shows that not even a part of the list was written.
    EXPECT_EQ(0u, m_list(buf, static_cast<DWORD>(expect.size())));
    EXPECT_EQ(std::string(sizeof buf, 'x'), std::string(buf, sizeof buf));
    EXPECT_EQ(0u, m_list(nullptr, 0));
}

TEST_F(Engine, RecordsOnlyADiscBehindAClosedTray) {
    ASSERT_TRUE(Ctl("take A").fOk);
    // The results tell the cases apart: 1 for a recorded disc, 2 for no disc, 3 for an open tray
    // and 87 for a unit that does not exist.
    EXPECT_EQ(2u, m_record(m_engine, m_unit)) << "no disc";
    ASSERT_TRUE(Ctl("load A 1").fOk);
    EXPECT_EQ(1u, m_record(m_engine, m_unit));
    EXPECT_EQ(1, m_move(m_engine, m_unit, 0));
    EXPECT_EQ(1, m_move(m_engine, m_unit, 1));
    EXPECT_EQ(3u, m_record(m_engine, m_unit)) << "tray open";
    EXPECT_EQ(1, m_move(m_engine, m_unit, 0x80000002));
    // The same disc goes through a second time on purpose. The engine accepts it, and it is the
    // simulator's audit that must notice.
    EXPECT_EQ(1u, m_record(m_engine, m_unit));
    EXPECT_EQ(87u, m_record(m_engine, 9999));
    bool twice = false;
    // rfind with position 0 can match only at the start of the line, so the words further along in
    // another message do not count.
    for (const std::string& line : Ctl("audit", true).lines) twice |= line.rfind("recorded d", 0) == 0;
    EXPECT_TRUE(twice) << "the audit sees a disc recorded twice";
    Ctl("take A");
}

TEST_F(Engine, CallRulesTieAFaultToTheNthTrayMove) {
    std::string unit = std::to_string(m_unit);
    // The rule waits for the second closing move of this unit and then jams the tray for one move
    // with error 31. Moves in another mode do not hold the quoted text and are not counted.
    ASSERT_TRUE(Ctl("on call engine \"unit=" + unit + " mode=80000002\" 2 fault tray-jam " + unit + " 1 31").fOk);
    EXPECT_EQ(1, m_move(m_engine, m_unit, 0x80000002));
    EXPECT_EQ(31, m_move(m_engine, m_unit, 0x80000002)) << "the rule ran before the call was answered";
    EXPECT_EQ(1, m_move(m_engine, m_unit, 0x80000002));
    // A tray that says it moved but did not.
    ASSERT_TRUE(Ctl("fault tray-lie " + unit).fOk);
    EXPECT_EQ(1, m_move(m_engine, m_unit, 0));
    EXPECT_EQ(1, m_move(m_engine, m_unit, 1));
    // Both moves returned 1, yet the simulator still has the tray closed. Only a look at the
    // recorder itself reveals it.
    EXPECT_EQ("closed", TrayA());
    // Without an error number of its own the jam answers 5. It does not wear off with the number
    // of moves but stays until the faults are cleared.
    ASSERT_TRUE(Ctl("fault tray-jam " + unit + " forever").fOk);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(5, m_move(m_engine, m_unit, 1));
    ASSERT_TRUE(Ctl("fault clear").fOk);
    EXPECT_EQ(1, m_move(m_engine, m_unit, 1));
    EXPECT_EQ(1, m_move(m_engine, m_unit, 0x80000002));
}

// ------------------------------------------------------------ label designer

const IID kIidDesigner = {0x9b514dab, 0x39d5, 0x48c5, {0xbf, 0x74, 0x93, 0x40, 0x87, 0x63, 0xbd, 0x15}};

// Calls slot n of the interface with the given arguments.
template <typename... Args>
HRESULT Slot(IUnknown* p, int n, Args... args) {
    using Fn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
    // A COM interface pointer leads to an object whose first word is the address of its function
    // table, and n indexes that table from 0, where QueryInterface is. The signature is made up
    // from the arguments, so each caller must pass exactly the types the slot expects; the
    // compiler cannot check them.
    Fn fn = reinterpret_cast<Fn>((*reinterpret_cast<void***>(p))[n]);
    return fn(p, args...);
}

class Designer : public ::testing::Test {
protected:
    // COM is set up and closed for each test, so a test has to release its interfaces before it
    // returns.
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
    // Gives null and the failing HRESULT in phr when the name is not registered or the object
    // cannot be made. Otherwise the caller owns one reference and must release it.
    IUnknown* Create(const wchar_t* progId, HRESULT* phr) {
        CLSID clsid;
        *phr = CLSIDFromProgID(progId, &clsid);
        if (FAILED(*phr)) return nullptr;
        IUnknown* p = nullptr;
        *phr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIidDesigner, reinterpret_cast<void**>(&p));
        return p;
    }
    std::vector<std::string> Events() { return Ctl("designer-events", true).lines; }
};

TEST_F(Designer, IsCreatedByBothProgIdsUnlessAbsent) {
    bool fAbsent = Config() == "no-designer";
    for (const wchar_t* id : {L"STCD3Control.App.2", L"STCD3Control.App"}) {
        HRESULT hr = S_OK;
        IUnknown* p = Create(id, &hr);
        if (fAbsent) {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(nullptr, p);
            continue;
        }
        ASSERT_EQ(S_OK, hr);
        ASSERT_NE(nullptr, p);
        IDispatch* pd = nullptr;
        EXPECT_EQ(S_OK, p->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&pd)));
        UINT n = 99;
        EXPECT_EQ(S_OK, pd->GetTypeInfoCount(&n));
        pd->Release();
        // Starts at a value that is neither answer, so a slot that writes nothing is noticed.
        int installed = -1;
        EXPECT_EQ(S_OK, Slot(p, 12, &installed));
        // The object can be created even where the application itself is not installed. Slot 12
        // tells the two cases apart.
        EXPECT_EQ(Info("designer") == "1" ? 1 : 0, installed);
        p->Release();
    }
}

TEST_F(Designer, OpenAndPrintAreReportedAndThePrintReachesTheDiscPrinter) {
    HRESULT hr = S_OK;
    IUnknown* p = Create(L"STCD3Control.App.2", &hr);
    if (!p) GTEST_SKIP() << "designer not registered in this configuration";
    std::string disc = Info("printer");
    Ctl("clear events");
    // Only events from this position on are examined below, so whatever is already in the list
    // does not count.
    size_t before = Events().size();
    EXPECT_EQ(S_OK, Slot(p, 10));
    for (int harmless : {7, 8, 11, 13, 15, 17, 23}) EXPECT_EQ(E_NOTIMPL, Slot(p, harmless)) << harmless;

    // The design file: the application must be able to read it.
    std::string strDesign = support::WriteScratchFile("label design.std", "design");
    std::string written;
    ASSERT_TRUE(support::ReadWholeFile(strDesign, &written) && written == "design");
    wchar_t wszDesign[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, strDesign.c_str(), -1, wszDesign, MAX_PATH);
    std::wstring wPrinter(disc.begin(), disc.end());

    // Without a disc printer the label goes to "Office Laser", so the queue watched has to be
    // chosen the same way as printerArg below.
    size_t docsBefore = Documents(disc.empty() ? "office" : "printer").size();
    EXPECT_EQ(S_OK, Slot(p, 14, 0));
    EXPECT_EQ(S_OK, Slot(p, 16, 2));
    EXPECT_EQ(S_OK, Slot(p, 24, 5));
    const wchar_t* printerArg = disc.empty() ? L"Office Laser" : wPrinter.c_str();
    // Prints with the settings made through slots 14, 16 and 24, so those calls have to come
    // first. The casts give each argument the exact pointer type that Slot builds its signature
    // from.
    EXPECT_EQ(S_OK, Slot(p, 9, static_cast<const wchar_t*>(wszDesign), printerArg, printerArg,
                         static_cast<const wchar_t*>(L"LPT1:")));
    std::vector<std::string> ev = Events();
    // Open, option, copies, print number and print make five events at the least.
    ASSERT_GE(ev.size(), before + 5);
    std::string all;
    for (size_t i = before; i < ev.size(); ++i) all += ev[i] + "\n";
    EXPECT_NE(std::string::npos, all.find("open")) << all;
    EXPECT_NE(std::string::npos, all.find("copies 2")) << all;
    EXPECT_NE(std::string::npos, all.find("print-number 5")) << all;
    EXPECT_NE(std::string::npos, all.find("label design.std")) << all;
    std::vector<Doc> docs = Documents(disc.empty() ? "office" : "printer");
    // The two new documents come from the copies set through slot 16.
    EXPECT_EQ(docsBefore + 2, docs.size()) << "one label per copy";
    // Every slot call is reported with its number first.
    for (const char* note : {"designer: slot10 open", "designer: slot7 not-implemented", "designer: slot23 not-implemented",
                             "designer: slot14 option14 0", "designer: slot16 copies 2", "designer: slot24 print-number 5",
                             "designer: slot9 print"})
        EXPECT_TRUE(Saw(note)) << note;
    if (!docs.empty()) {
        EXPECT_EQ(strDesign, docs.back().name);
    }

    // A design that cannot be read prints nothing.
    EXPECT_TRUE(FAILED(Slot(p, 9, static_cast<const wchar_t*>(L"C:\\no such folder\\x.std"), printerArg, printerArg,
                            static_cast<const wchar_t*>(L"LPT1:"))));
    EXPECT_EQ(docs.size(), Documents(disc.empty() ? "office" : "printer").size());
    DeleteFileA(strDesign.c_str());
    p->Release();
}

// ------------------------------------------------------------ shell and dialogs

TEST(Shell, WebAddressesOpenInTheWorkstationsBrowser) {
    const char* url = "http://www.example.com/support/";
    HINSTANCE hi = ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecute returns a number dressed up as a handle: anything above 32 means success, lower
    // values are error codes.
    EXPECT_GT(reinterpret_cast<INT_PTR>(hi), 32);
    std::string log;
    // The browser runs on its own after ShellExecute has returned, so the log is polled for up to
    // ten seconds, 100 times 100 ms.
    for (int i = 0; i < 100 && log.find(url) == std::string::npos; ++i) {
        Sleep(100);
        // Sharing for writing is allowed so that the file opens even while another program has it
        // open to write. Until the file exists the open fails and the loop tries again.
        HANDLE h = CreateFileA("C:\\Testbed\\browser.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        char buf[4096];
        DWORD got = 0;
        ReadFile(h, buf, sizeof buf, &got, nullptr);
        CloseHandle(h);
        // Replaces the text instead of adding to it, since each round reads the file again from
        // its start.
        log.assign(buf, got);
    }
    EXPECT_NE(std::string::npos, log.find(url)) << log;

    // The ".htm" class and its open command with the "%1" placeholder.
    char szClass[260] = {};
    LONG cb = sizeof szClass;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT, ".htm", szClass, &cb));
    char szCmd[260] = {};
    // The call uses cb for both the room offered and the length returned, so it has to be set
    // again before the second query.
    cb = sizeof szCmd;
    // The extension's entry gives the name of a class, and the command is stored under that class,
    // so the lookup takes two steps.
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT, (std::string(szClass) + "\\shell\\open\\command").c_str(), szCmd, &cb));
    EXPECT_NE(nullptr, strstr(szCmd, "\"%1\"")) << szCmd;
}

TEST(Shell, HostDataFoldersExist) {
    for (const char* host : {"Tandemark", "Burnwell"}) {
        char sz[260] = {};
        DWORD cb = sizeof sz - 1;
        ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_LOCAL_MACHINE, (std::string("Software\\Quorvan\\") + host).c_str(),
                                              "DataPath", RRF_RT_REG_SZ, nullptr, sz, &cb));
        // The path has to end in a backslash, so that a file name can be put straight behind it.
        EXPECT_EQ('\\', sz[strlen(sz) - 1]);
        DWORD attr = GetFileAttributesA(sz);
        EXPECT_TRUE(attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) << sz;
    }
}

TEST(Dialogs, CommonFileDialogLoadsAndOpensWithTheSpoolerOverride) {
    // The spooler of this process is the workstation's (it lists the office printer).
    char szPath[MAX_PATH] = {};
    GetModuleFileNameA(GetModuleHandleA("winspool.drv"), szPath, MAX_PATH);
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office Laser"), &h, nullptr)) << szPath;
    ClosePrinter(h);

    op::Options opts;
    opts.dwPid = GetCurrentProcessId();
    op::Operator oper(opts);
    oper.AddRule(op::Rule::Close().Caption("Pick a label").Name("cancel"));
    // GetOpenFileName does not return until the dialog is closed, so the operator must already be
    // running when it is called. Without it the test would wait there for good.
    ASSERT_TRUE(oper.Start());
    char szFile[MAX_PATH] = {};
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    // The filter is a list of description and pattern pairs, each ended by a zero. The literal's
    // own terminator supplies the second zero that ends the list.
    ofn.lpstrFilter = "Print files (*.prn)\0*.prn\0All files\0*.*\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = "Pick a label";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    // GetOpenFileName returns FALSE for a cancelled dialog and for one that could not be shown.
    // Only the extended error, 0 after a cancel, tells them apart.
    EXPECT_EQ(0u, CommDlgExtendedError()) << "cancelled, not failed";
    op::Record rec;
    // The dialog is already gone here, so this asks for the operator's record of it. The record
    // shows that the rule closed the window.
    EXPECT_TRUE(oper.WaitForWindow("Pick a label", "", 1000, &rec));
    EXPECT_EQ("close", rec.strAction);
    oper.Stop();
}

}  // namespace
