// A series shared among processes, the ranks of one parallel run: frame i of
// the series (counted from 0) is made by rank i % ranks, a fixed hand-out
// that no timing changes. What each rank made of its frames is kept by frame,
// so that one rank can list every file once all of them are made.
#ifndef APP_FRAMESHARE_H
#define APP_FRAMESHARE_H

#include <cstddef>
#include <vector>

// What was made of a frame, as bits: 0 for a frame of another rank.
enum FrameMade : unsigned char { surfaceListed = 1, particlesListed = 2 };

struct FrameShare {
  int rank = 0, ranks = 1;
  std::vector<unsigned char> made;  // by frame, one for each frame of the series

  bool owns(size_t frame) const { return frame % ranks == static_cast<size_t>(rank); }
  // One past this rank's last frame of the first `frames`; 0 when it has none.
  size_t end(size_t frames) const {
    const size_t first = static_cast<size_t>(rank), stride = static_cast<size_t>(ranks);
    return frames <= first ? 0 : first + (frames - 1 - first) / stride * stride + 1;
  }
};

#endif
