/*
 * Carries a particle attribute to points as a weighted mean over nearby particles. One cell list
 * holds the strengths and one more per component holds that component in the strength's place, all
 * built on the same positions, origin and cell size. A single search in the first list therefore
 * gives index ranges that serve them all. Points are then handled in chunks on several threads,
 * each writing its own part of the result.
 */
#include "field/surfaceAttribute.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

constexpr size_t kPointsAChunk = 4096;

// The particles with one component of the attribute in place of their
// strength: a cell list sorts them as it sorts the particles themselves,
// since its order follows the positions alone.
CompactParticles withComponent(const CompactParticles& particles,
                               const ParticleAttribute& attribute, int c) {
  CompactParticles p{particles.x, particles.y, particles.z, {}};
  p.s.resize(particles.size());
  const auto k = static_cast<size_t>(attribute.components);
  // Values are interleaved by particle: with three components, component 1 of particle 2 is at 3 *
  // 2 + 1 = 7.
  for (size_t i = 0; i < particles.size(); i++) p.s[i] = attribute.values[k * i + size_t(c)];
  return p;
}

}  // namespace

std::vector<float> shepardAverage(const CompactParticles& particles,
                                  const ParticleAttribute& attribute, const CompactKernel& kernel,
                                  const std::vector<float>& points, int threads) {
  const auto k = static_cast<size_t>(attribute.components);
  const size_t n = points.size() / 3;
  std::vector<float> out(k * n, 0.0f);
  // Must come before the origin is taken, which reads particle 0.
  if (particles.size() == 0 || k == 0 || attribute.values.size() != k * particles.size())
    return out;
  const double reach = kernel.support();
  double origin[3] = {particles.x[0], particles.y[0], particles.z[0]};
  for (size_t i = 0; i < particles.size(); i++) {
    origin[0] = std::min(origin[0], double(particles.x[i]));
    origin[1] = std::min(origin[1], double(particles.y[i]));
    origin[2] = std::min(origin[2], double(particles.z[i]));
  }
  for (double& o : origin) o -= reach;
  const CellList weights(particles, origin, reach);
  std::vector<std::unique_ptr<CellList>> components;
  // Same origin and reach as `weights`, or index j would not name the same particle in every list.
  for (size_t c = 0; c < k; c++)
    components.push_back(
        std::make_unique<CellList>(withComponent(particles, attribute, int(c)), origin, reach));
  forEachIndex((n + kPointsAChunk - 1) / kPointsAChunk, threads, [&](size_t chunk) {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    const CompactParticles& p = weights.sorted();
    for (size_t i = chunk * kPointsAChunk; i < std::min(n, (chunk + 1) * kPointsAChunk); i++) {
      const float* x = &points[3 * i];
      int64_t low[3], high[3];
      for (int a = 0; a < 3; a++) {
        low[a] = weights.cellOf(a, double(x[a]) - reach);
        high[a] = weights.cellOf(a, double(x[a]) + reach);
      }
      ranges.clear();
      weights.rangesIn(low, high, ranges);
      double sum = 0, value[3] = {0, 0, 0}, nearest = std::numeric_limits<double>::max();
      uint32_t closest = UINT32_MAX;
      for (const auto& range : ranges)
        for (uint32_t j = range.first; j < range.second; j++) {
          const float d[3] = {p.x[j] - x[0], p.y[j] - x[1], p.z[j] - x[2]};
          const float r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
          // Done before the weight is tested, so a particle of zero weight can still be the
          // fallback; on a tie the first one met stays.
          if (double(r2) < nearest) {
            nearest = double(r2);
            closest = j;
          }
          const double w = double(kernel.value(r2)) * double(p.s[j]);
          // Skipping also keeps an infinite or NaN value from turning the sum into NaN through 0 *
          // value.
          if (w == 0) continue;
          sum += w;
          for (size_t c = 0; c < k; c++) value[c] += w * double(components[c]->sorted().s[j]);
        }
      // Weights 1 and 3 on values 10 and 20 give 70 / 4 = 17.5.
      for (size_t c = 0; c < k; c++)
        out[k * i + c] = sum > 0                 ? static_cast<float>(value[c] / sum)
                         : closest != UINT32_MAX ? components[c]->sorted().s[closest]
                                                 : 0.0f;
    }
  });
  return out;
}
