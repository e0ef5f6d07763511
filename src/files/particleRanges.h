// A particle file read a range of particles at a time, so that the
// processes of a parallel run each read only their share: binary PLY files
// whose elements up to the vertices have records of one size. Other files
// are read whole (readParticleFile).
#ifndef FILES_PARTICLERANGES_H
#define FILES_PARTICLERANGES_H

#include <cstdint>
#include <string>

#include "files/particleFiles.h"
#include "files/plyParticles.h"

class ParticleRanges {
public:
  // Opens `path`; false when it cannot be read in ranges (not such a file,
  // or not readable at all: readParticleFile then says why).
  bool open(const std::string& path, const std::string& strengthArray);
  ~ParticleRanges();
  ParticleRanges() = default;
  ParticleRanges(const ParticleRanges&) = delete;
  ParticleRanges& operator=(const ParticleRanges&) = delete;

  uint64_t count() const { return layout_.count; }

  // Particles first to first + count - 1 (within count()) into `set`, checked
  // as a whole file's are: "" or one line naming the file and the vertex.
  std::string read(uint64_t first, uint64_t count, ParticleSet& set) const;

private:
  std::string path_;
  int fd_ = -1;
  PlyVertexRanges layout_;
};

#endif
