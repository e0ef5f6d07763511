// Watching it live: the surface rebuilt from every frame's particles, the
// grid keys, the overlays and the console, and the keys of the "Animate"
// window whichever widget has the focus.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <algorithm>
#include <string>
#include <vector>

#include "view/gui.h"
#include "test_gui_fixture.h"
#include "test_support.h"
#include "test_surface.h"
#include "view_probe.h"
#include "surface/vtkExtract.h"
#include "surface/liveChain.h"

namespace {

class LiveTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH); }
  FrameProbe view;
};

// While live and animating, each stepping frame asks for the surface of its
// particles beside the view, through the live chain, and the view shows it
// once it is ready: the surface of exactly those particles, printed nothing
// but the "avg at" line of each frame. With `l` off again, the next frame
// keeps the last one.
TEST_F(LiveTest, SurfaceFollowsTheParticlesQuietlyAndStaysWhenLiveGoesOff) {
  startFountain(*view.particles);
  bool animating = true;
  view.animating = [&] { return animating; };
  {
    CaptureStdout quiet;
    ASSERT_TRUE(view.open());
    for (int i = 0; i < 10; i++) ASSERT_TRUE(view.stepFrame());
  }

  ASSERT_EQ(input::key(&view, 'l', "l"), 1);
  EXPECT_TRUE(view.live);
  int with_surface = 0;  // frames that drew one
  view.after_frame = [&] { with_surface += view.skin_polydata != nullptr; };
  CaptureStdout out;
  const size_t first = view.frames.size();
  std::vector<vtkSmartPointer<vtkPolyData>> held;
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(view.stepFrame());
    const OwnedPool asked = copyPool(*view.particles);  // as the frame left them
    ASSERT_TRUE(waitForSurfaces(&view));
    vtkSmartPointer<vtkPolyData> expected;
    {
      CaptureStdout none;
      expected = liveSurface(*asked, view.isoval, view.extraction, 0);
    }
    ASSERT_NE(view.skin_polydata, nullptr);
    EXPECT_TRUE(sameSurface(view.skin_polydata, expected)) << "frame " << i;
    held.push_back(view.skin_polydata);
  }
  int changes = 0;
  for (size_t i = 1; i < held.size(); i++) changes += held[i] != held[i - 1];
  EXPECT_EQ(changes, 3) << "the surface did not follow the particles";

  vtkPolyData* last = view.skin_polydata;
  ASSERT_EQ(input::key(&view, 'l', "l"), 1);
  EXPECT_FALSE(view.live);
  ASSERT_TRUE(view.stepFrame());
  EXPECT_FALSE(view.extractionPending());
  EXPECT_EQ(view.skin_polydata.Get(), last);

  // One "avg at" line per frame drawn with a surface (all but the first),
  // and nothing else.
  const std::string text = out.text();
  EXPECT_EQ(with_surface, static_cast<int>(view.frames.size() - first) - 1);
  EXPECT_EQ(countLinesStartingWith(text, "avg at"), with_surface) << text;
  EXPECT_EQ(static_cast<int>(splitLines(text).size()), with_surface) << text;
}

// Live extraction waits for "Animate": with it up, the stepping frames keep
// the surface; a look-only frame never extracts, even while animating.
TEST_F(LiveTest, OnlyStepsWhileAnimatingExtract) {
  startFountain(*view.particles);
  bool animating = false;
  view.animating = [&] { return animating; };
  view.live = true;
  CaptureStdout quiet;
  ASSERT_TRUE(view.open());
  for (int i = 0; i < 10; i++) ASSERT_TRUE(view.stepFrame());
  EXPECT_FALSE(view.extractionPending());
  EXPECT_EQ(view.skin_polydata, nullptr);
  EXPECT_FALSE(view.has_extraction);

  animating = true;
  ASSERT_TRUE(view.stepFrame());
  ASSERT_TRUE(waitForSurfaces(&view));
  vtkPolyData* surface = view.skin_polydata;
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(view.has_extraction);
  EXPECT_GT(view.last_extraction.total(), 0);
  const size_t first = view.frames.size();
  ASSERT_TRUE(view.lookFrame());
  if (view.onlyLookFramesSince(first)) {
    EXPECT_FALSE(view.extractionPending());
    EXPECT_EQ(view.skin_polydata.Get(), surface);
  }
}

// `[` and `]` step the grid; with a surface shown each step rebuilds it
// beside the view from the particles as they are, and prints the isovalue
// slider's block and load()'s line, whole, when it shows it.
TEST_F(LiveTest, GridKeysRebuildAShownSurfaceAtOnce) {
  startFountain(*view.particles);
  {
    CaptureStdout quiet;
    ASSERT_TRUE(view.open());
    for (int i = 0; i < 12; i++) ASSERT_TRUE(view.stepFrame());
  }
  {
    CaptureStdout out;
    ASSERT_EQ(input::key(&view, ']', "]"), 1);
    EXPECT_EQ(view.extraction.grid, 48);
    EXPECT_EQ(out.text(), "") << "no surface, nothing to rebuild";
  }
  {
    CaptureStdout quiet;
    view.load();  // at grid 48: beside the view
    ASSERT_TRUE(waitForSurfaces(&view));
  }
  struct Row {
    const char* key;
    int grid;
  } rows[] = {{"[", 40}, {"[", 32}, {"]", 40}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " to " + std::to_string(r.grid));
    {
      CaptureStdout frames;
      ASSERT_TRUE(view.settle(0));
    }
    vtkSmartPointer<vtkPolyData> expected;
    std::string block;
    {
      ExtractionSettings settings;
      settings.grid = r.grid;
      CaptureStdout direct;
      expected = loadHuman(*view.particles, view.isoval, settings);
      block = direct.text();
    }
    CaptureStdout out;
    ASSERT_EQ(input::key(&view, r.key[0], r.key), 1);
    ASSERT_TRUE(waitForSurfaces(&view));
    const std::string text = out.text();
    EXPECT_EQ(view.extraction.grid, r.grid);
    ASSERT_NE(view.skin_polydata, nullptr);
    EXPECT_TRUE(sameSurface(view.skin_polydata, expected));
    EXPECT_EQ(countLinesStartingWith(text, "value at is"), r.grid);
    EXPECT_EQ(linesStartingWith(text, "o at"), linesStartingWith(block, "o at"));
    EXPECT_EQ(linesStartingWith(text, "value at is"), linesStartingWith(block, "value at is"));
    // The block whole, from "o at" to load()'s line, with no frame's line in it.
    const std::vector<std::string> lines = splitLines(text);
    const auto from = std::find(lines.begin(), lines.end(), linesStartingWith(text, "o at")[0]);
    const auto to = std::find(lines.begin(), lines.end(), "loading humand data");
    ASSERT_TRUE(from < to && to != lines.end()) << text;
    EXPECT_EQ(to - from, static_cast<long>(splitLines(block).size())) << text;
    EXPECT_EQ(*(to - 1), "done");
  }
}

// Frames with the overlays on print what frames without them print: the one
// "avg at" line of each frame drawn.
TEST_F(LiveTest, OverlaysLeaveTheConsoleAsItIs) {
  view.skin_polydata = stripSurface({{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {10, 10, 4}, {0, 20, 5}},
                                    {{0, 1, 2, 3, 4}}, {{0, 0, -1}});
  {
    CaptureStdout quiet;
    ASSERT_TRUE(view.open());
  }
  for (bool overlays : {false, true, false}) {
    SCOPED_TRACE(overlays ? "overlays on" : "overlays off");
    view.look.show_help = view.look.show_stats = overlays;
    CaptureStdout out;
    const size_t first = view.frames.size();
    for (int i = 0; i < 3; i++) ASSERT_TRUE(view.stepFrame());
    const int drawn = static_cast<int>(view.frames.size() - first);
    const std::string text = out.text();
    EXPECT_EQ(countLines(text, "avg at (4.000000,8.000000,3.000000)"), drawn) << text;
    EXPECT_EQ(static_cast<int>(splitLines(text).size()), drawn) << text;
  }
}

// The stats the overlay shows are the view's own.
TEST_F(LiveTest, StatsCountParticlesTrianglesAndTheExtraction) {
  view.skin_polydata = stripSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}},
                                    {{0, 1, 2, 3, 4}, {0, 1, 2}}, {{0, 0, -1}});
  for (int i = 0; i < 3; i++) view.particles->update();
  view.extraction.grid = 64;
  ViewStats s = view.stats();
  EXPECT_EQ(s.live_particles, 30);
  EXPECT_TRUE(s.has_surface);
  EXPECT_EQ(s.surface_triangles, 3 + 1);
  EXPECT_EQ(s.grid, 64);
  EXPECT_FALSE(s.has_extraction);
  const std::vector<std::string> lines = statsLines(s);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "30 live particles");
  EXPECT_EQ(lines[2], "4 surface triangles");
  EXPECT_EQ(lines[3], "grid 64 x 64 x 64");
}

// The last extraction's stages, bounds first, and the points it sampled.
TEST(StatsLines, ShowEveryStageAndThePointsSampled) {
  ViewStats s;
  s.has_extraction = true;
  ExtractionReport& e = s.extraction;
  e.bounds = 0.0012, e.sampling = 0.0034, e.mcubes = 0.0056, e.decimator = 0.0078;
  e.smoother = 0.0001, e.normals = 0.0023, e.stripper = 0.0045;
  e.sampledPoints = 1234, e.boxPoints = 64000;
  const std::vector<std::string> lines = statsLines(s);
  ASSERT_GE(lines.size(), 4u);
  const std::vector<std::string> last(lines.end() - 4, lines.end());
  EXPECT_EQ(last, (std::vector<std::string>{
                      "last extraction 24.9 ms:", "  bounds 1.2, sampling 3.4, mcubes 5.6",
                      "  decimation 7.8, smoothing 0.1, normals 2.3, strips 4.5",
                      "sampled 1234 of 64000 points"}));
}

// --------------------------------------------------------------------------
// Keys in the control panel

class PanelKeysTest : public WithGui<> {
protected:
  void SetUp() override {
    WithGui::SetUp();
    CaptureStdout quiet;
    g->show();
    ASSERT_TRUE(pumpUntil([&] { return g->gl_window->valid() && g->pwin->shown(); }));
    // The pointer is outside both windows, as after a click on a title bar.
    Fl::belowmouse(nullptr);
  }
  Fl_Widget* isoSlider() { return g->isovalu->child(1); }
};

// Whichever widget of "Animate" has the focus, the view's keys reach it.
TEST_F(PanelKeysTest, ViewKeysWorkWhicheverWidgetHasTheFocus) {
  Fl_Widget* widgets[] = {nullptr,        g->button_exit, g->button_animate,
                          g->button_load, g->flyaround,   isoSlider()};
  for (Fl_Widget* w : widgets) {
    SCOPED_TRACE(w != nullptr && w->label() != nullptr ? w->label() : "slider or none");
    Fl::focus(w);
    const bool before = g->gl_window->look.show_help;
    EXPECT_EQ(input::key(g->form, 'h', "h"), 1);
    EXPECT_NE(g->gl_window->look.show_help, before);
    EXPECT_EQ(input::key(g->form, FL_F + 1, ""), 1);
    EXPECT_EQ(g->gl_window->look.show_help, before);
    EXPECT_EQ(Fl::focus(), w);
  }
}

// Tab moves the focus, space presses the focused button and Enter moves on,
// as the toolkit has them do; the view takes none of them.
TEST_F(PanelKeysTest, KeyboardUseOfTheWidgetsIsUnchanged) {
  Fl::focus(g->button_exit);
  input::key(g->form, FL_Tab, "\t");
  EXPECT_EQ(Fl::focus(), g->button_animate);
  ASSERT_EQ(g->button_animate->value(), 0);
  input::key(g->form, ' ', " ");
  EXPECT_EQ(g->button_animate->value(), 1);
  input::key(g->form, ' ', " ");
  EXPECT_EQ(g->button_animate->value(), 0);
  input::key(g->form, FL_Enter, "\r");
  EXPECT_NE(Fl::focus(), g->button_animate);
  EXPECT_FALSE(g->gl_window->look.show_help || g->gl_window->look.show_stats || g->gl_window->live);
}

// Closed, "Particle Control" comes back with `p`, the same window with its
// sliders where they were; shown, `p` raises it.
TEST_F(PanelKeysTest, PBringsBackAClosedParticleControl) {
  Fl_Double_Window* pwin = g->pwin;
  g->variation->value(2.25);
  g->scale->value(61);
  pwin->do_callback();  // what closing it from the window manager does
  ASSERT_TRUE(pumpUntil([&] { return !pwin->shown(); }));

  Fl::focus(g->button_load);
  EXPECT_EQ(input::key(g->form, 'p', "p"), 1);
  ASSERT_TRUE(pumpUntil([&] { return pwin->shown() && pwin->visible(); }));
  EXPECT_EQ(g->pwin, pwin);
  EXPECT_EQ(g->variation->value(), 2.25);
  EXPECT_EQ(g->scale->value(), 61);
  EXPECT_EQ(input::key(g->form, 'p', "p"), 1);
  EXPECT_TRUE(pwin->shown());
}

// The view extracts live only while the "Animate" button is down.
TEST_F(PanelKeysTest, LiveExtractionFollowsTheAnimateButton) {
  GL_Window* view = g->gl_window;
  startFountain(*view->particles);
  CaptureStdout quiet;
  for (int i = 0; i < 10; i++) view->particles->update();
  input::key(g->form, 'l', "l");
  ASSERT_TRUE(view->live);
  ASSERT_TRUE(pumpUntil([&] { return view->damage() == 0; }));
  view->redraw();
  ASSERT_TRUE(pumpUntil([&] { return view->damage() == 0; }));
  EXPECT_EQ(view->skin_polydata, nullptr);
  g->button_animate->value(1);
  view->redraw();
  ASSERT_TRUE(pumpUntil([&] { return view->damage() == 0 && view->skin_polydata != nullptr; }));
  g->button_animate->value(0);
}

}  // namespace

namespace {

// The meter reads the rate from the intervals between events: over the last
// second, or over the last interval when that is longer, so that a slow rate
// reads as what it is rather than as 0.
TEST(FrameRate, ReadsTheRateFromTheIntervalsBelowOneASecondToo) {
  struct Row {
    const char* name;
    std::vector<double> ticks;  // seconds
    double rate;
  } rows[] = {
      {"none", {}, 0},
      {"one", {0}, 0},
      {"steady 50 a second", {0, 0.02, 0.04, 0.06, 0.08, 0.10}, 50},
      {"only the last second counts", {0, 0.5, 1.01, 1.02, 1.03, 2.0}, 3 / 0.99},
      {"one every 2.5 s", {0, 2.5, 5.0}, 0.4},
      {"a long pause after a fast run", {0, 0.01, 0.02, 4.02}, 0.25},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FrameRate meter;
    const FrameRate::Clock::time_point start{};
    for (double t : r.ticks)
      meter.tick(start + std::chrono::duration_cast<FrameRate::Clock::duration>(
                             std::chrono::duration<double>(t)));
    EXPECT_NEAR(meter.perSecond(), r.rate, 1e-6 * (1 + r.rate));
  }
}

// The stats say how many frames and surfaces a second the view shows.
TEST(FrameRate, StatsShowFramesAndSurfacesPerSecond) {
  ViewStats s;
  s.fps = 0.4;
  s.surfaces_per_second = 2.5;
  EXPECT_EQ(statsLines(s)[0], "0.4 frames/s, 2.5 surfaces/s");
}

}  // namespace
