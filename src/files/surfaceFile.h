// Surface files: the formats a surface can be written in, chosen by the
// file's extension, and writing one in the particles' world coordinates.
#ifndef SURFACEFILE_H
#define SURFACEFILE_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <string>

// The formats a surface can be written in, chosen by the file's extension:
// .vtp (XML PolyData, compressed binary), .vtk (legacy, binary), .stl
// (binary), .ply (binary), .obj (with normals). Upper case is accepted too.
bool isSurfaceFileName(const std::string& path);
// Whether a file of that name keeps a surface's point arrays besides its
// normals (.vtp, .vtk, .ply), and whether it is PLY (whose properties'
// names hold no blanks).
bool surfaceFileHoldsArrays(const std::string& path);
bool surfaceFileIsPly(const std::string& path);
// The same list for Fl_Native_File_Chooser::filter().
extern const char* const kSurfaceFileFilter;
// The extensions as a user reads them: ".vtp .vtk .stl .ply .obj".
extern const char* const kSurfaceFileExtensions;

// Writes `surface` (as the view holds it: y and z shifted by +20) in world
// coordinates, as fileMesh gives it. Returns "" on success, otherwise one
// line naming the file and the system's reason.
std::string writeSurfaceFile(vtkPolyData* surface, const std::string& path);

// What a file of `surface` holds: its points in world coordinates, joined
// where the extraction split them, as consistently wound triangles with one
// normal per point (cleanedMesh).
vtkSmartPointer<vtkPolyData> fileMesh(vtkPolyData* surface);
// Writes a mesh fileMesh made, as it stands.
std::string writeMeshFile(vtkPolyData* world, const std::string& path);

// Reads a surface file of any of the formats above; null, with one line in
// `failure` naming the file and the reason, when it cannot be read.
vtkSmartPointer<vtkPolyData> readSurfaceFile(const std::string& path, std::string& failure);

// The bytes of a .vtp file of `data` (binary, compressed); "" or why the
// writer failed.
std::string xmlPolyDataBytes(vtkPolyData* data, std::string& bytes);

// How many triangles `surface` holds: its strips' triangles and its polygons.
long long triangleCount(vtkPolyData* surface);

#endif
