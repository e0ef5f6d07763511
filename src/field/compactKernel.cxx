#include "field/compactKernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace {

const double kPi = 3.14159265358979323846;

// The kernels' shapes over q = r / (2h) in [0, 1], and the factor that makes
// each integrate to one for a support of 1.
double shape(KernelKind kind, double q) {
  if (q >= 1) return 0;
  const double a = 1 - q;
  if (kind == KernelKind::cubic) {
    const double b = std::max(0.0, 0.5 - q);
    return 2 * a * a * a - 8 * b * b * b;
  }
  return a * a * a * a * (1 + 4 * q);
}

double unitFactor(KernelKind kind) { return kind == KernelKind::cubic ? 8 / kPi : 21 / (2 * kPi); }

}  // namespace

std::optional<KernelKind> kernelNamed(const std::string& name) {
  if (name == "inverse-square") return KernelKind::inverseSquare;
  if (name == "cubic") return KernelKind::cubic;
  if (name == "wendland") return KernelKind::wendland;
  return std::nullopt;
}

const char* kernelName(KernelKind kind) {
  switch (kind) {
    case KernelKind::cubic:
      return "cubic";
    case KernelKind::wendland:
      return "wendland";
    case KernelKind::inverseSquare:
      break;
  }
  return "inverse-square";
}

double kernelValue(KernelKind kind, double r, double h) {
  const double support = 2 * h;
  return unitFactor(kind) / (support * support * support) * shape(kind, r / support);
}

double restDensity(KernelKind kind, double radius, double h) {
  const double spacing = 2 * radius;
  const int reach = static_cast<int>(std::ceil(2 * h / spacing));
  double density = 0;
  for (int i = -reach; i <= reach; i++)
    for (int j = -reach; j <= reach; j++)
      for (int k = -reach; k <= reach; k++)
        density += kernelValue(kind, spacing * std::sqrt(double(i * i + j * j + k * k)), h);
  return density;
}

CompactKernel::CompactKernel(KernelKind kind, double radius, double h)
    : cubic_(kind == KernelKind::cubic),
      support_(static_cast<float>(2 * h)),
      supportSquared_(support_ * support_),
      inverseSupport_(static_cast<float>(1 / (2 * h))),
      scale_(
          static_cast<float>(unitFactor(kind) / (8 * h * h * h) / restDensity(kind, radius, h))) {}

double measuredParticleRadius(const std::vector<float>& xyz, size_t most) {
  const size_t n = xyz.size() / 3;
  if (n < 2) return 0;
  double low[3], high[3];
  for (int c = 0; c < 3; c++) low[c] = high[c] = xyz[c];
  for (size_t i = 0; i < n; i++)
    for (int c = 0; c < 3; c++) {
      low[c] = std::min(low[c], double(xyz[3 * i + c]));
      high[c] = std::max(high[c], double(xyz[3 * i + c]));
    }
  // Cells holding a few particles each were the particles spread evenly
  // over their box; the search grows ring by ring from a particle's cell.
  double volume = 1;
  double longest = 0;
  for (int c = 0; c < 3; c++) longest = std::max(longest, high[c] - low[c]);
  if (longest <= 0) return 0;
  for (int c = 0; c < 3; c++) volume *= std::max(high[c] - low[c], longest * 1e-3);
  double cell = std::cbrt(volume / double(n)) * 2;
  cell = std::max(cell, longest / 1024);
  auto cellOf = [&](size_t i, int c) {
    return static_cast<int64_t>(std::floor((xyz[3 * i + c] - low[c]) / cell));
  };
  const int64_t side = static_cast<int64_t>(longest / cell) + 2;
  auto key = [&](int64_t x, int64_t y, int64_t z) { return (z * side + y) * side + x; };
  std::unordered_map<int64_t, std::vector<uint32_t>> cells;
  for (size_t i = 0; i < n; i++)
    cells[key(cellOf(i, 0), cellOf(i, 1), cellOf(i, 2))].push_back(static_cast<uint32_t>(i));
  const size_t step = std::max<size_t>(1, n / std::max<size_t>(1, most));
  std::vector<double> nearest;
  for (size_t i = 0; i < n; i += step) {
    const int64_t at[3] = {cellOf(i, 0), cellOf(i, 1), cellOf(i, 2)};
    double best = std::numeric_limits<double>::infinity();
    // Rings stop where a neighbour would be far beyond the typical spacing:
    // a particle that lonely does not stand for the data.
    for (int64_t ring = 0; ring <= std::min<int64_t>(side, 16); ring++) {
      // A neighbour in ring r + 1 or further lies at least r cells away.
      if (std::sqrt(best) <= double(ring - 1) * cell) break;
      for (int64_t z = at[2] - ring; z <= at[2] + ring; z++)
        for (int64_t y = at[1] - ring; y <= at[1] + ring; y++)
          for (int64_t x = at[0] - ring; x <= at[0] + ring; x++) {
            const bool shell = std::max({std::llabs(x - at[0]), std::llabs(y - at[1]),
                                         std::llabs(z - at[2])}) == ring;
            if (!shell || x < 0 || y < 0 || z < 0) continue;
            const auto found = cells.find(key(x, y, z));
            if (found == cells.end()) continue;
            for (uint32_t j : found->second) {
              double d2 = 0;
              for (int c = 0; c < 3; c++) {
                const double d = double(xyz[3 * j + c]) - double(xyz[3 * i + c]);
                d2 += d * d;
              }
              if (d2 > 0) best = std::min(best, d2);
            }
          }
    }
    if (std::isfinite(best)) nearest.push_back(std::sqrt(best));
  }
  if (nearest.empty()) return 0;
  std::nth_element(nearest.begin(), nearest.begin() + nearest.size() / 2, nearest.end());
  return nearest[nearest.size() / 2] / 2;
}
