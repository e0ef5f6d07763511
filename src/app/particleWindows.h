// --particles in the windows: the frames the command line names, read into
// the view instead of the fountain, and the controls set from the rest of it.
#ifndef APP_PARTICLEWINDOWS_H
#define APP_PARTICLEWINDOWS_H

#include <string>

#include "app/commandLine.h"
#include "view/particleFileView.h"

// The files and numbers of the frames --particles names, with the strength,
// isovalue and box the command line gives them. With a frame missing, empty
// and the missing frame said in `failure`.
ParticleSource particleSourceOf(const Options& options, std::string& failure);

// The options the controls take: a file's --strength is its particles' own,
// not the "Strength" slider's.
Options controlOptions(const Options& options);

// Shows the first frame of `source` in `files`: 0, or 2 after the line that
// says why it cannot be read.
int startParticleView(ParticleFileView& files, const ParticleSource& source);

#endif
