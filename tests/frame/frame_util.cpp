#include "frame_util.h"

#include <gtest/gtest.h>

#include <string.h>

namespace frame
{

// The library's load: module handle (the test carries the string table) and lock.
class FrameEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override { DriverAttach(GetModuleHandleA(nullptr)); }
};

// The initialiser registers the environment before main runs the tests. GoogleTest then owns the
// object, so it must not be deleted here.
static ::testing::Environment* const g_pEnvironment =
    ::testing::AddGlobalTestEnvironment(new FrameEnvironment);

bool WriteFileBytes(const std::string& strPath, const std::string& data)
{
    HANDLE h = CreateFileA(strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD dwWritten = 0;
    BOOL ok = WriteFile(h, data.data(), (DWORD)data.size(), &dwWritten, nullptr);
    CloseHandle(h);
    return ok && dwWritten == data.size();
}

bool FileExists(const std::string& strPath)
{
    // True for a folder as well as for a file.
    return GetFileAttributesA(strPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

long long FileSize(const std::string& strPath)
{
    WIN32_FILE_ATTRIBUTE_DATA fad;
    if (!GetFileAttributesExA(strPath.c_str(), GetFileExInfoStandard, &fad))
        return -1;
    // The high half is widened before the shift; high 1 and low 0 give 4294967296.
    return ((long long)fad.nFileSizeHigh << 32) | fad.nFileSizeLow;
}

static std::string QuorvanKey(const std::string& strHostKey)
{
    return "Software\\Quorvan\\" + strHostKey;
}

DataPathValue::DataPathValue(const std::string& strHostKey) : m_strHostKey(strHostKey)
{
    // Keep a value that the workstation set, to put it back afterwards.
    DWORD cb = 0;
    // The first call asks for type and size, the second fetches the data. m_fSaved is set only
    // after both succeed.
    if (RegGetValueA(HKEY_LOCAL_MACHINE, QuorvanKey(m_strHostKey).c_str(), "DataPath", RRF_RT_ANY,
                     &m_dwSavedType, nullptr, &cb) == ERROR_SUCCESS) {
        m_saved.resize(cb);
        if (RegGetValueA(HKEY_LOCAL_MACHINE, QuorvanKey(m_strHostKey).c_str(), "DataPath", RRF_RT_ANY,
                         &m_dwSavedType, m_saved.data(), &cb) == ERROR_SUCCESS) {
            m_saved.resize(cb);
            m_fSaved = true;
        }
    }
    // The test starts without the key, whatever was there before.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, QuorvanKey(m_strHostKey).c_str());
}

DataPathValue::~DataPathValue()
{
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, QuorvanKey(m_strHostKey).c_str());
    if (m_fSaved)
        SetRaw(m_dwSavedType, m_saved.data(), (DWORD)m_saved.size());
    else
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Quorvan"); // only when now empty
}

bool DataPathValue::SetString(const std::string& strValue)
{
    // The size of a REG_SZ value includes the terminator.
    return SetRaw(REG_SZ, strValue.c_str(), (DWORD)strValue.size() + 1);
}

// Takes type and length as given, so a test can also store a value that is no proper string.
// Creates the key if needed and returns false when it can't be opened for writing.
bool DataPathValue::SetRaw(DWORD dwType, const void* pData, DWORD cbData)
{
    HKEY hKey;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, QuorvanKey(m_strHostKey).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        return false;
    LONG l = RegSetValueExA(hKey, "DataPath", 0, dwType, (const BYTE*)pData, cbData);
    RegCloseKey(hKey);
    return l == ERROR_SUCCESS;
}

} // namespace frame
