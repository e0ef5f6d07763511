/*
 * Turns surfaces into files and files into surfaces, with formatOf picking the format from the
 * name alone. Writing goes through fileMesh, which moves the points to world coordinates and
 * cleans the mesh, and then writeMeshFile, which has the byte maker for the format fill a string
 * and passes it to writeFileSafely only if no failure came back. Reading first checks that the
 * path opens as a regular file, then runs the matching VTK reader. Failures travel between the
 * functions as text, an empty string meaning success, and the outer functions put the path into
 * the message.
 */
#include "files/surfaceFile.h"

#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkOBJReader.h>
#include <vtkOBJWriter.h>
#include <vtkPLYReader.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkPolyDataWriter.h>
#include <vtkSTLReader.h>
#include <vtkSTLWriter.h>
#include <vtkSmartPointer.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLPolyDataWriter.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "files/safeFile.h"
#include "files/writerRun.h"
#include "mesh/meshCleanup.h"
#include "files/plyFile.h"
#include "base/quoted.h"

// Each entry is a label, a tab and a pattern, with newlines between entries, as the file chooser
// expects. This list, the extensions below and formatOf are kept in step by hand, so a new format
// has to be added to all three.
const char* const kSurfaceFileFilter =
    "Surface files\t*.{vtp,vtk,stl,ply,obj}\n"
    "VTK XML PolyData\t*.vtp\n"
    "VTK legacy\t*.vtk\n"
    "STL\t*.stl\n"
    "PLY\t*.ply\n"
    "Wavefront OBJ\t*.obj";
const char* const kSurfaceFileExtensions = ".vtp .vtk .stl .ply .obj";

namespace {

enum class SurfaceFormat { none, xmlPolyData, legacy, stl, ply, obj };

// The text after the last dot decides, in upper or lower case, but only if that dot lies in the
// last part of the path. "out.1/surface" has its dot at 3 and its slash at 5, so it gives none,
// while "out.1/Mesh.STL" gives stl. A name ending in a dot has an empty extension and gives none
// too.
SurfaceFormat formatOf(const std::string& path) {
  const std::string::size_type dot = path.rfind('.');
  const std::string::size_type slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return SurfaceFormat::none;
  }
  std::string extension = path.substr(dot + 1);
  // The lambda takes unsigned char because tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "vtp") return SurfaceFormat::xmlPolyData;
  if (extension == "vtk") return SurfaceFormat::legacy;
  if (extension == "stl") return SurfaceFormat::stl;
  if (extension == "ply") return SurfaceFormat::ply;
  if (extension == "obj") return SurfaceFormat::obj;
  return SurfaceFormat::none;
}

// The surface in the particles' world coordinates. The view holds it with y
// and z shifted by +20 and takes the shift back when it draws; the file gets
// the same single-precision subtraction. Strips, polygons and point data
// (the normals) are shared with `surface`; empty cell lists are made where
// it has none, since some writers refuse a surface without them.
vtkSmartPointer<vtkPolyData> worldCopy(vtkPolyData* surface) {
  const vtkIdType n = surface->GetNumberOfPoints();
  vtkNew<vtkPoints> points;
  points->SetDataTypeToFloat();
  points->SetNumberOfPoints(n);
  for (vtkIdType i = 0; i < n; i++) {
    double p[3];
    surface->GetPoint(i, p);
    const float x = static_cast<float>(p[0]);
    // A held y of 21.5 is written as 1.5; x carries no shift.
    const float y = static_cast<float>(p[1]) - 20.0f;
    const float z = static_cast<float>(p[2]) - 20.0f;
    points->SetPoint(i, x, y, z);
  }
  auto world = vtkSmartPointer<vtkPolyData>::New();
  world->SetPoints(points);
  vtkNew<vtkCellArray> none;
  // The shared cells refer to points by index, and the point data has one entry per point, so both
  // fit the new points only because the loop above keeps their number and order.
  world->SetStrips(surface->GetStrips() != nullptr ? surface->GetStrips() : none.Get());
  world->SetPolys(surface->GetPolys() != nullptr ? surface->GetPolys() : none.Get());
  world->GetPointData()->ShallowCopy(surface->GetPointData());
  return world;
}

// Each format's bytes, made in memory; "" or why the writer failed.

std::string legacyBytes(vtkPolyData* world, std::string& bytes) {
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputData(world);
  writer->SetFileTypeToBinary();
  writer->WriteToOutputStringOn();
  std::string failure = runWriter(writer, [&] { writer->Write(); });
  // The length is passed along because binary data can contain zero bytes, at which a plain C
  // string would end.
  bytes.assign(writer->GetOutputString(), static_cast<size_t>(writer->GetOutputStringLength()));
  return failure;
}

// The writers that only write to a named file write into memory through a
// name of their own.
template <class FileWriter>
std::string namedFileBytes(FileWriter* writer, std::string& bytes) {
  return captureFileOutput(
      writer,
      [&](const char* name) {
        // The name is set inside the callback because it leads to the in-memory file, which
        // captureFileOutput creates just before the call and closes after it.
        writer->SetFileName(name);
        writer->Write();
      },
      bytes);
}

std::string stlBytes(vtkPolyData* world, std::string& bytes) {
  vtkNew<vtkSTLWriter> writer;
  writer->SetInputData(world);
  writer->SetFileTypeToBinary();
  std::string failure = namedFileBytes(writer.Get(), bytes);
  if (!failure.empty()) return failure;
  // 80 bytes of header, a 4-byte count, 50 bytes per triangle.
  const long long expected = 84 + 50 * triangleCount(world);
  // The size reveals a short output even when the writer reported no error: two triangles must
  // give 84 + 100 = 184 bytes.
  return static_cast<long long>(bytes.size()) == expected ? "" : "the STL writer stopped early";
}

// The library's PLY writer leaves the normals out.
std::string plyBytes(vtkPolyData* world, std::string& bytes) {
  bytes = plyMeshBytes(world);
  return "";
}

std::string objBytes(vtkPolyData* world, std::string& bytes) {
  vtkNew<vtkOBJWriter> writer;
  writer->SetInputData(world);
  return namedFileBytes(writer.Get(), bytes);
}

}  // namespace

std::string xmlPolyDataBytes(vtkPolyData* data, std::string& bytes) {
  vtkNew<vtkXMLPolyDataWriter> writer;
  writer->SetInputData(data);
  // Binary mode in VTK's XML files means base64 text inside the elements, so the output remains a
  // text document.
  writer->SetDataModeToBinary();
  writer->SetCompressorTypeToZLib();
  writer->WriteToOutputStringOn();
  std::string failure = runWriter(writer, [&] { writer->Write(); });
  bytes = writer->GetOutputString();
  return failure;
}

bool isSurfaceFileName(const std::string& path) { return formatOf(path) != SurfaceFormat::none; }

bool surfaceFileHoldsArrays(const std::string& path) {
  const SurfaceFormat format = formatOf(path);
  return format == SurfaceFormat::xmlPolyData || format == SurfaceFormat::legacy ||
         format == SurfaceFormat::ply;
}

bool surfaceFileIsPly(const std::string& path) { return formatOf(path) == SurfaceFormat::ply; }

// A strip of n points holds n - 2 triangles, and one with fewer than two points counts as none
// rather than lowering the sum. Each polygon counts as one, so the result is a true triangle count
// only if the polygons are triangles. A strip of 5 points and 2 polygons give 3 + 2 = 5. Missing
// cell lists count as empty.
long long triangleCount(vtkPolyData* surface) {
  long long count = 0;
  vtkCellArray* strips = surface->GetStrips();
  for (vtkIdType i = 0; strips != nullptr && i < strips->GetNumberOfCells(); i++)
    count += std::max<vtkIdType>(strips->GetCellSize(i) - 2, 0);
  vtkCellArray* polys = surface->GetPolys();
  if (polys != nullptr) count += polys->GetNumberOfCells();
  return count;
}

// Reads `surface` without a null check, so callers test it first, as writeSurfaceFile does.
vtkSmartPointer<vtkPolyData> fileMesh(vtkPolyData* surface) {
  return cleanedMesh(worldCopy(surface));
}

std::string writeSurfaceFile(vtkPolyData* surface, const std::string& path) {
  if (surface == nullptr) return writeFailure(path, "there is no surface to write");
  return writeMeshFile(fileMesh(surface), path);
}

// All bytes are made before the path is touched, so a writer that fails leaves the target alone.
std::string writeMeshFile(vtkPolyData* world, const std::string& path) {
  std::string bytes, failure;
  switch (formatOf(path)) {
    case SurfaceFormat::xmlPolyData:
      failure = xmlPolyDataBytes(world, bytes);
      break;
    case SurfaceFormat::legacy:
      failure = legacyBytes(world, bytes);
      break;
    case SurfaceFormat::stl:
      failure = stlBytes(world, bytes);
      break;
    case SurfaceFormat::ply:
      failure = plyBytes(world, bytes);
      break;
    case SurfaceFormat::obj:
      failure = objBytes(world, bytes);
      break;
    case SurfaceFormat::none:
      return writeFailure(path,
                          std::string("not a surface file name (") + kSurfaceFileExtensions + ")");
  }
  if (!failure.empty()) return writeFailure(path, failure);
  return writeFileSafely(path, bytes);
}

namespace {

// Expects the bare reason in `failure` and wraps it with the path, so it must be applied once per
// failure. The null it returns lets a caller report and leave in one statement.
vtkSmartPointer<vtkPolyData> failed(const std::string& path, std::string& failure) {
  failure = "cannot read " + quoted(path) + ": " + failure;
  return nullptr;
}

template <class Reader>
vtkSmartPointer<vtkPolyData> readWith(const std::string& path, std::string& failure) {
  vtkNew<Reader> reader;
  reader->SetFileName(path.c_str());
  failure = runWriter(reader, [&] { reader->Update(); });
  // The returned smart pointer takes its own reference before the reader is destroyed, which keeps
  // the mesh alive. It may be incomplete after an error, so the caller looks at `failure` first.
  return reader->GetOutput();
}

// Why `path` cannot be read as a file, or "": the system's reason, said
// before any reader tries (the readers' pipelines report it in lines of their
// own on standard error).
std::string unreadable(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return strerror(errno);
  struct stat s {};
  // A directory can be opened for reading as well, so a successful open alone does not prove there
  // is a file to parse.
  const bool regular = fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
  close(fd);
  return regular ? "" : "not a regular file";
}

}  // namespace

vtkSmartPointer<vtkPolyData> readSurfaceFile(const std::string& path, std::string& failure) {
  // A name of no known format skips the check, so that the switch below reports the bad name even
  // if no such file exists.
  failure = formatOf(path) == SurfaceFormat::none ? "" : unreadable(path);
  vtkSmartPointer<vtkPolyData> mesh;
  if (!failure.empty()) return failed(path, failure);
  switch (formatOf(path)) {
    case SurfaceFormat::xmlPolyData:
      mesh = readWith<vtkXMLPolyDataReader>(path, failure);
      break;
    case SurfaceFormat::legacy:
      mesh = readWith<vtkPolyDataReader>(path, failure);
      break;
    case SurfaceFormat::stl:
      mesh = readWith<vtkSTLReader>(path, failure);  // joins the corners STL repeats
      break;
    case SurfaceFormat::ply:
      mesh = readWith<vtkPLYReader>(path, failure);
      break;
    case SurfaceFormat::obj:
      mesh = readWith<vtkOBJReader>(path, failure);
      break;
    case SurfaceFormat::none:
      failure = std::string("not a surface file name (") + kSurfaceFileExtensions + ")";
      break;
  }
  if (!failure.empty()) return failed(path, failure);
  return mesh;
}
