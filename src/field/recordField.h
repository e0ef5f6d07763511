// The field at records of a pool, each without its own term: the sums the
// auto isovalue takes its percentile of, many records at once.
#ifndef FIELD_RECORDFIELD_H
#define FIELD_RECORDFIELD_H

#include <vector>

#include "field/fieldSampler.h"

// out[n] = the field of `records` at the position of record at[n], summed
// over every other record: float differences, double squares summed as
// (dx^2 + dy^2) + dz^2, a true double division, the sum rounded to float
// after every term, records in pool order; 0 where the sum is not finite
// and positive. Bit for bit what one sum after another gives, whatever the
// vector width and the thread count (`threads` 0 or less: as sampleBox
// would choose; `bits` one of recordFieldWidths(), anything else the widest):
// each lane of a vector holds one record's sum.
void fieldsWithoutOwnTerm(const FieldRecords& records, const std::vector<int>& at, float* out,
                          int threads = 0, int bits = 0);

// The vector widths in bits fieldsWithoutOwnTerm runs here, narrowest first:
// 128, and on x86 also 256 (AVX2) and 512 (AVX-512F) where the processor has
// them.
std::vector<int> recordFieldWidths();

#endif
