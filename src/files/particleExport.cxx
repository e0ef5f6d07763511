/*
 * Builds the whole .vtp or .csv in memory from a particle pool, then passes the bytes to
 * writeFileSafely. Both formats walk the pool through forEachLive, so their records come in the
 * same order, and the extension alone picks the format.
 */
#include "files/particleExport.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cstdio>
#include <strings.h>

#include "files/safeFile.h"
#include "files/surfaceFile.h"

const char* const kParticleFileExtensions = ".vtp .csv";

namespace {

// A name must stand before the extension: "out/.csv" has nameLength 4, not above 4, and is
// refused, while "out/a.CSV" has 5 and passes. The same test keeps `path.size() - n` from going
// below zero.
bool endsWith(const std::string& path, const char* extension) {
  const size_t n = strlen(extension);
  const std::string::size_type slash = path.rfind('/');
  const size_t nameLength = slash == std::string::npos ? path.size() : path.size() - slash - 1;
  return nameLength > n && strcasecmp(path.c_str() + path.size() - n, extension) == 0;
}

template <class Visit>
void forEachLive(const partSys& p, Visit visit) {
  // Dead entries are skipped, so a record's position in the output can differ from its index in
  // Plist.
  for (int i = 0; i < p.num_part; i++)
    if (p.Plist[i]->dead == 0) visit(*p.Plist[i]);
}

std::string vtpBytes(const partSys& p, std::string& bytes) {
  vtkNew<vtkPoints> points;
  points->SetDataTypeToFloat();
  vtkNew<vtkCellArray> vertices;
  vtkNew<vtkFloatArray> velocity, strength;
  vtkNew<vtkIntArray> life;
  velocity->SetName("velocity");
  velocity->SetNumberOfComponents(3);
  strength->SetName("strength");
  life->SetName("remaining_life");
  forEachLive(p, [&](const Particle& particle) {
    // Each visit adds one point and one tuple to every array, which keeps tuple i belonging to
    // point i.
    const vtkIdType id = points->InsertNextPoint(particle.pos[0], particle.pos[1], particle.pos[2]);
    vertices->InsertNextCell(1, &id);
    velocity->InsertNextTuple3(particle.vel[0], particle.vel[1], particle.vel[2]);
    strength->InsertNextValue(particle.strength);
    life->InsertNextValue(particle.ttd);
  });
  vtkNew<vtkPolyData> set;
  set->SetPoints(points);
  set->SetVerts(vertices);
  set->GetPointData()->AddArray(velocity);
  set->GetPointData()->AddArray(strength);
  set->GetPointData()->AddArray(life);
  return xmlPolyDataBytes(set, bytes);
}

// Nine significant digits give every float back exactly.
std::string csvBytes(const partSys& p) {
  std::string bytes = "x,y,z,velocity_x,velocity_y,velocity_z,strength,remaining_life\n";
  forEachLive(p, [&](const Particle& q) {
    // The longest %.9g float, such as -1.23456789e-38, takes 15 characters: seven with commas, an
    // 11-character int and the newline make 124, so `row` holds any record.
    char row[256];
    snprintf(row, sizeof row, "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%d\n",
             static_cast<double>(q.pos[0]), static_cast<double>(q.pos[1]),
             static_cast<double>(q.pos[2]), static_cast<double>(q.vel[0]),
             static_cast<double>(q.vel[1]), static_cast<double>(q.vel[2]),
             static_cast<double>(q.strength), q.ttd);
    bytes += row;
  });
  return bytes;
}

}  // namespace

bool isParticleFileName(const std::string& path) {
  return endsWith(path, ".vtp") || endsWith(path, ".csv");
}

std::string writeParticleFile(const partSys& p, const std::string& path) {
  std::string bytes;
  if (endsWith(path, ".csv")) {
    bytes = csvBytes(p);
  } else if (endsWith(path, ".vtp")) {
    const std::string failure = vtpBytes(p, bytes);
    // An encoding failure returns here, before writeFileSafely is reached.
    if (!failure.empty()) return writeFailure(path, failure);
  } else {
    return writeFailure(path,
                        std::string("not a particle file name (") + kParticleFileExtensions + ")");
  }
  return writeFileSafely(path, bytes);
}
