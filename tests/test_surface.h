// Surfaces in the tests: small ones built by hand, the check that a surface
// is one the view can draw, and the comparison of two extracted surfaces.
#ifndef TEST_SURFACE_H
#define TEST_SURFACE_H

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "surface/vtkExtract.h"

// A surface of triangle strips over `points`, every point with the normal
// `normals[i]` (or the first one for all, when only one is given); no normals
// at all when `normals` is empty.
inline vtkSmartPointer<vtkPolyData> stripSurface(const std::vector<std::array<float, 3>>& points,
                                                 const std::vector<std::vector<vtkIdType>>& strips,
                                                 const std::vector<std::array<float, 3>>& normals) {
  auto pts = vtkSmartPointer<vtkPoints>::New();
  pts->SetDataTypeToFloat();
  for (const auto& p : points) pts->InsertNextPoint(p[0], p[1], p[2]);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& s : strips) cells->InsertNextCell(static_cast<vtkIdType>(s.size()), s.data());
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetStrips(cells);
  if (!normals.empty()) {
    auto n = vtkSmartPointer<vtkFloatArray>::New();
    n->SetNumberOfComponents(3);
    for (size_t i = 0; i < points.size(); i++)
      n->InsertNextTuple(normals[normals.size() == 1 ? 0 : i].data());
    poly->GetPointData()->SetNormals(n);
  }
  return poly;
}

// What the view needs to draw a surface: strips that name existing points,
// one finite normal per point, every point inside the sampled box. An empty
// surface is valid.
inline ::testing::AssertionResult surfaceValid(vtkPolyData* s) {
  using ::testing::AssertionFailure;
  if (s == nullptr) return AssertionFailure() << "no surface";
  const vtkIdType npts = s->GetNumberOfPoints();
  for (vtkIdType i = 0; i < npts; i++) {
    double x[3];
    s->GetPoint(i, x);
    for (int c = 0; c < 3; c++)
      if (!(x[c] >= 0.0 && x[c] <= kGridSize - 1))
        return AssertionFailure() << "point " << i << " coordinate " << c << " is " << x[c];
  }
  if (s->GetNumberOfPolys() != 0 || s->GetNumberOfVerts() != 0 || s->GetNumberOfLines() != 0)
    return AssertionFailure() << "cells other than strips";
  vtkCellArray* strips = s->GetStrips();
  for (vtkIdType c = 0; c < s->GetNumberOfStrips(); c++) {
    vtkIdType n;
    const vtkIdType* ids;
    strips->GetCellAtId(c, n, ids);
    if (n < 3) return AssertionFailure() << "strip " << c << " has " << n << " points";
    for (vtkIdType k = 0; k < n; k++)
      if (ids[k] < 0 || ids[k] >= npts)
        return AssertionFailure() << "strip " << c << " names point " << ids[k] << " of " << npts;
  }
  if (npts == 0) return ::testing::AssertionSuccess();
  vtkDataArray* normals = s->GetPointData()->GetNormals();
  if (normals == nullptr) return AssertionFailure() << npts << " points, no normals";
  if (normals->GetNumberOfComponents() != 3 || normals->GetNumberOfTuples() != npts)
    return AssertionFailure() << normals->GetNumberOfTuples() << " normals of "
                              << normals->GetNumberOfComponents() << " for " << npts << " points";
  for (vtkIdType i = 0; i < npts; i++) {
    const double* n = normals->GetTuple3(i);
    if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2]))
      return AssertionFailure() << "normal " << i << " not finite";
  }
  return ::testing::AssertionSuccess();
}

// The same bytes in two data arrays of the same type and shape, or neither
// array there at all. Says which tuple first differs.
inline ::testing::AssertionResult sameArray(vtkDataArray* a, vtkDataArray* b, const char* what) {
  using ::testing::AssertionFailure;
  if ((a == nullptr) != (b == nullptr)) return AssertionFailure() << what << " on one side only";
  if (a == nullptr) return ::testing::AssertionSuccess();
  if (a->GetDataType() != b->GetDataType())
    return AssertionFailure() << what << " of type " << a->GetDataTypeAsString() << " against "
                              << b->GetDataTypeAsString();
  if (a->GetNumberOfComponents() != b->GetNumberOfComponents() ||
      a->GetNumberOfTuples() != b->GetNumberOfTuples())
    return AssertionFailure() << what << ": " << a->GetNumberOfTuples() << " x "
                              << a->GetNumberOfComponents() << " against " << b->GetNumberOfTuples()
                              << " x " << b->GetNumberOfComponents();
  const int components = a->GetNumberOfComponents();
  const size_t bytes = static_cast<size_t>(components) * a->GetDataTypeSize();
  for (vtkIdType i = 0; i < a->GetNumberOfTuples(); i++)
    if (std::memcmp(a->GetVoidPointer(i * components), b->GetVoidPointer(i * components), bytes) !=
        0)
      return AssertionFailure() << what << " " << i << " differs";
  return ::testing::AssertionSuccess();
}

// The same surface bit for bit: points, point normals, triangle strips and polygons,
// value for value, in the same order and the same types. Says where they
// first differ.
inline ::testing::AssertionResult sameSurface(vtkPolyData* a, vtkPolyData* b) {
  using ::testing::AssertionFailure;
  if (a == nullptr || b == nullptr) return AssertionFailure() << "no surface";
  if (a->GetNumberOfPoints() != b->GetNumberOfPoints())
    return AssertionFailure() << a->GetNumberOfPoints() << " points against "
                              << b->GetNumberOfPoints();
  if (a->GetNumberOfStrips() != b->GetNumberOfStrips())
    return AssertionFailure() << a->GetNumberOfStrips() << " strips against "
                              << b->GetNumberOfStrips();
  auto pointsOf = [](vtkPolyData* s) {
    return s->GetPoints() != nullptr ? s->GetPoints()->GetData() : nullptr;
  };
  ::testing::AssertionResult same = sameArray(pointsOf(a), pointsOf(b), "point");
  if (same)
    same = sameArray(a->GetPointData()->GetNormals(), b->GetPointData()->GetNormals(), "normal");
  if (same)
    same = sameArray(a->GetStrips()->GetOffsetsArray(), b->GetStrips()->GetOffsetsArray(),
                     "strip offset");
  if (same)
    same = sameArray(a->GetStrips()->GetConnectivityArray(), b->GetStrips()->GetConnectivityArray(),
                     "strip point");
  if (same && a->GetNumberOfPolys() != b->GetNumberOfPolys())
    return AssertionFailure() << a->GetNumberOfPolys() << " polygons against "
                              << b->GetNumberOfPolys();
  if (same)
    same = sameArray(a->GetPolys()->GetConnectivityArray(), b->GetPolys()->GetConnectivityArray(),
                     "polygon point");
  return same;
}

#endif
