// One frame cut into bricks among the ranks of an MPI job: rank 0 reads the
// particle file and passes each rank the particles its bricks can feel;
// brick b is surfaced by rank b % ranks, into its piece of the --export name
// with rank 0 writing the index, or with --merge gathered to rank 0 and
// written as the one file a single run writes.
#ifndef APP_MPIBRICKS_H
#define APP_MPIBRICKS_H

#include "app/brickRun.h"
#include "app/commandLine.h"

// The status every rank ends with: 0, 1 when a piece or the file could not
// be made, 2 for a run refused or a particle file that cannot be read (said
// once, by rank 0).
int runBricks(const Options& options, const BrickOptions& bricks, int rank, int ranks);

#endif
