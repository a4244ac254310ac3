// A temporary folder for tests that need real files; removed with its files.
#ifndef ZANTRO_TESTS_FORMATS_TEMP_FILES_H
#define ZANTRO_TESTS_FORMATS_TEMP_FILES_H

#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

class TempFolder
{
  public:
    TempFolder()
    {
        std::random_device rd;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        // Tries up to 100 random names, so a name that is already taken costs just another round.
        // m_path stays empty until a folder has been created.
        for (int i = 0; i < 100 && m_path.empty(); ++i)
        {
            std::filesystem::path candidate = base / ("zantro-formats-" + std::to_string(rd()));
            std::error_code ec;
            // create_directory returns false for a folder that already exists, so the destructor
            // can't delete one that this object did not make.
            if (std::filesystem::create_directory(candidate, ec))
                m_path = candidate;
        }
    }
    ~TempFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Writes the bytes to a file of that name and returns its path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::string path = (m_path / name).string();
        // Binary mode keeps a 0x0A byte from being written as CR LF on Windows.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string Path(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

#endif
