// Decimation of large triangle meshes, fast and the same bytes on any number
// of threads: the mesh is cut into fixed pieces of space by the triangles'
// centres, and each piece collapses its cheapest edges (quadric error, the
// kept point placed where the error is least) on a thread of its own. A
// point shared with another piece, on an open or non-manifold edge, or whose
// triangles do not make one closed fan, never moves, and no collapse makes an
// edge between two such points, so the pieces never see each other's work;
// a second round on pieces shifted by half their size takes the seams the
// first one left. A collapse that would join two fans, fold a triangle over
// or leave a point with fewer than three triangles is not made: a closed
// manifold mesh stays closed and manifold, and its volume stays close.
#ifndef SURFACE_MESHDECIMATION_H
#define SURFACE_MESHDECIMATION_H

#include <vtkPolyData.h>
#include <vtkPolyDataAlgorithm.h>
#include <vtkSmartPointer.h>

// The most of the triangles --decimate may remove.
constexpr double kMostDecimation = 0.99;

struct DecimationReport {
  long long trianglesBefore = 0, trianglesAfter = 0;
  double seconds = 0;
};

// `mesh` (its polygons, triangles) with about `fraction` (0 to
// kMostDecimation) of its triangles removed, where collapses are possible;
// each point kept keeps its point data. Strips and polygons of more corners
// are not read: such a mesh, or one with no triangles, comes back as it was
// given. `threads` 0: every CPU the caller may use.
vtkSmartPointer<vtkPolyData> decimatedMesh(vtkPolyData* mesh, double fraction, int threads = 0,
                                           DecimationReport* report = nullptr);

// decimatedMesh as a stage of a VTK chain.
class FastDecimation : public vtkPolyDataAlgorithm {
public:
  static FastDecimation* New();
  vtkTypeMacro(FastDecimation, vtkPolyDataAlgorithm);
  void SetFraction(double fraction) { fraction_ = fraction; }

protected:
  FastDecimation() = default;
  int RequestData(vtkInformation*, vtkInformationVector** in, vtkInformationVector* out) override;

private:
  double fraction_ = 0;
};

#endif
