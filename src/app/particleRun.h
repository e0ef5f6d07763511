// The batch run over particle files: each frame read into a pool of its own,
// its isovalue taken or chosen, its surface extracted and written.
#ifndef APP_PARTICLERUN_H
#define APP_PARTICLERUN_H

#include <string>
#include <vector>

#include "app/commandLine.h"
#include "app/frameShare.h"
#include "app/runDescription.h"

// Every frame in turn: read, isovalue, surface, file ("{}" in --export: the
// frame's number, zero-padded to the digits given to --last). Returns 0; 2
// when a frame is missing or cannot be read (nothing of it is written, and a
// missing frame is found before anything is); 1 when a surface could not be
// extracted or written.
// Shared among ranks (`share` given), only the frames of this rank, each
// tried whatever became of the others: 1 when any of them failed.
int runParticleFiles(const Options& options, FrameShare* share = nullptr);

#endif
