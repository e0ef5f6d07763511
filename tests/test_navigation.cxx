// Looking around: the camera's arithmetic on its own, the keys' table, and
// the 3D view moved by the mouse and the keys with real OpenGL, pictures read
// back from the frames it draws.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/gl.h>
#include <GL/glu.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "view/camera.h"
#include "test_support.h"
#include "test_surface.h"
#include "view_probe.h"
#include "view/viewKeys.h"

namespace {

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

void expectExactly(const Vec3& v, double x, double y, double z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

void expectAtStart(const Camera& c) {
  EXPECT_TRUE(c.atStart());
  expectExactly(c.eye(), 50, 0, -70);
  expectExactly(c.target(), 50, 0, 0);
  expectExactly(c.up(), 0, -1, 0);
  expectExactly(c.right(), 1, 0, 0);
}

// --------------------------------------------------------------------------
// The camera's arithmetic

TEST(Camera, StartsAsTheFixedCameraAndResetsToItExactly) {
  Camera c;
  expectAtStart(c);
  c.orbit(123, -45, 600);
  c.pan(17, 9, 600, 65);
  c.dolly(-3);
  ASSERT_TRUE(c.frame({{300, 20, 10}, {320, 40, 12}}, 65, 1));
  EXPECT_FALSE(c.atStart());
  c.reset();
  expectAtStart(c);
}

// Half the view's height of drag is a quarter turn; the near side of the
// scene follows the pointer; target and distance stay; the frame stays
// orthonormal after many drags.
TEST(Camera, OrbitTurnsTheSceneAboutTheTarget) {
  const Vec3 near_side = {50, 0, -10};
  struct Row {
    const char* name;
    double dx, dy;
    double right, up;  // where the near side then lies on the screen (sign)
  } rows[] = {{"right", 100, 0, 1, 0},
              {"left", -100, 0, -1, 0},
              {"down", 0, 100, 0, -1},
              {"up", 0, -100, 0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Camera c;
    c.orbit(r.dx, r.dy, 600);
    const Vec3 seen = minus(near_side, c.eye());
    // 100 of 600 pixels is a twelfth of a turn: 10 units from the target,
    // the near side moves 10 sin 30 = 5 units across.
    EXPECT_NEAR(dot(seen, c.right()), 5 * r.right, 1e-9);
    EXPECT_NEAR(dot(seen, c.up()), 5 * r.up, 1e-9);
    expectExactly(c.target(), 50, 0, 0);
    EXPECT_NEAR(length(minus(c.eye(), c.target())), 70, 1e-9);
  }

  Camera quarter;
  quarter.orbit(300, 0, 600);
  EXPECT_NEAR(quarter.eye().x, -20, 1e-9);
  EXPECT_NEAR(quarter.eye().z, 0, 1e-9);

  Camera many;
  for (int i = 0; i < 5000; i++) many.orbit(7, -3, 600);
  EXPECT_NEAR(length(many.up()), 1, 1e-12);
  EXPECT_NEAR(dot(many.up(), minus(many.eye(), many.target())), 0, 1e-9);
  EXPECT_NEAR(length(minus(many.eye(), many.target())), 70, 1e-9);
}

// A pan of n pixels moves the point at the target n pixels with the pointer.
TEST(Camera, PanMovesTheSceneWithThePointer) {
  Camera c;
  c.dolly(2);
  const Vec3 at_target = c.target();
  const Vec3 offset = minus(c.eye(), c.target());
  c.pan(30, -20, 400, 65);
  double px = 0, py = 0;
  ASSERT_TRUE(landing(c, at_target, 400, 400, px, py));
  EXPECT_NEAR(px, 200 + 30, 1e-9);
  EXPECT_NEAR(py, 200 + 20, 1e-9);  // 20 pixels up: py counts from the bottom
  const Vec3 still = minus(c.eye(), c.target());
  EXPECT_NEAR(length(minus(still, offset)), 0, 1e-9);
}

TEST(Camera, DollyNeverReachesTheTarget) {
  struct Row {
    double notches;
    double distance;
  } rows[] = {{-1, 70 / 1.1},
              {1, 70 * 1.1},
              {-50, Camera::kMinDistance},
              {-1e6, Camera::kMinDistance},
              {1e6, Camera::kMaxDistance}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.notches);
    Camera c;
    c.orbit(40, 25, 600);
    const Vec3 side = minus(c.eye(), c.target());
    c.dolly(r.notches);
    EXPECT_NEAR(c.distance(), r.distance, 1e-9);
    const Vec3 now = minus(c.eye(), c.target());
    EXPECT_NEAR(dot(now, side) / (length(now) * length(side)), 1, 1e-12) << "the eye changed sides";
  }
  Camera c;
  for (int i = 0; i < 1000; i++) c.dolly(-1);
  EXPECT_EQ(c.distance(), Camera::kMinDistance);
}

// Every point lands inside the view and in front of the near plane; points
// spread every way take up a good part of it.
TEST(Camera, FrameFitsEveryPointIntoTheView) {
  struct Row {
    const char* name;
    std::vector<Vec3> points;
    int w, h;
    bool spread;
  } rows[] = {
      {"one point far away", {{400, -300, 900}}, 400, 400, false},
      {"a cloud off to the side", {{300, 0, 0}, {340, 30, 10}, {310, -20, 40}}, 400, 400, false},
      {"a long thin line in a wide view", {{-500, 0, 0}, {500, 0, 0}}, 600, 300, false},
      {"a tall line in a narrow view", {{0, -400, 5}, {0, 400, 5}}, 300, 600, false},
      {"points behind the camera", {{50, 0, -200}, {60, 10, -150}}, 400, 400, false},
      {"corners of a box in a wide view",
       {{0, 0, 0},
        {90, 0, 0},
        {0, 90, 0},
        {0, 0, 90},
        {90, 90, 0},
        {90, 0, 90},
        {0, 90, 90},
        {90, 90, 90}},
       500,
       300,
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Camera c;
    c.orbit(50, 20, 600);
    ASSERT_TRUE(c.frame(r.points, 65, static_cast<double>(r.w) / r.h));
    double widest = 0;
    for (const Vec3& p : r.points) {
      double px = 0, py = 0;
      ASSERT_TRUE(landing(c, p, r.w, r.h, px, py));
      EXPECT_GE(px, 0);
      EXPECT_LE(px, r.w);
      EXPECT_GE(py, 0);
      EXPECT_LE(py, r.h);
      widest = std::max({widest, std::fabs(px - r.w / 2.0) / r.w, std::fabs(py - r.h / 2.0) / r.h});
    }
    if (r.spread) {
      EXPECT_GT(widest, 0.3) << "the points fill too little of the view";
    }
  }
  Camera c;
  EXPECT_FALSE(c.frame({}, 65, 1));
  expectAtStart(c);
}

TEST(Camera, TurnAboutXIsGlRotated) {
  const Vec3 p = turnAboutX({3, 1, 0}, 90);
  EXPECT_EQ(p.x, 3);
  EXPECT_NEAR(p.y, 0, 1e-12);
  EXPECT_NEAR(p.z, 1, 1e-12);
}

// --------------------------------------------------------------------------
// Keys

TEST(ViewKeys, EachKeyHasItsAction) {
  struct Row {
    int key;
    int state;
    const char* text;
    ViewKey action;
  } rows[] = {
      {'h', 0, "h", ViewKey::help},
      {FL_F + 1, 0, "", ViewKey::help},
      {'i', 0, "i", ViewKey::stats},
      {'l', 0, "l", ViewKey::live},
      {'t', 0, "t", ViewKey::translucency},
      {'[', 0, "[", ViewKey::grid_down},
      {']', 0, "]", ViewKey::grid_up},
      {'r', 0, "r", ViewKey::reset_camera},
      {'f', 0, "f", ViewKey::frame_scene},
      {'p', 0, "p", ViewKey::particle_window},
      {'s', FL_CTRL, "\x13", ViewKey::save_surface},
      {'p', FL_CTRL, "\x10", ViewKey::save_picture},
      {'s', FL_CTRL | FL_SHIFT, "\x13", ViewKey::save_session},
      {'o', FL_CTRL, "\x0f", ViewKey::open_session},
      // Taken by no one here: the widgets' own keys, other letters, and the
      // letters with Alt or Ctrl.
      {FL_Tab, 0, "\t", ViewKey::none},
      {' ', 0, " ", ViewKey::none},
      {FL_Enter, 0, "\r", ViewKey::none},
      {FL_Escape, 0, "\x1b", ViewKey::none},
      {'s', 0, "s", ViewKey::none},
      {'h', FL_ALT, "h", ViewKey::none},
      {'h', FL_CTRL, "\x08", ViewKey::none},
      {FL_Shift_L, FL_SHIFT, "", ViewKey::none},
  };
  for (const Row& r : rows)
    EXPECT_EQ(viewKeyFor(r.key, r.state, r.text), r.action) << r.key << " state " << r.state;
}

TEST(ViewKeys, GridStepsThroughTheListAndStopsAtItsEnds) {
  struct Row {
    int grid, direction, next;
  } rows[] = {{40, 1, 48}, {40, -1, 32}, {24, -1, 24}, {24, 1, 32},  {160, 1, 160}, {160, -1, 128},
              {50, 1, 64}, {50, -1, 48}, {10, 1, 24},  {10, -1, 10}, {97, 1, 128},  {97, -1, 96}};
  for (const Row& r : rows)
    EXPECT_EQ(nextGridSize(r.grid, r.direction), r.next) << r.grid << " " << r.direction;
}

// --------------------------------------------------------------------------
// The view

class NavigationTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH); }
  FrameProbe view;
};

// A fountain in flow with its surface: every step moves the picture.
void flowWithSurface(FrameProbe& view) {
  startFountain(*view.particles);
  CaptureStdout quiet;
  ASSERT_TRUE(view.open());
  for (int i = 0; i < 15; i++) ASSERT_TRUE(view.stepFrame());
  view.load();
  ASSERT_TRUE(view.stepFrame());
}

TEST_F(NavigationTest, ModelviewOfTheUntouchedCameraIsTheFixedLookAt) {
  std::array<GLdouble, 16> drawn{}, fixed{};
  view.after_frame = [&] {
    glGetDoublev(GL_MODELVIEW_MATRIX, drawn.data());
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(50, 0, -70, 50, 0, 0, 0, -1, 0);
    glGetDoublev(GL_MODELVIEW_MATRIX, fixed.data());
    glPopMatrix();
  };
  ASSERT_TRUE(view.open());
  EXPECT_EQ(drawn, fixed);
  view.camera.orbit(80, 20, 400);
  view.camera.reset();
  drawn = {};
  ASSERT_TRUE(view.lookFrame());
  EXPECT_EQ(drawn, fixed);
}

// Each drag changes the picture; `r` brings back the first one pixel for
// pixel; no frame in between steps the fountain, which is paused. A frame
// that an exposure by another window caused steps, as it must, and spoils
// the comparison: such a run is tried again.
TEST_F(NavigationTest, DragMovesThePictureAndResetRestoresItWithoutAStep) {
  ASSERT_NO_FATAL_FAILURE(flowWithSurface(view));
  struct Row {
    const char* name;
    int button;
  } rows[] = {{"left: orbit", FL_LEFT_MOUSE},
              {"right: pan", FL_RIGHT_MOUSE},
              {"middle: pan", FL_MIDDLE_MOUSE}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    bool undisturbed = false;
    for (int attempt = 0; attempt < 5 && !undisturbed; attempt++) {
      CaptureStdout quiet;
      const size_t first = view.frames.size();
      ASSERT_TRUE(view.lookFrame());
      const Picture before = view.picture;
      const std::vector<Particle> records = recordsOf(*view.particles);

      input::drag(&view, r.button, 200, 200, 250, 230);
      ASSERT_TRUE(view.settle(first + 2));
      const Picture moved = view.picture;
      EXPECT_FALSE(view.camera.atStart());
      ASSERT_EQ(input::key(&view, 'r', "r"), 1);
      ASSERT_TRUE(view.settle(view.frames.size() + 1));

      if (!view.onlyLookFramesSince(first)) continue;
      undisturbed = true;
      EXPECT_GT(moved.countDiffering(before, 8), 1000);
      EXPECT_TRUE(view.camera.atStart());
      EXPECT_EQ(view.picture.maxDiff(before), 0);
      EXPECT_TRUE(sameRecords(records, recordsOf(*view.particles)));
      for (size_t i = first; i < view.frames.size(); i++) EXPECT_FALSE(view.frames[i].stepped);
    }
    EXPECT_TRUE(undisturbed) << "every attempt had a frame caused by something else";
  }
}

// Frames asked for by redraw() still step, and a look-only request merged
// with one does too.
TEST_F(NavigationTest, OnlyFramesAskedForToLookAgainSkipTheStep) {
  ASSERT_NO_FATAL_FAILURE(flowWithSurface(view));
  CaptureStdout quiet;
  const size_t first = view.frames.size();
  ASSERT_TRUE(view.stepFrame());
  ASSERT_TRUE(view.lookFrame());
  view.redrawWithoutStep();
  view.redraw();
  ASSERT_TRUE(view.settle(first + 3));
  for (size_t i = first; i < view.frames.size(); i++) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(view.frames[i].stepped, view.frames[i].damage != FL_DAMAGE_USER1);
  }
}

// Two particles at rest: one on the target, one beside and behind it. However
// far the wheel turns, the eye stops in front of the target: both stay in
// view where the camera puts them, the second on the right as before.
TEST_F(NavigationTest, WheelZoomStopsShortOfTheTarget) {
  partSys& p = *view.particles;
  p.set_rate(0);
  placeParticle(p, 229, {50, 0, 0}, 3.0f);
  placeParticle(p, 228, {56, 4, 12}, 3.0f);
  ASSERT_TRUE(view.open());

  input::wheel(&view, 200, 200, -300);
  ASSERT_TRUE(view.settle(view.frames.size() + 1));
  EXPECT_EQ(view.camera.distance(), Camera::kMinDistance);
  EXPECT_LT(view.camera.eye().z, view.camera.target().z);
  EXPECT_GT(channelDiff(view.picture.at(200, 200), kBackgroundRgb), 40);
  double px = 0, py = 0;
  ASSERT_TRUE(landing(view.camera, {56, 4, 12}, 400, 400, px, py));
  EXPECT_GT(px, 200);
  EXPECT_GT(
      channelDiff(view.picture.at(static_cast<int>(px), static_cast<int>(py)), kBackgroundRgb), 40);

  input::wheel(&view, 200, 200, 300);
  ASSERT_TRUE(view.settle(view.frames.size() + 1));
  EXPECT_EQ(view.camera.distance(), Camera::kMaxDistance);
}

// A surface far to the side, out of view; `f` turns the camera to it. With
// the scene turned, it frames the surface where the turn has put it.
TEST_F(NavigationTest, FrameBringsAnOffViewSurfaceIntoView) {
  for (int angle : {0, 50}) {
    SCOPED_TRACE("angle " + std::to_string(angle));
    FrameProbe v;
    v.particles->set_rate(0);
    v.angle = angle;
    // World x 300 to 340, y 0 to 40, z 0 (grid y and z are shifted by 20).
    v.skin_polydata = stripSurface({{300, 20, 20}, {340, 20, 20}, {300, 60, 20}, {340, 60, 20}},
                                   {{0, 1, 2, 3}}, {{0, 0, -1}});
    CaptureStdout quiet;
    ASSERT_TRUE(v.open());
    const int area = v.w() * v.h();
    EXPECT_LT(v.picture.countUnlike(kBackgroundRgb, 30), area / 50);
    ASSERT_EQ(input::key(&v, 'f', "f"), 1);
    ASSERT_TRUE(v.settle(v.frames.size() + 1));
    EXPECT_GT(v.picture.countUnlike(kBackgroundRgb, 30), area / 10);
  }
}

}  // namespace
