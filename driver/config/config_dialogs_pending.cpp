// Placeholders of the configuration dialogs until they are built: each
// answers as a user who cancels.
#include "config/config_dialogs.h"

int GetDriveSerialByLetter(char, char* pszSerial, DWORD cb)
{
    if (pszSerial != NULL && cb > 0)
        pszSerial[0] = '\0';
    return 0;
}

int RunChooseDrivesDialog()
{
    return 0;
}

int RunDriveLocationDialog()
{
    return 0;
}

void RunOptionsDialog()
{
}

void RunSelectPrinterDialog()
{
}

void RunMovementsDialog()
{
}
