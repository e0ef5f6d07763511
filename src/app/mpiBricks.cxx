#include "app/mpiBricks.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/batchRun.h"
#include "app/runFiles.h"
#include "app/standardStreams.h"
#include "base/consoleLines.h"
#include "base/quoted.h"
#include "files/particleFiles.h"
#include "surface/brickSurface.h"

namespace {

// MPI counts are ints: long arrays go in parts of at most this many bytes.
const size_t kMostBytesAtOnce = size_t(1) << 30;

void sendBytes(const std::vector<char>& bytes, int to) {
  uint64_t size = bytes.size();
  MPI_Send(&size, 1, MPI_UINT64_T, to, 0, MPI_COMM_WORLD);
  for (size_t at = 0; at < bytes.size(); at += kMostBytesAtOnce)
    MPI_Send(bytes.data() + at, static_cast<int>(std::min(kMostBytesAtOnce, bytes.size() - at)),
             MPI_BYTE, to, 0, MPI_COMM_WORLD);
}

std::vector<char> receivedBytes(int from) {
  uint64_t size = 0;
  MPI_Recv(&size, 1, MPI_UINT64_T, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  std::vector<char> bytes(size);
  for (size_t at = 0; at < bytes.size(); at += kMostBytesAtOnce)
    MPI_Recv(bytes.data() + at, static_cast<int>(std::min(kMostBytesAtOnce, bytes.size() - at)),
             MPI_BYTE, from, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  return bytes;
}

// Arrays one after another, each after its length: what one rank sends.
class Packer {
public:
  template <typename T>
  void put(const std::vector<T>& values) {
    const uint64_t n = values.size();
    append(&n, sizeof n);
    append(values.data(), n * sizeof(T));
  }
  std::vector<char> bytes;

private:
  void append(const void* from, size_t size) {
    if (size > 0)
      bytes.insert(bytes.end(), static_cast<const char*>(from),
                   static_cast<const char*>(from) + size);
  }
};

// Arrays back from a rank's bytes; throws when they run out.
class Unpacker {
public:
  explicit Unpacker(const std::vector<char>& bytes) : bytes_(bytes) {}
  template <typename T>
  void take(std::vector<T>& values) {
    uint64_t n = 0;
    read(&n, sizeof n);
    if (n > (bytes_.size() - at_) / sizeof(T)) throw std::length_error("a rank's arrays cut short");
    values.resize(n);
    read(values.data(), n * sizeof(T));
  }
  bool done() const { return at_ == bytes_.size(); }

private:
  void read(void* to, size_t size) {
    if (size > bytes_.size() - at_) throw std::length_error("a rank's arrays cut short");
    if (size > 0) std::memcpy(to, bytes_.data() + at_, size);
    at_ += size;
  }
  const std::vector<char>& bytes_;
  size_t at_ = 0;
};

int highest(int status) {
  int worst = 0;
  MPI_Allreduce(&status, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return worst;
}

// Rank 0's file read, its particles' extent sent to every rank: 0, or the
// status every rank then ends with.
int readFrame(const Options& options, int rank, ParticleSet& set, double low[3], double high[3]) {
  int status = 0;
  double extent[6] = {0, 0, 0, 0, 0, 0};
  if (rank == 0) {
    const std::string failure = readParticleFile(options.particleInput, options.strengthArray, set);
    if (!failure.empty()) {
      printError(failure);
      status = 2;
    } else {
      for (int a = 0; a < 3; a++) {
        extent[a] = extent[3 + a] = set.positions[a];
        for (size_t i = 0; i < set.size(); i++) {
          extent[a] = std::min(extent[a], double(set.positions[3 * i + a]));
          extent[3 + a] = std::max(extent[3 + a], double(set.positions[3 * i + a]));
        }
      }
    }
  }
  MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
  MPI_Bcast(extent, 6, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  for (int a = 0; a < 3; a++) {
    low[a] = extent[a];
    high[a] = extent[3 + a];
  }
  return status;
}

// The particles, in the file's order, that some brick of `owned` can feel.
CompactParticles feltBy(const ParticleSet& set, float strength, const BrickFrame& frame,
                        const std::vector<BrickRange>& owned) {
  std::vector<std::array<double, 6>> reaches;
  for (const BrickRange& brick : owned) {
    std::array<double, 6> r{};
    brickReach(frame.grid, frame.kernel, brick, r.data(), r.data() + 3);
    reaches.push_back(r);
  }
  CompactParticles felt;
  for (size_t i = 0; i < set.size(); i++) {
    const float* at = &set.positions[3 * i];
    const bool near = std::any_of(reaches.begin(), reaches.end(), [&](const auto& r) {
      return inReach(at, r.data(), r.data() + 3);
    });
    if (!near) continue;
    felt.x.push_back(at[0]);
    felt.y.push_back(at[1]);
    felt.z.push_back(at[2]);
    felt.s.push_back(set.strengths.empty() ? strength : set.strengths[i]);
  }
  return felt;
}

std::vector<BrickRange> bricksOf(const std::vector<BrickRange>& bricks, int rank, int ranks) {
  std::vector<BrickRange> owned;
  for (size_t b = static_cast<size_t>(rank); b < bricks.size(); b += static_cast<size_t>(ranks))
    owned.push_back(bricks[b]);
  return owned;
}

// Rank 0 passes each rank its particles; every rank returns its own.
CompactParticles passParticles(ParticleSet& set, const Options& options, const BrickFrame& frame,
                               const std::vector<BrickRange>& bricks, int rank, int ranks) {
  CompactParticles mine;
  if (rank == 0) {
    const float strength = options.strength ? static_cast<float>(*options.strength) : 1.0f;
    for (int r = ranks - 1; r >= 0; r--) {
      CompactParticles felt = feltBy(set, strength, frame, bricksOf(bricks, r, ranks));
      if (r == 0) {
        mine = std::move(felt);
        break;
      }
      Packer packer;
      for (const std::vector<float>* axis : {&felt.x, &felt.y, &felt.z, &felt.s}) packer.put(*axis);
      sendBytes(packer.bytes, r);
    }
    set = ParticleSet();
    return mine;
  }
  const std::vector<char> bytes = receivedBytes(0);
  Unpacker unpacker(bytes);
  for (std::vector<float>* axis : {&mine.x, &mine.y, &mine.z, &mine.s}) unpacker.take(*axis);
  return mine;
}

void putParts(Packer& packer, const PieceParts& parts) {
  packer.put(parts.points);
  packer.put(parts.normals);
  packer.put(parts.edges);
  packer.put(parts.triangles);
  packer.put(parts.triangleBlocks);
}

PieceParts takeParts(Unpacker& unpacker) {
  PieceParts parts;
  unpacker.take(parts.points);
  unpacker.take(parts.normals);
  unpacker.take(parts.edges);
  unpacker.take(parts.triangles);
  unpacker.take(parts.triangleBlocks);
  return parts;
}

std::string blockLine(const BlockSurfaceReport& r) {
  return std::to_string(r.sampledBlocks) + " of " + std::to_string(r.reachedBlocks) +
         " blocks sampled, " + std::to_string(r.crossedBlocks) + " crossed";
}

// This rank's bricks, numbered in `bricks`: each piece written (unless
// `parts`), or its parts kept in `parts` for rank 0. Returns 0, or 1 with
// the reason on standard error.
int makeBricks(const Options& options, const BrickFrame& frame, const CompactParticles& mine,
               const std::vector<BrickRange>& bricks, int rank, int ranks,
               std::vector<PieceParts>* parts) {
  try {
    const CompactField field(mine, frame.kernel, frame.grid);
    for (size_t b = static_cast<size_t>(rank); b < bricks.size(); b += static_cast<size_t>(ranks)) {
      BlockSurfaceReport report;
      const BrickPiece piece = brickSurface(field, frame.isovalue, bricks[b], &report);
      if (!options.noLog)
        printf("brick %zu of %zu (rank %d, %zu particles with its bricks' ghost margins): %s\n", b,
               bricks.size(), rank, mine.size(), blockLine(report).c_str());
      if (parts != nullptr) {
        parts->push_back(pieceParts(piece, frame.grid, bricks[b]));
        continue;
      }
      const std::string path = pieceName(options.exportPath, b);
      const std::string failure = writePiece(piece.surface, path);
      if (!failure.empty()) {
        printError(failure);
        return 1;
      }
      printf("wrote %s: %lld points, %lld triangles\n", path.c_str(),
             static_cast<long long>(piece.surface->GetNumberOfPoints()),
             static_cast<long long>(piece.surface->GetNumberOfPolys()));
    }
  } catch (const std::exception& e) {
    printError("the bricks of " + ::quoted(options.particleInput) + " failed: " + e.what());
    return 1;
  }
  return 0;
}

// Every rank's parts, on rank 0, in the order of the ranks; others send theirs.
std::vector<PieceParts> gatheredParts(std::vector<PieceParts>& mine, int rank, int ranks) {
  if (rank != 0) {
    Packer packer;
    packer.put(std::vector<uint64_t>{mine.size()});
    for (const PieceParts& parts : mine) putParts(packer, parts);
    mine.clear();
    sendBytes(packer.bytes, 0);
    return {};
  }
  std::vector<PieceParts> all = std::move(mine);
  for (int r = 1; r < ranks; r++) {
    const std::vector<char> bytes = receivedBytes(r);
    Unpacker unpacker(bytes);
    std::vector<uint64_t> count;
    unpacker.take(count);
    for (uint64_t k = 0; !count.empty() && k < count[0]; k++) all.push_back(takeParts(unpacker));
  }
  return all;
}

// Rank 0's one file of the frame from every brick's parts, as a single run
// writes it.
int writeMerged(const Options& options, const BrickFrame& frame,
                const std::vector<PieceParts>& parts) {
  vtkSmartPointer<vtkPolyData> surface;
  try {
    surface = joinedPieces(parts, frame.grid);
  } catch (const std::exception& e) {
    printError("the bricks of " + ::quoted(options.particleInput) + " do not join: " + e.what());
    return 1;
  }
  const CompactGrid& grid = frame.grid;
  ExtractionReport report;
  report.box = SamplingBox(static_cast<float>(grid.origin[0]), static_cast<float>(grid.origin[1]),
                           static_cast<float>(grid.origin[2]), static_cast<float>(grid.cell),
                           static_cast<int>(grid.points[0]), static_cast<int>(grid.points[1]),
                           static_cast<int>(grid.points[2]));
  report.fitted = true;
  return exportBatchSurface(surface, options.exportPath, options, report) ==
                 SurfaceExported::written
             ? 0
             : 1;
}

// Rank 0's index of the pieces, once every rank wrote its own.
int writeIndex(const Options& options, size_t bricks) {
  std::vector<std::string> pieces;
  for (size_t b = 0; b < bricks; b++) pieces.push_back(pieceName(options.exportPath, b));
  const std::string path = indexName(options.exportPath);
  const std::string failure = writePieceIndex(path, pieces);
  if (!failure.empty()) {
    printError(failure);
    return 1;
  }
  printf("wrote %s: %zu pieces\n", path.c_str(), bricks);
  return 0;
}

// Decided by rank 0 before anything is read or written: the refusal, or the
// files looked at as a single run looks at them.
int preparation(const Options& options, const BrickOptions& bricks, int rank) {
  int status = 0;
  if (rank == 0) {
    const std::string reason = brickRefusal(options, bricks);
    if (!reason.empty()) {
      fflush(stdout);
      fputs(reason.c_str(), stderr);
      status = 2;
    } else {
      status = prepareRunFiles(options);
    }
  }
  MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return status;
}

}  // namespace

int runBricks(const Options& options, const BrickOptions& bricks, int rank, int ranks) {
  if (const int refused = preparation(options, bricks, rank)) return refused;
  ParticleSet set;
  double low[3], high[3];
  if (const int failed = readFrame(options, rank, set, low, high)) return failed;
  BrickFrame frame;
  const std::string failure =
      brickFrame(low, high, options, ::quoted(options.particleInput), frame);
  if (!failure.empty()) {
    if (rank == 0) printError(failure);
    return 2;
  }
  const std::vector<BrickRange> cut = cutIntoBricks(frame.grid, bricks.bricks);
  const CompactParticles mine = passParticles(set, options, frame, cut, rank, ranks);
  std::vector<PieceParts> parts;
  int status = makeBricks(options, frame, mine, cut, rank, ranks, bricks.merge ? &parts : nullptr);
  if (!standardOutputWritten()) status = std::max(status, 1);
  if (bricks.merge) {
    const std::vector<PieceParts> all = gatheredParts(parts, rank, ranks);
    status = highest(status);
    if (rank == 0 && status == 0) status = writeMerged(options, frame, all);
  } else {
    status = highest(status);
    if (rank == 0 && status == 0) status = writeIndex(options, cut.size());
  }
  if (rank == 0 && !standardOutputWritten()) status = std::max(status, 1);
  MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return status;
}
