// A ball of radius 1 filled with particles on a lattice 0.04 apart, each
// moved by up to a twentieth of the spacing along each axis: the body whose
// surface a compact kernel should find at radius 1.
#ifndef TESTS_COMPACT_BALL_H
#define TESTS_COMPACT_BALL_H

#include <cmath>
#include <random>

#include "files/particleFiles.h"

constexpr double kBallSpacing = 0.04;

inline ParticleSet jitteredBall(double radius = 1, unsigned seed = 5) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-0.05 * kBallSpacing, 0.05 * kBallSpacing);
  ParticleSet set;
  const int reach = static_cast<int>(radius / kBallSpacing) + 1;
  for (int i = -reach; i <= reach; i++)
    for (int j = -reach; j <= reach; j++)
      for (int k = -reach; k <= reach; k++) {
        const double p[3] = {k * kBallSpacing, j * kBallSpacing, i * kBallSpacing};
        if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > radius * radius) continue;
        for (double c : p) set.positions.push_back(static_cast<float>(c + jitter(random)));
        set.strengths.push_back(1);
      }
  return set;
}

// The mean distance of `points` (xyz interleaved, n of them) from the origin
// and its standard deviation.
struct RadialSpread {
  double mean = 0, deviation = 0;
};

template <typename PointAt>
RadialSpread radialSpread(long long n, PointAt pointAt) {
  double sum = 0, squares = 0;
  for (long long i = 0; i < n; i++) {
    double p[3];
    pointAt(i, p);
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    sum += r;
    squares += r * r;
  }
  RadialSpread s;
  if (n == 0) return s;
  s.mean = sum / double(n);
  s.deviation = std::sqrt(std::max(0.0, squares / double(n) - s.mean * s.mean));
  return s;
}

#endif
