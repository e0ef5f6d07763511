#include "field/cellList.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "field/fieldSampler.h"

namespace {

// The cells are counted into a table of every cell when there are no more
// than this; otherwise the particles are sorted by their cells' numbers.
const uint64_t kMostCountedCells = uint64_t(1) << 26;

// Runs work(first, end) over the particles in chunks, on every CPU.
void inChunks(size_t n, const std::function<void(size_t, size_t)>& work) {
  const size_t chunk = 1 << 16;
  forEachIndex((n + chunk - 1) / chunk, 0,
               [&](size_t c) { work(c * chunk, std::min(n, (c + 1) * chunk)); });
}

}  // namespace

void forEachIndex(size_t count, int threads, const std::function<void(size_t)>& work) {
  const int crew = static_cast<int>(
      std::min<size_t>(count, static_cast<size_t>(threads > 0 ? threads : usableCpuCount())));
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto run = [&] {
    try {
      for (size_t n; (n = next++) < count;) work(n);
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      next = count;
    }
  };
  std::vector<std::thread> crewThreads;
  for (int t = 1; t < crew; t++) crewThreads.emplace_back(run);
  run();
  for (std::thread& t : crewThreads) t.join();
  if (failure) std::rethrow_exception(failure);
}

CellList::CellList(const CompactParticles& particles, const double origin[3], double cell)
    : cell_(cell) {
  const size_t n = particles.size();
  if (n >= UINT32_MAX) throw std::length_error("too many particles for one cell list");
  double high[3] = {origin[0], origin[1], origin[2]};
  for (size_t i = 0; i < n; i++) {
    high[0] = std::max(high[0], double(particles.x[i]));
    high[1] = std::max(high[1], double(particles.y[i]));
    high[2] = std::max(high[2], double(particles.z[i]));
  }
  uint64_t cells = 1;
  for (int c = 0; c < 3; c++) {
    origin_[c] = origin[c];
    const double along = std::floor((high[c] - origin[c]) / cell) + 2;
    if (!(along < 2e6)) throw std::length_error("too many cells for one cell list");
    dims_[c] = static_cast<int64_t>(along);
    cells *= static_cast<uint64_t>(dims_[c]);
  }
  std::vector<uint64_t> key(n);
  inChunks(n, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; i++) {
      const int64_t at[3] = {cellOf(0, particles.x[i]), cellOf(1, particles.y[i]),
                             cellOf(2, particles.z[i])};
      key[i] = static_cast<uint64_t>((at[2] * dims_[1] + at[1]) * dims_[0] + at[0]);
    }
  });
  std::vector<uint32_t> order(n);
  if (cells <= kMostCountedCells) {
    // Counting sort: stable, and linear in particles and cells.
    std::vector<uint32_t> count(cells + 1, 0);
    for (size_t i = 0; i < n; i++) count[key[i] + 1]++;
    for (uint64_t c = 0; c < cells; c++) count[c + 1] += count[c];
    for (size_t i = 0; i < n; i++) order[count[key[i]]++] = static_cast<uint32_t>(i);
  } else {
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
  }
  sorted_.x.resize(n);
  sorted_.y.resize(n);
  sorted_.z.resize(n);
  sorted_.s.resize(n);
  inChunks(n, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; i++) {
      const uint32_t from = order[i];
      sorted_.x[i] = particles.x[from];
      sorted_.y[i] = particles.y[from];
      sorted_.z[i] = particles.z[from];
      sorted_.s[i] = particles.s[from];
    }
  });
  for (size_t i = 0; i < n; i++) {
    const uint64_t k = key[order[i]];
    if (i == 0 || k != keys_.back()) {
      keys_.push_back(k);
      starts_.push_back(static_cast<uint32_t>(i));
    }
  }
  starts_.push_back(static_cast<uint32_t>(n));
}

int64_t CellList::cellOf(int axis, double v) const {
  const double at = std::floor((v - origin_[axis]) / cell_);
  if (!(at > 0)) return 0;
  return at >= double(dims_[axis] - 1) ? dims_[axis] - 1 : static_cast<int64_t>(at);
}

void CellList::rangesIn(const int64_t low[3], const int64_t high[3],
                        std::vector<std::pair<uint32_t, uint32_t>>& ranges) const {
  for (int64_t z = low[2]; z <= high[2]; z++)
    for (int64_t y = low[1]; y <= high[1]; y++) {
      const uint64_t row = static_cast<uint64_t>((z * dims_[1] + y) * dims_[0]);
      const uint64_t first = row + static_cast<uint64_t>(low[0]);
      const uint64_t last = row + static_cast<uint64_t>(high[0]);
      auto at = std::lower_bound(keys_.begin(), keys_.end(), first);
      for (; at != keys_.end() && *at <= last; ++at) {
        const size_t c = static_cast<size_t>(at - keys_.begin());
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
    const auto k = static_cast<int64_t>(key);
    cells.push_back(k % dims_[0]);
    cells.push_back(k / dims_[0] % dims_[1]);
    cells.push_back(k / dims_[0] / dims_[1]);
  }
  return cells;
}
