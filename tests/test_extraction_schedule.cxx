// When the view's surfaces are made, driven without a window: which settings
// make them in the frame that asks, which frames ask for a live one, and,
// beside the view, that the newest request wins and nothing older than the
// surface shown is shown after it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "fountain/fountainModel.h"
#include "surface/extractionWorker.h"
#include "surface/vtkExtract.h"
#include "test_pool.h"
#include "test_surface.h"
#include "view/extractionSchedule.h"

namespace {

TEST(ExtractionSchedule, OnlyTheStandardSettingsExtractInTheFrame) {
  const struct {
    const char* name;
    int grid;
    bool fitBox, closed, live, inFrame;
  } rows[] = {
      {"standard", kGridSize, false, false, false, true},
      {"another grid", 48, false, false, false, false},
      {"fitted box", kGridSize, true, false, false, false},
      {"closed", kGridSize, false, true, false, false},
      {"live", kGridSize, false, false, true, false},
  };
  for (const auto& r : rows) {
    ExtractionSettings s;
    s.grid = r.grid;
    s.fitBox = r.fitBox;
    s.closed = r.closed;
    EXPECT_EQ(ExtractionSchedule::inFrame(s, r.live), r.inFrame) << r.name;
  }
  for (const bool live : {false, true})
    for (const bool animating : {false, true})
      EXPECT_EQ(ExtractionSchedule::asksAfterStep(live, animating), live && animating)
          << live << animating;
}

// A schedule whose worker's surfaces the test waits for; extractions wait
// at the worker's hold until the test lets them go.
class Beside : public ::testing::Test {
protected:
  Beside() : pool(newFountain()) {
    startFountain(*pool);
    for (int i = 0; i < 25; i++) pool->update();
    settings.log = false;
  }
  ~Beside() override {
    ExtractionWorker::holdForTesting(false);
    schedule.stop();
  }

  SurfaceAsk ask(float isovalue) {
    SurfaceAsk a;
    a.particles = pool.get();
    a.isovalue = isovalue;
    a.settings = &settings;
    return a;
  }
  // Waits until `count` surfaces were finished since the schedule began; the
  // bound is for a loaded machine, not a measure.
  bool finished(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return woken.wait_for(lock, std::chrono::seconds(120), [&] { return wakes >= count; });
  }
  static bool held() { return ExtractionWorker::waitHeldForTesting(std::chrono::seconds(120)); }
  // The surface the extraction in the frame makes at `isovalue`.
  vtkSmartPointer<vtkPolyData> expected(float isovalue) {
    return loadHuman(*pool, isovalue, settings);
  }

  OwnedPool pool;
  ExtractionSettings settings;
  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
  ExtractionSchedule schedule{[this] {
    std::lock_guard<std::mutex> lock(mutex);
    wakes++;
    woken.notify_all();
  }};
};

// While one extraction runs, later requests replace each other: the one
// running and the newest are made, the one in between never is, and both
// made are handed over oldest first.
TEST_F(Beside, TheNewestRequestWins) {
  EXPECT_FALSE(schedule.started());
  EXPECT_FALSE(schedule.pending());
  ExtractionWorker::holdForTesting(true);
  schedule.askBeside(ask(0.5f), false);
  ASSERT_TRUE(held());
  schedule.askBeside(ask(1.0f), false);
  schedule.askBeside(ask(2.0f), false);
  EXPECT_TRUE(schedule.started());
  EXPECT_TRUE(schedule.pending());
  ExtractionWorker::holdForTesting(false);
  ASSERT_TRUE(finished(2));
  const std::vector<ExtractionResult> shown = schedule.takeNewer();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_LT(shown[0].serial, shown[1].serial);
  EXPECT_TRUE(sameSurface(shown[0].surface, expected(0.5f)));
  EXPECT_TRUE(sameSurface(shown[1].surface, expected(2.0f)));
  EXPECT_FALSE(schedule.pending());
  EXPECT_TRUE(schedule.takeNewer().empty());
}

// A surface made in the frame, or particles replaced, while an extraction
// runs and another waits: the waiting one is dropped, and the one running
// is never handed over, since it is older than what is shown.
TEST_F(Beside, NothingOlderThanTheSurfaceShownIsHandedOver) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "particles replaced" : "made in the frame");
    const int before = wakes;
    ExtractionWorker::holdForTesting(true);
    schedule.askBeside(ask(1.0f), false);
    ASSERT_TRUE(held());
    schedule.askBeside(ask(2.0f), false);
    if (replaced)
      schedule.forgetAsked();
    else
      schedule.madeInFrame();
    EXPECT_FALSE(schedule.activity().waiting);
    ExtractionWorker::holdForTesting(false);
    ASSERT_TRUE(finished(before + 1));
    EXPECT_TRUE(schedule.takeNewer().empty());
    // What is asked afterwards is shown again.
    schedule.askBeside(ask(1.0f), false);
    ASSERT_TRUE(finished(before + 2));
    const std::vector<ExtractionResult> shown = schedule.takeNewer();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(sameSurface(shown[0].surface, expected(1.0f)));
  }
}

// A live frame's surface comes through the live chain and prints nothing; a
// request that is not live prints its block when shown.
TEST_F(Beside, ALiveFrameAsksQuietlyThroughTheLiveChain) {
  settings.log = true;
  for (const bool live : {true, false}) {
    schedule.askBeside(ask(1.0f), live);
    ASSERT_TRUE(finished(live ? 1 : 2));
    const std::vector<ExtractionResult> shown = schedule.takeNewer();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].liveChain, live);
    EXPECT_EQ(shown[0].console.empty(), live);
  }
}

}  // namespace
