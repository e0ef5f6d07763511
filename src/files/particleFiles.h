// Particle files: point sets brought from elsewhere (a solver's frames, a
// scanner's cloud, a table), read into the same records the fountain makes,
// so that sampling and extraction take them as they take the fountain.
#ifndef FILES_PARTICLEFILES_H
#define FILES_PARTICLEFILES_H

#include <functional>
#include <string>
#include <vector>

#include "fountain/partSys.h"

// The formats read, chosen by the name's extension (upper case too): legacy
// VTK (any data set, ASCII or binary), XML PolyData and UnstructuredGrid,
// PLY (the vertex element's x, y and z), CSV with a header naming x, y and z,
// and XYZ text (x y z, or x y z strength, a line).
extern const char* const kParticleInputExtensions;  // ".vtk .vtp .vtu .ply .csv .xyz"
bool isParticleInputName(const std::string& path);

// What a file holds: the particles' positions, x, y, z one after another, and
// when an array was named, its value for each particle.
struct ParticleSet {
  std::vector<float> positions;
  std::vector<float> strengths;
  // The values of an attribute carried to the surface, `attributeComponents`
  // (1 or 3) a particle one after another; empty when none was named.
  std::vector<float> attribute;
  int attributeComponents = 0;
  size_t size() const { return positions.size() / 3; }
};

// The arrays a read takes besides the positions; empty: none.
struct ParticleArrays {
  std::string strength;   // each particle's strength
  std::string attribute;  // a value or a vector (3 components) a particle
};

// The columns (CSV) or vertex properties (PLY) among `names` that hold the
// attribute `name`: the one named so, or the three named NAME_x, NAME_y,
// NAME_z (or NAME:0, NAME:1, NAME:2, as VTK writes a vector's); capitals
// as they come. Empty when there are none.
std::vector<size_t> attributeColumns(const std::vector<std::string>& names,
                                     const std::string& name);

// Reads `path` into `set`. `strengthArray` names the point array (VTK, PLY)
// or column (CSV; "strength" for the fourth number of XYZ) that holds each
// particle's strength; empty: none is read. Returns "" or one line naming the
// file and the line, point or vertex where it failed. A file larger than the
// machine's memory is refused before it is read; an empty set, a coordinate
// that is not finite, and a strength that is negative or not finite are
// refused too.
std::string readParticleFile(const std::string& path, const std::string& strengthArray,
                             ParticleSet& set);
// The same, with `arrays.attribute` (when not empty) read too: a point
// array (VTK) of one or three components, or the columns or properties
// attributeColumns finds (CSV, PLY); every value finite. XYZ has none.
std::string readParticleFile(const std::string& path, const ParticleArrays& arrays,
                             ParticleSet& set);

// "" or what is wrong with the particles of a set made elsewhere (arrays
// handed over by a program): none at all, a coordinate that is not finite, a
// strength that is negative or not finite, as a file's are refused; `where`
// names the particle at fault ("particle 6").
std::string checkParticleSet(const ParticleSet& set,
                             const std::function<std::string(size_t index)>& where);

// A pool of exactly the set's particles, every record live (ttd 0, velocity
// 0), each with its strength from the set or, when it has none, `strength`;
// the records are one array (record_block), and scale 0 draws no emitter
// cross. The caller owns it
// (releaseRecords, then delete).
partSys* newParticlePool(const ParticleSet& set, float strength);

#endif
