// hands_dialog.exe LOGFILE: shows the test dialog of hands_dialog.h in a
// process of its own, appends what its handlers see to LOGFILE and exits with
// the dialog's result.
#include "hands_dialog.h"

int main(int argc, char** argv)
{
    if (argc != 2) return 100;
    SetHandsLogFile(argv[1]);
    return static_cast<int>(RunHandsDialog(nullptr));
}
