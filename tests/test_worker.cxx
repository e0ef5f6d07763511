// Extraction beside the view: the view goes on drawing while the worker
// extracts, the newest request wins, every block is printed whole when its
// surface is shown, quitting does not wait for an extraction, and at the
// standard settings Update still extracts in the frame that asks for it.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "view/gui.h"
#include "surface/extractionWorker.h"
#include "test_gui_fixture.h"
#include "test_support.h"
#include "test_surface.h"
#include "view_probe.h"
#include "surface/vtkExtract.h"

namespace {

using Clock = std::chrono::steady_clock;

// While alive, each extraction beside the view waits before its sampling
// until release(); the hold is released at the end of the scope at the latest.
struct HeldWorker {
  HeldWorker() { ExtractionWorker::holdForTesting(true); }
  ~HeldWorker() { release(); }
  HeldWorker(const HeldWorker&) = delete;
  HeldWorker& operator=(const HeldWorker&) = delete;
  // True once an extraction waits at the hold; the bound is for a loaded
  // machine, not a measure of anything.
  bool reached() const { return ExtractionWorker::waitHeldForTesting(std::chrono::seconds(60)); }
  void release() const { ExtractionWorker::holdForTesting(false); }
};

// A stage line with its time stamp taken out.
std::string withoutTime(const std::string& line) {
  static const std::regex stamp(" at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}");
  return std::regex_replace(line, stamp, " at (time)");
}

// The blocks of `text` from each "o at" line to the "loading humand data"
// after it, as lists of lines.
std::vector<std::vector<std::string>> blocksOf(const std::string& text) {
  std::vector<std::vector<std::string>> blocks;
  bool inside = false;
  for (const std::string& line : splitLines(text)) {
    if (line.rfind("o at", 0) == 0) {
      blocks.emplace_back();
      inside = true;
    }
    if (inside) blocks.back().push_back(line);
    if (line == "loading humand data") inside = false;
  }
  return blocks;
}

class WorkerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH); }
  void SetUp() override {
    startFountain(*view.particles);
    CaptureStdout quiet;
    ASSERT_TRUE(view.open());
    for (int i = 0; i < 20; i++) ASSERT_TRUE(view.stepFrame());
  }
  // The surface load() at the view's settings would give now, made directly.
  vtkSmartPointer<vtkPolyData> direct(std::string* block = nullptr) {
    CaptureStdout out;
    vtkSmartPointer<vtkPolyData> s = loadHuman(*view.particles, view.isoval, view.extraction);
    if (block != nullptr) *block = out.text() + "loading humand data\n";
    return s;
  }
  FrameProbe view;
};

// While an extraction runs beside the view (held before its sampling),
// frames go on being drawn and stepped with the surface shown before, and
// the stats say what runs; once it is done, its surface is shown.
TEST_F(WorkerTest, ViewKeepsDrawingWhileASlowExtractionRuns) {
  view.extraction.grid = 48;
  CaptureStdout console;
  view.load();
  const vtkSmartPointer<vtkPolyData> expected = direct();
  ASSERT_TRUE(waitForSurfaces(&view));
  vtkPolyData* before = view.skin_polydata;
  ASSERT_TRUE(sameSurface(before, expected));

  HeldWorker held;
  view.isoval = 0.5f;
  const vtkSmartPointer<vtkPolyData> next = direct();
  view.load();
  ASSERT_TRUE(view.extractionPending());
  ASSERT_TRUE(held.reached());
  int stepped = 0;
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(view.stepFrame());
    stepped += view.frames.back().stepped;
    EXPECT_EQ(view.skin_polydata.Get(), before) << "frame " << i;
  }
  EXPECT_EQ(stepped, 5);
  ASSERT_TRUE(view.extractionPending()) << "the extraction should still run";
  const std::vector<std::string> stats = statsLines(view.stats());
  EXPECT_NE(std::find_if(
                stats.begin(), stats.end(),
                [](const std::string& l) { return l.rfind("extracting at grid 48 for ", 0) == 0; }),
            stats.end());

  held.release();
  ASSERT_TRUE(waitForSurfaces(&view));
  EXPECT_TRUE(sameSurface(view.skin_polydata, next));
}

// Four requests in a row while the first runs: the second and third wait in
// turn and are replaced, so only the first and the last are shown, each
// with its block printed whole and none interleaved with a frame's line.
TEST_F(WorkerTest, NewestRequestWinsAndEachBlockIsPrintedWhole) {
  view.extraction.grid = 64;
  const float isovalues[] = {1.0f, 0.8f, 0.6f, 0.4f};
  std::vector<vtkSmartPointer<vtkPolyData>> expected;
  std::vector<std::string> blocks;
  for (float iso : isovalues) {
    view.isoval = iso;
    std::string block;
    expected.push_back(direct(&block));
    blocks.push_back(block);
  }
  HeldWorker held;
  CaptureStdout console;
  for (size_t i = 0; i < 4; i++) {
    view.isoval = isovalues[i];
    view.load();  // no frame between them: all four from the same particles
    // The first is taken up, and runs on, while the others arrive.
    if (i == 0) {
      ASSERT_TRUE(held.reached());
    }
  }
  held.release();
  // Animating meanwhile: a frame's line could fall into a block at any time.
  while (view.extractionPending()) ASSERT_TRUE(view.stepFrame());
  ASSERT_TRUE(view.stepFrame());
  const std::string text = console.text();

  EXPECT_TRUE(sameSurface(view.skin_polydata, expected.back()));
  const std::vector<std::vector<std::string>> printed = blocksOf(text);
  ASSERT_EQ(printed.size(), 2u) << text;
  for (size_t b = 0; b < 2; b++) {
    const std::vector<std::string> want = splitLines(blocks[b == 0 ? 0 : 3]);
    ASSERT_EQ(printed[b].size(), want.size()) << text;
    for (size_t i = 0; i < want.size(); i++)
      EXPECT_EQ(withoutTime(printed[b][i]), withoutTime(want[i])) << "block " << b << " line " << i;
  }
}

// At grid 40 on the fixed box with live off, Update extracts in its own
// callback as it always has: its block and load()'s line are printed before
// the callback returns, and the surface is there for the frame it asks for.
TEST_F(WorkerTest, StandardSettingsExtractInTheFrameThatAsks) {
  std::string block;
  const vtkSmartPointer<vtkPolyData> expected = direct(&block);
  CaptureStdout console;
  view.load();
  const std::string text = console.text();
  EXPECT_FALSE(view.extractionPending());
  EXPECT_TRUE(sameSurface(view.skin_polydata, expected));
  EXPECT_EQ(blocksOf(text).size(), 1u);
  EXPECT_EQ(splitLines(text).size(), splitLines(block).size()) << text;
}

// Quitting while an extraction runs ends the process at once with status 0,
// whether the extraction can be stopped where it is (held before its
// sampling) or not (in the middle of sampling a grid of 160).
class QuitTest : public WithGui<> {};

Clock::time_point g_quit_at;
// Runs after every other exit handler: says whether the exit was quick.
void reportExitTime() {
  const double s = std::chrono::duration<double>(Clock::now() - g_quit_at).count();
  fprintf(stderr, s < 1.0 ? "quick exit\n" : "slow exit: %.2f s\n", s);
}

TEST_F(QuitTest, QuittingDuringAnExtractionEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    const char* name;
    bool held;
  } rows[] = {{"held before sampling", true}, {"sampling grid 160", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto quitDuringExtraction = [&] {
      // Either way the program ends: through the exit handlers, or at once
      // past them when the sampler cannot be stopped in time.
      atexit(reportExitTime);
      at_quick_exit(reportExitTime);
      ExtractionWorker::holdForTesting(r.held);
      GL_Window* view = g->gl_window;
      startFountain(*view->particles);
      for (int i = 0; i < 25; i++) view->particles->update();
      view->extraction.grid = 160;
      view->extraction.fitBox = true;
      g->button_load->do_callback();  // "Update"
      if (!pumpUntil([&] { return view->extractionPending(); }, 5)) _exit(3);
      if (r.held && !ExtractionWorker::waitHeldForTesting(std::chrono::seconds(60))) _exit(4);
      g_quit_at = Clock::now();
      g->button_exit->do_callback();  // "Quit"
    };
    EXPECT_EXIT(quitDuringExtraction(), ::testing::ExitedWithCode(0), "quick exit");
  }
}

}  // namespace
