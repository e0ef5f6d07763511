// isofountain-mpi: the batch run of isofountain shared among the ranks of an
// MPI job (mpirun, srun). Every rank reads the same command line; the frames
// of the series are handed out by their index, round robin, each written by
// one rank as the single run writes it; rank 0 writes the collections and the
// session once every rank is done. With --bricks N one frame of particles is
// cut into N bricks instead (app/mpiBricks.h). isofountain itself never needs
// MPI.
#include <mpi.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/brickRun.h"
#include "app/commandLine.h"
#include "app/mpiBricks.h"
#include "app/sharedRun.h"
#include "app/standardStreams.h"
#include "app/startup.h"
#include "base/consoleLines.h"

namespace {

// After the batch run's help: the options of this program alone.
const char* const kBrickHelp =
    "\nisofountain-mpi also takes:\n"
    "  --bricks N              cut one frame of --particles into N bricks (1 to 4096),\n"
    "                          brick b made by rank b % ranks: pieces OUT_b.vtp of\n"
    "                          --export OUT.vtp and their index OUT.pvtp\n"
    "  --merge                 with --bricks: gather the pieces into the one --export file\n";

bool askedForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") return true;
  return false;
}

// The same on every rank: the highest of the statuses the ranks give.
int highestStatus(int status) {
  int highest = 0;
  MPI_Allreduce(&status, &highest, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return highest;
}

// Whether the run can go on, decided by rank 0 alone so that the ranks never
// disagree on it, and before any rank writes: 0, or the status every rank
// then ends with (rank 0 says why).
int preparation(const Options& options, int rank) {
  int status = rank == 0 ? prepareSharedRun(options) : 0;
  MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return status;
}

// This rank's part of the run; the status all ranks end with.
int runRank(int argc, char** argv, int rank, int ranks) {
  // Help, the version and a bad command line are said once, by rank 0.
  std::ostringstream unheard;
  std::ostream& out = rank == 0 ? std::cout : unheard;
  std::ostream& err = rank == 0 ? std::cerr : unheard;
  std::string problem;
  const BrickOptions bricks = takeBrickOptions(argc, argv, problem);
  if (!problem.empty()) {
    err << problem;
    return highestStatus(2);
  }
  const CommandLine command = parseCommandLine(argc, argv, out, err);
  if (command.exitStatus && *command.exitStatus == 0 && askedForHelp(argc, argv)) out << kBrickHelp;
  if (command.exitStatus) {
    const int status =
        *command.exitStatus == 0 && !standardOutputWritten() ? 1 : *command.exitStatus;
    return highestStatus(status);
  }
  const Options& options = command.options;
  if (options.quiet) silenceStandardOutput();
  if (bricks.bricks > 0) {
    prefixErrorLines("rank " + std::to_string(rank) + ": ");
    return runBricks(options, bricks, rank, ranks);
  }
  if (const int refused = preparation(options, rank)) return refused;

  prefixErrorLines("rank " + std::to_string(rank) + ": ");
  FrameShare share;
  share.rank = rank;
  share.ranks = ranks;
  share.made.assign(sharedFrameCount(options), 0);
  const int status = runSharedFrames(options, share);

  // Rank 0 learns what every rank made of its frames, and how each ended.
  std::vector<unsigned char> made(share.made.size());
  MPI_Reduce(share.made.data(), made.data(), static_cast<int>(made.size()), MPI_UNSIGNED_CHAR,
             MPI_BOR, 0, MPI_COMM_WORLD);
  int worst = 0;
  MPI_Reduce(&status, &worst, 1, MPI_INT, MPI_MAX, 0, MPI_COMM_WORLD);
  if (rank == 0) worst = finishSharedRun(options, made, worst);
  MPI_Bcast(&worst, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  openClosedStandardStreams();
  prepareProcess();
  MPI_Init(&argc, &argv);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const int status = runRank(argc, argv, rank, ranks);
  MPI_Finalize();
  return status;
}
