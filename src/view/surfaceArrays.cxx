#include "view/surfaceArrays.h"

#define GL_GLEXT_PROTOTYPES 1
#include <FL/gl.h>
#include <GL/glext.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include <algorithm>
#include <cmath>

#include "view/attributeColors.h"

namespace {

// The tuples of `from` as floats into `to`: copied whole when they are floats
// already, converted one by one otherwise (the same values either way).
void copyAsFloats(vtkDataArray* from, vtkIdType tuples, std::vector<float>& to) {
  if (from->GetDataType() == VTK_FLOAT && from->GetNumberOfComponents() == 3) {
    const float* first = static_cast<const float*>(from->GetVoidPointer(0));
    std::copy(first, first + 3 * tuples, to.begin());
    return;
  }
  double tuple[3];
  for (vtkIdType i = 0; i < tuples; i++) {
    from->GetTuple(i, tuple);
    for (int c = 0; c < 3; c++) to[3 * i + c] = static_cast<float>(tuple[c]);
  }
}

// Appends the point ids of every cell of `cells` to `ids`, adding each point's
// coordinates to the running sums in single precision, in drawing order.
void appendCells(vtkCellArray* cells, const std::vector<float>& points, std::vector<uint32_t>& ids,
                 std::vector<int>* counts, float accum[3], long& summed) {
  if (cells == nullptr) return;
  for (vtkIdType i = 0; i < cells->GetNumberOfCells(); i++) {
    vtkIdType n;
    const vtkIdType* pts;
    cells->GetCellAtId(i, n, pts);
    if (counts != nullptr) counts->push_back(static_cast<int>(n));
    for (vtkIdType j = 0; j < n; j++) {
      const vtkIdType k = pts[j];
      ids.push_back(static_cast<uint32_t>(k));
      accum[0] += points[3 * k];
      accum[1] += points[3 * k + 1];
      accum[2] += points[3 * k + 2];
      summed++;
    }
  }
}

}  // namespace

void SurfaceArrays::prepare(vtkPolyData* surface) {
  if (surface == surface_ && surface->GetMTime() == stamp_) return;
  surface_ = surface;
  stamp_ = surface->GetMTime();

  // Float copies of the points and normals.
  const vtkIdType npts = surface->GetNumberOfPoints();
  points_.assign(3 * npts, 0.0f);
  normals_.assign(3 * npts, 0.0f);
  if (npts > 0) copyAsFloats(surface->GetPoints()->GetData(), npts, points_);
  vtkDataArray* normaldata = surface->GetPointData()->GetNormals();
  // A surface without point normals is drawn with the current normal rather
  // than read past an array that is not there.
  has_normals_ = normaldata != nullptr && normaldata->GetNumberOfTuples() >= npts;
  if (has_normals_) copyAsFloats(normaldata, npts, normals_);
  colors_.clear();
  vtkDataArray* colordata = surface->GetPointData()->GetArray(kAttributeColorsName);
  if (colordata != nullptr && colordata->GetNumberOfComponents() == 3 &&
      colordata->GetNumberOfTuples() >= npts) {
    colors_.assign(4 * static_cast<size_t>(npts), 255);
    for (vtkIdType i = 0; i < npts; i++)
      for (int c = 0; c < 3; c++)
        colors_[4 * static_cast<size_t>(i) + size_t(c)] =
            static_cast<unsigned char>(colordata->GetComponent(i, c));
  }

  // Index lists in drawing order, and the sums of what they send.
  float accum[3] = {0, 0, 0};
  long summed = 0;
  strip_ids_.clear();
  strip_counts_.clear();
  triangle_ids_.clear();
  appendCells(surface->GetStrips(), points_, strip_ids_, &strip_counts_, accum, summed);
  appendCells(surface->GetPolys(), points_, triangle_ids_, nullptr, accum, summed);
  // Only triangles: a polygon of more sides is not drawn (and not counted).
  if (triangle_ids_.size() % 3 != 0) triangle_ids_.clear();
  strip_starts_.clear();
  size_t offset = 0;
  for (int n : strip_counts_) {
    strip_starts_.push_back(strip_ids_.data() + offset);
    offset += static_cast<size_t>(n);
  }
  for (int c = 0; c < 3; c++)
    average_[c] = summed > 0 ? accum[c] / static_cast<float>(summed) : 0.0f;
  last_sent_ = !triangle_ids_.empty() ? static_cast<long>(triangle_ids_.back())
               : !strip_ids_.empty()  ? static_cast<long>(strip_ids_.back())
                                      : -1;
}

void SurfaceArrays::setColorAlpha(float alpha) {
  const auto a =
      static_cast<unsigned char>(std::lround(255 * std::min(1.0f, std::max(0.0f, alpha))));
  for (size_t i = 3; i < colors_.size(); i += 4) colors_[i] = a;
}

void SurfaceArrays::draw() const {
  if (last_sent_ < 0) return;
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, points_.data());
  if (hasColors()) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors_.data());
  }
  if (has_normals_) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, normals_.data());
  }
  // With no buffer bound, the index lists are read from client memory.
  if (!strip_counts_.empty())
    glMultiDrawElements(GL_TRIANGLE_STRIP, strip_counts_.data(), GL_UNSIGNED_INT,
                        strip_starts_.data(), static_cast<GLsizei>(strip_counts_.size()));
  if (!triangle_ids_.empty())
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(triangle_ids_.size()), GL_UNSIGNED_INT,
                   triangle_ids_.data());
  glPopClientAttrib();
  // After drawing from a normal array the current normal is undefined.
  if (has_normals_) glNormal3fv(&normals_[3 * last_sent_]);
}

void SurfaceArrays::drawImmediately() const {
  size_t at = 0;
  for (int n : strip_counts_) {
    glBegin(GL_TRIANGLE_STRIP);
    for (int j = 0; j < n; j++, at++) {
      const size_t k = strip_ids_[at];
      if (hasColors()) glColor4ubv(&colors_[4 * k]);
      if (has_normals_) glNormal3fv(&normals_[3 * k]);
      glVertex3fv(&points_[3 * k]);
    }
    glEnd();
  }
  glBegin(GL_TRIANGLES);
  for (const size_t k : triangle_ids_) {
    if (hasColors()) glColor4ubv(&colors_[4 * k]);
    if (has_normals_) glNormal3fv(&normals_[3 * k]);
    glVertex3fv(&points_[3 * k]);
  }
  glEnd();
}
