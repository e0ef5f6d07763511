// A percentile of the field at records of a pool, each without its own term,
// bit for bit what sorting every sum fieldsWithoutOwnTerm gives would give,
// with only the sums that may land on the percentile's two ranks summed over
// every record: the others are bounded, from a grid of cells over the
// records, tightly enough to prove on which side of those ranks they lie.
#ifndef FIELD_ISOVALUEBOUNDS_H
#define FIELD_ISOVALUEBOUNDS_H

#include <vector>

#include "field/fieldSampler.h"

struct FieldPercentile {
  float value = 0;
  long long summed = 0;  // sums taken over every record
  bool bounded = false;  // false: the pool is one the bounds do not cover, every sum taken
};

// The `percentile`-th percentile (0 to 100) of the field of `records` at
// each of `at` without its own term, interpolated between the two nearest
// ranks (percentileOf of fieldsWithoutOwnTerm's sums), from bounds where they
// settle it. The same bits on any number of threads and in any rounding
// mode. `at` not empty.
FieldPercentile fieldPercentile(const FieldRecords& records, const std::vector<int>& at,
                                double percentile);

// The same with every sum taken: what the bounds must agree with.
FieldPercentile summedFieldPercentile(const FieldRecords& records, const std::vector<int>& at,
                                      double percentile);

// The `percentile`-th percentile of `values` (not empty), interpolated
// between the two nearest ranks of them sorted.
float percentileOf(std::vector<float> values, double percentile);

#endif
