// The fountain as the program starts it: the particle system with its pool
// size and run-time values, and the isovalue the first extraction uses. The
// view and the batch run both start from here, so both build the same model.
#ifndef FOUNTAINMODEL_H
#define FOUNTAINMODEL_H

#include "fountain/ownedPool.h"

// The isovalue slider stands at 1 at start.
constexpr float kStartIsovalue = 1.0f;

// Particles emitted per step and their life in steps, unless asked otherwise.
constexpr int kStartRate = 10;
constexpr int kStartLife = 20;
// The most records a pool of rate x (life + 3) may hold.
constexpr long long kMostPoolRecords = 1LL << 24;

// A new particle system of `rate` particles per step living `life` steps,
// with a time step of 0.01, scale 33, and emitter and accelerations at zero.
OwnedPool newFountain(int rate = kStartRate, int life = kStartLife);

#endif
