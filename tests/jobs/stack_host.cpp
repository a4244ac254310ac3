// A 32-bit host of Zantro.dll, as a recording application of that kind is
// built: it loads the library, finds the thirteen exports by their plain
// names and calls each through a pointer it declares itself (stdcall, the
// argument count a host is given), with the awkward arguments of the
// bad-input cases. Each call goes through CallMeasured, which pushes the
// arguments, calls and measures the stack pointer afterwards: a callee that
// removes more or fewer bytes than the arguments it was given (another
// calling convention, another argument count) leaves a difference, which the
// test reports; the stack is then put back so the host goes on.
// Runs inside the simulated workstation (four recorders); the operator of
// this process answers the boxes and dialogs the calls show.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "operator.h"

#if !defined(__i386__)
#error "stack_host is the 32-bit host (x86 build only)"
#endif

extern "C" DWORD __cdecl CallMeasured(const void* pfn, const DWORD* pArgs, DWORD nArgs, LONG* pDelta);

// Pushes nArgs DWORDs (the first one last, as a C caller does), calls pfn and
// stores in *pDelta how far the stack pointer is from where a callee that
// removed exactly those arguments would leave it (0: balanced); returns the
// callee's EAX. The frame pointer restores the stack whatever the callee did.
asm(R"(
    .text
    .globl _CallMeasured
_CallMeasured:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl 16(%ebp), %ecx
    movl %esp, %edi
    leal (%edi,%ecx,4), %edi
    movl 8(%ebp), %ebx
    call *%ebx
    movl %esp, %ecx
    subl %edi, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

DWORD Ptr(const void* p) { return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(p)); }

// Two functions of two arguments for checking the measurement itself.
DWORD WINAPI SumStdcall(DWORD a, DWORD b) { return a + b; }
DWORD __cdecl SumCdecl(DWORD a, DWORD b) { return a + b; }

struct Call {
    const char* pszCase;
    const char* pszExport;
    std::vector<DWORD> args;
};

TEST(StackBalance, EveryExportWithAwkwardArguments)
{
    static_assert(sizeof(void*) == 4, "32-bit host");
    op::Operator oper;
    // Every box and dialog of this process: OK on a message box, else Cancel.
    oper.AddRule(op::Rule::Press("OK").MessageBoxOnly().Name("box"));
    oper.AddRule(op::Rule::Close().Name("dialog"));
    ASSERT_TRUE(oper.Start());

    HMODULE hLib = LoadLibraryA(ZANTRO_DLL);
    ASSERT_NE(hLib, nullptr) << ZANTRO_DLL << " error " << GetLastError();

    std::string strLong(10000, 'x');
    char szSelected[1024] = "", szEmpty[64] = "", szModel[64] = "", szRegistered[64] = "";
    const DWORD dwMax = 0xFFFFFFFFu;
    const Call calls[] = {
        // Before the library is initialised.
        {"poll before init", "Zantro_CheckMoveDisc", {0}},
        {"status before init", "Zantro_GetRoboStatus", {dwMax, dwMax, dwMax, dwMax}},
        {"accumulator before init", "Zantro_CheckAccumulator", {dwMax}},
        // Initialisation with empty texts and no window.
        {"init with empty texts", "Zantro_Init",
         {0, 0, Ptr(""), Ptr(""), Ptr(""), Ptr(szSelected), Ptr(szEmpty), Ptr(szModel)}},
        {"init again, full", "Zantro_Init",
         {0x4E560001, 0, Ptr("Burnwell"), Ptr("Zantro Registry string"),
          Ptr("0,0,1,0,E,RECORDER 0\r\n1,0,1,1,F,RECORDER 1\r\n"), Ptr(szSelected), Ptr(szEmpty),
          Ptr(szModel)}},
        // The bad-input cases of the jobs through the exports.
        {"unit not in the table", "Zantro_PostMoveDisc", {99, 100, 0, 0}},
        {"poll of a unit not in the table", "Zantro_CheckMoveDisc", {99}},
        {"every argument at its maximum", "Zantro_PostMoveDisc", {dwMax, dwMax, dwMax, dwMax}},
        {"action 1000 of PostMoveDisc", "Zantro_PostMoveDisc", {0, 1000, 0, 0}},
        {"a 10000-character print file name", "Zantro_PostMoveAndPrint",
         {0, 2000, 0, Ptr(strLong.c_str()), Ptr(""), 1}},
        {".STD without the label designer", "Zantro_PostMoveAndPrint", {0, 1000, 0, Ptr("C:\\x.std"), Ptr(""), 1}},
        {"laminate only without the laminator", "Zantro_PostMoveAndPrint", {0, 4000, 0, Ptr(""), Ptr(""), 1}},
        {"print progress", "Zantro_CheckPrinting", {0}},
        {"missing file, action 2000", "Zantro_CheckValidPrint", {0, 2000, 0, Ptr("C:\\none.prn"), 0, 0}},
        {"a 10000-character file to check", "Zantro_CheckValidPrint", {0, 100, 0, Ptr(strLong.c_str()), 0, 0}},
        {"service 100", "Zantro_Services", {0, 100}},
        {"service 7", "Zantro_Services", {0, 7}},
        {"unknown service", "Zantro_Services", {dwMax, dwMax}},
        {"event code 7", "Zantro_JobBeginsOrEnds", {0, 1, 7}},
        {"job of no discs", "Zantro_JobBeginsOrEnds", {dwMax, 0, 1}},
        {"obsolete poll", "Zantro_GetRoboStatus", {0, 0, 0, 0}},
        {"accumulator", "Zantro_CheckAccumulator", {0}},
        {"options dialog, cancelled", "Zantro_Options", {}},
        {"movement test, cancelled", "Zantro_Movements", {dwMax}},
        {"end", "Zantro_End", {Ptr(szRegistered)}},
        {"end again", "Zantro_End", {Ptr(szRegistered)}},
    };

    std::vector<std::string> called;
    for (const Call& c : calls) {
        SCOPED_TRACE(c.pszCase);
        FARPROC pfn = GetProcAddress(hLib, c.pszExport);
        ASSERT_NE(pfn, nullptr) << c.pszExport;
        LONG lDelta = 12345;
        CallMeasured(reinterpret_cast<const void*>(pfn), c.args.data(), static_cast<DWORD>(c.args.size()),
                     &lDelta);
        EXPECT_EQ(lDelta, 0) << c.pszExport << " with " << c.args.size()
                             << " arguments left the stack off by " << lDelta << " bytes";
        called.push_back(c.pszExport);
    }
    // Every export was called.
    for (const char* psz : {"Zantro_Init", "Zantro_End", "Zantro_JobBeginsOrEnds", "Zantro_PostMoveDisc",
                            "Zantro_PostMoveAndPrint", "Zantro_CheckMoveDisc", "Zantro_CheckValidPrint",
                            "Zantro_CheckPrinting", "Zantro_CheckAccumulator", "Zantro_GetRoboStatus",
                            "Zantro_Options", "Zantro_Services", "Zantro_Movements"})
        EXPECT_NE(std::find(called.begin(), called.end(), psz), called.end()) << psz;

    // The measurement itself: a stdcall function balances; a cdecl one (the
    // caller removes the arguments) leaves its 8 bytes where stdcall is
    // expected; both answer the sum.
    const DWORD two[] = {1, 2};
    LONG lDelta = 12345;
    EXPECT_EQ(CallMeasured(reinterpret_cast<const void*>(&SumStdcall), two, 2, &lDelta), 3u);
    EXPECT_EQ(lDelta, 0);
    lDelta = 12345;
    EXPECT_EQ(CallMeasured(reinterpret_cast<const void*>(&SumCdecl), two, 2, &lDelta), 3u);
    EXPECT_EQ(lDelta, -8);
    oper.Stop();
    FreeLibrary(hLib);
}

}  // namespace
