// The send-queue thread, the driver's main loop during a job: one robot
// command per robot cycle from the global queue, then the print queue; the
// abort sequence; and the variant the movement test waits for.
#ifndef ZANTRO_ENGINE_SEND_QUEUE_H
#define ZANTRO_ENGINE_SEND_QUEUE_H

#include <windows.h>

#include "robot/robo_status.h"

#define SEND_QUEUE_TURN_MS 300

DWORD WINAPI SendQueueThread(LPVOID);

// Starts SendQueueThread when g_fSendQueueRunning is clear (set in the same
// locked step). False when a thread is running already or none could start.
bool StartSendQueue(const char* pszLogLine);

// Movement test: runs the thread and waits for it. 1 when it ended by itself,
// 0 when the test was stopped (dialog gone, or the job aborted) or no thread
// could be started (one still running).
int RunSendQueue();

// The recovery sequence after an abort: recorder trays closed, the robot's
// error cleared, a held disc dropped at a reject position by the rule of
// every reject and counted (G when the positions in use are full: no box
// during an abort), the robot reset.
void AbortJob(RoboStatus* pStatus);

#endif
