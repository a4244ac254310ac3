// The movement test's work: MoveDiscsThread queues the test pass by pass and
// lets the send-queue thread carry each pass out (RunSendQueue). The test's
// dialogs (config/) start it through StartMoveDiscs.
#ifndef ZANTRO_ENGINE_MOVEMENT_RUN_H
#define ZANTRO_ENGINE_MOVEMENT_RUN_H

#include <windows.h>

// Starts the test thread for wDiscs discs (the laminator taken in when
// fLaminator is set and the laminator is in use). The test runs while the
// test dialog (g_hMoveTestDlg) is up; its end posts IDCANCEL to that dialog.
// FALSE when a test thread or a send-queue thread is still running, or none
// could be started.
BOOL StartMoveDiscs(WORD wDiscs, BOOL fLaminator);

// A test thread runs (until its robot reset, which follows the end of its
// send-queue thread), or a send-queue thread does: a new test waits for
// them, or the old thread's end would close the new test's dialog and a
// second send-queue thread would run beside the first.
BOOL MoveDiscsRunning();

// The robot positions a pass of the test goes through: those holding a
// selected recorder placed there by the drive assignment.
int MoveTestPositions();

// "Duplicator Movements" (118) on the host's thread, its test run by this
// engine; returns when the user closes it.
void RunMovements();

#endif
