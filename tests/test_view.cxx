// Tests of the 3D view with real OpenGL: context set-up, camera and rotation,
// one simulation step per frame, and the surface that it holds, loads and draws.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/gl.h>
#include <GL/glu.h>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "view/gl_window.h"
#include "fountain/partSys.h"
#include "test_support.h"
#include "test_surface.h"
#include "view_probe.h"
#include "surface/vtkExtract.h"

namespace {

// A view that records, for every frame it draws, what the frame left in the
// context: the matrix stack depth around it, viewport, projection and the
// picture in the back buffer before the swap. Every frame must draw without
// a GL error.
class ProbeView : public GL_Window {
public:
  explicit ProbeView(int w = 600, int h = 600) : GL_Window(0, 0, w, h, "view") {}

  int frames = 0;
  GLint depth_before = -1;
  GLint depth_after = -1;
  GLint viewport[4] = {0, 0, 0, 0};
  double projection[16] = {};
  std::function<void()> after_frame;  // runs with the context current, after the frame

  void draw() override {
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_before);
    GL_Window::draw();
    for (GLenum error; (error = glGetError()) != GL_NO_ERROR;)
      ADD_FAILURE() << "frame " << frames << ": GL error 0x" << std::hex << error;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_after);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    rgb_w_ = w();
    rgb_.resize(3 * static_cast<size_t>(w()) * h());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w(), h(), GL_RGB, GL_UNSIGNED_BYTE, rgb_.data());
    if (after_frame) after_frame();
    frames++;
  }

  // Pixel (x, y) of the last frame, y counted from the bottom as GL does.
  Rgb pixel(int x, int y) const {
    const unsigned char* p = &rgb_[3 * (static_cast<size_t>(y) * rgb_w_ + x)];
    return {p[0], p[1], p[2]};
  }

  // Largest difference from the background over the square ring of pixels at
  // distance `d` around (x, y).
  int ringDiff(int x, int y, int d) const {
    int worst = 0;
    for (int k = -d; k <= d; k++)
      for (int j = -d; j <= d; j++)
        if (std::max(std::abs(k), std::abs(j)) == d)
          worst = std::max(worst, channelDiff(pixel(x + k, y + j), kBackgroundRgb));
    return worst;
  }

  bool open() {
    show();
    return pumpUntil([this] { return frames > 0; });
  }

  // Asks for `n` more frames, one at a time, and waits for each.
  bool drawFrames(int n) {
    for (int k = 0; k < n; k++) {
      const int target = frames + 1;
      redraw();
      if (!pumpUntil([&] { return frames >= target; })) return false;
    }
    return true;
  }

private:
  std::vector<unsigned char> rgb_;
  int rgb_w_ = 0;
};

class ViewTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH); }
  ProbeView view;
};

// 4 x 4 matrices column-major, as GL keeps them.
using Mat4 = std::array<double, 16>;

Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 c{};
  for (int col = 0; col < 4; col++)
    for (int row = 0; row < 4; row++)
      for (int k = 0; k < 4; k++) c[col * 4 + row] += a[k * 4 + row] * b[col * 4 + k];
  return c;
}

// The camera (eye (50, 0, -70), looking along +Z, +Y down the screen) maps
// (x, y, z) to eye coordinates (x - 50, -y, -z - 70); the scene is then turned
// by `angle` degrees about X.
Mat4 sceneMatrix(int angle) {
  const Mat4 camera = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, -50, 0, -70, 1};
  const double a = angle * M_PI / 180.0;
  const Mat4 turn = {1, 0, 0, 0, 0, std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a),
                     0, 0, 0, 0, 1};
  return multiply(camera, turn);
}

// 65 degrees vertical field of view, near 1, far 10000.
Mat4 perspective(double aspect) {
  const double f = 1.0 / std::tan(32.5 * M_PI / 180.0);
  Mat4 p{};
  p[0] = f / aspect;
  p[5] = f;
  p[10] = (10000.0 + 1.0) / (1.0 - 10000.0);
  p[11] = -1;
  p[14] = 2 * 10000.0 * 1.0 / (1.0 - 10000.0);
  return p;
}

// The pixel on which world point `p` lands in a 600 x 600 view turned by `angle`.
void landing(const float p[3], int angle, int& px, int& py) {
  const Mat4 model = sceneMatrix(angle);
  const Mat4 proj = perspective(1.0);
  const GLint vp[4] = {0, 0, 600, 600};
  double wx, wy, wz;
  ASSERT_EQ(gluProject(p[0], p[1], p[2], model.data(), proj.data(), vp, &wx, &wy, &wz), GL_TRUE);
  px = static_cast<int>(std::floor(wx));
  py = static_cast<int>(std::floor(wy));
}

// Brings record 229 to life at `p`, at rest, for many steps. With rate 10 and
// life 20 the emitter only ever takes records 0 to 199, so it stays alone there.
void placeLoneParticle(partSys& ps, const float p[3], float strength) {
  ASSERT_EQ(ps.Plist[229]->dead, 1);
  placeParticle(ps, 229, {p[0], p[1], p[2]}, strength);
}

// The normal every point of a hand-made surface has unless a case says
// otherwise: towards the camera.
const std::vector<std::array<float, 3>> kTowardsTheCamera = {{0, 0, -1}};

// A strip of five points whose mean is (4, 8, 3).
vtkSmartPointer<vtkPolyData> fivePointStrip() {
  return stripSurface({{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {10, 10, 4}, {0, 20, 5}},
                      {{0, 1, 2, 3, 4}}, kTowardsTheCamera);
}
const char* const kFivePointAverage = "avg at (4.000000,8.000000,3.000000)";

// --------------------------------------------------------------------------
// Construction and context set-up

TEST_F(ViewTest, StartsWithItsDecidedValuesAndNoSurface) {
  EXPECT_EQ(view.isoval, 1.0f);
  EXPECT_EQ(view.angle, 0);
  EXPECT_EQ(view.skin_polydata, nullptr);
  EXPECT_EQ(view.bone_polydata, nullptr);
  EXPECT_EQ(view.GALPHA, 0.5f);
  EXPECT_EQ(view.drawSkin, 1);
  EXPECT_EQ(view.drawBone, 1);
  const partSys& ps = *view.particles;
  EXPECT_EQ(ps.num_part, 230);
  EXPECT_EQ(ps.dt, 0.01f);
  EXPECT_EQ(ps.scale, 33.0f);
  EXPECT_EQ(ps.ttdv, 0.0f);
  for (float v : {ps.ax, ps.ay, ps.az, ps.emmiter_pos[0], ps.emmiter_pos[1], ps.emmiter_pos[2]})
    EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(view.particles->get_rate(), 10);
  EXPECT_EQ(view.particles->get_default_life(), 20);
}

TEST_F(ViewTest, FirstFrameSetsUpTheContextAndClearsToGreen) {
  GLint blend_src = 0, blend_dst = 0, depth_func = 0, shade = 0;
  bool blend = false, depth = false, lighting = false, light0 = false, color_material = true;
  view.after_frame = [&] {
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst);
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    blend = glIsEnabled(GL_BLEND);
    depth = glIsEnabled(GL_DEPTH_TEST);
    lighting = glIsEnabled(GL_LIGHTING);
    light0 = glIsEnabled(GL_LIGHT0);
    color_material = glIsEnabled(GL_COLOR_MATERIAL);
  };
  ASSERT_TRUE(view.open());

  EXPECT_EQ(blend_src, GL_SRC_ALPHA);
  EXPECT_EQ(blend_dst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(depth_func, GL_LESS);
  EXPECT_EQ(shade, GL_SMOOTH);
  EXPECT_TRUE(blend && depth && lighting && light0);
  EXPECT_FALSE(color_material);

  // The emitter cross shows on the left; the rest of the frame is background.
  for (auto xy : {std::array<int, 2>{599, 0}, {599, 599}, {300, 300}, {450, 150}})
    EXPECT_LE(channelDiff(view.pixel(xy[0], xy[1]), kBackgroundRgb), 1) << xy[0] << "," << xy[1];
  int background = 0;
  for (int y = 0; y < 600; y++)
    for (int x = 0; x < 600; x++) background += channelDiff(view.pixel(x, y), kBackgroundRgb) <= 1;
  EXPECT_GT(background, 0.95 * 600 * 600);
}

// The set-up runs again on every change of size: viewport and aspect follow.
TEST_F(ViewTest, ResizeSetsViewportAndProjectionForTheNewSize) {
  ASSERT_TRUE(view.open());
  const int sizes[][2] = {{600, 600}, {400, 300}, {300, 500}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
    view.size(s[0], s[1]);
    ASSERT_TRUE(view.drawFrames(1));
    EXPECT_EQ(view.viewport[0], 0);
    EXPECT_EQ(view.viewport[1], 0);
    EXPECT_EQ(view.viewport[2], s[0]);
    EXPECT_EQ(view.viewport[3], s[1]);
    const Mat4 expected = perspective(static_cast<float>(s[0]) / static_cast<float>(s[1]));
    for (int i = 0; i < 16; i++)
      EXPECT_NEAR(view.projection[i], expected[i], 1e-6 * (1 + std::fabs(expected[i]))) << i;
  }
}

// --------------------------------------------------------------------------
// The frame: one step, camera, rotation

TEST_F(ViewTest, EveryFrameAdvancesTheParticlesByExactlyOneStep) {
  // A twin set up as the view sets up its own, stepped once per frame drawn.
  const OwnedPool pool = makePool(10, 20);
  partSys& twin = *pool;
  twin.ax = twin.ay = twin.az = 0;
  twin.ttdv = 0;
  twin.dt = 0.01f;
  twin.emmiter_pos[0] = twin.emmiter_pos[1] = twin.emmiter_pos[2] = 0;
  twin.scale = 33;
  for (partSys* ps : {&twin, view.particles}) {
    ps->ivv = 3;
    ps->initial_vector[0] = 0.4f;
    ps->initial_vector[1] = -0.2f;
    ps->initial_vector[2] = 0.1f;
    ps->ax = 1;
    ps->ay = -9.8f;
    ps->az = 0.5f;
  }
  std::vector<int> alive;
  int mismatches = 0;
  view.after_frame = [&] {
    twin.update();
    alive.push_back(view.particles->num_alive);
    for (int i = 0; i < twin.num_part; i++)
      mismatches += std::memcmp(view.particles->Plist[i], twin.Plist[i], sizeof(Particle)) != 0;
  };
  ASSERT_TRUE(view.open());
  ASSERT_TRUE(view.drawFrames(3));

  ASSERT_GE(alive.size(), 4u);
  for (size_t i = 0; i < alive.size(); i++)
    EXPECT_EQ(alive[i], static_cast<int>(10 * (i + 1))) << "frame " << i;
  EXPECT_EQ(mismatches, 0);
}

// A particle lands on the pixel that the camera, the rotation by `angle` and
// the projection give for it, and nowhere near.
TEST_F(ViewTest, ParticleLandsWhereTheTurnedSceneProjectsIt) {
  ASSERT_TRUE(view.open());
  const float pos[3] = {80, 20, 10};
  placeLoneParticle(*view.particles, pos, 1.0f);  // point size 2
  for (int angle : {0, 30, 90}) {
    SCOPED_TRACE("angle " + std::to_string(angle));
    view.angle = angle;
    ASSERT_TRUE(view.drawFrames(1));
    int px = 0, py = 0;
    landing(pos, angle, px, py);
    ASSERT_TRUE(px >= 5 && px < 595 && py >= 5 && py < 595) << px << "," << py;
    EXPECT_GT(channelDiff(view.pixel(px, py), kBackgroundRgb), 40) << px << "," << py;
    EXPECT_LE(view.ringDiff(px, py, 4), 1);
  }
}

// A particle is drawn at twice its strength in pixels; one without strength
// (as every particle is with "Strength" at 0) is not drawn at all, and no
// frame raises a GL error over it.
TEST_F(ViewTest, PointSizeIsTwiceTheStrengthAndNoStrengthDrawsNothing) {
  ASSERT_TRUE(view.open());
  const float pos[3] = {80, 20, 10};
  placeLoneParticle(*view.particles, pos, 1.0f);
  int px = 0, py = 0;
  landing(pos, 0, px, py);
  struct Row {
    float strength;
    int reach;  // the ring of pixels around the centre still drawn; -1: none
  };
  for (const Row& r : {Row{3.0f, 2}, Row{1.0f, 0}, Row{0.0f, -1}, Row{-0.5f, -1}}) {
    SCOPED_TRACE("strength " + std::to_string(r.strength));
    view.particles->Plist[229]->strength = r.strength;
    view.particles->default_strength = r.strength;  // and so every particle emitted
    ASSERT_TRUE(view.drawFrames(2));
    if (r.reach >= 0) {
      EXPECT_GT(view.ringDiff(px, py, r.reach), 40);
    } else {
      EXPECT_LE(channelDiff(view.pixel(px, py), kBackgroundRgb), 1);
    }
    EXPECT_LE(view.ringDiff(px, py, r.reach + 3), 1);
  }
}

// --------------------------------------------------------------------------
// The surface step

TEST_F(ViewTest, FramesKeepTheStackDepthAndPrintOneAverageLinePerSurfaceFrame) {
  std::vector<std::array<GLint, 2>> depths;
  view.after_frame = [&] { depths.push_back({view.depth_before, view.depth_after}); };
  ASSERT_TRUE(view.open());
  {
    CaptureStdout out;
    ASSERT_TRUE(view.drawFrames(3));
    EXPECT_EQ(countLinesStartingWith(out.text(), "avg at"), 0);
  }

  view.skin_polydata = fivePointStrip();
  CaptureStdout out;
  const int before = view.frames;
  ASSERT_TRUE(view.drawFrames(4));
  const int drawn = view.frames - before;
  const std::vector<std::string> lines = splitLines(out.text());
  EXPECT_EQ(static_cast<int>(lines.size()), drawn);
  for (const auto& line : lines) EXPECT_EQ(line, kFivePointAverage);

  ASSERT_FALSE(depths.empty());
  for (const auto& d : depths) {
    EXPECT_EQ(d[0], depths[0][0]);
    EXPECT_EQ(d[1], d[0]);
  }
}

struct SurfaceCase {
  const char* name;
  std::vector<std::array<float, 3>> points;
  std::vector<std::vector<vtkIdType>> strips;
  bool normals;
  int triangles;
  const char* average;
};

void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.name; }

class DrawModelTest : public ViewTest, public ::testing::WithParamInterface<SurfaceCase> {};

// Counts the polygons in a GL_3D feedback buffer of `n` values.
int countPolygons(const std::vector<GLfloat>& fb, GLint n) {
  int polygons = 0;
  for (GLint i = 0; i < n;) {
    const GLint token = static_cast<GLint>(fb[i]);
    if (token == GL_POLYGON_TOKEN) {
      polygons++;
      i += 2 + 3 * static_cast<GLint>(fb[i + 1]);
    } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
               token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
      i += 1 + 3;
    } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      i += 1 + 6;
    } else {
      i += 2;  // pass-through
    }
  }
  return polygons;
}

// drawModel called inside a frame, under an orthographic volume that holds
// every vertex, with GL's feedback mode counting the triangles it sends.
TEST_P(DrawModelTest, DrawsStripTrianglesAndPrintsTheMeanOfEveryVertexSent) {
  const SurfaceCase& c = GetParam();
  vtkSmartPointer<vtkPolyData> surface = stripSurface(
      c.points, c.strips, c.normals ? kTowardsTheCamera : std::vector<std::array<float, 3>>());
  bool ran = false;
  GLint feedback_values = -1, depth_before = -1, depth_after = -1;
  std::vector<GLfloat> fb(4096);
  std::string printed;
  view.after_frame = [&] {
    if (ran) return;
    ran = true;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-100, 100, -100, 100, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glFeedbackBuffer(static_cast<GLsizei>(fb.size()), GL_3D, fb.data());
    glRenderMode(GL_FEEDBACK);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_before);
    {
      CaptureStdout out;
      view.drawModel(surface, 0.0f, 0.25f, 0.7f, 0.5f);
      printed = out.text();
    }
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_after);
    feedback_values = glRenderMode(GL_RENDER);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  };
  ASSERT_TRUE(view.open());
  ASSERT_TRUE(ran);

  ASSERT_GE(feedback_values, 0) << "feedback buffer overflow";
  EXPECT_EQ(countPolygons(fb, feedback_values), c.triangles);
  EXPECT_EQ(printed, std::string(c.average) + "\n");
  EXPECT_EQ(depth_after, depth_before);
}

const SurfaceCase kSurfaceCases[] = {
    {"FiveVertexStrip",
     {{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {10, 10, 4}, {0, 20, 5}},
     {{0, 1, 2, 3, 4}},
     true,
     3,
     kFivePointAverage},
    {"ThreeVertexStrip",
     {{0, 0, 0}, {30, 0, 3}, {0, 30, 6}},
     {{0, 1, 2}},
     true,
     1,
     "avg at (10.000000,10.000000,3.000000)"},
    // The second strip's count follows the first strip's last id; its points
    // alone carry z, so the mean shows that it was read.
    {"TwoStripsBackToBack",
     {{0, 0, 0}, {14, 0, 0}, {0, 14, 0}, {14, 14, 0}, {21, 0, 7}, {35, 0, 7}, {21, 14, 7}},
     {{0, 1, 2, 3}, {4, 5, 6}},
     true,
     3,
     "avg at (15.000000,6.000000,3.000000)"},
    // Point 2 is sent by both strips and weighs twice: six references, not five points.
    {"PointSharedByTwoStrips",
     {{0, 0, 0}, {12, 0, 0}, {0, 12, 6}, {12, 12, 0}, {0, 24, 0}},
     {{0, 1, 2}, {2, 3, 4}},
     true,
     2,
     "avg at (4.000000,10.000000,2.000000)"},
    {"PointsWithoutStrips",
     {{1, 2, 3}, {4, 5, 6}},
     {},
     true,
     0,
     "avg at (0.000000,0.000000,0.000000)"},
    {"EmptySurface", {}, {}, false, 0, "avg at (0.000000,0.000000,0.000000)"},
    {"StripWithoutNormals",
     {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}, {20, 20, 8}},
     {{0, 1, 2, 3}},
     false,
     2,
     "avg at (10.000000,10.000000,2.000000)"},
};

INSTANTIATE_TEST_SUITE_P(Surfaces, DrawModelTest, ::testing::ValuesIn(kSurfaceCases),
                         [](const ::testing::TestParamInfo<SurfaceCase>& row) {
                           return row.param.name;
                         });

// A quad between the camera and a particle: lit in the surface material and
// blended half and half over what lies behind, so the particle still shows.
TEST_F(ViewTest, SurfaceInFrontShowsBluishAndLetsParticlesShowThrough) {
  ASSERT_TRUE(view.open());
  const float pos[3] = {80, 20, 10};
  placeLoneParticle(*view.particles, pos, 3.0f);  // point size 6
  ASSERT_TRUE(view.drawFrames(1));
  int px = 0, py = 0;
  landing(pos, 0, px, py);
  EXPECT_GT(channelDiff(view.pixel(px, py), kBackgroundRgb), 40);

  // World plane z = -30, x 40..100, y -30..40; the surface step shifts by
  // (0, -20, -20). The unit normal (-1, -1, -3) / sqrt(11) leans towards the
  // camera off the view axis, so the shade shows where the light comes from.
  view.skin_polydata =
      stripSurface({{40, -10, -10}, {100, -10, -10}, {40, 60, -10}, {100, 60, -10}}, {{0, 1, 2, 3}},
                   {{-0.30151134f, -0.30151134f, -0.90453403f}});
  {
    CaptureStdout quiet;
    ASSERT_TRUE(view.drawFrames(2));
  }
  // Lit colour: (0.2 global ambient + 0.1 light ambient + 0.7385 diffuse,
  // specular below 1e-8) x (0, 0.25, 0.7) x 255 = (0, 66.2, 185.4); alpha 0.5
  // over the background gives (22.5, 120.6, 142.7).
  const Rgb surface = view.pixel(px + 30, py);
  EXPECT_LE(channelDiff(surface, {22, 121, 143}), 2)
      << surface.r << "," << surface.g << "," << surface.b;
  // The quad's left edge lies where the shifted quad projects it: surface
  // just inside, background just outside.
  const float edge[3] = {40, 0, -30};
  int ex = 0, ey = 0;
  landing(edge, 0, ex, ey);
  EXPECT_GT(view.pixel(ex + 3, ey).b, kBackgroundRgb.b + 30) << ex << "," << ey;
  EXPECT_LE(channelDiff(view.pixel(ex - 3, ey), kBackgroundRgb), 1) << ex << "," << ey;
  const Rgb through = view.pixel(px, py);
  EXPECT_GT(channelDiff(through, surface), 15) << through.r << "," << through.g << "," << through.b;
}

// --------------------------------------------------------------------------
// load()

TEST_F(ViewTest, LoadHoldsTheLatestExtractionAndReleasesTheOneBefore) {
  for (int i = 0; i < 19; i++) view.particles->update();  // 190 particles at the emitter
  std::string printed;
  vtkSmartPointer<vtkPolyData> expected1, expected2;
  {
    CaptureStdout out;
    view.load();
    printed = out.text();
  }
  {
    CaptureStdout quiet;
    expected1 = loadHuman(*view.particles, 1.0f);
    expected2 = loadHuman(*view.particles, 4.0f);
  }
  // The extraction's own block ends with "done"; load() adds its line after it.
  const std::vector<std::string> lines = splitLines(printed);
  const std::vector<std::string> tail = {"done", "loading humand data"};
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), tail);
  EXPECT_EQ(countLinesStartingWith(printed, "loading humand data"), 1);
  ASSERT_NE(view.skin_polydata, nullptr);
  EXPECT_GT(view.skin_polydata->GetNumberOfStrips(), 0);
  EXPECT_TRUE(sameSurface(view.skin_polydata, expected1));

  vtkWeakPointer<vtkPolyData> first = view.skin_polydata.Get();
  view.isoval = 4.0f;
  {
    CaptureStdout out;
    view.load();
    EXPECT_EQ(countLinesStartingWith(out.text(), "loading humand data"), 1);
  }
  ASSERT_NE(view.skin_polydata, nullptr);
  EXPECT_TRUE(sameSurface(view.skin_polydata, expected2));
  // Not the first surface again: its points differ.
  EXPECT_FALSE(sameArray(view.skin_polydata->GetPoints()->GetData(),
                         expected1->GetPoints()->GetData(), "point"));
  EXPECT_EQ(first.Get(), nullptr) << "the replaced surface is still alive";
}

}  // namespace
