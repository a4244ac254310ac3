// The reject positions G and H, 25 discs each: the one rule every reject
// follows (a recorder's disc, and the discs a job begin finds left behind).
#ifndef ZANTRO_ENGINE_REJECTS_H
#define ZANTRO_ENGINE_REJECTS_H

#include <windows.h>

// The position the next rejected disc goes to, counted there: with the
// laminator in use only G; without it G while it has room, then H. 0 when
// the positions in use are full (nothing counted).
char CountReject();

// Full reject positions: the operator is asked to clear them ("The reject
// position is full..." with the laminator, "The reject positions are
// full..." without). Retry empties the counters of the positions in use and
// answers true; Cancel answers false, and the caller gives the job up.
bool OperatorClearedRejects();

// Reject positions for nDiscs discs (at most 3) at once, each by the rule
// of CountReject, written to acReject and counted. When they do not all
// fit the operator is asked as above: Retry empties the counters and they
// are taken again; Cancel answers false with nothing counted.
bool TakeRejectPositions(int nDiscs, char* acReject);

#endif
