// The animation clock: my_idle on a shown gui, and main() itself.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <stdio_ext.h>

#include <ostream>
#include <string>

#include "view/gui.h"
#include "test_gui_fixture.h"
#include "test_support.h"
#include "view/flyPace.h"
#include "view_probe.h"

extern gui* gu;
void my_idle(void*);
void resumeAnimation(void*);
int isofountain_main(int argc, char** argv);

namespace {

// What one idle pass did: the angle after it, whether it asked for a frame,
// how many frames were then drawn and how many steps the particles made.
struct Pass {
  int angle;
  bool requested;
  int frames;
  int steps;
};

// A fresh gui, shown, holding a surface so that every frame drawn prints one
// "avg at" line. The surface is built before any particle lives, so it is
// empty and cheap; what counts is that one is held.
class IdleTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH); }
  void SetUp() override {
    gu = new gui;
    CaptureStdout quiet;
    view()->load();
    gu->show();
    ASSERT_TRUE(pumpUntil([&] { return particles()->num_alive > 0; }));
    ASSERT_TRUE(settleDisplay());
  }
  void TearDown() override {
    Fl::remove_idle(my_idle, nullptr);
    destroyGui(gu);
  }
  GL_Window* view() { return gu->gl_window; }
  partSys* particles() { return view()->particles; }

  // One idle pass, called directly. Whether it asked for a frame is read off
  // the view's damage right after it, before the loop can draw anything. The
  // gui is alone on its display and settled, so every frame drawn is one the
  // pass asked for. Fresh pools emit 10 particles per step and lose none
  // before step 20, so the live count tells the steps made; the tests stay
  // well below that.
  Pass idlePass() {
    EXPECT_TRUE(pumpUntil([&] { return view()->damage() == 0; }));
    const int alive = particles()->num_alive;
    EXPECT_LT(alive, 150);
    CaptureStdout capture;
    my_idle(nullptr);
    Pass pass;
    pass.angle = view()->angle;
    pass.requested = view()->damage() != 0;
    if (pass.requested)
      EXPECT_TRUE(pumpUntil([&] { return view()->damage() == 0; })) << "the frame was not drawn";
    else
      for (int i = 0; i < 5; i++) Fl::wait(0.01);
    pass.frames = countLinesStartingWith(capture.text(), "avg at");
    pass.steps = (particles()->num_alive - alive) / 10;
    return pass;
  }
};

TEST_F(IdleTest, AnimateUpChangesNothingDrawsNothingAndLeavesTheIdleList) {
  ASSERT_EQ(gu->button_animate->value(), 0);
  view()->angle = 7;
  for (int i = 0; i < 3; i++) {
    Fl::add_idle(my_idle, nullptr);
    Pass pass = idlePass();
    EXPECT_FALSE(Fl::has_idle(my_idle, nullptr));
    EXPECT_EQ(pass.angle, 7);
    EXPECT_FALSE(pass.requested);
    EXPECT_EQ(pass.frames, 0);
    EXPECT_EQ(pass.steps, 0);
  }
}

struct AnimatedCase {
  const char* name;
  int drawSkin;
  int startAngle;
  int angles[3];  // after each of three passes
};

void PrintTo(const AnimatedCase& c, std::ostream* os) { *os << c.name; }

class AnimatedIdleTest : public IdleTest, public ::testing::WithParamInterface<AnimatedCase> {};

// With "Animate" down every pass turns the scene by a degree (fly-around on
// only) and asks for a frame, and every frame drawn advances the particles by
// one step.
TEST_P(AnimatedIdleTest, EachPassTurnsAndAsksForAFrameOfOneStep) {
  const AnimatedCase& c = GetParam();
  gu->button_animate->value(1);
  view()->drawSkin = c.drawSkin;
  view()->angle = c.startAngle;
  for (int expected : c.angles) {
    Pass pass = idlePass();
    EXPECT_EQ(pass.angle, expected);
    EXPECT_TRUE(pass.requested);
    EXPECT_EQ(pass.frames, 1);
    EXPECT_EQ(pass.steps, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, AnimatedIdleTest,
                         ::testing::Values(AnimatedCase{"FlyAroundOn", 1, 10, {11, 12, 13}},
                                           AnimatedCase{"FlyAroundOff", 0, 10, {10, 10, 10}},
                                           AnimatedCase{"WrapsAt360", 1, 358, {359, 0, 1}}),
                         [](const ::testing::TestParamInfo<AnimatedCase>& row) {
                           return row.param.name;
                         });

// Fly-around switched on again goes on from the angle it stopped at.
TEST_F(IdleTest, FlyAroundResumesFromTheLastAngle) {
  gu->button_animate->value(1);
  view()->angle = 40;
  idlePass();
  view()->drawSkin = 0;
  idlePass();
  view()->drawSkin = 1;
  EXPECT_EQ(idlePass().angle, 42);
}

// The main window closed while animating, the view is hidden: the pass
// leaves the idle list, so the loop sleeps instead of asking for frames that
// are never drawn; the scene no longer turns and the particles stand still.
// Shown again, the next loop pass brings the callback back and the
// animation goes on from where it stopped.
TEST_F(IdleTest, HiddenViewLeavesTheIdleListUntilShownAgain) {
  gu->button_animate->value(1);
  view()->angle = 0;
  gu->form->hide();
  for (int i = 0; i < 3; i++) {
    Fl::add_idle(my_idle, nullptr);
    Pass pass = idlePass();
    EXPECT_FALSE(Fl::has_idle(my_idle, nullptr));
    EXPECT_EQ(pass.angle, 0);
    EXPECT_FALSE(pass.requested);
    EXPECT_EQ(pass.frames, 0);
    EXPECT_EQ(pass.steps, 0);
    resumeAnimation(nullptr);
    EXPECT_FALSE(Fl::has_idle(my_idle, nullptr)) << "brought back while hidden";
  }
  EXPECT_TRUE(gu->pwin->shown());

  gu->form->show();
  ASSERT_TRUE(pumpUntil([&] { return view()->shown() != 0; }));
  ASSERT_TRUE(settleDisplay());
  resumeAnimation(nullptr);
  EXPECT_TRUE(Fl::has_idle(my_idle, nullptr));
  Fl::remove_idle(my_idle, nullptr);
  Pass pass = idlePass();
  EXPECT_EQ(pass.angle, 1);
  EXPECT_TRUE(pass.requested);
  EXPECT_EQ(pass.frames, 1);
  EXPECT_EQ(pass.steps, 1);
}

// With "Animate" closed, `p` in "Particle Control" shows it again, as `p` in
// the view shows "Particle Control"; the next loop pass animates again. Other
// keys there do nothing.
TEST_F(IdleTest, PInTheParticleWindowBringsTheClosedMainWindowBack) {
  gu->button_animate->value(1);
  gu->form->hide();
  ASSERT_TRUE(pumpUntil([&] { return !gu->form->shown(); }));
  EXPECT_EQ(input::key(gu->pwin, 'q', "q"), 0);
  EXPECT_FALSE(gu->form->shown());

  EXPECT_EQ(input::key(gu->pwin, 'p', "p"), 1);
  ASSERT_TRUE(pumpUntil([&] { return gu->form->shown() && view()->shown(); }));
  ASSERT_TRUE(settleDisplay());
  EXPECT_TRUE(gu->pwin->shown());
  resumeAnimation(nullptr);
  EXPECT_TRUE(Fl::has_idle(my_idle, nullptr));
  Fl::remove_idle(my_idle, nullptr);
  EXPECT_EQ(idlePass().steps, 1);
}

// The fly-around's turn per pass: a degree each without a speed; with one,
// the whole degrees of the time since the last pass, the fraction carried
// over and a long gap counted short.
TEST(FlyPace, TurnsByPassOrByTime) {
  using Clock = FlyPace::Clock;
  struct Row {
    std::optional<double> speed;
    std::vector<double> at;  // seconds of each pass
    std::vector<int> degrees;
  };
  const Row rows[] = {
      {std::nullopt, {0, 0.5, 10}, {1, 1, 1}},
      {90, {0, 0.05, 0.1, 0.3, 5}, {0, 4, 5, 9, 9}},
      {10, {0, 0.04, 0.08, 0.12}, {0, 0, 0, 1}},
      {0, {0, 0.1}, {0, 0}},
  };
  for (const Row& row : rows) {
    FlyPace pace;
    pace.setSpeed(row.speed);
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < row.at.size(); i++) {
      const auto at = start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(row.at[i]));
      EXPECT_EQ(pace.degreesThisPass(at), row.degrees[i])
          << "speed " << row.speed.value_or(-1) << ", pass " << i;
    }
  }
}

// What main() had set up, looked at from inside its event loop, and how the
// loop animates once "Animate" goes down and stops once it is up again.
struct MainRun {
  enum Phase { kFirstFrame, kAnimating, kStopping, kStopped } phase = kFirstFrame;
  int polls = 0;
  bool drawn = false;
  bool windows_shown = false;
  bool line_buffered = false;
  bool idle_while_animating = false;
  bool idle_after_stop = true;
  int angle_at_press = 0;
  int angle_at_release = 0;
  int angle_after_stop = -1;
};

// Polled from a timeout every 10 ms; every phase is bounded by the poll
// count. Ends by closing both windows the way a user does, which ends the loop.
void driveMain(void* data) {
  auto* run = static_cast<MainRun*>(data);
  GL_Window* view = gu->gl_window;
  const bool timed_out = ++run->polls > 500;
  switch (run->phase) {
    case MainRun::kFirstFrame:
      run->drawn = view->particles->num_alive > 0;
      if (!run->drawn && !timed_out) break;
      run->windows_shown = gu->form->shown() && view->shown() && gu->pwin->shown();
      run->line_buffered = __flbf(stdout) != 0;
      run->angle_at_press = view->angle;
      gu->button_animate->value(1);
      run->phase = MainRun::kAnimating;
      break;
    case MainRun::kAnimating:
      if (view->angle < run->angle_at_press + 10 && !timed_out) break;
      run->idle_while_animating = Fl::has_idle(my_idle, nullptr) != 0;
      gu->button_animate->value(0);
      run->angle_at_release = view->angle;
      run->phase = MainRun::kStopping;
      break;
    case MainRun::kStopping:
      // One pass of the loop may still run the callback, which then leaves.
      run->phase = MainRun::kStopped;
      break;
    case MainRun::kStopped:
      run->idle_after_stop = Fl::has_idle(my_idle, nullptr) != 0;
      run->angle_after_stop = view->angle;
      gu->pwin->hide();
      gu->form->hide();
      return;
  }
  Fl::repeat_timeout(0.01, driveMain, data);
}

TEST(MainTest, AnimatesWhileAnimateIsDownAndReturnsZeroOnceBothWindowsAreClosed) {
  MainRun run;
  Fl::add_timeout(0.0, driveMain, &run);
  char name[] = "isofountain";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(isofountain_main(1, argv), 0);
  Fl::remove_idle(my_idle, nullptr);
  Fl::remove_check(resumeAnimation, nullptr);
  ASSERT_NE(gu, nullptr);
  destroyGui(gu);

  EXPECT_TRUE(run.drawn);
  EXPECT_TRUE(run.windows_shown);
  EXPECT_TRUE(run.line_buffered);
  EXPECT_TRUE(run.idle_while_animating);
  EXPECT_GE(run.angle_at_release, run.angle_at_press + 10);
  EXPECT_FALSE(run.idle_after_stop);
  // At most the pass that was already under way when "Animate" went up.
  EXPECT_LE(run.angle_after_stop, run.angle_at_release + 1);
}

}  // namespace
