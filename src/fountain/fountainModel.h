// The fountain as the program starts it: the particle system with its pool
// size and run-time values, and the isovalue the first extraction uses. The
// view and the batch run both start from here, so both build the same model.
#ifndef FOUNTAINMODEL_H
#define FOUNTAINMODEL_H

#include "fountain/partSys.h"

// The isovalue slider stands at 1 at start.
constexpr float kStartIsovalue = 1.0f;

// A new particle system of 10 particles per step living 20 steps, with a time
// step of 0.01, scale 33, and emitter and accelerations at zero. The caller
// owns it (releaseRecords, then delete).
partSys* newFountain();

#endif
