// Compact kernels: the field as a density of particles, each spread over a
// ball of radius twice the smoothing length instead of reaching every point.
// The field at x is the sum over particles of strength * W(|x - x_i|, h)
// divided by the rest density, so that 1 is the density at a particle inside
// a resting neighbourhood and the isovalue is a fraction of it.
#ifndef FIELD_COMPACTKERNEL_H
#define FIELD_COMPACTKERNEL_H

#include <cmath>
#include <optional>
#include <string>
#include <vector>

enum class KernelKind { inverseSquare, cubic, wendland };

// The smoothing length in radii when none is given. At 2 R the density of a
// lattice steps with each layer the surface cuts (on a ball, ridges of a
// seventh of the spacing); at 3 R they stay under a tenth.
constexpr double kCompactSmoothingLength = 3;

// What the command line chose: the kernel and, for a compact one, the
// particles' radius R (unset: measured from the data), the smoothing length
// h = smoothingLength * R and the grid's cell (unset: from gridPoints, or
// R / 2).
struct KernelChoice {
  KernelKind kind = KernelKind::inverseSquare;
  std::optional<double> particleRadius;
  double smoothingLength = kCompactSmoothingLength;
  std::optional<double> cellSize;
  std::optional<int> gridPoints;  // --grid: points along the longest side instead
  bool compact() const { return kind != KernelKind::inverseSquare; }
};

// The isovalue of a compact kernel when none is given: a fraction of the
// rest density. Half: at the flat face of a body at rest the density is
// half its inside's where the particles' radius ends, whatever the
// smoothing length; a higher fraction pulls the surface in by a share of h.
constexpr double kCompactIsovalue = 0.5;

// "inverse-square", "cubic", "wendland"; none for any other name.
std::optional<KernelKind> kernelNamed(const std::string& name);
const char* kernelName(KernelKind kind);

// W(r, h) normalised to integrate to one over space; zero from r = 2h on.
// The cubic is the M4 spline, the other Wendland's C2 function.
double kernelValue(KernelKind kind, double r, double h);

// The rest density: the density a particle of unit strength sees at the
// centre of a simple cubic lattice of spacing 2R (neighbours touching), its
// own contribution included.
double restDensity(KernelKind kind, double radius, double h);

// The field's kernel as the sampler evaluates it, in float: strength *
// value(r^2) is the particle's share of the field at squared distance r^2,
// already divided by the rest density; exactly 0 from the support on.
class CompactKernel {
public:
  CompactKernel(KernelKind kind, double radius, double h);
  float support() const { return support_; }
  float supportSquared() const { return supportSquared_; }
  bool cubic() const { return cubic_; }
  float value(float r2) const { return cubic_ ? shaped<true>(r2) : shaped<false>(r2); }
  // value() for the kernel known at compile time, for loops the compiler
  // vectorises.
  template <bool Cubic>
  float shaped(float r2) const {
    const float q = std::sqrt(r2) * inverseSupport_;
    const float a = 1.0f - q > 0.0f ? 1.0f - q : 0.0f;
    float w;
    if (Cubic) {
      const float b = 0.5f - q > 0.0f ? 0.5f - q : 0.0f;
      w = scale_ * (2.0f * (a * a * a) - 8.0f * (b * b * b));
    } else {
      const float a2 = a * a;
      w = scale_ * ((a2 * a2) * (1.0f + 4.0f * q));
    }
    // Zero from the support's square on, whatever q rounds to there.
    return r2 < supportSquared_ ? w : 0.0f;
  }

private:
  bool cubic_;
  float support_, supportSquared_, inverseSupport_, scale_;
};

// Half the particles' spacing (xyz interleaved): the median over an even
// sample of at most `most` particles of the spacing their neighbours within
// 2.5 median nearest-neighbour distances give; 0 when there are fewer than
// two distinct positions.
double measuredParticleRadius(const std::vector<float>& xyz, size_t most = 100000);

#endif
