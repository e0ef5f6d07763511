// Where the pixels of one hue lie in a picture: those whose channel
// `dominant` (0 red, 1 green, 2 blue) stands well above both others.
#ifndef TESTS_HUE_PIXELS_H
#define TESTS_HUE_PIXELS_H

#include <algorithm>
#include <cstddef>

struct Hue {
  long long count = 0;
  double x = 0, y = 0;  // the middle of their columns and rows
};

// Over `w` x `h` pixels of `channels` bytes each (RGB first), row by row.
inline Hue hueOfPixels(const unsigned char* pixels, int w, int h, int channels, int dominant) {
  Hue hue;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const unsigned char* p =
          pixels + static_cast<size_t>(channels) * (static_cast<size_t>(y) * w + x);
      const int others = std::max(p[(dominant + 1) % 3], p[(dominant + 2) % 3]);
      if (p[dominant] < others + 60) continue;
      hue.count++;
      hue.x += x;
      hue.y += y;
    }
  if (hue.count > 0) {
    hue.x /= double(hue.count);
    hue.y /= double(hue.count);
  }
  return hue;
}

#endif
