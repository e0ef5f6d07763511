// The command line in-process: what each option sets, the help and version
// texts, the options applied to a real gui, and the windows shown with the
// toolkit's own options. Bad command lines are run end to end on the built
// program (test_program_options), where "writes nothing" can be seen.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Valuator.H>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/commandLine.h"
#include "field/autoIsovalue.h"
#include "view/gui.h"
#include "app/sessionOptions.h"
#include "test_gui_fixture.h"
#include "test_pool.h"
#include "test_scratch.h"
#include "test_support.h"

namespace {

// An argv kept for the whole run: the toolkit keeps pointers to the values
// of its options until a window is shown with them.
Args& keptArgs(const std::vector<std::string>& words) {
  static std::deque<std::unique_ptr<Args>> all;
  all.push_back(std::make_unique<Args>(words));
  return *all.back();
}

struct Parsed {
  CommandLine command;
  std::string out, err;
};

Parsed parse(const std::vector<std::string>& words) {
  Args& args = keptArgs(words);
  std::ostringstream out, err;
  Parsed p{parseCommandLine(args.argc(), args.argv(), out, err), "", ""};
  p.out = out.str();
  p.err = err.str();
  return p;
}

std::vector<std::string> toolkitWords(const Options& o) {
  return {o.toolkitArgv.begin() + (o.toolkitArgv.empty() ? 0 : 1), o.toolkitArgv.end()};
}

void expectShowcase(const Options& o) {
  EXPECT_TRUE(o.showcase && o.hint);
  EXPECT_EQ(*o.vector, (Triple{0.5, -0.3, 0.2}));
  // Against the launch's upward part: the jet arcs back.
  EXPECT_EQ(*o.acceleration, (Triple{0, 4, 0}));
  EXPECT_EQ(*o.variation, 1.5);
  EXPECT_TRUE(o.animate && o.noFly && o.fitBox && o.live && o.cleanTranslucency && o.noLog);
  EXPECT_EQ(o.grid, 64);
  EXPECT_EQ(o.frameAfterSteps, 30);
  EXPECT_FALSE(o.scale || o.strength || o.isovalue || o.quiet);
}

struct ParseRow {
  std::vector<std::string> words;
  std::function<void(const Options&)> check;
};

const ParseRow kParseRows[] = {
    {{},
     [](const Options& o) {
       EXPECT_FALSE(o.variation || o.strength || o.scale || o.isovalue || o.acceleration ||
                    o.vector);
       EXPECT_EQ(o.grid, 40);
       EXPECT_FALSE(o.noFly || o.animate || o.live || o.cleanTranslucency || o.batch || o.quiet);
       EXPECT_TRUE(o.toolkitArgv.empty());
       EXPECT_EQ(o.steps, 0);
       EXPECT_EQ(o.exportPath, "");
       EXPECT_TRUE(o.culled);
       EXPECT_FALSE(o.timings);
       EXPECT_EQ(o.rate, 10);
       EXPECT_EQ(o.life, 20);
       EXPECT_FALSE(o.field.tree);
     }},
    {{"--field", "tree", "--tolerance=1e-5"},
     [](const Options& o) {
       EXPECT_TRUE(o.field.tree);
       EXPECT_EQ(o.field.tolerance, 1e-5);
     }},
    {{"--field=tree", "--field", "exact"}, [](const Options& o) { EXPECT_FALSE(o.field.tree); }},
    {{"--field=tree"},
     [](const Options& o) {
       EXPECT_TRUE(o.field.tree);
       EXPECT_EQ(o.field.tolerance, 1e-3);
     }},
    // Both ends of the fountain's ranges, up to the largest pool.
    {{"--rate", "1", "--life=10000"},
     [](const Options& o) {
       EXPECT_EQ(o.rate, 1);
       EXPECT_EQ(o.life, 10000);
     }},
    {{"--rate=100000", "--life", "164"},  // 100000 x 167 records, just under 2^24
     [](const Options& o) {
       EXPECT_EQ(o.rate, 100000);
       EXPECT_EQ(o.life, 164);
     }},
    // Both spellings of a value, ends of ranges, and negative numbers after
    // a space.
    {{"--variation", "3", "--strength=0", "--scale", "100", "--isovalue=2.5", "--acceleration",
      "5,-5,-0.25", "--vector=-1,1,0.5"},
     [](const Options& o) {
       EXPECT_EQ(*o.variation, 3.0);
       EXPECT_EQ(*o.strength, 0.0);
       EXPECT_EQ(*o.scale, 100.0);
       EXPECT_EQ(*o.isovalue, 2.5);
       EXPECT_EQ(*o.acceleration, (Triple{5, -5, -0.25}));
       EXPECT_EQ(*o.vector, (Triple{-1, 1, 0.5}));
     }},
    // As with getopt, the last of a repeated option counts.
    {{"--scale", "5", "--scale", "7.5", "--grid", "24", "--grid=160"},
     [](const Options& o) {
       EXPECT_EQ(*o.scale, 7.5);
       EXPECT_EQ(o.grid, 160);
     }},
    {{"--no-fly", "--animate", "--live", "--clean-translucency", "--quiet"},
     [](const Options& o) {
       EXPECT_TRUE(o.noFly && o.animate && o.live && o.cleanTranslucency && o.quiet);
       EXPECT_TRUE(o.noLog);  // implied by --quiet
       EXPECT_EQ(o.liveSmoothing, 0);
       EXPECT_FALSE(o.batch || o.showcase || o.hint);
       EXPECT_FALSE(o.background || o.surfaceColor || o.flySpeed);
     }},
    {{"--background", "White", "--surface-color", "#FF8000", "--fly-speed=22.5", "--no-log"},
     [](const Options& o) {
       EXPECT_EQ(*o.background, (ColorRgb{1, 1, 1}));
       EXPECT_EQ(*o.surfaceColor, (ColorRgb{1, 128 / 255.0f, 0}));
       EXPECT_EQ(*o.flySpeed, 22.5);
       EXPECT_TRUE(o.noLog);
       EXPECT_FALSE(o.quiet || o.opacity);
     }},
    // The surface's opacity, in the windows and in pictures alike.
    {{"--opacity", "0.8"}, [](const Options& o) { EXPECT_EQ(*o.opacity, 0.8); }},
    {{"--batch", "--picture", "p.png", "--opacity", "1", "--clean-translucency"},
     [](const Options& o) { EXPECT_TRUE(*o.opacity == 1 && o.cleanTranslucency); }},
    // --showcase sets its parts, the hint and the framing...
    {{"--showcase"}, [](const Options& o) { expectShowcase(o); }},
    // ...over options before it...
    {{"--grid", "40", "--box", "fixed", "--vector", "0,0,0", "--acceleration", "1,1,1",
      "--showcase"},
     [](const Options& o) { expectShowcase(o); }},
    // ...and each option after it takes back its part, the last --showcase
    // counting.
    {{"--showcase", "--grid", "32", "--showcase", "--grid", "40", "--box=fixed", "--vector",
      "0,0,0", "--variation", "0.5", "--scale", "50", "--fly", "--no-live", "--log",
      "--acceleration", "0,0,0"},
     [](const Options& o) {
       EXPECT_EQ(o.grid, 40);
       EXPECT_FALSE(o.fitBox);
       EXPECT_EQ(*o.vector, (Triple{0, 0, 0}));
       EXPECT_EQ(*o.acceleration, (Triple{0, 0, 0}));
       EXPECT_EQ(*o.variation, 0.5);
       EXPECT_EQ(*o.scale, 50.0);
       EXPECT_FALSE(o.noFly || o.live || o.noLog);
       EXPECT_TRUE(o.animate && o.cleanTranslucency && o.hint);
     }},
    {{"--no-animate", "--plain-translucency", "--showcase", "--no-fly", "--fly"},
     [](const Options& o) {
       EXPECT_TRUE(o.animate && o.cleanTranslucency);
       EXPECT_FALSE(o.noFly);
     }},
    // Without --showcase, of a flag and its opposite the last counts.
    {{"--animate", "--no-animate", "--no-live", "--live", "--no-fly", "--fly"},
     [](const Options& o) {
       EXPECT_FALSE(o.animate || o.noFly || o.showcase || o.hint);
       EXPECT_TRUE(o.live);
       EXPECT_EQ(o.frameAfterSteps, 0);
     }},
    {{"--live", "--live-smoothing", "12"},
     [](const Options& o) { EXPECT_EQ(o.liveSmoothing, 12); }},
    {{"--batch", "--steps", "10000000", "--export", "dir.d/out.PLY", "--grid", "10"},
     [](const Options& o) {
       EXPECT_TRUE(o.batch);
       EXPECT_EQ(o.steps, 10000000);
       EXPECT_EQ(o.exportPath, "dir.d/out.PLY");
       EXPECT_EQ(o.grid, 10);
     }},
    {{"--sampling", "full", "--timings"},
     [](const Options& o) {
       EXPECT_FALSE(o.culled);
       EXPECT_TRUE(o.timings);
     }},
    {{"--sampling=full", "--sampling", "culled"}, [](const Options& o) { EXPECT_TRUE(o.culled); }},
    // The largest video H.264 takes, either way up; a picture of any size.
    {{"--batch", "--video", "v.mp4", "--size", "8192x4352"},
     [](const Options& o) { EXPECT_EQ(o.pictureWidth, 8192); }},
    {{"--batch", "--video", "v.mp4", "--size", "4352x8192"},
     [](const Options& o) { EXPECT_EQ(o.pictureHeight, 8192); }},
    {{"--batch", "--picture", "p.png", "--size", "8192x8192"},
     [](const Options& o) { EXPECT_EQ(o.pictureHeight, 8192); }},
    // Hidden names that are more than an extension, and "{}" in a
    // directory of the frames read.
    {{"--batch", "--export", ".a.vtp", "--export-particles", "dir/.b.csv", "--picture", "..png"},
     [](const Options& o) { EXPECT_EQ(o.picturePath, "..png"); }},
    {{"--batch", "--particles", "run{}/f.csv", "--first", "1", "--last", "2", "--export",
      "o{}.vtp"},
     [](const Options& o) { EXPECT_TRUE(o.series); }},
    // The toolkit's options, in their short forms too, are set aside in
    // order; the program's own around them are read as usual.
    {{"-geometry", "300x200+40+30", "--scale", "5", "-ti", "Hello", "-dnd", "--animate"},
     [](const Options& o) {
       EXPECT_EQ(toolkitWords(o),
                 (std::vector<std::string>{"-geometry", "300x200+40+30", "-ti", "Hello", "-dnd"}));
       EXPECT_STREQ(o.toolkitArgv[0], "isofountain");
       EXPECT_EQ(*o.scale, 5.0);
       EXPECT_TRUE(o.animate);
     }},
};

void PrintTo(const ParseRow& row, std::ostream* os) {
  for (const std::string& w : row.words) *os << "'" << w << "' ";
}

class ParseTable : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseTable, EachOptionSetsItsField) {
  const Parsed p = parse(GetParam().words);
  ASSERT_FALSE(p.command.exitStatus) << p.err;
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, "");
  GetParam().check(p.command.options);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ParseTable, ::testing::ValuesIn(kParseRows),
                         [](const auto& row) { return "row" + std::to_string(row.index); });

TEST(CommandLine, HelpListsEveryOptionWithItsRangeAndVersionTheProjectVersion) {
  for (const char* help : {"--help", "-h"}) {
    const Parsed p = parse({"--scale", "5", help});
    EXPECT_EQ(p.command.exitStatus, 0);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.out.find("Usage: isofountain"), 0u) << p.out;
    const std::pair<const char*, const char*> ranges[] = {
        {"--variation V", "0 to 3"},
        {"--strength S", "0 to 1"},
        {"--acceleration X,Y,Z", "X 0 to 5, Y and Z -5 to 5"},
        {"--vector X,Y,Z", "each -1 to 1"},
        {"--scale S", "0 to 100 (default 33)"},
        {"--isovalue V", "0 to 3 (default 1)"},
        {"--grid N", "10 to 160 (default 40)"},
        {"--steps N", "0 to 10000000"},
        {"--export FILE", ".vtp .vtk .stl .ply .obj"},
        {"--no-fly", ""},
        {"--animate", ""},
        {"--live", ""},
        {"--clean-translucency", ""},
        {"--live-smoothing N", "0 to 100 (default 0)"},
        {"--batch", ""},
        {"--quiet", ""},
        {"--background COLOR", "#rrggbb"},
        {"--surface-color COLOR", "#rrggbb"},
        {"--fly-speed DEG", "0 to 3600"},
        {"--no-log", ""},
        {"--showcase", "a flowing fountain"},
        {"--fly  ", "takes back --no-fly"},
        {"--no-animate", "takes back --animate"},
        {"--no-live", "takes back --live"},
        {"--plain-translucency", "takes back --clean-translucency"},
        {"--log", "takes back --no-log"},
        {"--rate N", "1 to 100000 (default 10)"},
        {"--life N", "1 to 10000 (default 20)"},
        {"--field exact|tree", "(default exact)"},
        {"--tolerance E", "1e-06 to 0.1 (default 0.001)"},
        {"--version", ""},
        {"-display", ""},
        {"-geometry", ""}};
    for (const auto& [option, range] : ranges) {
      const std::string::size_type at = p.out.find(option);
      ASSERT_NE(at, std::string::npos) << option;
      const std::string line = p.out.substr(at, p.out.find('\n', at) - at);
      EXPECT_NE(line.find(range), std::string::npos) << line;
    }
  }
  const Parsed v = parse({"--version"});
  EXPECT_EQ(v.command.exitStatus, 0);
  // A release, or the commits past one (git describe; cmake/version.cmake).
  EXPECT_TRUE(std::regex_match(
      v.out, std::regex("isofountain [0-9]+\\.[0-9]+\\.[0-9]+(\\+([0-9]+\\.)?g[0-9a-f]{7,})?\n")))
      << v.out;
}

// Options applied to a real gui, as a user's hand on the controls would
// leave it.
class AppliedOptions : public WithGui<> {
protected:
  // A slider, what it shows and the field its callback writes.
  struct Slider {
    const char* name;
    Fl_Valuator* widget;
    float* field;
  };
  static std::vector<Slider> sliders(gui* of) {
    partSys* p = of->gl_window->particles;
    auto in = [](Fl_Widget* group, int i) {
      return dynamic_cast<Fl_Valuator*>(group->as_group()->child(i));
    };
    Fl_Widget* accel = of->pwin->child(1);
    Fl_Widget* vector = of->pwin->child(2);
    return {{"variation", of->variation, &p->ivv},
            {"strength", of->defstren, &p->default_strength},
            {"acceleration x", in(accel, 0), &p->ax},
            {"acceleration y", in(accel, 1), &p->ay},
            {"acceleration z", in(accel, 2), &p->az},
            {"vector x", in(vector, 0), &p->initial_vector[0]},
            {"vector y", in(vector, 1), &p->initial_vector[1]},
            {"vector z", in(vector, 2), &p->initial_vector[2]},
            {"scale", of->scale, &p->scale},
            {"isovalue", in(of->isovalu, 1), &of->gl_window->isoval}};
  }

  // The settings of the "Animate" window and the view that are not sliders.
  void expectWindowSettings(int fly, int animate, int grid, bool live, bool clean) {
    EXPECT_EQ(g->flyaround->value(), fly);
    EXPECT_EQ(g->gl_window->drawSkin, fly);
    EXPECT_EQ(g->button_animate->value(), animate);
    EXPECT_EQ(g->gl_window->extraction.grid, grid);
    EXPECT_EQ(g->gl_window->live, live);
    EXPECT_EQ(g->gl_window->clean_translucency, clean);
  }
};

TEST_F(AppliedOptions, SlidersShowTheValuesAndFieldsHoldThemAsFloats) {
  // Values a float cannot hold, so the narrowing shows.
  const double given[] = {2.7182818284,  0.1234567891, 4.4444444444, -3.3333333333, 1.1111111111,
                          -0.9876543219, 0.5555555555, 0.0123456789, 66.666666666,  2.3456789012};
  const Parsed p = parse({"--variation", "2.7182818284", "--strength", "0.1234567891",
                          "--acceleration", "4.4444444444,-3.3333333333,1.1111111111", "--vector",
                          "-0.9876543219,0.5555555555,0.0123456789", "--scale", "66.666666666",
                          "--isovalue", "2.3456789012", "--grid", "64", "--no-fly", "--animate",
                          "--live", "--clean-translucency"});
  ASSERT_FALSE(p.command.exitStatus) << p.err;
  std::string console;
  {
    CaptureStdout capture;
    applyOptions(*g, p.command.options);
    console = capture.text();
  }
  const std::vector<Slider> all = sliders(g);
  for (size_t i = 0; i < all.size(); i++) {
    EXPECT_EQ(all[i].widget->value(), given[i]) << all[i].name;
    EXPECT_EQ(*all[i].field, static_cast<float>(given[i])) << all[i].name;
  }
  // The isovalue is stored, not extracted at: no surface, not a line printed.
  EXPECT_EQ(g->gl_window->skin_polydata, nullptr);
  EXPECT_EQ(console, "");
  expectWindowSettings(0, 1, 64, true, true);
}

TEST_F(AppliedOptions, NoOptionsLeaveEveryControlAndFieldAsBuilt) {
  gui* fresh = new gui;
  const Parsed p = parse({});
  applyOptions(*g, p.command.options);
  const std::vector<Slider> applied = sliders(g), built = sliders(fresh);
  for (size_t i = 0; i < applied.size(); i++) {
    EXPECT_EQ(applied[i].widget->value(), built[i].widget->value()) << applied[i].name;
    EXPECT_EQ(*applied[i].field, *built[i].field) << applied[i].name;
  }
  expectWindowSettings(1, 0, 40, false, false);
  EXPECT_EQ(g->gl_window->GALPHA, fresh->gl_window->GALPHA);
  destroyGui(fresh);
}

TEST_F(AppliedOptions, OpacityIsTheSurfacesAlpha) {
  const Parsed p = parse({"--opacity", "0.3"});
  ASSERT_FALSE(p.command.exitStatus) << p.err;
  applyOptions(*g, p.command.options);
  EXPECT_EQ(g->gl_window->GALPHA, 0.3f);
}

// --showcase and the looks reach the view; shown, it keeps the camera where
// it starts until 30 steps have been drawn, then frames the fountain once.
TEST_F(AppliedOptions, ShowcaseSetsTheViewAndFramesItOnceAfterThirtySteps) {
  const Parsed p = parse({"--showcase", "--background", "navy", "--surface-color", "#ff8000"});
  ASSERT_FALSE(p.command.exitStatus) << p.err;
  applyOptions(*g, p.command.options);
  GL_Window* view = g->gl_window;
  EXPECT_EQ(view->background, (ColorRgb{0, 0, 128 / 255.0f}));
  EXPECT_EQ(view->surface_color, (ColorRgb{1, 128 / 255.0f, 0}));
  EXPECT_FALSE(view->frame_log || view->extraction.log);
  EXPECT_TRUE(view->show_hint && view->extraction.fitBox);
  expectWindowSettings(0, 1, 64, true, true);

  view->live = false;  // the framing is the point here, not 30 extractions
  CaptureStdout quiet;
  showWindows(*g, p.command.options);
  ASSERT_TRUE(pumpUntil([&] { return view->valid() && view->damage() == 0; }));
  while (view->steps_drawn < 30) {
    EXPECT_TRUE(view->camera.atStart()) << view->steps_drawn << " steps";
    view->redraw();
    ASSERT_TRUE(pumpUntil([&] { return view->damage() == 0; }));
  }
  EXPECT_TRUE(pumpUntil([&] { return !view->camera.atStart(); }, 5));
  const Camera framed = view->camera;
  for (int i = 0; i < 5; i++) {
    view->redraw();
    ASSERT_TRUE(pumpUntil([&] { return view->damage() == 0; }));
  }
  EXPECT_EQ(view->camera.distance(), framed.distance()) << "framed more than once";
  EXPECT_EQ(quiet.text(), "");
}

// Another pool size: the view's fountain is rebuilt before the sliders
// write into it, so their values land in the pool that runs.
TEST_F(AppliedOptions, RateAndLifeRebuildTheViewsPoolUnderTheSliders) {
  const Parsed p = parse({"--rate", "7", "--life", "5", "--scale", "5", "--variation", "0.5"});
  ASSERT_FALSE(p.command.exitStatus) << p.err;
  applyOptions(*g, p.command.options);
  const partSys& ps = *g->gl_window->particles;
  EXPECT_EQ(ps.num_part, 7 * (5 + 3));
  EXPECT_EQ(ps.num_dead, ps.num_part);
  EXPECT_EQ(ps.scale, 5.0f);
  EXPECT_EQ(ps.ivv, 0.5f);
  EXPECT_EQ(ps.dt, 0.01f);
  g->gl_window->particles->update();
  EXPECT_EQ(ps.num_alive, 7);
  const std::vector<std::string> lines = statsLines(g->gl_window->stats());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "pool of 56 records"), lines.end());
}

// The tree field asked for on the command line is what "Update" samples,
// and the stats overlay says so.
TEST_F(AppliedOptions, TheTreeFieldIsSampledAndNamedInTheStats) {
  for (const bool tree : {false, true}) {
    const Parsed p = parse(tree ? std::vector<std::string>{"--field", "tree", "--tolerance", "1e-4"}
                                : std::vector<std::string>{});
    ASSERT_FALSE(p.command.exitStatus) << p.err;
    applyOptions(*g, p.command.options);
    startFountain(*g->gl_window->particles);
    for (int i = 0; i < 10; i++) g->gl_window->particles->update();
    {
      CaptureStdout quiet;
      g->button_load->do_callback();  // "Update"
    }
    EXPECT_EQ(g->gl_window->last_extraction.field.tree, tree);
    const std::vector<std::string> lines = statsLines(g->gl_window->stats());
    const char* named = tree ? "tree field, relative error below 0.0001" : "exact field";
    EXPECT_NE(std::find(lines.begin(), lines.end(), named), lines.end()) << named;
  }
}

// A fountain whose field is above the isovalue over the whole fitted box
// shows the box: the stats overlay ends with the warning that names the way
// out, and a higher isovalue, whose surface is the particles', drops it.
TEST_F(AppliedOptions, TheStatsWarnOfASurfaceOnTheBoxsWalls) {
  const Parsed p = parse({"--rate", "5000", "--box", "fit", "--grid", "20"});
  ASSERT_FALSE(p.command.exitStatus) << p.err;
  applyOptions(*g, p.command.options);
  startFountain(*g->gl_window->particles);
  for (int i = 0; i < 10; i++) g->gl_window->particles->update();
  const std::vector<std::string> warning = {
      "warning: the field is above the isovalue on every",
      "wall of the box: raise it, or start with --isovalue auto"};
  const auto lastLines = [&](float isovalue) {
    g->gl_window->isoval = isovalue;
    CaptureStdout quiet;
    g->button_load->do_callback();  // "Update"
    EXPECT_TRUE(waitForSurfaces(g->gl_window));
    const std::vector<std::string> lines = statsLines(g->gl_window->stats());
    return std::vector<std::string>(lines.end() - 2, lines.end());
  };
  EXPECT_EQ(lastLines(1), warning);
  const float above = isovalueAtParticles(*g->gl_window->particles, 5).value;
  EXPECT_NE(lastLines(above), warning);
  EXPECT_GT(g->gl_window->skin_polydata->GetNumberOfPoints(), 0);
}

// The toolkit's options reach the main window: its place, size and title.
TEST_F(AppliedOptions, TheMainWindowIsShownWithTheToolkitsOptions) {
  const Parsed p = parse({"-geometry", "300x200+40+30", "-title", "Hello"});
  ASSERT_FALSE(p.command.exitStatus) << p.err;
  showWindows(*g, p.command.options);
  ASSERT_TRUE(pumpUntil([&] { return g->form->shown() && g->pwin->shown(); }));
  EXPECT_STREQ(g->form->label(), "Hello");
  EXPECT_EQ(g->form->x(), 40);
  EXPECT_EQ(g->form->y(), 30);
  EXPECT_EQ(g->form->w(), 300);
  EXPECT_EQ(g->form->h(), 200);
  EXPECT_TRUE(g->gl_window->shown());
  EXPECT_STREQ(g->pwin->label(), "Particle Control");
}

// The toolkit's settings options are set aside while the line is checked,
// and take effect, with their short and capitalised forms, only when
// takeToolkitSettings() hands them over. Among the other toolkit options
// they keep the words of those that take a value.
TEST(CommandLine, ToolkitSettingsTakeEffectOnlyWhenHandedOver) {
  ScratchDir home;  // the toolkit writes its preference file there
  setenv("HOME", home.path().c_str(), 1);
  const struct {
    const char* word;
    const char* opposite;  // given as the title: a value, not an option
    std::function<bool()> setting;
    bool value;
  } rows[] = {
      {"-nokbd", "-kbd", [] { return Fl::visible_focus() != 0; }, false},
      {"-k", "-nokbd", [] { return Fl::visible_focus() != 0; }, true},
      {"-NODND", "-dnd", [] { return Fl::dnd_text_ops() != 0; }, false},
      {"-dn", "-nodnd", [] { return Fl::dnd_text_ops() != 0; }, true},
      {"-notool", "-tooltips", [] { return Fl_Tooltip::enabled() != 0; }, false},
      {"-to", "-notooltips", [] { return Fl_Tooltip::enabled() != 0; }, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    const bool before = row.setting();
    const std::vector<std::string> toolkit = {row.word, "-title", row.opposite, "-geometry",
                                              "20x10"};
    std::vector<std::string> words = toolkit;
    words.insert(words.end(), {"--grid", "20"});
    const Parsed p = parse(words);
    ASSERT_FALSE(p.command.exitStatus) << p.err;
    EXPECT_EQ(toolkitWords(p.command.options), toolkit);
    EXPECT_EQ(toolkitGeometry(p.command.options), "20x10");
    EXPECT_EQ(row.setting(), before);
    takeToolkitSettings(p.command.options);
    EXPECT_EQ(row.setting(), row.value);
  }
}

}  // namespace
