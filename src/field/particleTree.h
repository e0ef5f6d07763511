// A tree over the records of a particle system, for the field they define
// (the sum of strength^2 / distance^2): the field at a point to a relative
// error it guarantees, and bounds of the field over a box.
//
// Every cell holds the expansion of its records' field about a centre c, the
// middle of their bounding box. With r = x - c, d = p - c, t = |d| / |r| and
// mu the cosine between r and d, a record's term is
// w / |r - d|^2 = (w / r^2) sum_n U_n(mu) t^n, U_n the Chebyshev polynomials
// of the second kind (their generating function is 1 / (1 - 2 mu t + t^2)).
// Cut after order P, the relative error of the term is exactly
// |U_{P+1}(mu) t^{P+1} - U_P(mu) t^{P+2}|, at most t^{P+1} ((P + 2) + (P + 1) t)
// since |U_n| <= n + 1. A cell whose records all lie within b of c is used for
// a point at distance r only when b <= theta r, theta chosen so that this
// bound stays below the tolerance: every term is positive, so the sum's
// relative error is then below it too.
#ifndef FIELD_PARTICLETREE_H
#define FIELD_PARTICLETREE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "field/fieldSampler.h"
#include "fountain/partSys.h"

// Which field an extraction samples: the exact float sum every record adds
// to, or the tree's, in double, within a relative tolerance of the exact sum.
struct FieldChoice {
  bool tree = false;
  double tolerance = 1e-3;
};

// "exact field", or "tree field, relative error below 0.001".
std::string fieldDescription(const FieldChoice& field);

// Lower and upper bounds of the field over a region.
struct FieldRange {
  double lower = 0, upper = 0;
};

class ParticleTree {
public:
  // Order of the expansion each cell holds.
  static constexpr int kOrder = 6;
  // Most records of a leaf, whose records are summed one by one.
  static constexpr int kLeafRecords = 32;

  // Over every record of `p`, live or free, as the field sums them.
  // Built on the crew (`crew`), the same tree on any number of threads.
  explicit ParticleTree(const partSys& p, const Crew& crew = Crew());

  // The largest b / r at which a cell's expansion keeps every term's
  // relative error below `tolerance`.
  static double openingRatio(double tolerance);

  // The field at `point` within relative `tolerance` of the exact sum, summed
  // in double. Infinite or not a number where a record lies on the point.
  double field(const double point[3], double tolerance) const;
  // The same with openingRatio(tolerance) worked out once for many points.
  double fieldAtRatio(const double point[3], double ratio) const;
  // The same at kLanes points at once, x[n], y[n], z[n] for n = 0 .. kLanes - 1:
  // one walk of the tree for all of them, the cells taken only where they
  // serve every point, each term summed for all points together.
  // Eight: one 512-bit vector of doubles, or two of 256 bits.
  static constexpr int kLanes = 8;
  void fieldsAtRatio(const double* x, const double* y, const double* z, double ratio,
                     double* out) const;

  // Bounds of the field at every point of the box [low, high] that is not a
  // record's own position. Cells are opened until each one's upper bound is
  // within `spread` of its lower one, relatively, or is a leaf.
  FieldRange boxBounds(const double low[3], const double high[3], double spread = 0.25) const;

  // The points of a box a bound is wanted at, where only the points of a
  // grid count: their coordinates along each axis, count[c] of them from
  // at[c], all within the box. A record inside the box is then as near as
  // the nearest of those points, not at distance 0.
  struct GridLines {
    const double* at[3] = {nullptr, nullptr, nullptr};
    int count[3] = {0, 0, 0};
    // Squared distance from `p` to the nearest of the points: along each
    // axis the nearest of its coordinates, each nearer than any point.
    double nearest2(const double p[3]) const;
  };

  // The same walk for a bound of a sum rounded along the way: its bounds as
  // computed in double, with the number of terms they are sums of (each
  // term's own rounding comes to a relative 2^-46 at most: see the .cxx),
  // and a lower bound of the squared distance from the box (or from the
  // points of `lines`, where given) to every record, of any strength (0
  // where one may lie on a point). `spread` at most 3. The walk stops, its
  // bounds unfinished, once a record is found nearer than the square root
  // of `stopNear2`.
  struct BoxReach {
    FieldRange range;
    long long terms = 0;
    double nearest2 = 0;
  };
  BoxReach boxReach(const double low[3], const double high[3], double spread = 0.25,
                    double stopNear2 = 0, const GridLines* lines = nullptr) const;

  // Which side of a value the field at the points of a box lies on, as far
  // as its bounds settle it.
  enum class Side : unsigned char { below, above, open };
  // What bounds settle: `range` as computed in double, a sum of `terms`
  // terms, each within a relative 2^-46 of a true bound (as boxReach's).
  // Called with lower == upper to ask whether bounds that close could settle.
  typedef Side (*Judge)(const void* context, const FieldRange& range, long long terms);
  // The side of the field at the points of `lines` (within [low, high]),
  // from bounds narrowed where they are widest: the cells whose bounds differ
  // most are opened first, each record's bounds are final, until `judge`
  // settles the sum or no narrowing can (or after `mostSteps` cells
  // opened). A record nearer a point than the square root of `near2`
  // settles nothing. Every cell taken lies clear of every point.
  Side settle(const double low[3], const double high[3], const GridLines& lines, double near2,
              Judge judge, const void* context, int mostSteps) const;

  int records() const { return recordCount_; }
  // Memory the tree holds, in bytes.
  size_t bytes() const;

private:
  struct Node {
    double centre[3];
    double radius2;  // squared distance of the farthest record from the centre
    double weight;   // sum of strength^2
    int first, count;
    int left = -1, right = -1;  // children; -1 for a leaf
    int expansion = -1;         // first coefficient; leaves have none
  };
  struct Record {
    float pos[3];
    double weight;  // strength^2
  };
  struct Build;

  double sumFrom(int node, const double x[3], double ratio2) const;
  double expansionAt(const Node& n, const double r[3], double r2) const;
  double direct(const Node& n, const double x[3]) const;

  std::vector<Node> nodes_;
  // Left uninitialised until the build writes them: zeroing them first would
  // cost a pass over memory the size of the tree on one thread.
  std::unique_ptr<double[]> coefficients_;
  size_t coefficientCount_ = 0;
  std::unique_ptr<Record[]> records_;  // in tree order: each node's records are a range
  int recordCount_ = 0;
};

// The tree field of `p` at every point of `box`, stored as sampleBox stores
// the exact one: box.points() floats in storage order, 0 where the sum is not
// positive and finite. Runs on every CPU the caller may use.
void sampleTreeField(const partSys& p, const SamplingBox& box, double tolerance, float* out,
                     const Crew& crew = Crew());

#endif
