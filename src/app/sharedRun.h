// A batch run shared among the ranks of a parallel run (isofountain-mpi):
// the frames of its series handed out by FrameShare, each made once, by one
// rank, into the very file a single run writes; the collections and the
// session written once, by one rank, after every frame was made.
#ifndef APP_SHAREDRUN_H
#define APP_SHAREDRUN_H

#include <string>
#include <vector>

#include "app/commandLine.h"
#include "app/frameShare.h"

// Why the run cannot be shared among ranks: "" when it can, or the one line
// of refusal (newline included). Only a series is shared, and nothing that
// one rank would need from another's frames: not a video, which holds every
// frame in order, nor pictures that all take the camera the first frame
// framed; nor a progress bar per rank. A missing frame of particle files is
// found here, before anything is written.
std::string unsharedReason(const Options& options);

// Done by one rank before any rank writes: the refusal of what cannot be
// shared (its line on standard error, status 2), then the run's files looked
// at and a series' directories made as a single run does (prepareRunFiles).
// Returns 0 when the ranks may go on.
int prepareSharedRun(const Options& options);

// The frames of the run's series (of a run that can be shared).
size_t sharedFrameCount(const Options& options);

// This rank's frames, as `share` hands them out, each written as the single
// run writes it. Returns 0, or 1 when one of them failed or standard output
// could not be written (the reasons on standard error).
int runSharedFrames(const Options& options, FrameShare& share);

// Once every rank has made its frames: the collections listing the files
// that all of them made (`made`, by frame), then with `status` 0 the
// session. Returns `status`, or 1 when a file could not be written.
int finishSharedRun(const Options& options, const std::vector<unsigned char>& made, int status);

#endif
