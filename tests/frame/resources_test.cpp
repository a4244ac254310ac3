// The resources of both binaries: the driver's string table (101..164, and
// its own texts from 201) word for word, loaded from Zantro.dll, the utility's strings, and both version
// resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One expected string resource. The comparison is exact, so double spaces, line breaks and
// trailing blanks in the tables below count.
struct Text
{
    UINT nId;
    const char* pszText;
};

// Every text of the driver's string table that the product shows. The ids
// 104, 112, 131, 132, 137 and 146 carry no text.
const Text kDriverTexts[] = {
    {101, "Recorder at Host:%d ID:%d   "},
    {102, "No CD Recorders have been found. Please check the connections and try again."},
    {103, "You must select at least one Duplicator drive to enable robotic support."},
    {105, "The input bin is empty.\nAdd more discs and push the Pick button."},
    {106, "There was a printer error."},
    {107, "There was a fatal Duplicator system error."},
    {108, "The disc was not picked.\nPush the Pick button to try again."},
    {109, "The Duplicator is paused. \n Press the Duplicator's Pause button again to resume."},
    {110, "The Optical Disc Duplicator cannot have more than 2 recorders installed.  \nDe-select recorder(s) "
          "so that only 1 or 2 drives are selected."},
    {111, "You have selected more drives than are installed in the Optical Disc Duplicator.\nDe-select a "
          "recorder so that only 1 drive is selected."},
    {113, "You have selected only one drive and the Optical Disc Duplicator has two drives "
          "installed.\nSelect one more recorder."},
    {114, "You have not selected the proper number of drives.\n"},
    {115, "This unit should have "},
    {116, "  recorder drives.\nClick Retry to choose again.\nClick Cancel to continue anyway."},
    {117, "The printer tray is not closing.\nMake sure the auxiliary cable to the printer is connected."},
    {118, "Optical Disc Duplicator"},
    {119, "The printer tray is not opening.\nMake sure the auxiliary cable to the printer is connected."},
    {120, "The printer is not responding.   \nMake sure the auxiliary connector is connected and the printer "
          "is powered up.\nThen click Retry.\n\nIf you are not using a printer then click Cancel."},
    {121, "Communications OK.  System Idle."},
    {122, "Communications OK.  The input bin is empty.\nPress both Pause & Pick buttons together to clear "
          "the error."},
    {123, "Communications OK.  Printer error."},
    {124,
     "Communications OK.  Invalid Command.\nPress both Pause & Pick buttons together to clear the error."},
    {125, "Communications OK.  System Error.\nPress both Pause & Pick buttons together to clear the error."},
    {126,
     "Communications OK.  Disc not picked.\nPress both Pause & Pick buttons together to clear the error."},
    {127, "Communications OK.  Robotics are busy."},
    {128, "Communications OK.  Robotics are waiting for the printer."},
    {129, "Communications OK.  Robotics are PAUSED.\nPress the Pause button to un-pause the robotics."},
    {130, "No response.\nMake sure the robotics are powered on and the \nserial cable is connected."},
    {133, "Unable to write to the file to save the printer name."},
    {134, "Problem opening serial port. Click Retry to select another port."},
    {135, "Robotics are communicating but has ERRORS pending.\nPress both Pick and Pause buttons at the same "
          "time \nto try to clear the error.  Then select Retry."},
    {136, "Robotics are communicating - But error in communication. \nBe sure the 9-pin Serial cable is "
          "connected securely."},
    {138, "Errors enumerating the printers.\nMake sure you have a printer installed."},
    {139, "The printer you have selected is connected to FILE:\nYou must either select another printer or "
          "change the printer port before printing.\n\nChoose Yes to select another printer.\nChoose No to "
          "select this printer."},
    {140, "Waiting for the printing to finish..."},
    {141, "The robotics are trying to pick up a disc\nbut a disc was already detected in the picker.\nRemove "
          "the disc by hand, then click Retry.\nOr click Cancel to abort the job."},
    {142, "The disc was dropped after being picked.\nClick Retry to have the robotics go back and pick again "
          "from \nthe same location. Click Cancel to abort the job."},
    {143, "There has been a position movement error."},
    {144, "Do you want the Duplicator to begin picking from the Initial input bin?\nIf so, click YES.\nYou "
          "MUST remove any recorded discs and re-load the bins with blank discs\n(the center bin must be "
          "empty).\n\nClick NO if you just want to continue picking from the bin last used\n"},
    {145, "Be sure that the bins are loaded with blank discs.\nMake sure there are no discs in the Reject "
          "area.\nThe center bin MUST be empty."},
    {147, "The VavadodiviVO is not configured for any recording drives."},
    {148, "The SureThing program could not be located.\nYou must install SureThing version 3.12 (or higher) "
          "if you want to print .STD files.\nUntil then, you will be limited to printing .PRN files."},
    {149, "Cannot print .STD file.\nMake sure SureThing version 3.12 (or higher) is installed."},
    {150, "Be sure to SAVE your .STD image and EXIT SureThing\nbefore you create your recording job."},
    {151, "Error getting the PRINTER_INFO_2 structure for the printer."},
    {152, "Invalid Drive String.  Reboot and try again"},
    {153, "There has been a tray movement error on the laminator."},
    {154, "There was a disk out condition on the laminator. Manually load the disc into the laminator tray."},
    {155, "There was a mechanical error with the roller lifter on the laminator.  Please open the cover, "
          "press the \"Laminate\" button, and close the cover to continue."},
    {156, "The Laminator Ribbon is empty. Please open the cover, install a new ribbon, and close the cover "
          "to continue."},
    {157, "There was a mechanical error moving the ribbon on the laminator.  Please open the cover, press "
          "the \"Laminate\" button to move the tray out, clear the error, and close the cover to continue."},
    {158, "There was a disk jam error on the laminator.  Please open the cover, press the \"Laminate\" "
          "button to move the tray out, clear the jam, and close the cover to continue."},
    {159, "There was a heater control error on the laminator."},
    {160, "The ribbon installed on the laminator is not a valid ribbon type for this laminator.   Please "
          "open the cover, install a new ribbon, and close the cover to continue."},
    {161, "The PRN file is invalid."},
    {162, "The print file does not exist."},
    {163, "Be sure that the bins are loaded with blank discs.\nThe center bin MUST be empty.\n\nDo you want "
          "to pick from all 4 input bins?\n\nIf you click YES make sure all 4 input bins are in place (and "
          "the Tavlo Laminator tray is NOT in the input bin location).\nClick NO to pick from only 3 input "
          "bins (this will NOT pick from the input bin in the laminator position)."},
    {164, "The Laminator cover is OPEN.  Please close the cover to continue."},
    // The driver's own texts, past the table's range.
    {201, "The label could not be sent to the printer.\nClick 'Retry' to send it again or 'Cancel' to abort "
          "the job."},
};

// Gaps inside the table's range. Loading them must give an empty text, so a string added under one
// of these ids fails the test.
const UINT kDriverUnused[] = {104, 112, 131, 132, 137, 146};

// Ids are separate for each binary: 101 and 111 stand for other texts here than in the driver's
// table, so a text only means something together with the module it is loaded from.
const Text kUtilityTexts[] = {
    {101, "&About Tandemark..."},
    {111, "Errors enumerating the printers.\nMake sure you have a printer installed."},
    {112, "Tandemark"},
};

// A file in the folder of this test program (the build copies both binaries there).
std::string BesideExe(const char* pszName)
{
    char sz[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, sz, sizeof(sz));
    // GetModuleFileNameA returns the buffer size when the path was cut. Such a path is dropped
    // here, and the function then falls back to the bare name.
    std::string str(sz, n < sizeof(sz) ? n : 0);
    size_t pos = str.find_last_of('\\');
    // pos + 1 keeps the backslash, so the name can be appended directly.
    return (pos == std::string::npos ? std::string() : str.substr(0, pos + 1)) + pszName;
}

// LoadStringA returns the length without the terminator, and 0 when the id has no string. A
// missing string and an empty one therefore both come back as "", which the tests use to check for
// absence as well as presence.
std::string LoadText(HMODULE hModule, UINT nId)
{
    // LoadStringA cuts a text that does not fit, so this must stay larger than the longest text in
    // the tables; a cut text would fail its comparison.
    char sz[1024];
    int n = LoadStringA(hModule, nId, sz, sizeof(sz));
    return n > 0 ? std::string(sz, n) : std::string();
}

// Returns the numeric version as four parts and hands back the separate version string through
// pStringVersion. If the numeric version cannot be read, the result is "" and *pStringVersion is
// untouched. If only the string is missing, the number is still returned and *pStringVersion again
// keeps its old value.
std::string FileVersion(const char* pszFile, std::string* pStringVersion)
{
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeA(pszFile, &dwHandle);
    if (cb == 0)
        return std::string();
    // Owns the version block. VerQueryValueA returns pointers into this buffer, not copies, so
    // both results are turned into strings before the function ends.
    std::vector<BYTE> data(cb);
    if (!GetFileVersionInfoA(pszFile, 0, cb, data.data()))
        return std::string();
    VS_FIXEDFILEINFO* pInfo = nullptr;
    UINT cbInfo = 0;
    // The path "\\" asks for the root block, which holds the fixed version numbers. The size is
    // checked before any field of the structure is read.
    if (!VerQueryValueA(data.data(), "\\", (void**)&pInfo, &cbInfo) || cbInfo < sizeof(*pInfo))
        return std::string();
    char* pszValue = nullptr;
    UINT cchValue = 0;
    // The middle part of the path is the language and code page in hex: 0409 is US English, 04b0
    // is 1200, Unicode. A string stored under another pair is not found by this query.
    if (VerQueryValueA(data.data(), "\\StringFileInfo\\040904b0\\FileVersion", (void**)&pszValue,
                       &cchValue) &&
        pszValue)
        *pStringVersion = pszValue;
    char sz[64];
    wsprintfA(sz, "%u.%u.%u.%u", HIWORD(pInfo->dwFileVersionMS), LOWORD(pInfo->dwFileVersionMS),
              HIWORD(pInfo->dwFileVersionLS), LOWORD(pInfo->dwFileVersionLS));
    return sz;
}

TEST(ResourcesTest, DriverStringTable)
{
    // As a data file the DLL is only mapped: its entry point does not run, so this test reads
    // resources without starting any driver code.
    HMODULE hDll = LoadLibraryExA(BesideExe("Zantro.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(hDll, nullptr);
    // EXPECT rather than ASSERT, so that one run reports each wrong string together with its id.
    for (const Text& t : kDriverTexts)
        EXPECT_EQ(LoadText(hDll, t.nId), t.pszText) << "string " << t.nId;
    for (UINT nId : kDriverUnused)
        EXPECT_EQ(LoadText(hDll, nId), "") << "string " << nId;
    // The ids just outside the range 101 to 164 must be empty too, which catches a table that has
    // grown at either end.
    EXPECT_EQ(LoadText(hDll, 100), "");
    EXPECT_EQ(LoadText(hDll, 165), "");
    FreeLibrary(hDll);
}

TEST(ResourcesTest, UtilityStringTable)
{
    // The same data file mapping works for a program file, and the utility is not started by it.
    HMODULE hExe = LoadLibraryExA(BesideExe("Tandemark.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(hExe, nullptr);
    for (const Text& t : kUtilityTexts)
        EXPECT_EQ(LoadText(hExe, t.nId), t.pszText) << "string " << t.nId;
    // The two messages whose wording is the utility's own are present.
    EXPECT_NE(LoadText(hExe, 114), "");
    // Only presence is checked for these ids, so their wording can change without breaking the
    // test.
    EXPECT_NE(LoadText(hExe, 126), "");
    FreeLibrary(hExe);
}

TEST(ResourcesTest, VersionResources)
{
    std::string strText;
    EXPECT_EQ(FileVersion(BesideExe("Zantro.dll").c_str(), &strText), "2.2.8.0");
    EXPECT_EQ(strText, "2.2.8");
    // FileVersion leaves the string alone when it finds no value. Without this, the driver's
    // "2.2.8" would be reported as the text of the utility.
    strText.clear();
    EXPECT_EQ(FileVersion(BesideExe("Tandemark.exe").c_str(), &strText), "1.3.0.0");
    EXPECT_EQ(strText, "1.3");
}

// Loaded as a library: the thirteen exports are found by their plain names,
// and the load has created the lock that the exports take.
TEST(ResourcesTest, LibraryLoadsAndExportsByPlainNames)
{
    // A real load this time, unlike the data file mapping in the tests above: the DLL's entry
    // point runs, and its exports can be called.
    HMODULE hDll = LoadLibraryA(BesideExe("Zantro.dll").c_str());
    ASSERT_NE(hDll, nullptr);
    const char* const names[] = {
        "Zantro_Init",
        "Zantro_End",
        "Zantro_JobBeginsOrEnds",
        "Zantro_PostMoveDisc",
        "Zantro_PostMoveAndPrint",
        "Zantro_CheckMoveDisc",
        "Zantro_CheckValidPrint",
        "Zantro_CheckPrinting",
        "Zantro_CheckAccumulator",
        "Zantro_GetRoboStatus",
        "Zantro_Options",
        "Zantro_Services",
        "Zantro_Movements",
    };
    // GetProcAddress matches the name exactly, including case. An export under a decorated stdcall
    // name such as "_Zantro_Options@0" would not be found.
    for (const char* pszName : names)
        EXPECT_NE(GetProcAddress(hDll, pszName), nullptr) << pszName;

    typedef DWORD(WINAPI * OptionsFn)(void);
    // The step through void (*)(void) avoids the warning that some compilers give for a direct
    // cast between unlike function types.
    OptionsFn pfnOptions =
        reinterpret_cast<OptionsFn>(reinterpret_cast<void (*)(void)>(GetProcAddress(hDll, "Zantro_Options")));
    ASSERT_NE(pfnOptions, nullptr);
    // Passes the export through the thread parameter and returns its result, which so becomes the
    // exit code of the thread.
    struct Call
    {
        static DWORD WINAPI Run(LPVOID p) { return reinterpret_cast<OptionsFn>(p)(); }
    };
    HANDLE hThread = CreateThread(nullptr, 0, Call::Run, reinterpret_cast<LPVOID>(pfnOptions), 0, nullptr);
    ASSERT_NE(hThread, nullptr);
    // The call has its own thread so that a hang, on the lock or in a message box, fails this test
    // after five seconds instead of stopping the whole program.
    ASSERT_EQ(WaitForSingleObject(hThread, 5000), WAIT_OBJECT_0) << "Zantro_Options blocked";
    // Starts at a value other than the expected 1, so a failed GetExitCodeThread cannot pass as a
    // correct result.
    DWORD dwResult = 99;
    GetExitCodeThread(hThread, &dwResult);
    CloseHandle(hThread);
    EXPECT_EQ(dwResult, 1u); // refused before Zantro_Init, without a box
    // Comes after the wait, because the thread runs code inside the DLL and must have ended before
    // the DLL is unloaded.
    FreeLibrary(hDll);
}

} // namespace
