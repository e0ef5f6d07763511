// Particle files in the windows: a file's particles shown still and framed
// (read back from the view), the fountain's controls greyed, `,` and `.`
// stepping through a series with the records of each file, Update and live
// surfaces made of the frame shown, Ctrl+O opening a file through the
// chooser, and a bad frame leaving the previous one on show.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Value_Slider.H>

#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/batchRun.h"
#include "app/commandLine.h"
#include "app/particleWindows.h"
#include "app/sessionOptions.h"
#include "app/sessionView.h"
#include "compact_ball.h"
#include "dialog_answers.h"
#include "field/autoIsovalue.h"
#include "files/particleFiles.h"
#include "hue_pixels.h"
#include "base/quoted.h"
#include "particle_writers.h"
#include "test_gui_fixture.h"
#include "test_process.h"
#include "test_scratch.h"
#include "test_support.h"
#include "view/gui.h"
#include "view/attributeColors.h"
#include "view/particleFileView.h"
#include "view_probe.h"

// Xlib after the VTK headers: its macros clash with their names.
#include <FL/fl_draw.H>

namespace {

const int kFrames = 3;

// The two ways a surface is made in the windows: on "Update", and live.
const struct {
  const char* name;
  bool live;
} kUpdateAndLive[] = {{"update", false}, {"live", true}};

// Frame `f`: a 4 x 4 x 4 lattice, 0.1 apart, moved 0.5 along x per frame.
ParticleSet frameSet(int f) {
  ParticleSet set;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++)
        set.positions.insert(set.positions.end(),
                             {0.5f * static_cast<float>(f) + 0.1f * static_cast<float>(i),
                              0.1f * static_cast<float>(j), 0.1f * static_cast<float>(k)});
  return set;
}

bool recordsMatch(const partSys& p, const ParticleSet& set) {
  if (p.num_part != static_cast<int>(set.size()) || p.num_alive != p.num_part) return false;
  for (int i = 0; i < p.num_part; i++)
    for (int c = 0; c < 3; c++)
      if (p.Plist[i]->pos[c] != set.positions[3 * static_cast<size_t>(i) + c]) return false;
  return true;
}

// The middle of the surface along x (x is not shifted when drawn).
double surfaceMiddleX(vtkPolyData* surface) {
  double b[6];
  surface->GetBounds(b);
  return (b[0] + b[1]) / 2;
}

class ParticleView : public WithGui<> {
protected:
  static void SetUpTestSuite() {
    WithGui::SetUpTestSuite();
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);  // a chooser the test can answer
  }
  void SetUp() override {
    WithGui::SetUp();
    files = std::make_unique<ParticleFileView>(*g);
    for (int f = 1; f <= kFrames; f++)
      writeText(dir / ("frame_" + std::to_string(f) + ".xyz"), xyzText(frameSet(f)));
    CaptureStdout quiet;
    g->form->show();
    ASSERT_TRUE(pumpUntil([&] { return g->gl_window->valid() && g->gl_window->damage() == 0; }));
  }
  void TearDown() override {
    files.reset();
    WithGui::TearDown();
  }

  ParticleSource series() {
    ParticleSource source;
    for (int f = 1; f <= kFrames; f++) {
      source.files.push_back(dir / ("frame_" + std::to_string(f) + ".xyz"));
      source.numbers.push_back(f);
    }
    return source;
  }
  // Opens `source`, the lines it printed kept quiet.
  std::string open(const ParticleSource& source) {
    CaptureStdout quiet;
    const std::string failure = files->open(source);
    EXPECT_TRUE(waitForSurfaces(g->gl_window));
    return failure;
  }
  // A key in "Animate" (Ctrl with `state`); what reached standard error.
  std::string press(int key, const char* text, int state = 0) {
    CaptureStdout frames;
    StderrPipe errors;
    EXPECT_EQ(input::key(g->form, key, text, state), 1);
    EXPECT_TRUE(waitForSurfaces(g->gl_window));
    return errors.text();
  }
  // The windows as the command line `words` sets them up: the controls
  // applied, and the particles of --particles shown when it is given. "" or
  // what went wrong.
  std::string startWith(const std::vector<std::string>& words) {
    Args args(words);
    std::ostringstream out, err;
    const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
    if (command.exitStatus) return "refused: " + err.str();
    applyOptions(*g, controlOptions(command.options));
    if (command.options.particleInput.empty()) return "";
    std::string failure;
    const ParticleSource source = particleSourceOf(command.options, failure);
    return failure.empty() ? open(source) : failure;
  }
  // The surface of the frame shown, live (`l`) or on "Update".
  void makeSurface(bool live) {
    if (live) {
      EXPECT_EQ(press('l', "l"), "");
      return;
    }
    CaptureStdout quiet;
    g->button_load->do_callback();
    EXPECT_TRUE(waitForSurfaces(g->gl_window));
  }
  Picture picture() {
    Picture p;
    CaptureStdout quiet;
    const std::vector<unsigned char> top_down = g->gl_window->snapshot(p.w, p.h);
    p.rgb.resize(top_down.size());
    const size_t row = 3 * static_cast<size_t>(p.w);
    for (int y = 0; y < p.h; y++) std::copy_n(&top_down[row * (p.h - 1 - y)], row, &p.rgb[row * y]);
    return p;
  }
  bool controlsGreyed() const {
    for (int i = 0; i < g->pwin->children(); i++)
      if (g->pwin->child(i)->active()) return false;
    return true;
  }
  bool controlsActive() const {
    for (int i = 0; i < g->pwin->children(); i++)
      if (!g->pwin->child(i)->active()) return false;
    return true;
  }
  std::string title() const { return g->form->label(); }
  // Three frames of a lattice, sparser each frame, and the isovalue each
  // chooses for itself (into `isovalues`).
  ParticleSource sparserSeries(std::vector<float>& isovalues) {
    ParticleSource source;
    for (int f = 1; f <= 3; f++) {
      ParticleSet set = frameSet(0);
      for (float& c : set.positions) c *= static_cast<float>(f);
      source.files.push_back(dir / ("iso_" + std::to_string(f) + ".xyz"));
      source.numbers.push_back(f);
      writeText(source.files.back(), xyzText(set));
      isovalues.push_back(isovalueAtParticles(*newParticlePool(set, 1.0f), 5).value);
    }
    return source;
  }

  ScratchDir dir;
  std::unique_ptr<ParticleFileView> files;
};

// The particles of the first frame, framed by the camera: their pixels
// spread across the middle of the view, and frames that step the fountain
// leave them where they are. "Update", "Animate" and fly-around still apply;
// every control of "Particle Control" is greyed.
TEST_F(ParticleView, ShowsTheFileStillAndFramedWithTheFountainControlsGreyed) {
  const Picture before = picture();
  ASSERT_EQ(open(series()), "");
  GL_Window& view = *g->gl_window;
  EXPECT_TRUE(recordsMatch(*view.particles, frameSet(1)));
  EXPECT_FALSE(view.camera.atStart());
  EXPECT_EQ(title(), "Animate: frame_1.xyz (frame 1, 1 of 3)");
  EXPECT_TRUE(controlsGreyed());
  EXPECT_TRUE(g->button_load->active() && g->button_animate->active() && g->flyaround->active());

  const Picture shown = picture();
  int left = shown.w, right = -1, bottom = shown.h, top = -1, lit = 0;
  for (int y = 0; y < shown.h; y++)
    for (int x = 0; x < shown.w; x++) {
      if (channelDiff(shown.at(x, y), kBackgroundRgb) <= 40) continue;
      lit++;
      left = std::min(left, x), right = std::max(right, x);
      bottom = std::min(bottom, y), top = std::max(top, y);
    }
  EXPECT_GE(lit, 64) << "a lattice of 64 particles, 2 pixels each";
  EXPECT_GT(right - left, shown.w / 4) << "framed, not a speck";
  EXPECT_NEAR((left + right) / 2.0, shown.w / 2.0, shown.w / 8.0);
  EXPECT_NEAR((bottom + top) / 2.0, shown.h / 2.0, shown.h / 8.0);
  EXPECT_GT(shown.countDiffering(before, 40), 64);

  const std::vector<Particle> still = recordsOf(*view.particles);
  {
    CaptureStdout quiet;
    for (int i = 0; i < 5; i++) {
      view.redraw();  // a frame that steps the fountain
      ASSERT_TRUE(pumpUntil([&] { return view.damage() == 0; }));
    }
  }
  EXPECT_TRUE(sameRecords(still, recordsOf(*view.particles)));
  EXPECT_EQ(picture().maxDiff(shown), 0);
}

// `.` and `,` step through the series and stop at its ends; each frame
// shown holds its file's records and is named in the title.
TEST_F(ParticleView, CommaAndPeriodStepTheFramesStoppingAtTheEnds) {
  ASSERT_EQ(open(series()), "");
  const struct {
    char key;
    size_t frame;
  } presses[] = {{'.', 1}, {'.', 2}, {'.', 2}, {',', 1}, {',', 0}, {',', 0}, {'.', 1}};
  for (const auto& p : presses) {
    const char text[2] = {p.key, '\0'};
    EXPECT_EQ(press(p.key, text), "");
    const int number = static_cast<int>(p.frame) + 1;
    EXPECT_EQ(files->frame(), p.frame) << p.key;
    EXPECT_TRUE(recordsMatch(*g->gl_window->particles, frameSet(number))) << p.key;
    EXPECT_EQ(title(), "Animate: frame_" + std::to_string(number) + ".xyz (frame " +
                           std::to_string(number) + ", " + std::to_string(number) + " of 3)");
  }
}

// The keys keep their handlers whatever order those come and go in: a
// particle-file view that goes away after the session keys were installed
// takes only its own keys with it, and the one that follows adds them again;
// the control panel's, the sessions' and the frames' keys all still work. A
// key has one handler: a second one is refused.
TEST_F(ParticleView, EveryKeyKeepsItsHandlerWhateverOrderTheyCameIn) {
  addSessionKeys(*g);
  files.reset();
  files = std::make_unique<ParticleFileView>(*g);
  DialogAnswers answers;
  const std::string saved = dir / "kept.session";
  answers.answer(kSaveSessionTitle, saved);
  EXPECT_EQ(press('s', "\x13", FL_CTRL | FL_SHIFT), "");
  EXPECT_TRUE(std::ifstream(saved).good());
  EXPECT_FALSE(g->pwin->shown());
  EXPECT_EQ(press('p', "p"), "");
  EXPECT_TRUE(g->pwin->shown());
  ASSERT_EQ(open(series()), "");
  EXPECT_EQ(press('.', "."), "");
  EXPECT_EQ(files->frame(), 1u);
  EXPECT_THROW(g->keys.set(ViewKey::next_frame, [] { return true; }), std::logic_error);
  EXPECT_EQ(press(',', ","), "");
  EXPECT_EQ(files->frame(), 0u);
}

// Each frame gets the isovalue chosen from it, shown on the slider, whose
// range takes it in; once the slider is moved its value holds for the frames
// after.
TEST_F(ParticleView, EachFrameChoosesItsIsovalueUntilTheSliderMoves) {
  std::vector<float> expected;
  const ParticleSource source = sparserSeries(expected);
  ASSERT_NE(expected[0], expected[1]);
  ASSERT_EQ(open(source), "");
  auto* slider = static_cast<Fl_Valuator*>(g->isovalu->child(1));
  EXPECT_EQ(g->gl_window->isoval, expected[0]);
  EXPECT_EQ(slider->value(), expected[0]);
  EXPECT_GE(slider->maximum(), 3.0 * expected[0]);
  // The value fits the value box of a horizontal value slider, 35 pixels.
  char shown[128];
  slider->format(shown);
  fl_font(static_cast<Fl_Value_Slider*>(slider)->textfont(),
          static_cast<Fl_Value_Slider*>(slider)->textsize());
  EXPECT_LE(fl_width(shown), 35) << shown;
  EXPECT_EQ(press('.', "."), "");
  EXPECT_EQ(g->gl_window->isoval, expected[1]);
  {
    CaptureStdout quiet;
    slider->value(expected[1] / 2);
    slider->do_callback();
    ASSERT_TRUE(waitForSurfaces(g->gl_window));
  }
  EXPECT_EQ(press('.', "."), "");
  EXPECT_EQ(g->gl_window->isoval, static_cast<float>(expected[1] / 2));
}

// A particle file's isovalue, however large, fits the isovalue slider's value
// box inside its border (35 pixels less 2 each side) with every digit of its
// whole part, as do the values at the ends of the range stretched to take it.
TEST_F(ParticleView, LargeIsovaluesFitTheValueBox) {
  auto* slider = static_cast<Fl_Value_Slider*>(g->isovalu->child(1));
  for (float isovalue : {25790.0f, 4000.0f, 123.5f, 0.25f}) {
    SCOPED_TRACE(isovalue);
    ParticleSource source = series();
    source.autoPercentile.reset();
    g->gl_window->isoval = isovalue;
    ASSERT_EQ(open(source), "");
    fl_font(slider->textfont(), slider->textsize());
    EXPECT_GE(slider->textsize(), 8);
    for (double v : {static_cast<double>(isovalue), slider->maximum(), slider->minimum()}) {
      slider->value(v);
      char shown[128];
      slider->format(shown);
      EXPECT_LE(fl_width(shown), 31) << shown;
      EXPECT_NEAR(std::stod(shown), v, std::max(0.5, 0.5 * slider->step())) << shown;
    }
    slider->value(isovalue);
    files->leave();
  }
}

// --isovalue auto-first: the first frame's isovalue holds for every frame
// stepped to, back and forth.
TEST_F(ParticleView, AutoFirstKeepsTheFirstFramesIsovalue) {
  std::vector<float> expected;
  ParticleSource source = sparserSeries(expected);
  source.autoFirst = true;
  ASSERT_EQ(open(source), "");
  EXPECT_EQ(g->gl_window->isoval, expected[0]);
  for (const char* key : {".", ".", ","}) {
    EXPECT_EQ(press(key[0], key), "");
    EXPECT_EQ(g->gl_window->isoval, expected[0]) << "after " << key;
  }
  EXPECT_EQ(files->frame(), 1u);
}

// "Update" makes the surface of the frame shown; stepping on makes it again
// of the next frame, as a live surface is made of each frame it comes to.
TEST_F(ParticleView, UpdateAndLiveSurfacesAreMadeOfTheFrameShown) {
  for (const auto& row : kUpdateAndLive) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(open(series()), "");
    GL_Window& view = *g->gl_window;
    EXPECT_EQ(view.skin_polydata, nullptr);
    makeSurface(row.live);
    ASSERT_NE(view.skin_polydata, nullptr);
    ASSERT_GT(view.skin_polydata->GetNumberOfPoints(), 0);
    EXPECT_NEAR(surfaceMiddleX(view.skin_polydata), 0.5 + 0.15, 0.1);
    EXPECT_EQ(press('.', "."), "");
    ASSERT_NE(view.skin_polydata, nullptr);
    EXPECT_NEAR(surfaceMiddleX(view.skin_polydata), 1.0 + 0.15, 0.1);
    if (row.live) {
      EXPECT_EQ(press('l', "l"), "");
    }
  }
}

// `isofountain --particles BALL --kernel K`: the windows' surface of a ball
// of particles, made on "Update" and live, lies at the ball's radius (1, the
// lattice's spacing 0.04) with the spread a batch run's has, drawn where the
// particles are (y and z shifted by 20 as the view holds every surface). The
// console says on "Update" what a batch run says: the radius measured and
// what was sampled.
TEST_F(ParticleView, ACompactKernelFindsABallWhereItIs) {
  const std::string ball = dir / "ball.xyz";
  writeText(ball, xyzText(jitteredBall()));
  const struct {
    const char* kernel;
    double mostSpread;  // in spacings, as a batch run's
    bool live;
  } rows[] = {{"cubic", 0.15, false}, {"wendland", 0.17, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kernel);
    ASSERT_EQ(startWith({"--particles", ball, "--kernel", row.kernel}), "");
    GL_Window& view = *g->gl_window;
    EXPECT_FLOAT_EQ(view.isoval, 0.5f);
    std::string said;
    if (row.live) {
      CaptureStdout quiet;
      EXPECT_EQ(press('l', "l"), "");
      said = quiet.text();
    } else {
      CaptureStdout console;
      g->button_load->do_callback();
      ASSERT_TRUE(waitForSurfaces(&view));
      said = console.text();
    }
    ASSERT_NE(view.skin_polydata, nullptr);
    vtkPolyData* surface = view.skin_polydata;
    ASSERT_GT(surface->GetNumberOfPoints(), 1000);
    const RadialSpread r = radialSpread(surface->GetNumberOfPoints(), [&](long long i, double* p) {
      surface->GetPoint(i, p);
      p[1] -= 20;
      p[2] -= 20;
    });
    EXPECT_GE(r.mean, 0.98);
    EXPECT_LE(r.mean, 1.04);
    EXPECT_LE(r.deviation, row.mostSpread * kBallSpacing);
    if (row.live) {
      EXPECT_EQ(countLinesStartingWith(said, "particle radius"), 0) << said;
      EXPECT_EQ(press('l', "l"), "");
    } else {
      // Half the spacing of particles 0.04 apart, jittered.
      const std::regex radius("particle radius 0\\.0(19[5-9]|20[0-4])[0-9]*: half the spacing of " +
                              ::quoted(ball) + "\n");
      EXPECT_TRUE(std::regex_search(said, radius)) << said;
      EXPECT_EQ(countLinesStartingWith(said, std::string(row.kernel) + " kernel, h 0.059"), 1)
          << said;
      EXPECT_EQ(countLinesStartingWith(said, "loading humand data"), 1) << said;
    }
    files->leave();
  }
}

Hue hueIn(const Picture& p, int dominant) {
  return hueOfPixels(p.rgb.data(), p.w, p.h, 3, dominant);
}

// A ball of radius 0.5 whose point array "x" is `scale` times x plus
// `offset`, as a .vtp file; without the array for `scale` 0.
void writeBallWithX(const std::string& path, double scale, double offset) {
  const ParticleSet set = jitteredBall(0.5, 9);
  vtkSmartPointer<vtkPolyData> data = particlePolyData(set);
  if (scale != 0) {
    vtkNew<vtkFloatArray> x;
    x->SetName("x");
    for (size_t i = 0; i < set.size(); i++)
      x->InsertNextValue(static_cast<float>(offset + scale * set.positions[3 * i]));
    data->GetPointData()->AddArray(x);
  }
  writeVtpData(data, path, XmlArrays::raw);
}

// `--color-by x` on a ball whose array "x" grows along x: the surface made
// on "Update" and live is drawn blue towards -x (the left at the start
// camera) and red towards +x. Each frame of a series over its own range: a
// second frame of ten times the values and more is drawn as the first; a
// frame without the array is refused in one line naming it and the array,
// the frame before staying on show. The surface kept (and saved) is the one
// made, with the array and without the colours. Without the option the ball
// is drawn in its one blue.
TEST_F(ParticleView, ColorByPaintsTheSurfaceColdToHotAlongItsArray) {
  writeBallWithX(dir / "ball_1.vtp", 1, 0);
  writeBallWithX(dir / "ball_2.vtp", 10, 100);
  writeBallWithX(dir / "ball_3.vtp", 0, 0);
  const std::vector<std::string> words = {
      "--particles", dir / "ball_{}.vtp", "--first", "1",         "--last",
      "3",           "--kernel",          "cubic",   "--opacity", "1"};
  const struct {
    const char* name;
    bool colored, live;
  } rows[] = {{"plain", false, false}, {"update", true, false}, {"live", true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> all = words;
    if (row.colored) all.insert(all.end(), {"--color-by", "x"});
    ASSERT_EQ(startWith(all), "");
    GL_Window& view = *g->gl_window;
    makeSurface(row.live);
    ASSERT_NE(view.skin_polydata, nullptr);
    ASSERT_GT(view.skin_polydata->GetNumberOfPoints(), 100);
    EXPECT_EQ(view.skin_polydata->GetPointData()->GetArray("x") != nullptr, row.colored);
    EXPECT_EQ(view.skin_polydata->GetPointData()->GetArray(kAttributeColorsName), nullptr);
    const Picture first = picture();
    const Hue hot = hueIn(first, 0), cold = hueIn(first, 2);
    if (!row.colored) {
      EXPECT_EQ(hot.count, 0);
      EXPECT_GT(cold.count, 500);
      files->leave();
      continue;
    }
    EXPECT_GT(hot.count, 200);
    EXPECT_GT(cold.count, 200);
    EXPECT_GT(hot.x - cold.x, first.w / 8.0) << hot.x << " against " << cold.x;
    EXPECT_EQ(press('.', "."), "");
    EXPECT_EQ(files->frame(), 1u);
    EXPECT_EQ(picture().countDiffering(first, 2), 0);
    const std::string refused = press('.', ".");
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
    EXPECT_NE(refused.find(::quoted(dir / "ball_3.vtp") + ": no point array 'x'"),
              std::string::npos)
        << refused;
    EXPECT_EQ(files->frame(), 1u);
    if (row.live) {
      EXPECT_EQ(press('l', "l"), "");
    }
    files->leave();
  }
}

// `isofountain --kernel cubic --color-by speed`: the fountain's surface,
// on "Update" and live, carries its particles' speed, the Shepard average of
// theirs and so within their range, and is drawn from blue to red over it.
TEST_F(ParticleView, TheFountainIsColouredByItsParticlesSpeed) {
  ASSERT_EQ(
      startWith({"--kernel", "cubic", "--color-by", "speed", "--opacity", "1", "--rate", "100",
                 "--vector", "0,1,0", "--acceleration", "0,-0.1,0", "--variation", "1"}),
      "");
  GL_Window& view = *g->gl_window;
  for (int i = 0; i < 19; i++) view.particles->update();
  for (const auto& row : kUpdateAndLive) {
    SCOPED_TRACE(row.name);
    if (row.live) {
      // One animated frame: a step, and the live surface of its particles.
      const vtkSmartPointer<vtkPolyData> updated = view.skin_polydata;
      view.live = true;
      view.animating = [] { return true; };
      CaptureStdout quiet;
      view.redraw();
      ASSERT_TRUE(pumpUntil([&] { return view.damage() == 0; }));
      ASSERT_TRUE(waitForSurfaces(&view));
      view.live = false;
      EXPECT_NE(view.skin_polydata, updated);
    } else {
      makeSurface(false);
    }
    double slowest = 1e30, fastest = 0;
    for (int i = 0; i < view.particles->num_part; i++) {
      const Particle& p = *view.particles->Plist[i];
      if (p.dead != 0) continue;
      const double speed = std::sqrt(double(p.vel[0]) * p.vel[0] + double(p.vel[1]) * p.vel[1] +
                                     double(p.vel[2]) * p.vel[2]);
      slowest = std::min(slowest, speed);
      fastest = std::max(fastest, speed);
    }
    ASSERT_NE(view.skin_polydata, nullptr);
    vtkDataArray* speeds = view.skin_polydata->GetPointData()->GetArray("speed");
    ASSERT_NE(speeds, nullptr);
    ASSERT_GT(speeds->GetNumberOfTuples(), 100);
    const double* range = speeds->GetRange();
    EXPECT_GE(range[0], slowest * (1 - 1e-5));
    EXPECT_LE(range[1], fastest * (1 + 1e-5));
    EXPECT_GT(range[1] - range[0], 0.2 * (fastest - slowest));
    view.frameScene();
    const Picture p = picture();
    // Launched up and slowed down, the young particles by the emitter are
    // the fast ones: red there, blue along the trail of the older ones.
    const Hue hot = hueIn(p, 0), cold = hueIn(p, 2);
    EXPECT_GT(hot.count, 20);
    EXPECT_GT(cold.count, 20);
    EXPECT_GT(std::fabs(hot.y - cold.y), p.h / 10.0) << hot.y << " against " << cold.y;
  }
}

// Ctrl+O opens a particle file picked in the chooser in place of the
// fountain, which has no session to save then; a session picked afterwards
// brings the fountain back with its controls and the window's title.
TEST_F(ParticleView, CtrlOOpensAParticleFileAndASessionBringsTheFountainBack) {
  const std::string cloud = dir / "cloud.vtp", session = dir / "start.session";
  writeVtp(frameSet(2), cloud);
  ASSERT_EQ(saveViewSession(*g, session), "");
  addSessionKeys(*g, files.get());
  DialogAnswers answers;
  answers.answer(kOpenSessionTitle, cloud);
  EXPECT_EQ(press('o', "\x0f", FL_CTRL), "");
  EXPECT_TRUE(files->active());
  EXPECT_TRUE(recordsMatch(*g->gl_window->particles, frameSet(2)));
  EXPECT_TRUE(g->gl_window->static_particles);
  EXPECT_TRUE(controlsGreyed());
  EXPECT_EQ(title(), "Animate: cloud.vtp");
  EXPECT_EQ(g->gl_window->notice(), "");
  EXPECT_EQ(press('.', "."), "") << "a single file has no next frame";
  EXPECT_TRUE(recordsMatch(*g->gl_window->particles, frameSet(2)));
  // The view says why nothing changed.
  EXPECT_EQ(g->gl_window->notice(), "the last frame: no next one");
  const std::string refusal = "no session to save: the particles come from " + ::quoted(cloud);
  EXPECT_EQ(press('s', "\x13", FL_CTRL | FL_SHIFT), "isofountain: " + refusal + "\n");

  answers.answer(kOpenSessionTitle, session);
  EXPECT_EQ(press('o', "\x0f", FL_CTRL), "");
  EXPECT_FALSE(files->active());
  EXPECT_FALSE(g->gl_window->static_particles);
  EXPECT_TRUE(controlsActive());
  EXPECT_EQ(title(), "Animate");
  EXPECT_EQ(static_cast<Fl_Valuator*>(g->isovalu->child(1))->step(), 0.001);
  EXPECT_EQ(answers.choosers, (std::vector<std::string>{kOpenSessionTitle, kOpenSessionTitle}));
  EXPECT_EQ(answers.messages, std::vector<std::string>{refusal});
}

// A file's particles are sampled in the box the batch run fits to them, from
// the command line and through Ctrl+O alike: the same options give the same
// number of box points in the --timings line (a rod 1 long and 0.2 thick,
// whose box would be near a cube with the fountain's margin of 4 units). The
// fountain a session brings back has its own margin again.
TEST_F(ParticleView, AFileIsSampledInTheBoxTheBatchRunFits) {
  ParticleSet rod;
  for (int i = 0; i <= 10; i++)
    for (int j = 0; j <= 2; j++)
      for (int k = 0; k <= 2; k++)
        rod.positions.insert(rod.positions.end(),
                             {0.1f * static_cast<float>(i), 0.1f * static_cast<float>(j),
                              0.1f * static_cast<float>(k)});
  const std::string file = dir / "rod.xyz", session = dir / "start.session";
  writeText(file, xyzText(rod));
  ASSERT_EQ(saveViewSession(*g, session), "");
  const double fountainMargin = g->gl_window->extraction.fitMargin;
  const std::vector<std::string> common = {"--particles", file, "--grid", "30", "--timings"};
  const auto boxPoints = [](const std::string& errors) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(errors, m, std::regex("sampled [0-9]+ of ([0-9]+) points")))
        << errors;
    return m.size() > 1 ? std::stol(m[1]) : -1L;
  };
  const auto options = [&](std::vector<std::string> words) {
    Args args(words);
    std::ostringstream out, err;
    const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
    EXPECT_FALSE(command.exitStatus) << err.str();
    return command.options;
  };

  std::vector<std::string> batchWords = common;
  batchWords.insert(batchWords.end(), {"--batch", "--export", dir / "rod.vtp"});
  long batch = 0;
  {
    CaptureStdout quiet;
    StderrPipe errors;
    EXPECT_EQ(runBatch(options(batchWords)), 0);
    batch = boxPoints(errors.text());
  }
  const long cube = 30L * 30 * 30;
  EXPECT_GT(batch, 0);
  EXPECT_LT(batch, cube / 4) << "the rod's box is fitted close around it";

  const Options windows = options(common);
  const auto update = [&] {
    CaptureStdout quiet;
    StderrPipe errors;
    g->button_load->do_callback();
    EXPECT_TRUE(waitForSurfaces(g->gl_window));
    return boxPoints(errors.text());
  };
  applyOptions(*g, controlOptions(windows));
  addSessionKeys(*g, files.get());
  DialogAnswers answers;
  answers.answer(kOpenSessionTitle, file);
  EXPECT_EQ(press('o', "\x0f", FL_CTRL), "");
  ASSERT_TRUE(files->active());
  EXPECT_EQ(update(), batch) << "through Ctrl+O";

  answers.answer(kOpenSessionTitle, session);
  EXPECT_EQ(press('o', "\x0f", FL_CTRL), "");
  ASSERT_FALSE(files->active());
  EXPECT_EQ(g->gl_window->extraction.fitMargin, fountainMargin);

  std::string missing;
  applyOptions(*g, controlOptions(windows));
  ASSERT_EQ(open(particleSourceOf(windows, missing)), "");
  EXPECT_EQ(update(), batch) << "from the command line";
}

// A frame that cannot be read, stepped to or opened, gives one line naming
// its file (Ctrl+O a message box too); the frame shown stays, title and all.
TEST_F(ParticleView, ABadFrameKeepsThePreviousOne) {
  writeText(dir / "frame_2.xyz", "0 0 0\n1 1 x\n");
  const std::string missing = dir / "missing.ply";
  ASSERT_EQ(open(series()), "");
  addSessionKeys(*g, files.get());
  DialogAnswers answers;
  answers.answer(kOpenSessionTitle, missing);
  const struct {
    const char* name;
    int key;
    const char* text;
    int state;
    std::string file;
  } rows[] = {{"next", '.', ".", 0, dir / "frame_2.xyz"},
              {"Ctrl+O", 'o', "\x0f", FL_CTRL, missing}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string err = press(row.key, row.text, row.state);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("isofountain: ", 0), 0u) << err;
    EXPECT_NE(err.find(::quoted(row.file)), std::string::npos) << err;
    EXPECT_EQ(files->frame(), 0u);
    EXPECT_TRUE(recordsMatch(*g->gl_window->particles, frameSet(1)));
    EXPECT_EQ(title(), "Animate: frame_1.xyz (frame 1, 1 of 3)");
  }
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_NE(answers.messages[0].find(::quoted(missing)), std::string::npos);
}

// The command line that opens the windows on a series: the frames found,
// numbered, with the strength, isovalue and box it gives; a missing frame is
// found before any window opens.
TEST(ParticleViewCommandLine, TheSeriesItNamesAndTheFrameMissing) {
  ScratchDir dir;
  for (int f : {7, 8, 9}) writeText(dir / ("f_0" + std::to_string(f) + ".csv"), "x,y,z\n0,0,0\n");
  const struct {
    std::vector<std::string> words;
    size_t frames;
    float strength;
    std::optional<double> percentile;
    bool fitBox;
  } rows[] = {
      {{"--particles", dir / "f_{}.csv", "--first", "7", "--last", "09"}, 3, 1.0f, 5.0, true},
      {{"--particles", dir / "f_{}.csv", "--first", "8", "--last", "09", "--strength", "250",
        "--isovalue", "auto:20", "--box", "fixed"},
       2,
       250.0f,
       20.0,
       false},
      {{"--particles", dir / "f_07.csv", "--isovalue", "4000"}, 1, 1.0f, std::nullopt, true},
      {{"--particles", dir / "f_{}.csv", "--first", "7", "--last", "10"}, 0, 1.0f, 5.0, true},
  };
  for (const auto& row : rows) {
    Args args(row.words);
    std::ostringstream out, err;
    const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
    ASSERT_FALSE(command.exitStatus) << err.str();
    std::string failure;
    const ParticleSource source = particleSourceOf(command.options, failure);
    ASSERT_EQ(source.files.size(), row.frames) << failure;
    if (row.frames == 0) {
      EXPECT_EQ(failure, "frame 10 is missing: no file " + ::quoted(dir / "f_10.csv"));
      continue;
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(source.numbers.size(), row.frames == 1 ? 0 : row.frames);
    EXPECT_EQ(source.strength, row.strength);
    EXPECT_EQ(source.autoPercentile, row.percentile);
    EXPECT_EQ(source.fitBox, row.fitBox);
    EXPECT_FALSE(controlOptions(command.options).strength);
  }
}

// The built program: the windows open on a file's particles and print the
// isovalue chosen; a frame missing is refused before the display is asked
// for, a file that cannot be read before any window shows.
TEST(ParticleViewProgram, OpensOnTheFileOrRefusesItWithStatusTwo) {
  ScratchDir dir;
  writeText(dir / "f_1.xyz", xyzText(frameSet(1)));
  writeText(dir / "bad.xyz", "0 0 0\n1 nan 1\n");
  const std::string chosen =
      isovalueLine(isovalueAtParticles(*newParticlePool(frameSet(1), 1.0f), 5)) + " of 'f_1.xyz'";
  const struct {
    std::vector<std::string> words;
    const char* display;  // "": none
    int status;           // -1: still running, the windows open
    std::string line;     // on stdout for a run, on stderr for a refusal
  } rows[] = {
      {{"--particles", "f_1.xyz"}, nullptr, -1, chosen},
      {{"--particles", "f_{}.xyz", "--first", "1", "--last", "2"},
       "",
       2,
       "isofountain: frame 2 is missing: no file 'f_2.xyz'"},
      {{"--particles", "bad.xyz"}, nullptr, 2, "isofountain: 'bad.xyz': line 2: "},
      {{"--particles", "f_1.xyz", "--kernel", "cubic", "--color-by", "pressure"},
       nullptr,
       2,
       "isofountain: 'f_1.xyz': has no column 'pressure'"},
  };
  for (const auto& row : rows) {
    Launch launch;
    launch.words = row.words;
    launch.dir = dir.path();
    launch.display = row.display;
    Program program(launch);
    if (row.status < 0) {
      ASSERT_TRUE(waitUntil([&] { return program.output().find('\n') != std::string::npos; }, 60));
      EXPECT_TRUE(program.running());
      EXPECT_EQ(program.output(), row.line + "\n");
      EXPECT_EQ(program.errors(), "");
      continue;
    }
    EXPECT_EQ(program.exitStatus(60), row.status);
    const std::string err = program.errors();
    EXPECT_EQ(err.rfind(row.line, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(program.output(), "");
  }
}

}  // namespace
