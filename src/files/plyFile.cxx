/*
 * Builds a whole binary PLY file in memory from a mesh's points and polygons: a text header, then
 * a record for each point, then one for each face. The records carry no names, so the header's
 * properties and the values must follow one order: position, normals, attributes. Normals and
 * attributes are therefore chosen once, before either part is written.
 */
#include "files/plyFile.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the value's bytes in the machine's own order. The argument's type sets the width, so
// callers cast to the type the header declares.
template <class T>
void append(std::string& bytes, T value) {
  char raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  bytes.append(raw, sizeof value);
}

// The 16-bit number 1 has its low byte, 1, first in memory on a little-endian machine and 0 first
// on a big-endian one.
bool littleEndian() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The point arrays besides the normals, of one component or three, one a
// point: properties NAME, or NAME_x, NAME_y and NAME_z.
std::vector<vtkDataArray*> attributeArrays(vtkPolyData* mesh, vtkDataArray* normals) {
  std::vector<vtkDataArray*> arrays;
  vtkPointData* data = mesh->GetPointData();
  for (int a = 0; a < data->GetNumberOfArrays(); a++) {
    vtkDataArray* array = data->GetArray(a);
    // GetArray gives null for arrays that are not numeric, and an unnamed array has no property
    // name to use. A tuple count other than the points' would leave values without a vertex or
    // vertices without a value.
    if (array == nullptr || array == normals || array->GetName() == nullptr ||
        array->GetNumberOfTuples() != mesh->GetNumberOfPoints())
      continue;
    if (array->GetNumberOfComponents() == 1 || array->GetNumberOfComponents() == 3)
      arrays.push_back(array);
  }
  return arrays;
}

std::string propertyLines(vtkDataArray* array) {
  const std::string name = array->GetName();
  if (array->GetNumberOfComponents() == 1) return "property float " + name + "\n";
  std::string lines;
  for (const char* axis : {"_x", "_y", "_z"}) lines += "property float " + name + axis + "\n";
  return lines;
}

}  // namespace

std::string plyMeshBytes(vtkPolyData* mesh) {
  const vtkIdType points = mesh->GetNumberOfPoints();
  vtkCellArray* polys = mesh->GetPolys();
  const vtkIdType faces = polys != nullptr ? polys->GetNumberOfCells() : 0;
  vtkDataArray* normals = mesh->GetPointData()->GetNormals();
  // Normals of the wrong length are dropped here, and attributeArrays refuses them too by its own
  // length test.
  if (normals != nullptr && normals->GetNumberOfTuples() != points) normals = nullptr;
  const std::vector<vtkDataArray*> attributes = attributeArrays(mesh, normals);

  std::string bytes = std::string("ply\nformat ") +
                      (littleEndian() ? "binary_little_endian" : "binary_big_endian") +
                      " 1.0\nelement vertex " + std::to_string(points) +
                      "\nproperty float x\nproperty float y\nproperty float z\n";
  if (normals != nullptr) bytes += "property float nx\nproperty float ny\nproperty float nz\n";
  for (vtkDataArray* array : attributes) bytes += propertyLines(array);
  bytes += "element face " + std::to_string(faces) +
           "\nproperty list uchar int vertex_indices\nend_header\n";

  // A point with normals and one scalar array takes 12 + 12 + 4 = 28 bytes.
  for (vtkIdType i = 0; i < points; i++) {
    double p[3];
    mesh->GetPoint(i, p);
    for (double c : p) append(bytes, static_cast<float>(c));
    if (normals != nullptr)
      for (int c = 0; c < 3; c++) append(bytes, static_cast<float>(normals->GetComponent(i, c)));
    for (vtkDataArray* array : attributes)
      for (int c = 0; c < array->GetNumberOfComponents(); c++)
        append(bytes, static_cast<float>(array->GetComponent(i, c)));
  }
  // A triangle takes 1 + 3 x 4 = 13 bytes. The ids need no mapping, since vertices were written in
  // point order from 0.
  for (vtkIdType c = 0; c < faces; c++) {
    vtkIdType n;
    const vtkIdType* ids;
    polys->GetCellAtId(c, n, ids);
    append(bytes, static_cast<unsigned char>(n));
    for (vtkIdType k = 0; k < n; k++) append(bytes, static_cast<int32_t>(ids[k]));
  }
  return bytes;
}
