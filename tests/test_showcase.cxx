// --showcase end to end: the built program started as the desktop entry
// starts it, watched through the pixels of its view on the screen and its
// console. Every wait is bounded; the program is killed at the end.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "test_process.h"
#include "x_windows.h"

namespace {

struct Rgb {
  int r, g, b;
};

// The 600 x 600 view as it is on the screen, top row first.
struct ViewPicture {
  static constexpr int kSize = 600;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * kSize + x]; }
  // Whether (x, y) and the pixels two away from it on either axis, those in
  // the picture, have a colour that `like` accepts: part of an area, not of
  // a line (the emitter's cross) or a particle's dot.
  bool inArea(int x, int y, bool (*like)(Rgb)) const {
    const int dx[] = {0, -2, 2, 0, 0}, dy[] = {0, 0, 0, -2, 2};
    for (int i = 0; i < 5; i++) {
      const int u = x + dx[i], v = y + dy[i];
      if (u >= 0 && v >= 0 && u < kSize && v < kSize && !like(at(u, v))) return false;
    }
    return true;
  }
};

// The surface's blue (a material without red), blended once over the green
// background: half the background's red of 45 is left. Where plain blending
// piles up more layers, each halves it again, and the blue darkens into
// blotches.
bool bluish(Rgb c) { return c.b > c.r + 40 && c.b + 25 > c.g; }
bool surfaceColor(Rgb c) { return bluish(c) && c.g >= 80; }
bool blotchColor(Rgb c) { return bluish(c) && c.r <= 14; }

class Screen {
public:
  Screen() : display_(XOpenDisplay(nullptr)) {
    // The program's windows may go while they are looked at.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Screen() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  bool open() const { return display_ != nullptr; }

  Window mapped(const char* title) const { return mappedTopLevel(display_, title); }

  // The view of the "Animate" window `form`, at (5, 5) in it.
  ViewPicture view(Window form) const {
    ViewPicture p;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, form, DefaultRootWindow(display_), 5, 5, &x, &y, &child);
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, ViewPicture::kSize,
                              ViewPicture::kSize, AllPlanes, ZPixmap);
    if (image == nullptr) return p;
    for (int row = 0; row < ViewPicture::kSize; row++)
      for (int column = 0; column < ViewPicture::kSize; column++) {
        const unsigned long px = XGetPixel(image, column, row);
        p.pixels.push_back({static_cast<int>((px & image->red_mask) >> 16),
                            static_cast<int>((px & image->green_mask) >> 8),
                            static_cast<int>(px & image->blue_mask)});
      }
    XDestroyImage(image);
    return p;
  }

private:
  Display* display_;
};

// Where the surface lies in a picture, and how much of it touches the edge.
struct SurfaceSpan {
  int pixels = 0, onBorder = 0, blotches = 0;
  int left = ViewPicture::kSize, right = -1, top = ViewPicture::kSize, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

SurfaceSpan surfaceSpan(const ViewPicture& p) {
  SurfaceSpan s;
  const int last = ViewPicture::kSize - 1;
  for (int y = 0; y <= last; y++)
    for (int x = 0; x <= last; x++) {
      s.blotches += p.inArea(x, y, blotchColor);
      if (!p.inArea(x, y, surfaceColor)) continue;
      s.pixels++;
      s.onBorder += x == 0 || y == 0 || x == last || y == last;
      s.left = std::min(s.left, x);
      s.right = std::max(s.right, x);
      s.top = std::min(s.top, y);
      s.bottom = std::max(s.bottom, y);
    }
  return s;
}

// Pixels that differ by more than a little in some channel.
int differingPixels(const ViewPicture& a, const ViewPicture& b) {
  int n = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); i++)
    n += std::max({std::abs(a.pixels[i].r - b.pixels[i].r), std::abs(a.pixels[i].g - b.pixels[i].g),
                   std::abs(a.pixels[i].b - b.pixels[i].b)}) > 30;
  return n;
}

// Bright text pixels in the view's top-left corner, where the hint is.
int hintPixels(const ViewPicture& p) {
  int n = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 200; x++) {
      const Rgb c = p.at(x, y);
      n += c.r > 200 && c.g > 200 && c.b > 200;
    }
  return n;
}

std::ostream& operator<<(std::ostream& os, const SurfaceSpan& s) {
  return os << s.pixels << " surface pixels in x " << s.left << " to " << s.right << ", y " << s.top
            << " to " << s.bottom << ", " << s.onBorder << " on the border, " << s.blotches
            << " blotch pixels";
}

// The fountain flows at once with its live surface; once it has flowed for
// a moment the camera frames it: the surface fills much of the view without
// touching its edge. Clean translucency leaves no dark blotches, the hint
// sits in a corner, and nothing at all is printed.
TEST(Showcase, FlowsFramedWithALiveSurfaceAndPrintsNothing) {
  Screen screen;
  ASSERT_TRUE(screen.open()) << "no X display";
  Launch launch;
  launch.words = {"--showcase"};
  Program program(launch);
  ASSERT_TRUE(program.started());
  Window form = 0, pwin = 0;
  ASSERT_TRUE(waitUntil([&] { return (form = screen.mapped("Animate")) != 0; }, 30));
  ASSERT_TRUE(waitUntil([&] { return (pwin = screen.mapped("Particle Control")) != 0; }, 30));
  // Both windows map at the same place without a window manager.
  ASSERT_EQ(system(("timeout 10 xdotool windowmove " + std::to_string(pwin) + " 640 0").c_str()),
            0);

  ViewPicture framed;
  SurfaceSpan span;
  const bool wasFramed = waitUntil(
      [&] {
        framed = screen.view(form);
        span = surfaceSpan(framed);
        return span.pixels > 2000 && span.onBorder == 0 &&
               std::max(span.width(), span.height()) > ViewPicture::kSize / 2;
      },
      120);
  ASSERT_TRUE(wasFramed) << span << "\n" << program.errors();
  // Plain blending shows well over a thousand here.
  EXPECT_LT(span.blotches, 100) << span;
  EXPECT_GT(hintPixels(framed), 20);

  ViewPicture later;
  EXPECT_TRUE(waitUntil(
      [&] {
        later = screen.view(form);
        return differingPixels(framed, later) > 100;
      },
      20))
      << "nothing moves";
  const SurfaceSpan laterSpan = surfaceSpan(later);
  EXPECT_GT(laterSpan.pixels, 2000) << laterSpan;
  EXPECT_EQ(laterSpan.onBorder, 0) << laterSpan;

  EXPECT_TRUE(program.running());
  EXPECT_EQ(program.output(), "");
  EXPECT_EQ(program.errors(), "");
}

}  // namespace
