// Writing the batch run's surface: never an empty one, the line that names
// the file with what it holds and the box sampled (with its padding of zeros
// when the surface was closed), and on request the check of the file as
// written.
#ifndef APP_SURFACEEXPORT_H
#define APP_SURFACEEXPORT_H

#include <vtkPolyData.h>

#include <string>

#include "field/fieldSampler.h"
#include "field/particleTree.h"

struct SurfaceExport {
  std::string path;
  SamplingBox box;      // the box sampled
  bool closed = false;  // the volume was padded with zeros to close the surface
  bool check = false;   // read the file back and check it
  FieldChoice field;    // the field sampled: the tree's is named in the line
  // The surface is already as a file holds it (a compact kernel's: world
  // coordinates, one point per position, wound outwards, with normals).
  bool world = false;
};

enum class SurfaceExported {
  written,
  refused,  // an empty surface or one whose every part was flat (a warning, no file), or a
            // file that fails its check
  failed,   // the file could not be written (the reason on standard error)
};

// Null: the extraction failed and said so; nothing is written. The check
// fails a file that is open where it was closed, not manifold, not
// consistently wound outwards or with a closed part inwards or of no
// thickness.
SurfaceExported exportSurface(vtkPolyData* surface, const SurfaceExport& what);

// Why an empty surface is not written to `path` (after "warning: "): no
// sample reaches the isovalue or, when the extraction made `extracted`
// triangles, every part of them was flat or folded and dropped.
std::string emptySurfaceLine(const std::string& path, long long extracted = 0);

// --check=FILE: reads a surface file and prints what checkMesh finds in it.
// Returns 0, or 1 when it cannot be read or is not manifold and consistently
// wound (outwards where it is closed).
int checkSurfaceFileCommand(const std::string& path);

// What the run's last line says of the box it sampled: its origin, its size
// and its points per axis.
std::string boxDescription(const SamplingBox& box);

// The box as the volume marching cubes read holds it: one spacing more on
// every side when it was padded.
SamplingBox stateBox(const SamplingBox& box, bool closed);

#endif
