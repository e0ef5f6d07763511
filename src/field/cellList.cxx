/*
 * Sorts particles by the grid cell that holds them and finds which runs of the sorted arrays a box
 * of cells covers. The constructor measures the extent, sizes the grid, gives each particle its
 * cell's number as a key, orders the particles by key and notes where each occupied cell starts.
 * The parallel loops go through forEachIndex, and their items write to separate places, so the
 * data needs no lock. rangesIn searches the keys by halving and so depends on their ascending
 * order.
 */
#include "field/cellList.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "field/fieldSampler.h"

namespace {

// The particles are dealt by the high bits of their cells' numbers into at
// most this many buckets, each then sorted on its own.
const uint64_t kMostBuckets = 4096;

const size_t kChunk = size_t(1) << 16;

// Runs work(first, end) over the particles in chunks, on every CPU.
void inChunks(size_t n, const std::function<void(size_t, size_t)>& work) {
  forEachIndex((n + kChunk - 1) / kChunk, 0,
               [&](size_t c) { work(c * kChunk, std::min(n, (c + 1) * kChunk)); });
}

// The particles' order by `key` (all below `cells`), those of one key in
// their own order: what a serial counting sort gives, on every CPU. Chunk
// by chunk, in order, the particles are dealt into buckets by the keys' high
// bits; each bucket is then counted out by the low bits, or sorted stably
// when it holds few particles for its keys.
std::vector<uint32_t> stableOrder(const std::vector<uint64_t>& key, uint64_t cells) {
  const size_t n = key.size();
  // The smallest shift that leaves at most kMostBuckets buckets: 10,000 cells need a shift of 2,
  // since 9,999 >> 2 is 2,499, which gives 2,500 buckets of 4 keys.
  int shift = 0;
  while (((cells - 1) >> shift) >= kMostBuckets) shift++;
  const size_t buckets = static_cast<size_t>((cells - 1) >> shift) + 1;
  const size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<uint32_t> next(chunks * buckets, 0);
  forEachIndex(chunks, 0, [&](size_t c) {
    // Each chunk counts in its own row of the table, so threads never add to the same counter.
    uint32_t* mine = &next[c * buckets];
    for (size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); i++) mine[key[i] >> shift]++;
  });
  std::vector<uint32_t> bucketStart(buckets + 1);
  // Turns the counts into places to write, bucket by bucket and, within a bucket, chunk by chunk;
  // this order is what keeps equal keys in their original order. With 3 and 2 particles of bucket
  // 0 in two chunks, the chunks write from 0 and 3, and bucket 1 starts at 5.
  uint32_t at = 0;
  for (size_t b = 0; b < buckets; b++) {
    bucketStart[b] = at;
    for (size_t c = 0; c < chunks; c++) {
      const uint32_t count = next[c * buckets + b];
      next[c * buckets + b] = at;
      at += count;
    }
  }
  bucketStart[buckets] = at;
  std::vector<uint32_t> dealt(n);
  forEachIndex(chunks, 0, [&](size_t c) {
    uint32_t* mine = &next[c * buckets];
    for (size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); i++)
      dealt[mine[key[i] >> shift]++] = static_cast<uint32_t>(i);
  });
  next = {};
  std::vector<uint32_t> order(n);
  const uint64_t keysPerBucket = uint64_t(1) << shift;
  forEachIndex(buckets, 0, [&](size_t b) {
    const uint32_t first = bucketStart[b], end = bucketStart[b + 1];
    const uint64_t lowest = uint64_t(b) << shift;
    // Counting has to clear and sum a table of all the bucket's keys, which pays only when
    // particles are not too few: with 1,024 keys, 256 particles are counted and 255 are sorted.
    if (uint64_t(end - first) * 4 >= keysPerBucket) {
      // Counts go one slot up, so that after the running sum count[k] is where key k starts within
      // the bucket.
      std::vector<uint32_t> count(keysPerBucket + 1, 0);
      for (uint32_t i = first; i < end; i++) count[key[dealt[i]] - lowest + 1]++;
      for (uint64_t k = 0; k < keysPerBucket; k++) count[k + 1] += count[k];
      for (uint32_t i = first; i < end; i++)
        order[first + count[key[dealt[i]] - lowest]++] = dealt[i];
    } else {
      std::stable_sort(dealt.begin() + first, dealt.begin() + end,
                       [&](uint32_t a, uint32_t c) { return key[a] < key[c]; });
      std::copy(dealt.begin() + first, dealt.begin() + end, order.begin() + first);
    }
  });
  return order;
}

}  // namespace

void particleExtent(const CompactParticles& particles, double low[3], double high[3]) {
  const size_t n = particles.size();
  const std::vector<float>* axes[3] = {&particles.x, &particles.y, &particles.z};
  const size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<float> lows(3 * chunks), highs(3 * chunks);
  forEachIndex(chunks, 0, [&](size_t c) {
    const size_t first = c * kChunk, end = std::min(n, first + kChunk);
    for (int a = 0; a < 3; a++) {
      const auto [l, h] = std::minmax_element(axes[a]->begin() + static_cast<std::ptrdiff_t>(first),
                                              axes[a]->begin() + static_cast<std::ptrdiff_t>(end));
      lows[3 * c + a] = *l;
      highs[3 * c + a] = *h;
    }
  });
  for (int a = 0; a < 3; a++) {
    // Starting from the first particle lets the chunks only widen the extent; without particles
    // there are no chunks and both ends stay 0.
    low[a] = high[a] = n > 0 ? double((*axes[a])[0]) : 0.0;
    for (size_t c = 0; c < chunks; c++) {
      low[a] = std::min(low[a], double(lows[3 * c + a]));
      high[a] = std::max(high[a], double(highs[3 * c + a]));
    }
  }
}

void forEachIndex(size_t count, int threads, const std::function<void(size_t)>& work) {
  const int crew = static_cast<int>(
      std::min<size_t>(count, static_cast<size_t>(threads > 0 ? threads : usableCpuCount())));
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto run = [&] {
    try {
      // The shared counter hands out each index once, so a thread with quick items simply takes
      // more of them.
      for (size_t n; (n = next++) < count;) work(n);
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      // Moves the counter to the end, so the other threads finish the item in hand and take no
      // more. Only the first exception is kept.
      next = count;
    }
  };
  std::vector<std::thread> crewThreads;
  // The calling thread is one of the crew, hence the start at 1; a crew of one starts no thread.
  for (int t = 1; t < crew; t++) crewThreads.emplace_back(run);
  run();
  // The threads use this function's locals by reference, so all must be joined before the
  // exception leaves it.
  for (std::thread& t : crewThreads) t.join();
  if (failure) std::rethrow_exception(failure);
}

CellList::CellList(const CompactParticles& particles, const double origin[3], double cell)
    : cell_(cell) {
  const size_t n = particles.size();
  // Positions in the sorted arrays, and the end marker n itself, are kept in 32 bits.
  if (n >= UINT32_MAX) throw std::length_error("too many particles for one cell list");
  double low[3], high[3];
  particleExtent(particles, low, high);
  for (int c = 0; c < 3; c++) high[c] = std::max(high[c], origin[c]);
  uint64_t cells = 1;
  for (int c = 0; c < 3; c++) {
    origin_[c] = origin[c];
    const double along = std::floor((high[c] - origin[c]) / cell) + 2;
    // Under 2e6 cells an axis, the product stays below 8e18 and so within a signed 64-bit number.
    // Written as a negation, the test also refuses a NaN extent.
    if (!(along < 2e6)) throw std::length_error("too many cells for one cell list");
    dims_[c] = static_cast<int64_t>(along);
    cells *= static_cast<uint64_t>(dims_[c]);
  }
  std::vector<uint64_t> key(n);
  inChunks(n, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; i++)
      key[i] = keyOf(particles.x[i], particles.y[i], particles.z[i]);
  });
  const std::vector<uint32_t> order = stableOrder(key, cells);
  key = {};
  sorted_.x.resize(n);
  sorted_.y.resize(n);
  sorted_.z.resize(n);
  sorted_.s.resize(n);
  // Each chunk of the sorted particles notes where a cell starts in it.
  const size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<std::vector<std::pair<uint64_t, uint32_t>>> starts(chunks);
  forEachIndex(chunks, 0, [&](size_t c) {
    const size_t first = c * kChunk, end = std::min(n, first + kChunk);
    uint64_t previous = 0;
    for (size_t i = first; i < end; i++) {
      const uint32_t from = order[i];
      sorted_.x[i] = particles.x[from];
      sorted_.y[i] = particles.y[from];
      sorted_.z[i] = particles.z[from];
      sorted_.s[i] = particles.s[from];
      const uint64_t k = keyOf(sorted_.x[i], sorted_.y[i], sorted_.z[i]);
      // ~k always differs from k, so the very first particle opens a cell.
      if (i == 0) previous = ~k;
      // A later chunk must know whether its first particle continues the cell before it. It looks
      // that up in the input, because another thread may not have filled that place of sorted_
      // yet.
      if (i == first && i > 0) {
        const uint32_t before = order[i - 1];
        previous = keyOf(particles.x[before], particles.y[before], particles.z[before]);
      }
      if (k != previous) starts[c].emplace_back(k, static_cast<uint32_t>(i));
      previous = k;
    }
  });
  // Chunks are joined in order, which leaves keys_ ascending.
  for (const auto& chunk : starts)
    for (const auto& [k, first] : chunk) {
      keys_.push_back(k);
      starts_.push_back(first);
    }
  // The end marker lets rangesIn read starts_[c + 1] for the last cell too.
  starts_.push_back(static_cast<uint32_t>(n));
}

uint64_t CellList::keyOf(float x, float y, float z) const {
  const int64_t at[3] = {cellOf(0, x), cellOf(1, y), cellOf(2, z)};
  // x runs fastest: with 5 cells along x and 4 along y, cell (2, 1, 3) is (3 * 4 + 1) * 5 + 2 =
  // 67.
  return static_cast<uint64_t>((at[2] * dims_[1] + at[1]) * dims_[0] + at[0]);
}

int64_t CellList::cellOf(int axis, double v) const {
  const double at = std::floor((v - origin_[axis]) / cell_);
  // A NaN coordinate fails this test and lands in cell 0. The upper limit is compared as a double,
  // before the cast, so a huge value cannot overflow it.
  if (!(at > 0)) return 0;
  return at >= double(dims_[axis] - 1) ? dims_[axis] - 1 : static_cast<int64_t>(at);
}

void CellList::rangesIn(const int64_t low[3], const int64_t high[3],
                        std::vector<std::pair<uint32_t, uint32_t>>& ranges) const {
  for (int64_t z = low[2]; z <= high[2]; z++)
    for (int64_t y = low[1]; y <= high[1]; y++) {
      // Cells that neighbour along x have consecutive numbers, so one search finds a row's first
      // occupied cell and the loop walks on from there. The bounds must lie inside the grid, as
      // cellOf gives them, or a row would run into the next.
      const uint64_t row = static_cast<uint64_t>((z * dims_[1] + y) * dims_[0]);
      const uint64_t first = row + static_cast<uint64_t>(low[0]);
      const uint64_t last = row + static_cast<uint64_t>(high[0]);
      auto at = std::lower_bound(keys_.begin(), keys_.end(), first);
      for (; at != keys_.end() && *at <= last; ++at) {
        const size_t c = static_cast<size_t>(at - keys_.begin());
        // Runs that touch are joined, even across rows: cells holding 10 to 14 and 14 to 20 become
        // one range, 10 to 20.
        if (!ranges.empty() && ranges.back().second == starts_[c])
          ranges.back().second = starts_[c + 1];
        else
          ranges.emplace_back(starts_[c], starts_[c + 1]);
      }
    }
}

std::vector<int64_t> CellList::occupiedCells() const {
  std::vector<int64_t> cells;
  cells.reserve(3 * keys_.size());
  for (uint64_t key : keys_) {
    // Undoes keyOf: with 5 cells along x and 4 along y, 67 gives x = 67 % 5 = 2, y = 13 % 4 = 1
    // and z = 13 / 4 = 3.
    const auto k = static_cast<int64_t>(key);
    cells.push_back(k % dims_[0]);
    cells.push_back(k / dims_[0] % dims_[1]);
    cells.push_back(k / dims_[0] / dims_[1]);
  }
  return cells;
}
