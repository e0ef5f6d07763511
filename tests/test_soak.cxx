// Long runs of the whole program in one process, on a shown gui with real GL:
// thousands of frames and extractions under randomly moved controls, and every
// control at the ends of its range. After every step the particle counters, the
// field and the surface must still make sense, the console must never print a
// "nan", and resident memory must stay flat.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "view/gui.h"
#include "test_gui_fixture.h"
#include "test_support.h"
#include "test_surface.h"
#include "surface/vtkExtract.h"

extern gui* gu;
void prepareProcess();
void my_idle(void*);
void resumeAnimation(void*);

namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// The pool's counters against its records.
AssertionResult poolConsistent(const partSys& p) {
  if (p.num_alive + p.num_dead != p.num_part)
    return AssertionFailure() << "num_alive " << p.num_alive << " + num_dead " << p.num_dead
                              << " != num_part " << p.num_part;
  int live = 0;
  for (int i = 0; i < p.num_part; i++) {
    const Particle& r = *p.Plist[i];
    if (r.dead == 0) {
      live++;
      if (r.ttd < 1) return AssertionFailure() << "live record " << i << " has ttd " << r.ttd;
    } else if (r.ttd > 1) {
      return AssertionFailure() << "free record " << i << " has ttd " << r.ttd;
    }
  }
  if (live != p.num_alive)
    return AssertionFailure() << "num_alive " << p.num_alive << " but " << live << " live records";
  return AssertionSuccess();
}

AssertionResult fieldValueSane(float v, const float* at) {
  if (std::isfinite(v) && v >= 0) return AssertionSuccess();
  return AssertionFailure() << "field " << v << " at (" << at[0] << ", " << at[1] << ", " << at[2]
                            << ")";
}

// Every value of a sampled volume.
AssertionResult volumeSane(const std::vector<float>& volume) {
  for (size_t n = 0; n < volume.size(); n++) {
    const int k = static_cast<int>(n % kGridSize), j = static_cast<int>(n / kGridSize % kGridSize),
              i = static_cast<int>(n / (kGridSize * kGridSize));
    const float at[3] = {static_cast<float>(k), static_cast<float>(j - 20),
                         static_cast<float>(i - 20)};
    AssertionResult ok = fieldValueSane(volume[n], at);
    if (!ok) return AssertionFailure() << "sampled " << ok.message();
  }
  return AssertionSuccess();
}

// Console output: no "nan" anywhere, and the emitter never runs short (with
// the view's rate and life it always has spare records).
AssertionResult consoleClean(const std::string& text) {
  for (const std::string& line : splitLines(text)) {
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("nan") != std::string::npos) return AssertionFailure() << "printed: " << line;
    if (line.rfind("almost out of particles", 0) == 0 || line == "no particles")
      return AssertionFailure() << "printed: " << line;
  }
  return AssertionSuccess();
}

// The program's one gui, shown as main() shows it, with the idle and check
// callbacks main() registers, so that "Animate" drives frames through the
// event loop as it does in the program.
class ShownGui : public ::testing::Test {
protected:
  // The process set up as the program sets itself up.
  static void SetUpTestSuite() {
    prepareProcess();
    Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH);
  }
  void SetUp() override {
    gu = new gui;
    Fl::add_idle(my_idle, nullptr);
    Fl::add_check(resumeAnimation, nullptr);
    gu->show();
    ASSERT_TRUE(pumpUntil([&] { return particles()->num_alive > 0; })) << "view never drew";
  }
  void TearDown() override {
    Fl::remove_idle(my_idle, nullptr);
    Fl::remove_check(resumeAnimation, nullptr);
    destroyGui(gu);
  }

  GL_Window* view() { return gu->gl_window; }
  partSys* particles() { return view()->particles; }

  // Every slider: the isovalue slider first, then the particle window's.
  std::vector<Fl_Value_Slider*> sliders() {
    auto in = [](Fl_Widget* group, int i) {
      return static_cast<Fl_Value_Slider*>(group->as_group()->child(i));
    };
    Fl_Group* accel = gu->pwin->child(1)->as_group();
    Fl_Group* vector = gu->pwin->child(2)->as_group();
    return {in(gu->isovalu, 1), gu->variation, in(accel, 0),  in(accel, 1), in(accel, 2),
            in(vector, 0),      in(vector, 1), in(vector, 2), gu->scale,    gu->defstren};
  }
  static constexpr const char* kSliderNames[] = {
      "isovalue",       "Variation",        "Acceleration x",   "Acceleration y",
      "Acceleration z", "Initial Vector x", "Initial Vector y", "Initial Vector z",
      "Scale",          "Strength"};

  // Sets a slider as a user could: rounded to its step, kept within its
  // range, then its callback.
  static void setSlider(Fl_Value_Slider* s, double v) {
    s->value(s->clamp(s->round(v)));
    s->do_callback();
  }

  // Where the controls stand, for failure messages.
  std::string settings() {
    std::ostringstream out;
    std::vector<Fl_Value_Slider*> all = sliders();
    for (size_t i = 0; i < all.size(); i++) out << kSliderNames[i] << "=" << all[i]->value() << " ";
    out << "fly=" << int(gu->flyaround->value()) << " Animate=" << int(gu->button_animate->value());
    return out.str();
  }

  // The records' times to die: at rate 10 and life 20 some record changes on
  // every step, so a changed list tells that a frame ran.
  std::vector<int> lives() {
    std::vector<int> out(particles()->num_part);
    for (int i = 0; i < particles()->num_part; i++) out[i] = particles()->Plist[i]->ttd;
    return out;
  }

  // One frame. With "Animate" down the event loop's idle pass asks for it, as
  // in the program; with it up the test asks, and Fl::flush draws at once.
  AssertionResult frame() {
    const std::vector<int> before = lives();
    if (gu->button_animate->value()) {
      if (!pumpUntil([&] { return lives() != before; }))
        return AssertionFailure() << "no frame while animating";
    } else {
      view()->redraw();
      Fl::flush();
      if (view()->damage() != 0 || lives() == before)
        return AssertionFailure() << "redraw() and Fl::flush() drew no frame";
    }
    return AssertionSuccess();
  }

  // The field at a few points, one of them the emitter, where particles sit
  // when they do not move.
  AssertionResult spotCheckField(std::mt19937& rng) {
    std::uniform_real_distribution<float> x(0, kGridSize - 1), yz(-20, kGridSize - 21);
    float at[4][3] = {{0, 0, 0},
                      {x(rng), yz(rng), yz(rng)},
                      {x(rng), yz(rng), yz(rng)},
                      {std::round(x(rng)), std::round(yz(rng)), std::round(yz(rng))}};
    for (float* p : at) {
      AssertionResult ok = fieldValueSane(particles()->get_value_atv(p), p);
      if (!ok) return ok;
    }
    return AssertionSuccess();
  }

  AssertionResult sampledVolumeSane() {
    std::vector<float> volume(kGridSize * kGridSize * kGridSize);
    sampleField(*particles(), volume.data());
    return volumeSane(volume);
  }

  // Everything that must hold between any two steps.
  AssertionResult stepHolds(std::mt19937& rng) {
    AssertionResult ok = poolConsistent(*particles());
    if (ok) ok = spotCheckField(rng);
    return ok;
  }
};

// ---------------------------------------------------------------------------
// Soak

struct SoakCounts {
  int frames;
  int extractions;
  int warmup;  // extractions before resident memory is taken as the baseline
};

// ISOFOUNTAIN_SOAK=full runs the long soak (make soak); the suite runs a
// lighter one, lighter still under the sanitizers.
SoakCounts soakCounts() {
  const char* knob = std::getenv("ISOFOUNTAIN_SOAK");
  if (knob != nullptr && std::strcmp(knob, "full") == 0) return {20000, 1000, 200};
  if (kSanitizerBuild) return {1500, 75, 25};
  return {4000, 200, 100};
}

using SoakTest = ShownGui;

TEST_F(SoakTest, FramesAndExtractionsUnderRandomControlsKeepEverythingConsistent) {
  const unsigned seed = 20240611;
  std::mt19937 rng(seed);
  const SoakCounts counts = soakCounts();
  const int framesPer = counts.frames / counts.extractions;
  std::vector<Fl_Value_Slider*> all = sliders();
  Fl_Value_Slider* iso = all[0];
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<size_t> particleSlider(1, all.size() - 1);

  // A random value within the slider's range, its ends now and then.
  auto randomValue = [&](Fl_Value_Slider* s) {
    const double u = unit(rng);
    if (u < 0.05) return s->minimum();
    if (u < 0.10) return s->maximum();
    return s->minimum() + unit(rng) * (s->maximum() - s->minimum());
  };
  // The field is mostly well below 1, so isovalues are drawn towards the low
  // end of the range, where surfaces are not empty.
  auto randomIsovalue = [&] {
    const double u = unit(rng);
    if (u < 0.05) return iso->minimum();
    if (u < 0.10) return iso->maximum();
    return iso->minimum() + std::pow(unit(rng), 3.0) * (iso->maximum() - iso->minimum());
  };

  int frames = 0;
  int surfaces = 0;  // extractions that gave a surface that is not empty
  long rssWarm = 0;
  for (int e = 0; e < counts.extractions; e++) {
    auto where = [&] {
      return "seed " + std::to_string(seed) + ", frame " + std::to_string(frames) +
             ", extraction " + std::to_string(e) + ": " + settings();
    };
    CaptureStdout console;
    for (int f = 0; f < framesPer; f++) {
      const int moves = std::uniform_int_distribution<int>(0, 3)(rng);
      for (int m = 0; m < moves; m++) {
        Fl_Value_Slider* s = all[particleSlider(rng)];
        setSlider(s, randomValue(s));
      }
      if (unit(rng) < 0.02) {
        gu->flyaround->value(!gu->flyaround->value());
        gu->flyaround->do_callback();
      }
      if (unit(rng) < 0.01) gu->button_animate->value(!gu->button_animate->value());
      ASSERT_TRUE(frame()) << where();
      frames++;
      ASSERT_TRUE(stepHolds(rng)) << where();
    }
    // Half the extractions through "Update", half through the isovalue slider.
    if (unit(rng) < 0.5)
      gu->button_load->do_callback();
    else
      setSlider(iso, randomIsovalue());
    ASSERT_TRUE(surfaceValid(view()->skin_polydata)) << where();
    if (view()->skin_polydata->GetNumberOfPoints() > 0) surfaces++;
    ASSERT_TRUE(stepHolds(rng)) << where();
    if (e % 10 == 0) {
      ASSERT_TRUE(sampledVolumeSane()) << where();
    }
    Fl::check();

    const std::string text = console.text();
    ASSERT_TRUE(consoleClean(text)) << where();
    // Every frame after the first extraction draws the surface and prints
    // its mean; the frame the extraction itself asks for only adds to that.
    if (e > 0) {
      ASSERT_GE(countLinesStartingWith(text, "avg at"), framesPer) << where();
    }
    if (e + 1 == counts.warmup) rssWarm = residentKiB();
  }
  const long rssEnd = residentKiB();
  std::fprintf(stderr,
               "soak: seed %u, %d frames, %d extractions (%d surfaces not empty), RSS %ld KiB "
               "after warm-up, %ld KiB at end\n",
               seed, frames, counts.extractions, surfaces, rssWarm, rssEnd);
  // Otherwise the surface checks would have seen nothing but empty ones.
  EXPECT_GT(surfaces, counts.extractions / 10) << "seed " << seed;
  if (!kSanitizerBuild && rssWarm > 0) {
    EXPECT_LE(rssEnd - rssWarm, 5 * 1024) << "seed " << seed;
  }
}

// ---------------------------------------------------------------------------
// Extremes

// One slider at one end of its range, or every slider at the same end.
struct Extreme {
  const char* name;
  int slider;  // index into sliders(); -1: all of them
  bool maximum;
};

class ExtremeTest : public ShownGui, public ::testing::WithParamInterface<Extreme> {};

TEST_P(ExtremeTest, HundredsOfFramesWithAnExtractionStayConsistent) {
  const Extreme c = GetParam();
  std::mt19937 rng(7);
  std::vector<Fl_Value_Slider*> all = sliders();
  CaptureStdout console;
  for (size_t i = 0; i < all.size(); i++) {
    if (c.slider >= 0 && static_cast<size_t>(c.slider) != i) continue;
    setSlider(all[i], c.maximum ? all[i]->maximum() : all[i]->minimum());
  }
  SCOPED_TRACE(settings());
  for (int f = 0; f < 300; f++) {
    ASSERT_TRUE(frame()) << "frame " << f;
    ASSERT_TRUE(stepHolds(rng)) << "frame " << f;
    if (f == 150) {
      gu->button_load->do_callback();
      ASSERT_TRUE(surfaceValid(view()->skin_polydata));
      ASSERT_TRUE(sampledVolumeSane());
    }
  }
  ASSERT_TRUE(sampledVolumeSane());
  EXPECT_TRUE(consoleClean(console.text()));
}

const Extreme kExtremes[] = {
    {"IsovalueAt0", 0, false},
    {"IsovalueAt3", 0, true},
    {"VariationAt0", 1, false},
    {"VariationAt3", 1, true},
    {"AccelerationXAt0", 2, false},
    {"AccelerationXAt5", 2, true},
    {"AccelerationYAtMinus5", 3, false},
    {"AccelerationYAt5", 3, true},
    {"AccelerationZAtMinus5", 4, false},
    {"AccelerationZAt5", 4, true},
    {"InitialVectorXAtMinus1", 5, false},
    {"InitialVectorXAt1", 5, true},
    {"InitialVectorYAtMinus1", 6, false},
    {"InitialVectorYAt1", 6, true},
    {"InitialVectorZAtMinus1", 7, false},
    {"InitialVectorZAt1", 7, true},
    {"ScaleAt100", 8, false},
    {"ScaleAt0", 8, true},
    {"StrengthAt0", 9, false},
    {"StrengthAt1", 9, true},
    {"AllAtMinimum", -1, false},
    {"AllAtMaximum", -1, true},
};

INSTANTIATE_TEST_SUITE_P(EverySlider, ExtremeTest, ::testing::ValuesIn(kExtremes),
                         [](const ::testing::TestParamInfo<Extreme>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
