#include "field/compactKernel.h"

#include <algorithm>
#include <array>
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

namespace {

// The particles sorted into cubes of one size, for finding those near a
// point.
class PointCells {
public:
  PointCells(const std::vector<float>& xyz, double cell) : xyz_(xyz), cell_(cell) {
    const size_t n = xyz.size() / 3;
    for (int c = 0; c < 3; c++) low_[c] = xyz[c];
    for (size_t i = 0; i < n; i++)
      for (int c = 0; c < 3; c++) low_[c] = std::min(low_[c], double(xyz[3 * i + c]));
    for (size_t i = 0; i < n; i++) cells_[key(at(i))].push_back(static_cast<uint32_t>(i));
  }
  std::array<int64_t, 3> at(size_t i) const {
    std::array<int64_t, 3> a{};
    for (int c = 0; c < 3; c++)
      a[c] = static_cast<int64_t>(std::floor((xyz_[3 * i + c] - low_[c]) / cell_));
    return a;
  }
  double cell() const { return cell_; }
  // Calls near(d2) with the squared distance from particle i to every other
  // particle in the cubes whose largest index offset from its own is `ring`.
  template <typename Near>
  void inRing(size_t i, int64_t ring, Near near) const {
    const std::array<int64_t, 3> a = at(i);
    for (int64_t z = a[2] - ring; z <= a[2] + ring; z++)
      for (int64_t y = a[1] - ring; y <= a[1] + ring; y++)
        for (int64_t x = a[0] - ring; x <= a[0] + ring; x++) {
          const bool shell =
              std::max({std::llabs(x - a[0]), std::llabs(y - a[1]), std::llabs(z - a[2])}) == ring;
          if (!shell || x < 0 || y < 0 || z < 0) continue;
          const auto found = cells_.find(key({x, y, z}));
          if (found == cells_.end()) continue;
          for (uint32_t j : found->second) {
            double d2 = 0;
            for (int c = 0; c < 3; c++) {
              const double d = double(xyz_[3 * j + c]) - double(xyz_[3 * i + c]);
              d2 += d * d;
            }
            if (j != i) near(d2);
          }
        }
  }

private:
  static uint64_t key(const std::array<int64_t, 3>& a) {
    // Indices below 2^21 a side (the cube is at least 1/1024 of the box).
    return (static_cast<uint64_t>(a[2]) << 42) | (static_cast<uint64_t>(a[1]) << 21) |
           static_cast<uint64_t>(a[0]);
  }
  const std::vector<float>& xyz_;
  double cell_;
  double low_[3];
  std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
};

double median(std::vector<double>& values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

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
  // Cubes holding a few particles each were the particles spread evenly
  // over their box; the search grows ring by ring from a particle's cube.
  double volume = 1;
  double longest = 0;
  for (int c = 0; c < 3; c++) longest = std::max(longest, high[c] - low[c]);
  if (longest <= 0) return 0;
  for (int c = 0; c < 3; c++) volume *= std::max(high[c] - low[c], longest * 1e-3);
  const double cell = std::max(std::cbrt(volume / double(n)) * 2, longest / 1024);
  const PointCells cells(xyz, cell);
  const size_t step = std::max<size_t>(1, n / std::max<size_t>(1, most));
  std::vector<double> nearest;
  std::vector<size_t> sampled;
  for (size_t i = 0; i < n; i += step) {
    double best = std::numeric_limits<double>::infinity();
    // Rings stop where a neighbour would be far beyond the typical spacing:
    // a particle that lonely does not stand for the data.
    for (int64_t ring = 0; ring <= 16; ring++) {
      // A neighbour in ring r + 1 or further lies at least r cubes away.
      if (std::sqrt(best) <= double(ring - 1) * cell) break;
      cells.inRing(i, ring, [&](double d2) {
        if (d2 > 0) best = std::min(best, d2);
      });
    }
    if (!std::isfinite(best)) continue;
    nearest.push_back(std::sqrt(best));
    sampled.push_back(i);
  }
  if (nearest.empty()) return 0;
  // The spacing from the number of particles within a few nearest distances
  // of each: on a lattice the spacing, jittered or not, and on particles
  // strewn at random their mean spacing, where the nearest distance alone
  // comes out short by a fifth to a half.
  const double reach = 2.5 * median(nearest);
  const auto rings = std::min<int64_t>(16, static_cast<int64_t>(std::ceil(reach / cell)));
  std::vector<double> spacing;
  spacing.reserve(sampled.size());
  for (size_t i : sampled) {
    double count = 1;
    for (int64_t ring = 0; ring <= rings; ring++)
      cells.inRing(i, ring, [&](double d2) { count += d2 <= reach * reach ? 1 : 0; });
    spacing.push_back(std::cbrt(4.0 / 3.0 * kPi * reach * reach * reach / count));
  }
  return median(spacing) / 2;
}
