// For the tests of looking around and of live drawing: a 3D view that keeps
// what each frame drew and whether it stepped, input events handed to FLTK's
// own dispatch as the X event loop hands them over, and pictures compared
// pixel by pixel.
#ifndef VIEW_PROBE_H
#define VIEW_PROBE_H

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "view/gl_window.h"
#include "test_support.h"

struct Rgb {
  int r, g, b;
};
const Rgb kBackgroundRgb = {45, 175, 100};

inline int channelDiff(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// A frame as read back from the back buffer, bottom row first as GL reads it.
struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;

  Rgb at(int x, int y) const {
    const unsigned char* p = &rgb[3 * (static_cast<size_t>(y) * w + x)];
    return {p[0], p[1], p[2]};
  }
  // Largest difference in any channel of any pixel; 256 for another size.
  int maxDiff(const Picture& o) const {
    if (o.w != w || o.h != h) return 256;
    int worst = 0;
    for (size_t i = 0; i < rgb.size(); i++) worst = std::max(worst, std::abs(rgb[i] - o.rgb[i]));
    return worst;
  }
  // Pixels that differ from `o` by more than `tolerance` in some channel.
  int countDiffering(const Picture& o, int tolerance) const {
    int n = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) n += channelDiff(at(x, y), o.at(x, y)) > tolerance;
    return n;
  }
  // Pixels of the rectangle [x0, x1) x [y0, y1) not within `tolerance` of `c`.
  int countUnlike(Rgb c, int tolerance, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const {
    if (x1 < 0) x1 = w;
    if (y1 < 0) y1 = h;
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += channelDiff(at(x, y), c) > tolerance;
    return n;
  }
};

// A copy of every particle record, to tell whether a step happened.
inline std::vector<Particle> recordsOf(const partSys& p) {
  std::vector<Particle> out;
  for (int i = 0; i < p.num_part; i++) out.push_back(*p.Plist[i]);
  return out;
}
inline bool sameRecords(const std::vector<Particle>& a, const std::vector<Particle>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Particle)) == 0;
}

// The view as a top-level window of its own, keeping for every frame the
// damage it was asked for with, whether the particles stepped, the GL error
// state afterwards, and the picture of the last one.
// The back buffer of the current context as it stands.
inline Picture readBack(int w, int h) {
  Picture picture;
  picture.w = w;
  picture.h = h;
  picture.rgb.resize(3 * static_cast<size_t>(w) * h);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
  return picture;
}

class FrameProbe : public GL_Window {
public:
  struct Frame {
    unsigned char damage;
    bool stepped;
    GLenum error;
  };

  explicit FrameProbe(int w = 400, int h = 400) : GL_Window(0, 0, w, h, "probe") {}

  std::vector<Frame> frames;
  Picture picture;
  std::function<void()> after_frame;  // runs with the context current, after the frame

  void flush() override {
    damage_ = damage();
    GL_Window::flush();
  }
  void draw() override {
    const std::vector<Particle> before = recordsOf(*particles);
    GL_Window::draw();
    const GLenum error = glGetError();
    picture = readBack(w(), h());
    frames.push_back({damage_, !sameRecords(before, recordsOf(*particles)), error});
    if (after_frame) after_frame();
  }

  bool open() {
    show();
    return pumpUntil([this] { return !frames.empty() && damage() == 0; });
  }
  // Waits until `n` frames have been drawn in all and nothing more is asked for.
  bool settle(size_t n) {
    return pumpUntil([&] { return frames.size() >= n && damage() == 0; });
  }
  // A frame asked for as a control asks for one, and one asked for only to
  // look again.
  bool stepFrame() {
    const size_t n = frames.size() + 1;
    redraw();
    return settle(n);
  }
  bool lookFrame() {
    const size_t n = frames.size() + 1;
    redrawWithoutStep();
    return settle(n);
  }
  // Whether every frame from `first` on was asked for only to look again,
  // with no exposure or other request mixed in.
  bool onlyLookFramesSince(size_t first) const {
    for (size_t k = first; k < frames.size(); k++)
      if (frames[k].damage != FL_DAMAGE_USER1) return false;
    return true;
  }

private:
  unsigned char damage_ = 0;
};

// Where world point `p` of the unturned scene lands in a `w` x `h` view seen
// by camera `c` with the view's projection: (px, py) in pixels from the
// bottom left. False if it lies behind the near plane.
inline bool landing(const Camera& c, const Vec3& p, int w, int h, double& px, double& py) {
  const Vec3 e = c.eye(), t = c.target(), r = c.right(), u = c.up();
  const Vec3 d = {p.x - e.x, p.y - e.y, p.z - e.z};
  Vec3 f = {t.x - e.x, t.y - e.y, t.z - e.z};
  const double len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
  f = {f.x / len, f.y / len, f.z / len};
  const double ex = d.x * r.x + d.y * r.y + d.z * r.z;
  const double ey = d.x * u.x + d.y * u.y + d.z * u.z;
  const double ez = d.x * f.x + d.y * f.y + d.z * f.z;
  if (ez <= 1.0) return false;
  const double half = std::tan(GL_Window::kFieldOfView / 2 * M_PI / 180.0);
  const double aspect = static_cast<double>(w) / h;
  px = (ex / (ez * half * aspect) + 1) * w / 2;
  py = (ey / (ez * half) + 1) * h / 2;
  return true;
}

// Input events as FLTK's X event loop passes them on: the event's fields set,
// then Fl::handle on the window the X server sent the event to.
namespace input {

// A key pressed while `window` has the keyboard focus. `text` is what the key
// types ("" for none); FLTK may rewrite it, so it is copied.
inline int key(Fl_Window* window, int keysym, const char* text, int state = 0) {
  static char buffer[8];
  std::strncpy(buffer, text, sizeof buffer - 1);
  Fl::e_keysym = keysym;
  Fl::e_text = buffer;
  Fl::e_length = static_cast<int>(std::strlen(buffer));
  Fl::e_state = state;
  Fl::first_window(window->top_window());
  return Fl::handle(FL_KEYBOARD, window->top_window());
}

inline void pointerAt(Fl_Window* window, int x, int y) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = window->x_root() + x;
  Fl::e_y_root = window->y_root() + y;
}

// Mouse button `button` (1 left, 2 middle, 3 right) pressed at (x0, y0) of
// `window`, moved to (x1, y1) in `steps` motions and released there.
inline void drag(Fl_Window* window, int button, int x0, int y0, int x1, int y1, int steps = 5) {
  const int held = FL_BUTTON1 << (button - 1);
  pointerAt(window, x0, y0);
  Fl::e_keysym = FL_Button + button;
  Fl::e_state = held;
  Fl::e_is_click = 0;
  Fl::handle(FL_PUSH, window);
  for (int i = 1; i <= steps; i++) {
    pointerAt(window, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    Fl::handle(FL_DRAG, window);
    Fl::wait(0);
  }
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, window);
}

// `notches` turns of the wheel over (x, y) of `window`, one event each:
// negative away from the user, positive toward.
inline void wheel(Fl_Window* window, int x, int y, int notches) {
  pointerAt(window, x, y);
  Fl::belowmouse(window);
  Fl::e_state = 0;
  Fl::e_dx = 0;
  for (int i = 0; i < std::abs(notches); i++) {
    Fl::e_dy = notches < 0 ? -1 : 1;
    Fl::handle(FL_MOUSEWHEEL, window);
  }
}

}  // namespace input

// Brings free record `index` to life at `p`, at rest, for a thousand steps.
// With the view's rate of 10 and life of 20 the emitter takes only records
// 0 to 199, and none at all once its rate is 0.
inline void placeParticle(partSys& ps, int index, const std::array<float, 3>& p, float strength) {
  Particle* P = ps.Plist[index];
  for (int k = 0; k < 3; k++) {
    P->pos[k] = p[k];
    P->vel[k] = 0;
  }
  P->strength = strength;
  P->ttd = 1000;
  if (P->dead != 0) {
    P->dead = 0;
    ps.num_alive++;
    ps.num_dead--;
  }
}

#endif
