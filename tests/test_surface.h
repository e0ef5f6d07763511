// Comparing two extracted surfaces.
#ifndef TEST_SURFACE_H
#define TEST_SURFACE_H

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

// The same surface: points, point normals and triangle strips identical,
// value for value and in the same order. Says where they first differ.
inline ::testing::AssertionResult sameSurface(vtkPolyData* a, vtkPolyData* b) {
  using ::testing::AssertionFailure;
  if (a->GetNumberOfPoints() != b->GetNumberOfPoints())
    return AssertionFailure() << a->GetNumberOfPoints() << " points against "
                              << b->GetNumberOfPoints();
  if (a->GetNumberOfStrips() != b->GetNumberOfStrips())
    return AssertionFailure() << a->GetNumberOfStrips() << " strips against "
                              << b->GetNumberOfStrips();
  vtkDataArray* na = a->GetPointData()->GetNormals();
  vtkDataArray* nb = b->GetPointData()->GetNormals();
  if ((na == nullptr) != (nb == nullptr)) return AssertionFailure() << "normals on one side only";
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); i++) {
    double pa[3], pb[3];
    a->GetPoint(i, pa);
    b->GetPoint(i, pb);
    if (pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2])
      return AssertionFailure() << "point " << i << " differs";
    if (na == nullptr) continue;
    na->GetTuple(i, pa);
    nb->GetTuple(i, pb);
    if (pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2])
      return AssertionFailure() << "normal " << i << " differs";
  }
  vtkNew<vtkIdList> ca, cb;
  for (vtkIdType c = 0; c < a->GetNumberOfStrips(); c++) {
    a->GetStrips()->GetCellAtId(c, ca);
    b->GetStrips()->GetCellAtId(c, cb);
    if (ca->GetNumberOfIds() != cb->GetNumberOfIds())
      return AssertionFailure() << "strip " << c << " has another length";
    for (vtkIdType k = 0; k < ca->GetNumberOfIds(); k++)
      if (ca->GetId(k) != cb->GetId(k))
        return AssertionFailure() << "strip " << c << " differs at " << k;
  }
  return ::testing::AssertionSuccess();
}

#endif
