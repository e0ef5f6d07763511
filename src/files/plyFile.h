// PLY bytes for a triangle mesh with its point normals, which the library's
// own PLY writer leaves out.
#ifndef FILES_PLYFILE_H
#define FILES_PLYFILE_H

#include <string>

class vtkPolyData;

// Binary PLY in the machine's byte order: the points as float x y z with
// nx ny nz where `mesh` has point normals, then its polygons as lists of int
// point indices.
std::string plyMeshBytes(vtkPolyData* mesh);

#endif
