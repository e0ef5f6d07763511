// The vertices of a PLY file, ASCII or binary of either byte order, read by
// our own code: every count in the header checked against the bytes that
// follow it before anything is allocated, every list's length against the
// bytes left, so that no file can make the reader read or write past its
// buffers.
#ifndef FILES_PLYPARTICLES_H
#define FILES_PLYPARTICLES_H

#include <string>

#include "files/particleFiles.h"

// The x, y and z of each record of the element "vertex" (and the properties
// of `arrays`, when not empty) from the whole file in `bytes`. Returns ""
// or one line (without the file's name) saying what is wrong and where.
std::string readPlyParticles(const std::string& bytes, const ParticleArrays& arrays,
                             ParticleSet& set);

#endif
