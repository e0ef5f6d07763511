// The batch run that writes more than one surface: a file every --every
// steps into names with "{}" for the step, each the file of the single run
// that stops at that step, with a collection (.pvd) beside a .vtp series;
// and the live particles with them (--export-particles). A progress bar
// goes to standard error when it is a terminal.
#ifndef APP_SERIESRUN_H
#define APP_SERIESRUN_H

#include <string>
#include <vector>

#include "app/commandLine.h"
#include "app/frameShare.h"
#include "app/runDescription.h"

// Runs the steps, writing the files at each of seriesSteps. Returns 0, or 1
// when a file could not be written (the run stops there) or a surface was
// empty or failed its check (the run goes on, without that file).
// Shared among ranks (`share` given), only the frames of this rank: steps
// past its last frame are not run, a failed frame does not stop the others,
// no progress bar is drawn, and instead of the collections `share->made`
// records what each of its frames added to them (writeSharedCollections).
int runSeries(const Options& options, FrameShare* share = nullptr);

// The collections of a series shared among ranks, from what every rank made
// of its frames (`made`, by frame, as runSeries records it). Returns 0, or 1
// with the reason on standard error.
int writeSharedCollections(const Options& options, const std::vector<unsigned char>& made);

#endif
