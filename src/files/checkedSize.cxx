/*
 * Overflow-checked 64-bit arithmetic and strict count parsing; success or refusal is the return
 * value, and the number comes back through a reference.
 */
#include "files/checkedSize.h"

#include <unistd.h>

#include <charconv>

// The builtin stores the wrapped product even on overflow, so test the return value before using
// `result`.
bool checkedProduct(uint64_t a, uint64_t b, uint64_t& result) {
  return !__builtin_mul_overflow(a, b, &result);
}

bool checkedSum(uint64_t a, uint64_t b, uint64_t& result) {
  return !__builtin_add_overflow(a, b, &result);
}

bool fitsIn(uint64_t count, uint64_t itemBytes, uint64_t available) {
  uint64_t bytes = 0;
  return checkedProduct(count, itemBytes, bytes) && bytes <= available;
}

bool parseCount(std::string_view text, uint64_t& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  // Parsing "12.5" stops at the '.', fails the end test and still leaves 12 in `value`.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
         value <= static_cast<uint64_t>(INT64_MAX);
}

uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageBytes = sysconf(_SC_PAGESIZE);
  uint64_t bytes = 0;
  // An unknown size becomes UINT64_MAX, a limit that refuses nothing.
  if (pages <= 0 || pageBytes <= 0 ||
      !checkedProduct(static_cast<uint64_t>(pages), static_cast<uint64_t>(pageBytes), bytes))
    return UINT64_MAX;
  return bytes;
}
