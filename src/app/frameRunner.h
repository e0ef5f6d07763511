// The one runner of a described batch run: it steps the fountain to each
// frame or reads each frame's particle file into a pool of its own, makes the
// frame's surface, and writes its files, pictures and collections.
#ifndef APP_FRAMERUNNER_H
#define APP_FRAMERUNNER_H

#include "app/frameShare.h"
#include "app/runDescription.h"

// Runs every frame of `run`. Returns 0, or 1 when a file could not be
// written or a surface was refused (how far the run goes then is the
// description's everyFailureStops), or 2 when a particle file cannot be
// read (nothing of its frame is written).
// Shared among ranks (`share` given), only the frames of this rank: steps
// past its last frame are not run, a failed frame does not stop the others,
// no progress bar is drawn, and instead of the collections `share->made`
// records what each of its frames added to them.
int runDescribed(const RunDescription& run, FrameShare* share = nullptr);

#endif
