// One frame of particles cut into bricks for the ranks of a parallel run
// (isofountain-mpi --bricks): what such a run takes, the frame's grid shared
// by every brick, and the files it writes: a piece a brick beside the
// --export name (out.vtp: out_0.vtp, out_1.vtp, ...) and the index that
// lists them (out.pvtp), or with --merge the one file a single run writes.
#ifndef APP_BRICKRUN_H
#define APP_BRICKRUN_H

#include <string>
#include <vector>

#include "app/commandLine.h"
#include "field/compactField.h"
#include "surface/brickSurface.h"

// The options of a bricked run, beside the batch run's own.
struct BrickOptions {
  int bricks = 0;  // 0: not cut; else the bricks the frame is cut into
  bool merge = false;
};
constexpr int kMostBricks = 4096;

// Takes --bricks N (1 to kMostBricks) and --merge out of argv, leaving the
// batch run's own options; a bad one gives its refusal line in `problem`.
BrickOptions takeBrickOptions(int& argc, char** argv, std::string& problem);

// "" or the one line (newline included) refusing a bricked run: one frame of
// a particle file surfaced with a compact kernel of a given radius into
// --export (a .vtp without --merge), nothing that needs the whole frame in
// one place (smoothing, pictures, a session, an isovalue from every
// particle).
std::string brickRefusal(const Options& options, const BrickOptions& bricks);

// The settings every brick shares, from the frame's particles' extent.
struct BrickFrame {
  CompactKernel kernel{KernelKind::cubic, 1, 2};
  CompactGrid grid;
  float isovalue = 0;
  double h = 0;
};

// The frame's kernel, grid and isovalue as a single run takes them for
// particles from `low` to `high`; "" or one line naming `source` saying why
// there is no such grid.
std::string brickFrame(const double low[3], const double high[3], const Options& options,
                       const std::string& source, BrickFrame& frame);

// out.vtp's piece `brick`: "out_<brick>.vtp", in the same directory.
std::string pieceName(const std::string& exportPath, size_t brick);
// out.vtp's index: "out.pvtp".
std::string indexName(const std::string& exportPath);

// Writes a piece as it stands; "" or one line naming the file.
std::string writePiece(vtkPolyData* piece, const std::string& path);
// Writes the index of `pieces` (their paths; listed by name, as they lie in
// the index's directory); "" or one line naming the file.
std::string writePieceIndex(const std::string& path, const std::vector<std::string>& pieces);

#endif
