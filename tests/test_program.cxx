// The built program, end to end: started as a user starts it, driven through
// the X server with xdotool, watched through its standard output, its windows
// and the pixels on the screen. Every wait is bounded; a program that does not
// end in time is killed.
#include <gtest/gtest.h>

#include "test_process.h"
#include "test_text.h"
#include "x_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// An RGB picture read off the screen.
struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return &rgb[3 * (y * w + x)]; }
};

// A rectangle of the screen as it is now.
Picture grabScreen(Display* display, const Rect& r) {
  Picture p;
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
  if (image == nullptr) return p;
  p.w = r.w;
  p.h = r.h;
  for (int y = 0; y < p.h; y++)
    for (int x = 0; x < p.w; x++) {
      unsigned long px = XGetPixel(image, x, y);
      p.rgb.push_back(static_cast<unsigned char>((px & image->red_mask) >> 16));
      p.rgb.push_back(static_cast<unsigned char>((px & image->green_mask) >> 8));
      p.rgb.push_back(static_cast<unsigned char>(px & image->blue_mask));
    }
  XDestroyImage(image);
  return p;
}

class ProgramTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    display_ = XOpenDisplay(nullptr);
    // The program's windows come and go while they are looked at; a request
    // about a window already gone must not end the test (Xlib's default
    // handler exits).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  static void TearDownTestSuite() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(display_, nullptr) << "no X display";
    ASSERT_TRUE(program_.started());
    ASSERT_TRUE(waitUntil([&] { return (form_ = viewable("Animate")) != 0; }, 20))
        << "the main window did not map";
    ASSERT_TRUE(waitUntil([&] { return (pwin_ = viewable("Particle Control")) != 0; }, 20))
        << "the particle window did not map";
  }
  // On failure, what the program said last.
  void TearDown() override {
    if (!HasFailure()) return;
    const std::string out = program_.output();
    std::cout << "program output (end):\n"
              << out.substr(out.size() > 4000 ? out.size() - 4000 : 0) << "program errors:\n"
              << program_.errors();
  }

  static Window viewable(const char* title) { return mappedTopLevel(display_, title); }

  // Position on the screen and size.
  static Rect placement(Window w) {
    Rect r;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return r;
    Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &r.x, &r.y, &child);
    r.w = a.width;
    r.h = a.height;
    return r;
  }

  static bool xdotool(const std::string& args) {
    return system(("timeout 10 xdotool " + args).c_str()) == 0;
  }
  static bool click(Window w, int x, int y) {
    return xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " +
                   std::to_string(y) + " click 1");
  }

  // Both top-level windows map at the same place; the particle window is put
  // beside the main window so that neither hides the other.
  void separateWindows() {
    ASSERT_TRUE(xdotool("windowmove " + std::to_string(pwin_) + " 640 0"));
    ASSERT_TRUE(waitUntil([&] { return placement(pwin_).x == 640; }, 10));
  }

  // The user closing a window: the window manager's WM_DELETE_WINDOW message.
  static void askToClose(Window w) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }

  // The 600 x 600 3D view as it is on the screen.
  Picture grabView() {
    Rect r = placement(form_);
    return grabScreen(display_, {r.x + 5, r.y + 5, 600, 600});
  }

  bool waitForOutput(const std::function<bool(const std::string&)>& done, double seconds) {
    return waitUntil([&] { return done(program_.output()); }, seconds);
  }
  // Waits until `frames` frames have been drawn since the last "Update" (or
  // since the start), each printing its "avg at" line.
  bool waitForFramesSinceUpdate(int frames, double seconds) {
    return waitForOutput(
        [&](const std::string& out) {
          size_t last = out.rfind("loading humand data\n");
          std::string since = last == std::string::npos ? out : out.substr(last);
          return countLinesStartingWith(since, "avg at") >= frames;
        },
        seconds);
  }

  // "Update", then "Animate" down: the program animates, and every frame
  // draws a surface and prints its line.
  void animateWithASurface() {
    const int updates = countLines(program_.output(), "loading humand data");
    ASSERT_TRUE(click(form_, 437, 662));  // "Update"
    ASSERT_TRUE(waitForOutput(
        [&](const std::string& out) {
          return countLines(out, "loading humand data") == updates + 1;
        },
        30));
    ASSERT_TRUE(click(form_, 307, 662));  // "Animate" down
    ASSERT_TRUE(waitForFramesSinceUpdate(10, 30)) << "no animation";
  }

  static Display* display_;
  Program program_;
  Window form_ = 0, pwin_ = 0;
};

Display* ProgramTest::display_ = nullptr;

int countDifferentPixels(const Picture& a, const Picture& b) {
  int n = 0;
  for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3)
    if (std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
            std::abs(a.rgb[i + 2] - b.rgb[i + 2]) >
        30)
      n++;
  return n;
}

// Pixels of the half-transparent blue surface over the green background:
// blue well above red and not far below green, where the background has
// green 175 against blue 100.
int countSurfacePixels(const Picture& p) {
  int n = 0;
  for (int y = 0; y < p.h; y++)
    for (int x = 0; x < p.w; x++) {
      const unsigned char* c = p.at(x, y);
      if (c[2] > c[0] + 40 && c[2] + 25 > c[1]) n++;
    }
  return n;
}

// The extraction block from the line "o at ..." on: forty sample lines, the
// seven stage lines each followed by an empty line, "done" and the view's
// line. Returns the index of the line after it, or -1 with a message.
int matchExtractionBlock(const std::vector<std::string>& lines, size_t from, std::string* why) {
  const std::string stamp = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d{2}:\\d{2}:\\d{2} \\d{4}";
  std::vector<std::regex> expected;
  expected.emplace_back("o at \\[0\\.000000,0\\.000000,0\\.000000\\] ");
  for (int i = 0; i < 40; i++) expected.emplace_back("value at is -?\\d+\\.\\d{6}");
  const char* stages[] = {"mcubes start at ",    "mcubes end with \\d+ polygons at ",
                          "decimator start at ", "tdecimator end with \\d+ polygons at ",
                          "smoother start at ",  "normals start at ",
                          "stripper start at "};
  for (const char* stage : stages) {
    expected.emplace_back(std::string(stage) + stamp);
    expected.emplace_back("");
  }
  expected.emplace_back("done");
  expected.emplace_back("loading humand data");
  for (size_t i = 0; i < expected.size(); i++) {
    if (from + i >= lines.size()) {
      *why = "the block ends after " + std::to_string(i) + " lines";
      return -1;
    }
    if (!std::regex_match(lines[from + i], expected[i])) {
      *why = "line " + std::to_string(i) + " of the block: \"" + lines[from + i] + "\"";
      return -1;
    }
  }
  return static_cast<int>(from + expected.size());
}

TEST_F(ProgramTest, BothWindowsMapWithTheirTitlesAndSizesAndQuitEndsWithZero) {
  separateWindows();
  Rect main = placement(form_), particles = placement(pwin_);
  EXPECT_EQ(main.w, 610);
  EXPECT_EQ(main.h, 700);
  EXPECT_EQ(particles.w, 196);
  EXPECT_EQ(particles.h, 206);
  // Nothing is printed before a control is used.
  EXPECT_EQ(program_.output(), "");

  ASSERT_TRUE(click(form_, 555, 665));  // "Quit"
  EXPECT_EQ(program_.exitStatus(10), 0);
}

// "Update" prints its whole block at once (standard output is line-buffered,
// so it reaches the file while the program runs); with "Animate" down every
// frame then prints its "avg at" line and the view moves and shows the
// surface; "Quit" during the animation ends the program with status 0.
TEST_F(ProgramTest, UpdatePrintsTheExtractionBlockAndTheAnimatedViewShowsTheSurface) {
  separateWindows();
  // Spread the launch velocities ("Variation" towards 2) so that the particles,
  // and the surface around them, reach into the view.
  ASSERT_TRUE(click(pwin_, 120, 20));

  ASSERT_TRUE(click(form_, 437, 662));  // "Update"
  ASSERT_TRUE(waitForOutput(
      [](const std::string& out) { return countLines(out, "loading humand data") == 1; }, 30));
  ASSERT_TRUE(waitForFramesSinceUpdate(1, 10)) << "no frame after \"Update\"";
  const Picture still = grabView();

  ASSERT_TRUE(click(form_, 307, 662));  // "Animate" down
  ASSERT_TRUE(waitForFramesSinceUpdate(31, 30)) << "no animation";
  const Picture turned = grabView();
  EXPECT_GT(countDifferentPixels(still, turned), 100) << "the animated view does not change";

  ASSERT_TRUE(click(form_, 437, 662));  // "Update" while animating
  ASSERT_TRUE(waitForOutput(
      [](const std::string& out) { return countLines(out, "loading humand data") == 2; }, 30));
  ASSERT_TRUE(waitForFramesSinceUpdate(5, 10));
  const Picture surface = grabView();
  EXPECT_GT(countSurfacePixels(surface), 2000) << "no surface to be seen";

  ASSERT_TRUE(click(form_, 555, 665));  // "Quit" while animating
  EXPECT_EQ(program_.exitStatus(10), 0);

  // Both blocks in full, and nothing but frame lines around them.
  const std::vector<std::string> lines = splitLines(program_.output());
  std::string why;
  int next = matchExtractionBlock(lines, 0, &why);
  ASSERT_GE(next, 0) << why;
  size_t i = static_cast<size_t>(next);
  int frames = 0;
  while (i < lines.size() && lines[i].compare(0, 4, "o at") != 0) {
    EXPECT_TRUE(
        std::regex_match(lines[i], std::regex("avg at \\(-?[\\d.]+,-?[\\d.]+,-?[\\d.]+\\)")))
        << lines[i];
    frames++;
    i++;
  }
  EXPECT_GE(frames, 31);
  next = matchExtractionBlock(lines, i, &why);
  ASSERT_GE(next, 0) << why;
  for (i = static_cast<size_t>(next); i < lines.size(); i++)
    EXPECT_EQ(lines[i].compare(0, 7, "avg at "), 0) << lines[i];
}

// How many of `samples` looks at a process, 20 ms apart, found it asleep
// (waiting for an event) rather than running or ready to run.
int timesAsleep(pid_t pid, int samples) {
  int asleep = 0;
  for (int n = 0; n < samples; n++) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name in parentheses.
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') asleep++;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return asleep;
}

// The user closes the windows one after the other while animating: the
// first closed leaves the other window and the program running, the second
// ends it with status 0. With the particle window gone the animation goes on
// and the main window's buttons still work; with the main window gone nothing
// is drawn and the program sleeps.
struct ClosingOrder {
  const char* name;
  bool mainFirst;
  friend void PrintTo(const ClosingOrder& c, std::ostream* os) { *os << c.name; }
};

class ClosingTest : public ProgramTest, public ::testing::WithParamInterface<ClosingOrder> {};

TEST_P(ClosingTest, TheFirstWindowLeavesTheProgramRunningTheSecondEndsItWithZero) {
  const bool mainFirst = GetParam().mainFirst;
  separateWindows();
  ASSERT_NO_FATAL_FAILURE(animateWithASurface());

  const char* firstTitle = mainFirst ? "Animate" : "Particle Control";
  const char* secondTitle = mainFirst ? "Particle Control" : "Animate";
  askToClose(mainFirst ? form_ : pwin_);
  ASSERT_TRUE(waitUntil([&] { return viewable(firstTitle) == 0; }, 10))
      << "\"" << firstTitle << "\" stayed";
  EXPECT_TRUE(program_.running());
  EXPECT_NE(viewable(secondTitle), 0u);

  const int frames = countLinesStartingWith(program_.output(), "avg at");
  if (mainFirst) {
    EXPECT_GE(timesAsleep(program_.pid(), 50), 25) << "the program spins with the view hidden";
    EXPECT_EQ(countLinesStartingWith(program_.output(), "avg at"), frames);
  } else {
    EXPECT_TRUE(waitForFramesSinceUpdate(frames + 10, 30))
        << "no animation after the particle window closed";
    // The main window's controls still answer: paused, updated and started
    // again, the program animates with the new surface.
    ASSERT_TRUE(click(form_, 307, 662));  // "Animate" up
    ASSERT_NO_FATAL_FAILURE(animateWithASurface());
  }

  askToClose(mainFirst ? pwin_ : form_);
  EXPECT_EQ(program_.exitStatus(10), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, ClosingTest,
                         ::testing::Values(ClosingOrder{"ParticleWindowFirst", false},
                                           ClosingOrder{"MainWindowFirst", true}),
                         [](const ::testing::TestParamInfo<ClosingOrder>& row) {
                           return row.param.name;
                         });

// SIGTERM ends the program at once, also in the middle of an animation with
// a surface to draw.
TEST_F(ProgramTest, SigtermEndsTheProgramPromptly) {
  separateWindows();
  ASSERT_NO_FATAL_FAILURE(animateWithASurface());
  kill(program_.pid(), SIGTERM);
  EXPECT_EQ(program_.exitStatus(5), -2) << "still running, or exited by itself";
  EXPECT_EQ(program_.termSignal(), SIGTERM);
}

// A part of one of the program's windows, covered by another window and
// uncovered again while the view animates, shows what it showed before: the
// controls strip right of the check button (whose label reaches past its
// box), and the middle of "Particle Control". "Animate" is pressed first, so
// that the toolkit's last drawing was a button's.
struct Uncovered {
  const char* name;
  bool particleWindow;
  Rect part;  // in the window
};

class UncoveredTest : public ProgramTest, public ::testing::WithParamInterface<Uncovered> {};

TEST_P(UncoveredTest, IsPaintedAgain) {
  separateWindows();
  ASSERT_TRUE(click(form_, 307, 662));  // "Animate" down
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Window target = GetParam().particleWindow ? pwin_ : form_;
  const Rect at = placement(target);
  Rect part = GetParam().part;
  part.x += at.x;
  part.y += at.y;
  const Picture before = grabScreen(display_, part);
  ASSERT_FALSE(before.rgb.empty());

  // A magenta window of the test's own over the part, then gone.
  const int screen = DefaultScreen(display_);
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;
  attributes.background_pixel = 0xff00ff;
  const Window cover = XCreateWindow(
      display_, DefaultRootWindow(display_), part.x, part.y, static_cast<unsigned>(part.w),
      static_cast<unsigned>(part.h), 0, DefaultDepth(display_, screen), InputOutput,
      DefaultVisual(display_, screen), CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display_, cover);
  XSync(display_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  XDestroyWindow(display_, cover);
  XSync(display_, False);

  int differing = -1;
  EXPECT_TRUE(waitUntil(
      [&] {
        differing = countDifferentPixels(before, grabScreen(display_, part));
        return differing == 0;
      },
      5))
      << differing << " pixels differ from before the part was covered";
}

INSTANTIATE_TEST_SUITE_P(Windows, UncoveredTest,
                         ::testing::Values(Uncovered{"ControlsStrip", false, {60, 620, 540, 70}},
                                           Uncovered{"ParticleControl", true, {20, 31, 120, 13}}),
                         [](const ::testing::TestParamInfo<Uncovered>& row) {
                           return row.param.name;
                         });

// An X server of the test's own, which it can stop while the program runs.
class PrivateServer {
public:
  // Tries a few times: under a full parallel test run a new server can lose
  // the race for a display number or be slow to take connections.
  PrivateServer() {
    for (int attempt = 0; attempt < 3 && name_.empty(); attempt++) {
      start();
      if (!name_.empty() && !acceptsConnections()) {
        why_ += "server " + name_ + " took no connection; ";
        stop();
        name_.clear();
      }
    }
  }
  ~PrivateServer() { stop(); }
  const char* name() const { return name_.empty() ? nullptr : name_.c_str(); }
  const std::string& why() const { return why_; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  void start() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "800x800x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number and a newline once it accepts connections.
    std::string number;
    char c;
    struct pollfd p = {fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
      name_ = ":" + number;
    else
      why_ += "no display number (\"" + number + "\"); ";
  }
  bool acceptsConnections() const {
    return waitUntil(
        [&] {
          Display* d = XOpenDisplay(name_.c_str());
          if (d != nullptr) XCloseDisplay(d);
          return d != nullptr;
        },
        20);
  }

  pid_t pid_ = -1;
  std::string name_;
  std::string why_;
};

// Losing the display ends the program promptly with a message and status 1,
// whether it was animating or waiting for events.
TEST(ProgramWithoutDisplay, LosingTheDisplayEndsWithAMessageAndNonZero) {
  for (bool animating : {false, true}) {
    SCOPED_TRACE(animating ? "animating" : "idle");
    PrivateServer server;
    ASSERT_NE(server.name(), nullptr) << "could not start Xvfb: " << server.why();
    Launch onServer;
    onServer.display = server.name();
    Program program(onServer);
    const std::string on = std::string("DISPLAY=") + server.name() + " timeout 10 xdotool ";
    ASSERT_TRUE(waitUntil(
        [&] { return system((on + "search --name '^Animate$' >/dev/null").c_str()) == 0; }, 20))
        << "no window on " << server.name() << "; the program said: " << program.errors();
    if (animating) {
      ASSERT_EQ(
          system((on + "search --name '^Animate$' mousemove --window %1 307 662 click 1").c_str()),
          0);
    }
    server.stop();
    EXPECT_EQ(program.exitStatus(10), 1);
    EXPECT_NE(program.errors().find("lost the connection to the X display"), std::string::npos)
        << program.errors();
  }
}

}  // namespace
