// show_box.exe CAPTION TEXT FLAGS [COUNT]: shows COUNT (default 1) message
// boxes one after the other and exits with the sum of their results (so a
// test can tell which button was pressed). "\n" in TEXT is a line break.
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4) return 255;
    std::string text;
    for (const char* p = argv[2]; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'n') { text += '\n'; ++p; }
        else text += *p;
    }
    UINT uFlags = static_cast<UINT>(std::strtoul(argv[3], nullptr, 0));
    int nCount = argc > 4 ? std::atoi(argv[4]) : 1;
    int nSum = 0;
    for (int i = 0; i < nCount; ++i) nSum += MessageBoxA(nullptr, text.c_str(), argv[1], uFlags);
    return nSum;
}
