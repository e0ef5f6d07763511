// Watching it live: the surface rebuilt from every frame's particles, the
// grid keys, the overlays and the console, and the keys of the "Animate"
// window whichever widget has the focus.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <string>
#include <vector>

#include "view/gui.h"
#include "test_gui_fixture.h"
#include "test_support.h"
#include "test_surface.h"
#include "view_probe.h"
#include "surface/vtkExtract.h"

namespace {

class LiveTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH); }
  FrameProbe view;
};

// While live and animating, each stepping frame holds the surface of the
// particles after its step, printed nothing but its "avg at" line, and the
// surface changes from frame to frame. With `l` off again, the next frame
// keeps the last one.
TEST_F(LiveTest, SurfaceFollowsTheParticlesQuietlyAndStaysWhenLiveGoesOff) {
  startFountain(*view.particles);
  bool animating = true;
  view.animating = [&] { return animating; };
  int mismatches = 0;
  std::vector<vtkPolyData*> held;
  view.after_frame = [&] {
    if (!view.live || view.skin_polydata == nullptr) return;
    ExtractionSettings quiet;
    quiet.log = false;
    vtkSmartPointer<vtkPolyData> expected;
    {
      CaptureStdout none;
      expected = loadHuman(*view.particles, view.isoval, quiet);
    }
    mismatches += !sameSurface(view.skin_polydata, expected);
    held.push_back(view.skin_polydata);
  };
  {
    CaptureStdout quiet;
    ASSERT_TRUE(view.open());
    for (int i = 0; i < 10; i++) ASSERT_TRUE(view.stepFrame());
  }

  ASSERT_EQ(input::key(&view, 'l', "l"), 1);
  EXPECT_TRUE(view.live);
  CaptureStdout out;
  const size_t first = view.frames.size();
  for (int i = 0; i < 4; i++) ASSERT_TRUE(view.stepFrame());
  const int frames = static_cast<int>(view.frames.size() - first);
  EXPECT_EQ(mismatches, 0);
  ASSERT_GE(held.size(), 4u);
  int changes = 0;
  for (size_t i = 1; i < held.size(); i++) changes += held[i] != held[i - 1];
  EXPECT_GE(changes, 3) << "the surface did not follow the particles";

  vtkPolyData* last = view.skin_polydata;
  ASSERT_EQ(input::key(&view, 'l', "l"), 1);
  EXPECT_FALSE(view.live);
  ASSERT_TRUE(view.stepFrame());
  EXPECT_EQ(view.skin_polydata.Get(), last);

  // One "avg at" line per frame drawn, and nothing else.
  const std::string text = out.text();
  const int drawn = static_cast<int>(view.frames.size() - first);
  EXPECT_EQ(countLinesStartingWith(text, "avg at"), drawn) << text;
  EXPECT_EQ(static_cast<int>(splitLines(text).size()), drawn) << text;
  EXPECT_GE(frames, 4);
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
  EXPECT_EQ(view.skin_polydata, nullptr);
  EXPECT_FALSE(view.has_extraction);

  animating = true;
  ASSERT_TRUE(view.stepFrame());
  vtkPolyData* surface = view.skin_polydata;
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(view.has_extraction);
  EXPECT_GT(view.last_extraction.total(), 0);
  const size_t first = view.frames.size();
  ASSERT_TRUE(view.lookFrame());
  if (view.onlyLookFramesSince(first)) {
    EXPECT_EQ(view.skin_polydata.Get(), surface);
  }
}

// `[` and `]` step the grid; with a surface shown each step rebuilds it at
// once with the isovalue slider's block and load()'s line, from the particles
// as they are.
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
    view.load();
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
    const std::string text = out.text();
    EXPECT_EQ(view.extraction.grid, r.grid);
    ASSERT_NE(view.skin_polydata, nullptr);
    EXPECT_TRUE(sameSurface(view.skin_polydata, expected));
    EXPECT_EQ(countLinesStartingWith(text, "value at is"), r.grid);
    EXPECT_EQ(linesStartingWith(text, "o at"), linesStartingWith(block, "o at"));
    EXPECT_EQ(linesStartingWith(text, "value at is"), linesStartingWith(block, "value at is"));
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "done");
    EXPECT_EQ(lines.back(), "loading humand data");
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
    view.show_help = view.show_stats = overlays;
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
    const bool before = g->gl_window->show_help;
    EXPECT_EQ(input::key(g->form, 'h', "h"), 1);
    EXPECT_NE(g->gl_window->show_help, before);
    EXPECT_EQ(input::key(g->form, FL_F + 1, ""), 1);
    EXPECT_EQ(g->gl_window->show_help, before);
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
  EXPECT_FALSE(g->gl_window->show_help || g->gl_window->show_stats || g->gl_window->live);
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
