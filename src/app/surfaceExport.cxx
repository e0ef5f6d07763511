/*
 * Takes an extracted surface to a file and reports the outcome. exportSurface brings the mesh into
 * file form, turns away an empty one, writes it, prints what was written and, on request, reads
 * the file back. That check is shared with the command that examines an existing file, so both
 * judge a mesh by the same rules, except that only an export can insist on a closed surface.
 */
#include "app/surfaceExport.h"

#include <cstdio>

#include "app/standardStreams.h"
#include "mesh/meshCheck.h"
#include "base/quoted.h"
#include "files/surfaceFile.h"
#include "base/consoleLines.h"

SamplingBox stateBox(const SamplingBox& box, bool closed) {
  // Padding adds one point at each end of an axis, so the origin moves back one spacing and the
  // count grows by two: origin 0, spacing 0.5 and 10 points become origin -0.5 and 12 points.
  if (!closed) return box;
  const float h = box.spacing;
  return SamplingBox(box.origin[0] - h, box.origin[1] - h, box.origin[2] - h, h, box.counts[0] + 2,
                     box.counts[1] + 2, box.counts[2] + 2);
}

std::string boxDescription(const SamplingBox& box) {
  char text[160];
  const float h = box.spacing;
  // The size spans the gaps between points, one fewer than the points: 11 points at spacing 0.5
  // measure 5.
  snprintf(text, sizeof text, "box at (%g, %g, %g), %g x %g x %g, %d x %d x %d points",
           static_cast<double>(box.origin[0]), static_cast<double>(box.origin[1]),
           static_cast<double>(box.origin[2]),
           static_cast<double>(h * static_cast<float>(box.counts[0] - 1)),
           static_cast<double>(h * static_cast<float>(box.counts[1] - 1)),
           static_cast<double>(h * static_cast<float>(box.counts[2] - 1)), box.counts[0],
           box.counts[1], box.counts[2]);
  return text;
}

namespace {

// Reads `path` back and reports what it holds: on standard output when it
// passes, on standard error when it does not. Returns whether it passed.
bool checkWrittenFile(const std::string& path, bool mustBeClosed) {
  std::string failure;
  const vtkSmartPointer<vtkPolyData> mesh = readSurfaceFile(path, failure);
  if (mesh == nullptr) {
    printError(failure);
    return false;
  }
  const MeshReport report = checkMesh(mesh);
  // A mesh without triangles fails, and an open one passes unless mustBeClosed is set.
  const bool passed = report.triangles > 0 && report.manifold() && report.oriented() &&
                      (report.closed() || !mustBeClosed);
  const std::string line = "check " + path + ": " + describeMesh(report);
  if (passed)
    printf("%s\n", line.c_str());
  else
    printError(line);
  return passed;
}

}  // namespace

std::string emptySurfaceLine(const std::string& path, long long extracted) {
  if (extracted > 0)
    return "the surface's " + std::to_string(extracted) +
           " triangles enclose nothing (flat or folded, dropped from the file); " + quoted(path) +
           " not written";
  return "the surface is empty (no sample reaches the isovalue); " + path + " not written";
}

SurfaceExported exportSurface(vtkPolyData* surface, const SurfaceExport& what) {
  if (surface == nullptr) return SurfaceExported::failed;
  stopWritingIfStandardOutputFailed();
  const vtkSmartPointer<vtkPolyData> mesh =
      what.world ? vtkSmartPointer<vtkPolyData>(surface) : fileMesh(surface);
  const long long triangles = triangleCount(mesh);
  // Counted on the file's mesh, since fileMesh may drop every triangle of a surface that had some.
  // The warning gets the surface's own count to tell the two cases apart.
  if (triangles == 0) {
    printError("warning: " + emptySurfaceLine(what.path, triangleCount(surface)));
    return SurfaceExported::refused;
  }
  const std::string failure = writeMeshFile(mesh, what.path);
  if (!failure.empty()) {
    printError(failure);
    return SurfaceExported::failed;
  }
  // The exact field is the one the program always samples; only the other
  // is named.
  const std::string field = what.field.tree ? ", " + fieldDescription(what.field) : "";
  printf("wrote %s: %lld points, %lld triangles, %s%s\n", what.path.c_str(),
         static_cast<long long>(mesh->GetNumberOfPoints()), triangles,
         boxDescription(stateBox(what.box, what.closed)).c_str(), field.c_str());
  // A file that fails the check stays on disk; only the result says refused.
  if (what.check && !checkWrittenFile(what.path, what.closed)) return SurfaceExported::refused;
  return SurfaceExported::written;
}

int checkSurfaceFileCommand(const std::string& path) {
  return checkWrittenFile(path, false) ? 0 : 1;
}
