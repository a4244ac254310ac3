// The configuration dialogs the host's thread runs: recorder drive
// assignment (two-drive "Choose Drives" 101, four-drive location 121), the
// options and services dialog (119), printer selection (122), and the
// movement test (118, 120). Each runs modally on the library's module
// instance, owned by g_hWndHost.
#ifndef ZANTRO_CONFIG_CONFIG_DIALOGS_H
#define ZANTRO_CONFIG_CONFIG_DIALOGS_H

#include <windows.h>

// The two assignment dialogs: 1 when the user finished the assignment, 0
// when the user cancelled it.
int RunChooseDrivesDialog();
int RunDriveLocationDialog();

// "Duplicator Options/Services" (119) and "Select a Printer..." (122).
void RunOptionsDialog();
void RunSelectPrinterDialog();

// What the movement dialogs ask of the engine, which runs the test: start
// the test thread for a number of discs (FALSE when it did not start),
// whether the last test's thread still runs, and how many robot positions a
// pass of the test goes through (those that hold a placed recorder).
struct MovementActions
{
    BOOL (*pfnStartTest)(WORD wDiscs, BOOL fLaminator);
    BOOL (*pfnTestRunning)();
    int (*pfnTestPositions)();
};

// "Duplicator Movements" (118); "Multiple Disc Move Test" (120) runs from it
// and starts the test through pActions.
void RunMovementsDialog(const MovementActions* pActions);

#endif
