// The files a batch run reads and writes, looked at before anything is
// written: no output may be one of the run's inputs (the particle files of
// --particles, the --session file) or another of its outputs (every file of a
// series, the collection beside it, the pictures, the video, the session
// saved). Two names are one file when they lead to the same file (device and
// inode, links followed) or to the same name in the same directory
// (directories resolved through links and ".."). A series then makes the
// directories its outputs go into.
#ifndef APP_RUNFILES_H
#define APP_RUNFILES_H

#include <string>

#include "app/commandLine.h"

// "" or the one line naming the two names that are one file.
std::string clashingFiles(const Options& options);

// Refuses a clash (one line, status 2) before anything is written; for a
// series ("{}" in its names), makes the missing directories of its outputs,
// each said in a line ("made directory 'run/'"), status 1 when one cannot be
// made. Returns 0 when the run may go on.
int prepareRunFiles(const Options& options);

#endif
