/*
 * Makes the surface of one frame on the ranks of an MPI run. Particles are read by ranges where
 * the file allows it, else by rank 0, and passed to the ranks whose bricks they reach; brick b
 * belongs to rank b % ranks. The bricks end as a piece each with an index from rank 0, or are
 * gathered there and joined into one file. The ranks must go through the same collective calls in
 * the same order, so a failure is carried as a status and agreed on before they part: a rank that
 * left early would keep the others waiting.
 */
#include "app/mpiBricks.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/batchRun.h"
#include "app/surfaceExport.h"
#include "app/runFiles.h"
#include "app/standardStreams.h"
#include "base/consoleLines.h"
#include "base/quoted.h"
#include "files/particleFiles.h"
#include "files/particleRanges.h"
#include "surface/brickSurface.h"

namespace {

// MPI counts are ints: long arrays go in parts of at most this many bytes.
const size_t kMostBytesAtOnce = size_t(1) << 30;

// The length goes first so that receivedBytes can make room; an empty array sends nothing more.
// Both sides cut at the same offsets: 2.5 GiB travels as parts of 1, 1 and 0.5 GiB.
void sendBytes(const std::vector<char>& bytes, int to) {
  uint64_t size = bytes.size();
  MPI_Send(&size, 1, MPI_UINT64_T, to, 0, MPI_COMM_WORLD);
  for (size_t at = 0; at < bytes.size(); at += kMostBytesAtOnce)
    MPI_Send(bytes.data() + at, static_cast<int>(std::min(kMostBytesAtOnce, bytes.size() - at)),
             MPI_BYTE, to, 0, MPI_COMM_WORLD);
}

// Pairs with one sendBytes of rank `from`. Waits until that rank sends, and relies on MPI keeping
// the order of messages between two ranks.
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
  // Copies the elements as raw bytes, so T must be a type that allows it. No type is recorded: the
  // reader must take the arrays in the same order with the same T. Three floats become 8 bytes of
  // length and 12 of data.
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
    // Checked by division, as n * sizeof(T) could overflow for a damaged length, and before
    // resize, so that such a length asks for no memory. at_ never passes the size, which keeps the
    // subtraction from wrapping.
    if (n > (bytes_.size() - at_) / sizeof(T)) throw std::length_error("a rank's arrays cut short");
    values.resize(n);
    read(values.data(), n * sizeof(T));
  }

private:
  void read(void* to, size_t size) {
    if (size > bytes_.size() - at_) throw std::length_error("a rank's arrays cut short");
    if (size > 0) std::memcpy(to, bytes_.data() + at_, size);
    at_ += size;
  }
  // A reference, not a copy: the bytes must outlive the Unpacker.
  const std::vector<char>& bytes_;
  size_t at_ = 0;
};

// Collective: each rank has to call it, and each gets the largest status. With 0, 2 and 0 on three
// ranks, all three return 2.
int highest(int status) {
  int worst = 0;
  MPI_Allreduce(&status, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return worst;
}

// --timings: each stage's time on this rank, a line each on standard error.
class StageClock {
public:
  StageClock(bool on, int rank) : on_(on), rank_(rank), start_(std::chrono::steady_clock::now()) {}
  void stage(const char* name) {
    const auto now = std::chrono::steady_clock::now();
    if (on_)
      fprintf(stderr, "rank %d time %s %.1f ms\n", rank_, name,
              1e3 * std::chrono::duration<double>(now - start_).count());
    // Restarted here, so a stage lasts from the previous call to this one, time spent waiting for
    // other ranks included.
    start_ = now;
  }

private:
  bool on_;
  int rank_;
  std::chrono::steady_clock::time_point start_;
};

// `bytes` to rank `to` while others' come from rank `from` (the same rank
// or not), in parts that MPI's counts can hold.
std::vector<char> exchangedBytes(const std::vector<char>& bytes, int to, int from) {
  // The sizes cross first, under tag 1, so that the receiving buffer exists before the data, under
  // tag 2, is asked for.
  uint64_t size = bytes.size(), coming = 0;
  MPI_Sendrecv(&size, 1, MPI_UINT64_T, to, 1, &coming, 1, MPI_UINT64_T, from, 1, MPI_COMM_WORLD,
               MPI_STATUS_IGNORE);
  std::vector<char> received(coming);
  std::vector<MPI_Request> requests;
  // Receives and sends are posted without blocking because both ends send at once: with blocking
  // sends of large arrays each could wait for the other to receive. Neither buffer may be touched
  // or freed before MPI_Waitall returns.
  for (size_t at = 0; at < received.size(); at += kMostBytesAtOnce) {
    requests.emplace_back();
    MPI_Irecv(received.data() + at,
              static_cast<int>(std::min(kMostBytesAtOnce, received.size() - at)), MPI_BYTE, from, 2,
              MPI_COMM_WORLD, &requests.back());
  }
  for (size_t at = 0; at < bytes.size(); at += kMostBytesAtOnce) {
    requests.emplace_back();
    MPI_Isend(bytes.data() + at, static_cast<int>(std::min(kMostBytesAtOnce, bytes.size() - at)),
              MPI_BYTE, to, 2, MPI_COMM_WORLD, &requests.back());
  }
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
  return received;
}

// The frame as this rank reads it: its own range of a file that allows one
// (`ranged`), else all of it on rank 0; and the extent of all its
// particles, the same on every rank. 0, or the status every rank then ends
// with (the rank at fault says why).
int readFrame(const Options& options, int rank, int ranks, ParticleSet& set, bool& ranged,
              double low[3], double high[3]) {
  ParticleRanges ranges;
  // Only rank 0 tries the file at first, and its count decides for all the ranks. 0 stands both
  // for a file that cannot be read by ranges and for one with no particles, and leads to the whole
  // read below.
  uint64_t count =
      rank == 0 && ranges.open(options.particleInput, options.strengthArray) ? ranges.count() : 0;
  MPI_Bcast(&count, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  ranged = count > 0;
  int status = 0;
  std::string failure;
  if (ranged) {
    // Rank 0 has the file open already. The others must find the same count, or their ranges would
    // not fit together.
    if (rank != 0 &&
        (!ranges.open(options.particleInput, options.strengthArray) || ranges.count() != count))
      failure = ::quoted(options.particleInput) + " changed while it was read";
    // A rank's end is the next rank's start, so the ranges cover the file without gap or overlap.
    // Ten particles on three ranks give 0 to 3, 3 to 6 and 6 to 10, the end excluded.
    const uint64_t first = count * static_cast<uint64_t>(rank) / static_cast<uint64_t>(ranks);
    const uint64_t last = count * static_cast<uint64_t>(rank + 1) / static_cast<uint64_t>(ranks);
    if (failure.empty()) failure = ranges.read(first, last - first, set);
    if (failure.empty() && !options.noLog)
      printf("read vertices %llu to %llu of %s\n", static_cast<unsigned long long>(first),
             static_cast<unsigned long long>(last) - 1, ::quoted(options.particleInput).c_str());
  } else if (rank == 0) {
    failure = readParticleFile(options.particleInput, options.strengthArray, set);
  }
  if (!failure.empty()) {
    printError(failure);
    status = 2;
  }
  // The lows, and the highs negated, are the least over the ranks.
  double extent[6];
  // Infinity changes no minimum, so a rank without particles has no say in the extent. With none
  // on any rank, low stays at plus infinity and high at minus infinity.
  for (int a = 0; a < 3; a++) extent[a] = extent[3 + a] = std::numeric_limits<double>::infinity();
  for (size_t i = 0; status == 0 && i < set.size(); i++)
    for (int a = 0; a < 3; a++) {
      extent[a] = std::min(extent[a], double(set.positions[3 * i + a]));
      // Negated so that one reduction with MPI_MIN serves both ends: x values 2 and 5 store 2 and
      // -5, and the high comes back as 5.
      extent[3 + a] = std::min(extent[3 + a], -double(set.positions[3 * i + a]));
    }
  double least[6];
  // A rank whose read failed takes part too, with its infinities; the common status is settled
  // after this.
  MPI_Allreduce(extent, least, 6, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  for (int a = 0; a < 3; a++) {
    low[a] = least[a];
    high[a] = -least[3 + a];
  }
  return highest(status);
}

// The particles of `set` each rank's bricks can feel, by rank, in the
// set's order.
std::vector<CompactParticles> feltByRanks(const ParticleSet& set, float strength,
                                          const BrickCut& cut, int ranks) {
  std::vector<CompactParticles> felt(static_cast<size_t>(ranks));
  // For each rank, the index of the particle it was last given. SIZE_MAX is no particle's index,
  // so the first one is never taken for a repeat.
  std::vector<size_t> last(felt.size(), SIZE_MAX), bricks;
  for (size_t i = 0; i < set.size(); i++) {
    const float* at = &set.positions[3 * i];
    cut.reachingBricks(at, bricks);
    for (size_t b : bricks) {
      // Must be the same hand-out as the stride in makeBricks, or a rank would miss particles its
      // bricks need. On 4 ranks, a particle reaching bricks 1, 5 and 6 goes once to rank 1 and
      // once to rank 2.
      const size_t r = b % felt.size();
      if (last[r] == i) continue;  // another brick of the same rank
      last[r] = i;
      felt[r].x.push_back(at[0]);
      felt[r].y.push_back(at[1]);
      felt[r].z.push_back(at[2]);
      // Strengths read from the file go before the single one of the options.
      felt[r].s.push_back(set.strengths.empty() ? strength : set.strengths[i]);
    }
  }
  return felt;
}

// The order x, y, z, s is the one unpackInto reads; change both together.
std::vector<char> packed(const CompactParticles& particles) {
  Packer packer;
  for (const std::vector<float>* axis : {&particles.x, &particles.y, &particles.z, &particles.s})
    packer.put(*axis);
  return packer.bytes;
}

// Appends to what is there, which lets passParticles build one list from several ranks' bytes.
void unpackInto(const std::vector<char>& bytes, CompactParticles& particles) {
  Unpacker unpacker(bytes);
  for (std::vector<float>* axis : {&particles.x, &particles.y, &particles.z, &particles.s}) {
    std::vector<float> more;
    unpacker.take(more);
    axis->insert(axis->end(), more.begin(), more.end());
  }
}

// Each rank's particles, those its bricks can feel, in the file's order:
// from rank 0's whole frame, or from every rank's range of it in turn.
CompactParticles passParticles(ParticleSet& set, bool ranged, const Options& options,
                               const BrickCut& cut, int rank, int ranks) {
  const float strength = options.strength ? static_cast<float>(*options.strength) : 1.0f;
  CompactParticles mine;
  // These ranks read nothing, so they have nothing to sort and just wait for rank 0's message.
  if (!ranged && rank != 0) {
    unpackInto(receivedBytes(0), mine);
    return mine;
  }
  std::vector<CompactParticles> felt = feltByRanks(set, strength, cut, ranks);
  // `felt` holds copies by now, so the frame's memory is given back before the packing. The
  // caller's set is empty from here on.
  set = ParticleSet();
  if (!ranged) {
    for (int r = 1; r < ranks; r++) {
      sendBytes(packed(felt[static_cast<size_t>(r)]), r);
      felt[static_cast<size_t>(r)] = CompactParticles();
    }
    return std::move(felt[0]);
  }
  std::vector<std::vector<char>> out(felt.size()), in(felt.size());
  for (size_t r = 0; r < felt.size(); r++) {
    out[r] = packed(felt[r]);
    felt[r] = CompactParticles();
  }
  // In step k each rank sends k places up and receives from k places down, so the partners always
  // match: with 4 ranks, in step 1 rank 0 sends to 1 and receives from 3. Step 0 is the exchange
  // with itself, and adding `ranks` keeps the remainder from going negative.
  for (int k = 0; k < ranks; k++) {
    const auto to = static_cast<size_t>((rank + k) % ranks);
    const auto from = static_cast<size_t>((rank - k + ranks) % ranks);
    in[from] = exchangedBytes(out[to], static_cast<int>(to), static_cast<int>(from));
    out[to] = std::vector<char>();
  }
  // `in` is indexed by sender, and the ranges rise with the rank, so this gives the file's order
  // whatever order the exchanges had.
  for (const std::vector<char>& bytes : in) unpackInto(bytes, mine);
  return mine;
}

// takeParts reads these five arrays back in the same order.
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
               std::vector<PieceParts>* parts, long long& triangles) {
  // An exception becomes a status here, so that this rank still reaches the collective calls in
  // runBricks.
  try {
    const CompactField field(mine, frame.kernel, frame.grid);
    // With 10 bricks on 4 ranks, rank 1 makes bricks 1, 5 and 9. A rank numbered past the last
    // brick makes none and returns 0.
    for (size_t b = static_cast<size_t>(rank); b < bricks.size(); b += static_cast<size_t>(ranks)) {
      BlockSurfaceReport report;
      const BrickPiece piece = brickSurface(field, frame.isovalue, bricks[b], &report);
      triangles += piece.surface->GetNumberOfPolys();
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
        // Gives up this rank's remaining bricks; the other ranks learn of it when the statuses are
        // compared.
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
    // The number of parts leads, as an array of one, since ranks may hold different numbers of
    // bricks.
    packer.put(std::vector<uint64_t>{mine.size()});
    for (const PieceParts& parts : mine) putParts(packer, parts);
    mine.clear();
    sendBytes(packer.bytes, 0);
    return {};
  }
  // The result is by rank, not by brick number: two ranks with four bricks give 0, 2, 1, 3.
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
  // The exporter takes its box from a report, so one is made from the grid that all bricks share.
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

// Rank 0's index of the pieces, once every rank wrote its own; none, as a
// single run writes no file, when they hold no triangle at all.
int writeIndex(const Options& options, size_t bricks, long long triangles) {
  if (triangles == 0) {
    printError("warning: " + emptySurfaceLine(indexName(options.exportPath)));
    return 1;
  }
  std::vector<std::string> pieces;
  // makeBricks writes a piece for each brick, even one without triangles, so the index can name
  // them all by number alone.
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
  // One rank looks and the rest take its answer, so a refusal is printed once and the files are
  // not prepared by several processes at the same time.
  if (rank == 0) {
    const std::string reason = brickRefusal(options, bricks);
    if (!reason.empty()) {
      // Keeps what was printed before ahead of the refusal when both streams go to one place.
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
  StageClock clock(options.timings, rank);
  ParticleSet set;
  bool ranged = false;
  double low[3], high[3];
  // The status is already the highest over the ranks, so they all return here together.
  if (const int failed = readFrame(options, rank, ranks, set, ranged, low, high)) return failed;
  clock.stage("read");
  BrickFrame frame;
  // Each rank works this out from the same extent and options, and must come to the same answer,
  // as nothing is exchanged before the return below. Rank 0 alone prints the reason.
  const std::string failure =
      brickFrame(low, high, options, ::quoted(options.particleInput), frame);
  if (!failure.empty()) {
    if (rank == 0) printError(failure);
    return 2;
  }
  const BrickCut brickCut(frame.grid, frame.kernel, bricks.bricks);
  const std::vector<BrickRange>& cut = brickCut.bricks();
  const CompactParticles mine = passParticles(set, ranged, options, brickCut, rank, ranks);
  clock.stage("pass");
  std::vector<PieceParts> parts;
  long long triangles = 0;
  int status = makeBricks(options, frame, mine, cut, rank, ranks, bricks.merge ? &parts : nullptr,
                          triangles);
  // Raises a 0 to 1 when output was lost, but keeps a higher status.
  if (!standardOutputWritten()) status = std::max(status, 1);
  clock.stage(bricks.merge ? "bricks" : "bricks and pieces");
  if (bricks.merge) {
    // Done before the statuses are compared: a rank whose bricks failed still sends the parts it
    // has, since rank 0 waits for a message from each.
    const std::vector<PieceParts> all = gatheredParts(parts, rank, ranks);
    clock.stage("gather");
    status = highest(status);
    if (rank == 0 && status == 0) status = writeMerged(options, frame, all);
  } else {
    // Rank 0 may write the index only once all pieces are known to be written, or it could name
    // files that do not exist.
    status = highest(status);
    long long all = 0;
    MPI_Reduce(&triangles, &all, 1, MPI_LONG_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
    if (rank == 0 && status == 0) status = writeIndex(options, cut.size(), all);
  }
  clock.stage("write");
  if (rank == 0 && !standardOutputWritten()) status = std::max(status, 1);
  // What rank 0 met while writing is known to it alone, so its status replaces the others' and all
  // ranks end with the same one.
  MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return status;
}
