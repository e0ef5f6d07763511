/*
 * Builds a whole binary PLY file in memory as one string: a text header, then a record per point,
 * then a record per polygon. The header's counts and property lines have to agree with the two
 * loops after it, because a PLY reader finds the values only by what is declared there. Numbers
 * are copied in the machine's own byte order, and the header names that order.
 */
#include "files/plyFile.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <cstdint>
#include <cstring>

namespace {

template <class T>
void append(std::string& bytes, T value) {
  char raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  bytes.append(raw, sizeof value);
}

bool littleEndian() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace

std::string plyMeshBytes(vtkPolyData* mesh) {
  const vtkIdType points = mesh->GetNumberOfPoints();
  vtkCellArray* polys = mesh->GetPolys();
  const vtkIdType faces = polys != nullptr ? polys->GetNumberOfCells() : 0;
  vtkDataArray* normals = mesh->GetPointData()->GetNormals();
  // Normals count only with one tuple per point; setting the pointer to null drops both the
  // header's normal properties and the values in the point loop.
  if (normals != nullptr && normals->GetNumberOfTuples() != points) normals = nullptr;

  std::string bytes = std::string("ply\nformat ") +
                      (littleEndian() ? "binary_little_endian" : "binary_big_endian") +
                      " 1.0\nelement vertex " + std::to_string(points) +
                      "\nproperty float x\nproperty float y\nproperty float z\n";
  if (normals != nullptr) bytes += "property float nx\nproperty float ny\nproperty float nz\n";
  bytes += "element face " + std::to_string(faces) +
           "\nproperty list uchar int vertex_indices\nend_header\n";

  for (vtkIdType i = 0; i < points; i++) {
    double p[3];
    mesh->GetPoint(i, p);
    for (double c : p) append(bytes, static_cast<float>(c));
    if (normals == nullptr) continue;
    for (int c = 0; c < 3; c++) append(bytes, static_cast<float>(normals->GetComponent(i, c)));
  }
  for (vtkIdType c = 0; c < faces; c++) {
    vtkIdType n;
    const vtkIdType* ids;
    polys->GetCellAtId(c, n, ids);
    // One byte for the count, then four per index, as the header's list declares: a triangle takes
    // 1 + 3 * 4 = 13 bytes.
    append(bytes, static_cast<unsigned char>(n));
    for (vtkIdType k = 0; k < n; k++) append(bytes, static_cast<int32_t>(ids[k]));
  }
  return bytes;
}
