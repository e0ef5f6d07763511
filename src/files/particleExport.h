// Particle exports: the live particles of a fountain as a VTK point set (.vtp)
// or a table of comma-separated values (.csv), each particle with its
// position, velocity, strength and remaining life in steps.
#ifndef FILES_PARTICLEEXPORT_H
#define FILES_PARTICLEEXPORT_H

#include <string>

#include "fountain/partSys.h"

// .vtp or .csv, upper case too.
bool isParticleFileName(const std::string& path);
// The extensions as a user reads them: ".vtp .csv".
extern const char* const kParticleFileExtensions;

// Writes the live particles of `p`, in pool order, in world coordinates:
// point data arrays "velocity", "strength" and "remaining_life" in a .vtp
// (each point a vertex cell, so that viewers draw it), the same columns in a
// .csv. Returns "" or one line naming the file and the reason.
std::string writeParticleFile(const partSys& p, const std::string& path);

#endif
