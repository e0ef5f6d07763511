/*
 * Reduces each point's tuple to one number, finds the least and greatest of these, then scales
 * each number to 0 to 1 for attributeColor to blend into bytes. The source array is only read; the
 * result joins it as another point array.
 */
#include "view/attributeColors.h"

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkNew.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <vector>

const char* const kAttributeColorsName = "attribute colours";

std::array<unsigned char, 3> attributeColor(double t) {
  static const double kStops[5][3] = {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  const double at = std::min(1.0, std::max(0.0, std::isfinite(t) ? t : 0.0)) * 4;
  // Capping at 3 keeps low + 1 a valid stop: t = 1 gives at = 4, low = 3, f = 1, exactly red. For
  // t = 0.375, at = 1.5 lies halfway from cyan to green: (0, 128, 128 + 0) is not reached; blue
  // alone falls, giving (0, 255, 128).
  const int low = std::min(3, static_cast<int>(at));
  const double f = at - low;
  std::array<unsigned char, 3> rgb{};
  for (int c = 0; c < 3; c++)
    rgb[size_t(c)] = static_cast<unsigned char>(
        std::lround(255 * (kStops[low][c] + f * (kStops[low + 1][c] - kStops[low][c]))));
  return rgb;
}

bool colorByAttribute(vtkPolyData* surface, const std::string& name) {
  vtkDataArray* array = surface->GetPointData()->GetArray(name.c_str());
  if (array == nullptr) return false;
  const vtkIdType n = std::min(array->GetNumberOfTuples(), surface->GetNumberOfPoints());
  const int k = array->GetNumberOfComponents();
  std::vector<double> values(static_cast<size_t>(n));
  for (vtkIdType i = 0; i < n; i++) {
    double sum = 0;
    for (int c = 0; c < k; c++) sum += array->GetComponent(i, c) * array->GetComponent(i, c);
    // A single component keeps its sign, which the root of its square would lose.
    values[static_cast<size_t>(i)] = k == 1 ? array->GetComponent(i, 0) : std::sqrt(sum);
  }
  double low = 0, high = 0;
  if (n > 0) {
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    low = *least;
    high = *most;
  }
  vtkNew<vtkUnsignedCharArray> colors;
  colors->SetName(kAttributeColorsName);
  colors->SetNumberOfComponents(3);
  colors->SetNumberOfTuples(surface->GetNumberOfPoints());
  // Points beyond a shorter array's end stay black.
  colors->Fill(0);
  for (vtkIdType i = 0; i < n; i++) {
    const double t = high > low ? (values[static_cast<size_t>(i)] - low) / (high - low) : 0.5;
    const std::array<unsigned char, 3> rgb = attributeColor(t);
    for (int c = 0; c < 3; c++) colors->SetValue(3 * i + c, rgb[size_t(c)]);
  }
  // An array already under this name is replaced, so recolouring doesn't pile up arrays.
  surface->GetPointData()->AddArray(colors);
  return true;
}
