// Tandemark, the disc label print utility. The main dialog and its job
// runner are not part of this build yet: the program starts and ends
// without showing anything.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
