// The drawing's finer points, read back from real frames: clean translucency,
// overlays that leave no trace, and the details of today's drawing that a
// picture shows: each normal with its own vertex, the specular term, the
// surface's material lighting the next frame's particles, the extra vertex of
// each particle at the origin and the point size.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/gl.h>

#include <array>
#include <functional>
#include <random>
#include <cmath>
#include <string>
#include <vector>

#include "fountain/particleDrawing.h"
#include "particle_reference.h"
#include "surface/liveChain.h"
#include "test_support.h"
#include "test_pool.h"
#include "test_surface.h"
#include "view_probe.h"
#include "surface/vtkExtract.h"

namespace {

using Vec = std::array<double, 3>;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec unit(const Vec& a) {
  const double n = std::sqrt(dot(a, a));
  return {a[0] / n, a[1] / n, a[2] / n};
}
std::array<float, 3> asFloats(const Vec& a) {
  return {static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(a[2])};
}

// Light 0 and the viewer in world coordinates: the camera at its start only
// moves and turns the world, which keeps every angle. Towards the light, and
// towards the viewer (GL's default viewer at infinity, along eye +Z).
const Vec kToLight = unit({-1.5, 1.5, -3.0});
const Vec kToViewer = {0, 0, -1};
const Vec kHalfway =
    unit({kToLight[0] + kToViewer[0], kToLight[1] + kToViewer[1], kToLight[2] + kToViewer[2]});

struct Material {
  std::array<double, 4> ambient, diffuse, specular;
  double shininess;
};
const Material kSurfaceMaterial = {
    {0, 0.25, 0.7, 0.5}, {0, 0.25, 0.7, 0.5}, {0, 0.25, 0.7, 0.5}, 128};
const Material kDefaultMaterial = {{0.2, 0.2, 0.2, 1}, {0.8, 0.8, 0.8, 1}, {0, 0, 0, 1}, 0};

// What the fixed-function pipeline gives a point with unit normal `n` under
// the view's light (ambient 0.1, diffuse 1, specular 2) and the scene's
// ambient 0.2, blended by its alpha over the background, in 0..255.
std::array<double, 3> litOverBackground(const Vec& n, const Material& m,
                                        Rgb background = kBackgroundRgb) {
  const double n_l = dot(n, kToLight);
  const double diffuse = std::max(n_l, 0.0);
  const double specular = n_l > 0 ? std::pow(std::max(dot(n, kHalfway), 0.0), m.shininess) : 0;
  const double bg[3] = {background.r / 255.0, background.g / 255.0, background.b / 255.0};
  const double alpha = m.diffuse[3];
  std::array<double, 3> out{};
  for (int c = 0; c < 3; c++) {
    const double lit =
        std::min(1.0, 0.3 * m.ambient[c] + diffuse * m.diffuse[c] + 2 * specular * m.specular[c]);
    out[c] = 255 * (alpha * lit + (1 - alpha) * bg[c]);
  }
  return out;
}

void expectColour(Rgb got, const std::array<double, 3>& want, double tolerance) {
  EXPECT_NEAR(got.r, want[0], tolerance);
  EXPECT_NEAR(got.g, want[1], tolerance);
  EXPECT_NEAR(got.b, want[2], tolerance);
}

class DrawingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH); }
  void SetUp() override { view.particles->set_rate(0); }  // only the particles a test places
  // The pixel on which world point `p` lands.
  Rgb pixelAt(const Vec& p) {
    double px = 0, py = 0;
    EXPECT_TRUE(landing(view.camera, {p[0], p[1], p[2]}, view.w(), view.h(), px, py));
    return view.picture.at(static_cast<int>(px), static_cast<int>(py));
  }
  bool frame() {
    CaptureStdout quiet;
    return view.shown() ? view.stepFrame() : view.open();
  }
  FrameProbe view;
};

// A square facing the camera at world z = 0 over world x0..x1, y0..y1 (the
// surface's own coordinates have y and z shifted by 20). Its points are the
// corners (x0, y0), (x1, y0), (x0, y1), (x1, y1); `ids` order them into one
// strip.
vtkSmartPointer<vtkPolyData> square(float x0, float x1, float y0, float y1,
                                    const std::vector<std::array<float, 3>>& normals,
                                    const std::vector<vtkIdType>& ids = {0, 1, 2, 3}) {
  return stripSurface({{x0, y0 + 20, 20}, {x1, y0 + 20, 20}, {x0, y1 + 20, 20}, {x1, y1 + 20, 20}},
                      {ids}, normals);
}

// --------------------------------------------------------------------------
// Today's drawing

// Only the first corner sent has a normal towards the light; the strip sends
// its corners in the opposite order of their ids, so a normal taken by the
// position in the strip, or sent after its vertex, lights another corner.
TEST_F(DrawingTest, EachNormalGoesWithItsOwnVertex) {
  const std::array<float, 3> bright = asFloats(kToLight);
  const std::array<float, 3> dark = asFloats({-kToLight[0], -kToLight[1], -kToLight[2]});
  // The strip sends points 3, 2, 1, 0; point 3, the corner (70, 20), faces
  // the light.
  view.skin_polydata = square(30, 70, -20, 20, {dark, dark, dark, bright}, {3, 2, 1, 0});
  ASSERT_TRUE(frame());
  const Rgb lit_corner = pixelAt({68, 18, 0});
  const std::array<double, 3> at_light = litOverBackground(kToLight, kSurfaceMaterial);
  EXPECT_GT(lit_corner.b, at_light[2] - 25);
  for (const Vec& corner : {Vec{32, -18, 0}, Vec{68, -18, 0}, Vec{32, 18, 0}}) {
    const Rgb other = pixelAt(corner);
    EXPECT_GT(lit_corner.b, other.b + 40) << corner[0] << "," << corner[1];
  }
}

// A normal along the halfway vector takes the full specular highlight: twice
// the material on top of ambient and diffuse, far brighter than without it.
TEST_F(DrawingTest, SpecularHighlightIsDrawn) {
  view.skin_polydata = square(30, 70, -20, 20, {asFloats(kHalfway)});
  ASSERT_TRUE(frame());
  const std::array<double, 3> want = litOverBackground(kHalfway, kSurfaceMaterial);
  Material no_specular = kSurfaceMaterial;
  no_specular.specular = {0, 0, 0, 0.5};
  ASSERT_GT(want[1] - litOverBackground(kHalfway, no_specular)[1], 40);
  expectColour(pixelAt({50, 0, 0}), want, 3);
}

// The surface's material stays in effect after its frame: the particles of
// the next frame are lit with it and with the last normal the surface sent.
TEST_F(DrawingTest, NextFramesParticlesAreLitWithTheSurfaceMaterial) {
  const Vec particle = {60, 10, 0};
  placeParticle(*view.particles, 229, asFloats(particle), 3.0f);  // 6 pixels wide
  ASSERT_TRUE(frame());
  // No surface yet: GL's own material, and its normal (0, 0, 1) turned from
  // the light: ambient only, opaque.
  expectColour(pixelAt(particle), litOverBackground({0, 0, 1}, kDefaultMaterial), 2);

  // A square off to the side, every normal towards the light.
  view.skin_polydata = square(10, 30, -20, 0, {asFloats(kToLight)});
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());
  expectColour(pixelAt(particle), litOverBackground(kToLight, kSurfaceMaterial), 3);
}

// The view's background and surface colours (the --background and
// --surface-color options): a corner pixel is the background exactly, and the
// surface, its normals towards the light, is its colour lit and blended once
// over that background.
TEST_F(DrawingTest, BackgroundAndSurfaceColours) {
  struct Row {
    const char* name;
    Rgb background, surface;  // 0..255
  } rows[] = {
      {"the defaults", kBackgroundRgb, {0, 64, 179}},
      {"navy and orange", {0, 0, 128}, {255, 128, 0}},
      {"white and black", {255, 255, 255}, {0, 0, 0}},
  };
  view.skin_polydata = square(30, 70, -20, 20, {asFloats(kToLight)});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.background.r != kBackgroundRgb.r || r.background.g != kBackgroundRgb.g ||
        r.background.b != kBackgroundRgb.b) {
      view.background = {static_cast<float>(r.background.r) / 255.0f,
                         static_cast<float>(r.background.g) / 255.0f,
                         static_cast<float>(r.background.b) / 255.0f};
      view.invalidate();  // the clear colour is set with the context
    }
    const std::array<double, 4> colour = {r.surface.r / 255.0, r.surface.g / 255.0,
                                          r.surface.b / 255.0, 0.5};
    view.surface_color = {static_cast<float>(colour[0]), static_cast<float>(colour[1]),
                          static_cast<float>(colour[2])};
    ASSERT_TRUE(frame());
    EXPECT_EQ(channelDiff(view.picture.at(2, 2), r.background), 0);
    expectColour(pixelAt({40, 10, 0}),
                 litOverBackground(kToLight, {colour, colour, colour, 128}, r.background), 3);
  }
}

// The hint "h: keys and mouse" sits on its dark backdrop in the top-left
// corner through any number of frames, until the first key or drag.
TEST_F(DrawingTest, HintStaysUntilTheFirstKeyOrDrag) {
  // The backdrop, black at 0.6 over the background.
  const Rgb backdrop = {18, 70, 40};
  auto backdropPixels = [&] {
    const Picture& p = view.picture;
    return 200 * 40 - p.countUnlike(backdrop, 4, 0, p.h - 40, 200, p.h);
  };
  for (const char* input : {"key", "drag"}) {
    SCOPED_TRACE(input);
    view.show_hint = true;
    for (int i = 0; i < 3; i++) {
      ASSERT_TRUE(frame());
      EXPECT_GT(backdropPixels(), 1000);
    }
    if (std::string(input) == "key")
      input::key(&view, 'z', "z");  // not one of the view's keys
    else
      input::drag(&view, FL_LEFT_MOUSE, 200, 200, 220, 200);
    EXPECT_FALSE(view.show_hint);
    ASSERT_TRUE(frame());
    EXPECT_EQ(backdropPixels(), 0);
  }
}

// Every live particle sends a second vertex at the origin, of its own size.
// Seen from farther back the origin is in view; pixels beside it off the
// emitter cross's diagonals show the point there.
TEST_F(DrawingTest, EveryParticleAlsoDrawsAPointAtTheOrigin) {
  view.camera.dolly(5);
  ASSERT_TRUE(frame());
  const Vec offsets[] = {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}};
  double ox = 0, oy = 0;
  ASSERT_TRUE(landing(view.camera, {0, 0, 0}, view.w(), view.h(), ox, oy));
  auto beside = [&](const Vec& o) {
    return view.picture.at(static_cast<int>(ox + o[0]), static_cast<int>(oy + o[1]));
  };
  for (const Vec& o : offsets) EXPECT_LE(channelDiff(beside(o), kBackgroundRgb), 1);

  placeParticle(*view.particles, 229, {60, 10, 0}, 3.0f);
  ASSERT_TRUE(frame());
  const Rgb particle = pixelAt({60, 10, 0});
  for (const Vec& o : offsets) EXPECT_LE(channelDiff(beside(o), particle), 2);
}

// A particle of strength s is a square of 2 s pixels a side.
TEST_F(DrawingTest, PointSizeIsTwiceTheStrength) {
  const Vec at = {60, 5, 0};
  for (float strength : {0.5f, 1.5f, 2.5f, 4.0f}) {
    SCOPED_TRACE("strength " + std::to_string(strength));
    placeParticle(*view.particles, 229, asFloats(at), strength);
    ASSERT_TRUE(frame());
    double px = 0, py = 0;
    ASSERT_TRUE(landing(view.camera, {at[0], at[1], at[2]}, view.w(), view.h(), px, py));
    int left = 1 << 20, right = -1, bottom = 1 << 20, top = -1;
    for (int y = static_cast<int>(py) - 12; y <= static_cast<int>(py) + 12; y++)
      for (int x = static_cast<int>(px) - 12; x <= static_cast<int>(px) + 12; x++)
        if (channelDiff(view.picture.at(x, y), kBackgroundRgb) > 20) {
          left = std::min(left, x);
          right = std::max(right, x);
          bottom = std::min(bottom, y);
          top = std::max(top, y);
        }
    const int side = static_cast<int>(2 * strength + 0.5f);
    EXPECT_EQ(right - left + 1, side);
    EXPECT_EQ(top - bottom + 1, side);
  }
}

// The particles drawn from batches against one begin/end pair for each, in
// the same context and state: the same pixels, bit for bit, and the same
// point size, colour and client state left behind. The pool mixes sizes on
// both sides of integer boundaries, exact halves, sizes below 1, runs of one
// size, free records and strengths of zero or below; the points overlap, half
// transparent under the depth test, so that any change of order shows.
TEST_F(DrawingTest, BatchedParticlesDrawTheSamePixelsAsOneCallEach) {
  ASSERT_TRUE(frame());
  OwnedPool pool = makePool(100, 20);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> across(-0.9f, 0.9f), strength(0.05f, 3.0f);
  const float special[] = {0.25f, 0.75f, 1.25f, 0.5f, 1.0f, 0.0f, -1.0f, 0.3f};
  float last = 1;
  for (int i = 0; i < pool->num_part; i++) {
    const int kind = static_cast<int>(random() % 10);
    const float s = kind < 4 ? strength(random) : kind < 6 ? last : special[random() % 8];
    bringToLife(*pool, i, across(random), across(random), across(random), s);
    if (kind == 9) pool->Plist[i]->dead = 1;
    last = s;
  }
  struct Drawn {
    Picture picture;
    GLfloat size, colour[4];
    GLboolean arrays;
  };
  auto drawnBy = [&](const std::function<void()>& draw) {
    view.make_current();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const GLfloat halfClear[4] = {0.2f, 0.6f, 0.9f, 0.5f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, halfClear);
    glPointSize(7);
    glColor3f(1, 1, 1);
    draw();
    glFinish();
    Drawn d;
    d.picture = readBack(view.w(), view.h());
    glGetFloatv(GL_POINT_SIZE, &d.size);
    glGetFloatv(GL_CURRENT_COLOR, d.colour);
    d.arrays = glIsEnabled(GL_VERTEX_ARRAY);
    return d;
  };
  ParticleBatches batches;
  batches.collect(*pool);
  const Drawn batched = drawnBy([&] { batches.draw(pool->cr, pool->cg, pool->cb); });
  const Drawn reference = drawnBy([&] { drawParticlesOneByOne(*pool); });
  EXPECT_GT(reference.picture.countUnlike(kBackgroundRgb, 0), 10000);
  EXPECT_EQ(batched.picture.maxDiff(reference.picture), 0);
  EXPECT_EQ(batched.size, reference.size);
  for (int c = 0; c < 4; c++) EXPECT_EQ(batched.colour[c], reference.colour[c]);
  EXPECT_EQ(batched.arrays, reference.arrays);
  EXPECT_LT(batches.runs().size(), static_cast<size_t>(batches.particles()) * 3 / 4);

  // The fountain's own particles, all between sizes 1.5 and 2, are one run.
  OwnedPool fountain = makePool(10, 20);
  startFountain(*fountain);
  {
    CaptureStdout quiet;
    for (int step = 0; step < 30; step++) fountain->update();
  }
  batches.collect(*fountain);
  EXPECT_EQ(batches.particles(), fountain->num_alive);
  EXPECT_EQ(batches.runs().size(), 1u);
}

// --------------------------------------------------------------------------
// Clean translucency

// A closed surface around three particles, framed to fill the view; the
// particles are then taken away so that only the surface is drawn.
vtkSmartPointer<vtkPolyData> blobInView(FrameProbe& view) {
  partSys& p = *view.particles;
  const std::array<float, 3> centres[] = {{26, 0, 0}, {31, 3, 2}, {28, -3, -2}};
  for (int i = 0; i < 3; i++) placeParticle(p, 220 + i, centres[i], 3.0f);
  vtkSmartPointer<vtkPolyData> blob;
  {
    CaptureStdout quiet;
    blob = loadHuman(p, 1.0f);
  }
  view.skin_polydata = blob;
  view.frameScene();
  view.camera.dolly(-1);
  for (int i = 0; i < 3; i++) {
    p.Plist[220 + i]->dead = 1;
    p.num_alive--;
    p.num_dead++;
  }
  return blob;
}

// The same strips, last first.
vtkSmartPointer<vtkPolyData> reversedStrips(vtkPolyData* surface) {
  auto strips = vtkSmartPointer<vtkCellArray>::New();
  vtkCellArray* from = surface->GetStrips();
  for (vtkIdType i = from->GetNumberOfCells() - 1; i >= 0; i--) {
    vtkIdType n;
    const vtkIdType* ids;
    from->GetCellAtId(i, n, ids);
    strips->InsertNextCell(n, ids);
  }
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->ShallowCopy(surface);
  out->SetStrips(strips);
  return out;
}

// With clean translucency the picture does not depend on the order of the
// strips; without it, it does, since the surface lies over itself.
TEST_F(DrawingTest, CleanTranslucencyDoesNotDependOnTheOrderOfTheStrips) {
  vtkSmartPointer<vtkPolyData> blob = blobInView(view);
  vtkSmartPointer<vtkPolyData> reversed = reversedStrips(blob);
  ASSERT_GT(blob->GetNumberOfStrips(), 10);
  for (bool clean : {true, false}) {
    SCOPED_TRACE(clean ? "clean" : "plain");
    view.clean_translucency = clean;
    view.skin_polydata = blob;
    ASSERT_TRUE(frame());
    const Picture forward = view.picture;
    ASSERT_GT(forward.countUnlike(kBackgroundRgb, 20), view.w() * view.h() / 10);
    view.skin_polydata = reversed;
    ASSERT_TRUE(frame());
    if (clean)
      EXPECT_LE(view.picture.maxDiff(forward), 2);
    else
      EXPECT_GT(view.picture.countDiffering(forward, 2), 100);
  }
}

// A particle behind the surface still shows through it.
TEST_F(DrawingTest, CleanTranslucencyLetsAParticleBehindShowThrough) {
  blobInView(view);
  view.clean_translucency = true;
  ASSERT_TRUE(frame());
  const Vec behind = {view.camera.target().x, view.camera.target().y, 15};
  const Rgb without = pixelAt(behind);
  ASSERT_GT(channelDiff(without, kBackgroundRgb), 20) << "the surface does not cover the spot";
  placeParticle(*view.particles, 229, asFloats(behind), 3.0f);
  ASSERT_TRUE(frame());
  EXPECT_GT(channelDiff(pixelAt(behind), without), 15);
}

// --------------------------------------------------------------------------
// Overlays and the GL state

// The GL state a frame leaves behind, which the next frame starts from.
std::vector<double> glStateNow() {
  std::vector<double> s;
  for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_BLEND, GL_LIGHT0, GL_COLOR_MATERIAL})
    s.push_back(glIsEnabled(cap));
  for (GLenum name : {GL_DEPTH_FUNC, GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_MATRIX_MODE,
                      GL_MODELVIEW_STACK_DEPTH, GL_PROJECTION_STACK_DEPTH, GL_LIST_BASE}) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    s.push_back(v);
  }
  GLboolean masks[5];
  glGetBooleanv(GL_COLOR_WRITEMASK, masks);
  glGetBooleanv(GL_DEPTH_WRITEMASK, masks + 4);
  s.insert(s.end(), masks, masks + 5);
  GLfloat colour[4], normal[3];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  glGetFloatv(GL_CURRENT_NORMAL, normal);
  s.insert(s.end(), colour, colour + 4);
  s.insert(s.end(), normal, normal + 3);
  GLdouble projection[16], modelview[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  s.insert(s.end(), projection, projection + 16);
  s.insert(s.end(), modelview, modelview + 16);
  return s;
}

// Each setting draws its own picture, leaves the GL state as a plain frame
// leaves it and no error; switched off again, the frame is the plain one
// pixel for pixel. The help and the stats appear in their corners only.
TEST_F(DrawingTest, OverlaysAndCleanTranslucencyLeaveNoTrace) {
  placeParticle(*view.particles, 229, {60, 10, 0}, 2.0f);
  view.skin_polydata = square(30, 70, -20, 20, {asFloats(kHalfway)});
  std::vector<double> state;
  view.after_frame = [&] { state = glStateNow(); };
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());
  const Picture plain = view.picture;
  const std::vector<double> plain_state = state;

  struct Row {
    const char* name;
    bool help, stats, clean;
    int x0, y0, x1, y1;  // where the picture may change
  } rows[] = {
      {"help", true, false, false, 0, 120, 400, 400},
      {"stats", false, true, false, 0, 0, 400, 200},
      {"clean translucency", false, false, true, 0, 0, 400, 400},
      {"all three", true, true, true, 0, 0, 400, 400},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    view.show_help = r.help;
    view.show_stats = r.stats;
    view.clean_translucency = r.clean;
    ASSERT_TRUE(frame());
    EXPECT_EQ(state, plain_state);
    EXPECT_EQ(view.frames.back().error, static_cast<GLenum>(GL_NO_ERROR));
    int changed = 0, changed_outside = 0;
    for (int y = 0; y < 400; y++)
      for (int x = 0; x < 400; x++) {
        const bool differs = channelDiff(view.picture.at(x, y), plain.at(x, y)) > 0;
        const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
        changed += differs;
        changed_outside += differs && !inside;
      }
    if (r.help || r.stats) {
      EXPECT_GT(changed, 2000);
    }
    EXPECT_EQ(changed_outside, 0);

    view.show_help = view.show_stats = view.clean_translucency = false;
    ASSERT_TRUE(frame());
    EXPECT_EQ(view.picture.maxDiff(plain), 0);
  }
}

// A snapshot is the frame as drawn, rows from the top, taken without a step;
// a view not shown has none.
TEST_F(DrawingTest, SnapshotIsTheViewAsDrawnWithoutAStep) {
  placeParticle(*view.particles, 229, {60, 10, 0}, 2.0f);
  view.skin_polydata = square(30, 70, -20, 20, {asFloats(kHalfway)});
  int w = -1, h = -1;
  EXPECT_TRUE(view.snapshot(w, h).empty());
  EXPECT_EQ(w, 0);
  ASSERT_TRUE(frame());
  view.show_stats = true;
  bool undisturbed = false;
  for (int attempt = 0; attempt < 5 && !undisturbed; attempt++) {
    CaptureStdout out;
    const size_t first = view.frames.size();
    const std::vector<unsigned char> rgb = view.snapshot(w, h);
    if (!view.onlyLookFramesSince(first)) continue;
    undisturbed = true;
    EXPECT_EQ(view.frames.size(), first + 1);
    EXPECT_FALSE(view.frames.back().stepped);
    ASSERT_EQ(w, view.w());
    ASSERT_EQ(h, view.h());
    ASSERT_EQ(rgb.size(), 3u * w * h);
    int mismatches = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const unsigned char* p = &rgb[3 * (static_cast<size_t>(y) * w + x)];
        mismatches += channelDiff({p[0], p[1], p[2]}, view.picture.at(x, h - 1 - y)) != 0;
      }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(countLinesStartingWith(out.text(), "avg at"), 1);
  }
  EXPECT_TRUE(undisturbed);
}

}  // namespace

// --------------------------------------------------------------------------
// Drawing from arrays

// The frame drawn from arrays is the frame drawn vertex by vertex, pixel for
// pixel, and prints the same "avg at" line: at the start (no surface, then
// the surface Update makes there), on a flowing fountain turned by the fly
// angle, with clean translucency, for a surface without normals and for the
// live chain's triangles. Each picture is taken after a frame drawn the same
// way and after one drawn the other way, since a frame's last normal lights
// the next frame's particles.
TEST(ArrayDrawing, SamePixelsAsVertexByVertex) {
  struct Row {
    const char* name;
    std::function<void(FrameProbe&)> setup;
  } rows[] = {
      {"start, no surface", [](FrameProbe&) {}},
      {"start, after Update", [](FrameProbe& v) { v.load(); }},
      {"flowing, turned",
       [](FrameProbe& v) {
         startFountain(*v.particles);
         for (int i = 0; i < 30; i++) v.particles->update();
         v.angle = 30;
         v.load();
       }},
      {"clean translucency",
       [](FrameProbe& v) {
         blobInView(v);
         v.clean_translucency = true;
       }},
      {"no normals",
       [](FrameProbe& v) {
         v.skin_polydata =
             stripSurface({{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {10, 10, 4}}, {{0, 1, 2, 3}}, {});
       }},
      {"live triangles",
       [](FrameProbe& v) {
         startFountain(*v.particles);
         for (int i = 0; i < 30; i++) v.particles->update();
         v.skin_polydata = liveSurface(*v.particles, 1.0f, ExtractionSettings(), 0);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FrameProbe view(600, 600);
    CaptureStdout console;
    ASSERT_TRUE(view.open());
    r.setup(view);
    view.draw_immediately = true;
    ASSERT_TRUE(view.lookFrame());
    ASSERT_TRUE(view.lookFrame());
    const Picture one_by_one = view.picture;
    view.draw_immediately = false;
    ASSERT_TRUE(view.lookFrame());
    const Picture after_other = view.picture;
    ASSERT_TRUE(view.lookFrame());
    const std::vector<std::string> lines = splitLines(console.text());
    EXPECT_EQ(after_other.maxDiff(one_by_one), 0);
    EXPECT_EQ(view.picture.maxDiff(one_by_one), 0);
    EXPECT_TRUE(view.onlyLookFramesSince(1));
    if (view.skin_polydata != nullptr) {
      ASSERT_GE(lines.size(), 4u);
      for (size_t i = lines.size() - 3; i < lines.size(); i++) EXPECT_EQ(lines[i], lines[i - 1]);
    }
  }
}
