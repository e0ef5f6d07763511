/*
 * Reads a run of vertices straight from their place in a binary PLY file. open() parses the header
 * once into layout_, and read() turns a vertex number into a byte offset with it, so open() must
 * have returned true first. Reads go through pread, which leaves the descriptor's file position
 * alone, so one read() does not depend on where another stopped.
 */
#include "files/particleRanges.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/quoted.h"
#include "files/regularFile.h"

namespace {

// A header is within a file's first megabyte; records are read this many
// bytes at a time.
constexpr uint64_t kHeadBytes = (uint64_t(1) << 20) + 64;
constexpr uint64_t kChunkBytes = uint64_t(1) << 26;

bool isPlyName(const std::string& path) {
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".ply") == 0;
}

// Reads `size` bytes at `offset` whole; "" or strerror's text.
std::string readAt(int fd, char* to, uint64_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t got = pread(fd, to, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return strerror(errno);
    // pread gives 0 at the end of the file; without this return the loop would never finish on a
    // cut file.
    if (got == 0) return "the file ends there (cut short)";
    to += got;
    size -= static_cast<uint64_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return "";
}

}  // namespace

bool ParticleRanges::open(const std::string& path, const std::string& strengthArray) {
  if (!isPlyName(path)) return false;
  struct stat found {};
  if (!openRegularFile(path, fd_, found).empty()) return false;
  path_ = path;
  const auto size = static_cast<uint64_t>(found.st_size);
  std::string head(std::min(size, kHeadBytes), '\0');
  if (!readAt(fd_, head.data(), head.size(), 0).empty()) return false;
  // A file with no vertices also gives false.
  return plyVertexRanges(head, size, strengthArray, layout_) && layout_.count > 0;
}

ParticleRanges::~ParticleRanges() {
  if (fd_ >= 0) close(fd_);
}

std::string ParticleRanges::read(uint64_t first, uint64_t count, ParticleSet& set) const {
  set = ParticleSet();
  // Subtracting keeps the test from overflowing, as first + count could. With 10 vertices, first 8
  // and count 3 are refused since 3 > 2; first 10 and count 0 pass and give an empty set.
  if (first > layout_.count || count > layout_.count - first)
    return ::quoted(path_) + ": vertices " + std::to_string(first) + " to " +
           std::to_string(first + count) + " are not in it";
  try {
    // Records of 12 bytes give 5592405 vertices a chunk. A record larger than a chunk would give 0
    // and a loop that never advances, hence the minimum of 1.
    const uint64_t perChunk = std::max<uint64_t>(1, kChunkBytes / layout_.recordBytes);
    std::string records;
    ParticleSet part;
    for (uint64_t done = 0; done < count; done += perChunk) {
      const uint64_t n = std::min(perChunk, count - done);
      records.resize(n * layout_.recordBytes);
      const std::string failure = readAt(fd_, records.data(), records.size(),
                                         layout_.first + (first + done) * layout_.recordBytes);
      if (!failure.empty())
        return "cannot read " + ::quoted(path_) + ": vertex " + std::to_string(first + done) +
               ": " + failure;
      takePlyVertices(layout_, records.data(), n, part);
      set.positions.insert(set.positions.end(), part.positions.begin(), part.positions.end());
      set.strengths.insert(set.strengths.end(), part.strengths.begin(), part.strengths.end());
    }
  } catch (const std::bad_alloc&) {
    // Drops the chunks gathered so far, so a failed read leaves no partial set.
    set = ParticleSet();
    return "cannot read " + ::quoted(path_) + ": out of memory";
  }
  if (set.size() == 0) return "";
  const std::string failure =
      checkParticleSet(set, [first](size_t i) { return "vertex " + std::to_string(first + i); });
  return failure.empty() ? "" : ::quoted(path_) + ": " + failure;
}
