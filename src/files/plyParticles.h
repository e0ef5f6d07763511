// The vertices of a PLY file, ASCII or binary of either byte order, read by
// our own code: every count in the header checked against the bytes that
// follow it before anything is allocated, every list's length against the
// bytes left, so that no file can make the reader read or write past its
// buffers.
#ifndef FILES_PLYPARTICLES_H
#define FILES_PLYPARTICLES_H

#include <cstdint>
#include <string>

#include "files/particleFiles.h"

// The x, y and z of each record of the element "vertex" (and the properties
// of `arrays`, when not empty) from the whole file in `bytes`. Returns ""
// or one line (without the file's name) saying what is wrong and where.
std::string readPlyParticles(const std::string& bytes, const ParticleArrays& arrays,
                             ParticleSet& set);

// Where the vertices of a binary PLY file lie, when every element up to
// them has records of one size: vertex i's record at first + i recordBytes,
// x, y, z and the strength at their offsets in it.
struct PlyVertexRanges {
  uint64_t count = 0, first = 0, recordBytes = 0;
  struct Axis {
    char kind = 0;  // 'u', 'i', 'f'; 0: not read
    int bytes = 0;
    uint64_t offset = 0;
  } axes[4];
  bool swap = false;
};

// Whether the file whose first bytes are `head` (its header whole) and which
// holds `fileBytes` in all can be read a range of vertices at a time: binary,
// fixed records up to the vertices, every one of them within the file. When
// it can, `ranges` says where they lie.
bool plyVertexRanges(const std::string& head, uint64_t fileBytes, const std::string& strengthArray,
                     PlyVertexRanges& ranges);

// The `count` vertices whose records begin at `records`, into `set`.
void takePlyVertices(const PlyVertexRanges& ranges, const char* records, uint64_t count,
                     ParticleSet& set);

#endif
