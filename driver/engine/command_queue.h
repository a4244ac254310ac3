// The global and the print command queue and their append operations.
// Slots are filled from index 0 upward and never removed; the send-queue
// thread reads them with its own indexes.
//
// The layout every queued sequence keeps (engine/sequences.h builds them
// all): each PICKUP and each DROPOFF stands directly after the "_MOVE:" that
// takes the arm to where it picks or drops, in the same queue. The
// send-queue thread relies on it when it repeats a step by moving its read
// index back (StepBack): by 1 to send a PICKUP or DROPOFF again (a disc
// already in the picker, a recorder's one retry, an invalid command), by 2
// to go back to the move before it (the arm in the wrong position, a pick or
// drop the picker does not confirm, the next input bin), and to the move
// before the last PICKUP for a disc dropped on the way. A command between
// the move and the pick would be repeated in the move's place, and the move
// never.
#ifndef ZANTRO_ENGINE_COMMAND_QUEUE_H
#define ZANTRO_ENGINE_COMMAND_QUEUE_H

#include <windows.h>

#define COMMAND_TEXT_MAX 8 // characters before the parameter byte

// Append to the global queue: text1 (or NULL), text2 (or NULL), then the
// parameter byte (0 adds nothing). A full queue or a text longer than
// COMMAND_TEXT_MAX characters is refused with a system-modal message and
// aborts the job.
void Queue_Cmd(const char* pszText1, const char* pszText2, char cParam);
// The same for the print queue.
void PRN_Queue(const char* pszText1, const char* pszText2, char cParam);

// Steps a queue's read index back by bSteps commands, never below the
// queue's first slot.
inline void StepBack(BYTE* pbIndex, BYTE bSteps)
{
    *pbIndex = *pbIndex >= bSteps ? (BYTE)(*pbIndex - bSteps) : 0;
}

#endif
