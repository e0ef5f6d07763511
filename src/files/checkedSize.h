// Sizes taken from a file: whole numbers as the file spells them, and the
// products and sums made of them, each refused rather than wrapped.
#ifndef FILES_CHECKEDSIZE_H
#define FILES_CHECKEDSIZE_H

#include <cstdint>
#include <string_view>

// a * b and a + b, false when the result does not fit in 64 bits.
bool checkedProduct(uint64_t a, uint64_t b, uint64_t& result);
bool checkedSum(uint64_t a, uint64_t b, uint64_t& result);

// Whether `count` items of `itemBytes` each fit in `available` bytes,
// without the product wrapping.
bool fitsIn(uint64_t count, uint64_t itemBytes, uint64_t available);

// A count as a file writes it: decimal digits only (a leading '+' taken),
// at most INT64_MAX. A sign, a fraction, other characters or a value too
// large: false.
bool parseCount(std::string_view text, uint64_t& value);

// The machine's physical memory in bytes: no declared size may exceed it.
uint64_t physicalMemoryBytes();

#endif
