// Sessions: a batch run's session started from again gives the same file
// byte for byte; the windows started from it, or switched to it with Ctrl+O,
// give the same surface bit for bit and save the same session with
// Ctrl+Shift+S; bad session files give one line naming the file and the line;
// --seed gives each seed a stream of its own.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <sstream>
#include <string>
#include <vector>

#include "app/sessionFile.h"
#include "app/sessionView.h"
#include "app/batchRun.h"
#include "app/commandLine.h"
#include "dialog_answers.h"

#include <filesystem>
#include "fountain/particleSeed.h"
#include "view/gui.h"
#include "app/sessionOptions.h"
#include "test_gui_fixture.h"
#include "test_scratch.h"
#include "test_support.h"
#include "test_surface.h"
#include "view_probe.h"

namespace {

struct Parsed {
  std::optional<int> status;
  Options options;
  std::string err;
};

Parsed parse(const std::vector<std::string>& words) {
  Args args(words);
  std::ostringstream out, err;
  const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
  return {command.exitStatus, command.options, err.str()};
}

int batch(const std::vector<std::string>& words) {
  std::vector<std::string> all = {"--batch"};
  all.insert(all.end(), words.begin(), words.end());
  const Parsed p = parse(all);
  EXPECT_FALSE(p.status) << p.err;
  if (p.status) return -1;
  CaptureStdout quiet;
  const int status = runBatch(p.options);
  chooseParticleSeed(std::nullopt);
  return status;
}

struct SessionCase {
  const char* name;
  std::vector<std::string> options;
};

const SessionCase kSessions[] = {
    {"HelpExample",
     {"--vector", "0.5,-0.3,0.2", "--variation", "1.5", "--acceleration", "1,-2,0.5", "--steps",
      "40"}},
    {"FittedFinerSeeded",
     {"--vector", "-0.2,0.7,0.1", "--variation", "0.73", "--strength", "0.61", "--scale", "10.3",
      "--isovalue", "0.3141592653589793", "--grid", "48", "--box", "fit", "--steps", "57", "--seed",
      "4242"}},
    {"BiggerFountainTreeField",
     {"--vector", "0.5,-0.3,0.2", "--variation", "1.5", "--rate", "37", "--life", "11", "--field",
      "tree", "--tolerance", "1e-4", "--box", "fit", "--steps", "30"}},
    {"ClosedNarrowed",
     {"--vector", "0.1234567891,0.3333333333,-0.7777777777", "--variation", "2.718281828459045",
      "--closed", "--steps", "33"}},
};

class SessionRoundTrip : public WithGui<::testing::TestWithParam<SessionCase>> {
protected:
  static void SetUpTestSuite() {
    WithGui::SetUpTestSuite();
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  }
  void TearDown() override {
    chooseParticleSeed(std::nullopt);
    WithGui::TearDown();
  }
  ScratchDir dir;
};

// Saved by a batch run, the session gives the run's file again byte for
// byte, in a batch run and in the windows ("Update" after the start from
// it); the windows save the same session again.
TEST_P(SessionRoundTrip, SameFileSameSurfaceSameSession) {
  const std::string session = dir / "run.session", first = dir / "first.vtp",
                    again = dir / "again.vtp";
  std::vector<std::string> words = GetParam().options;
  words.insert(words.end(), {"--export", first, "--save-session", session});
  ASSERT_EQ(batch(words), 0);
  ASSERT_EQ(batch({"--session", session, "--export", again}), 0);
  EXPECT_TRUE(fileContents(first) == fileContents(again));

  const Parsed windows = parse({"--session", session});
  ASSERT_FALSE(windows.status) << windows.err;
  vtkSmartPointer<vtkPolyData> batchOne;
  {
    CaptureStdout quiet;
    applyOptions(*g, windows.options);
    startFromSession(*g, windows.options);
    g->button_load->do_callback();               // "Update"
    ASSERT_TRUE(waitForSurfaces(g->gl_window));  // beside the view unless at grid 40, fixed box
    Parsed single = parse({"--session", session, "--batch", "--export", again});
    batchOne = batchSurface(single.options);
  }
  EXPECT_TRUE(sameSurface(g->gl_window->skin_polydata, batchOne));
  const std::string saved = dir / "saved.session";
  ASSERT_EQ(saveViewSession(*g, saved), "");
  EXPECT_EQ(fileContents(saved), fileContents(session));
}

// Ctrl+O switches windows that have run on with other settings to the
// session: the same surface. Ctrl+Shift+S saves the session of the view as
// it has gone on since (every frame drawn is a step): the batch run of it
// gives the surface of the view's particles as they are.
TEST_P(SessionRoundTrip, KeysOpenAndSaveTheSession) {
  const std::string session = dir / "run.session";
  std::vector<std::string> words = GetParam().options;
  words.insert(words.end(), {"--export", dir / "first.vtp", "--save-session", session});
  ASSERT_EQ(batch(words), 0);
  const Parsed single = parse({"--session", session, "--batch", "--export", dir / "x.vtp"});
  ASSERT_FALSE(single.status) << single.err;

  {
    CaptureStdout quiet;
    g->show();
    ASSERT_TRUE(pumpUntil([&] { return g->gl_window->valid() && g->gl_window->damage() == 0; }));
    g->variation->value(2.9);
    g->variation->do_callback();
    for (int i = 0; i < 9; i++) g->gl_window->particles->update();
    g->button_load->do_callback();
  }
  addSessionKeys(*g);
  auto press = [&](char letter, int shift) {
    CaptureStdout frames;
    StderrPipe errors;
    const char text[2] = {static_cast<char>(letter - 'a' + 1), '\0'};
    EXPECT_EQ(input::key(g->form, letter, text, FL_CTRL | shift), 1);
    return errors.text();
  };
  DialogAnswers answers;
  answers.answer(kOpenSessionTitle, session);
  EXPECT_EQ(press('o', 0), "");
  vtkSmartPointer<vtkPolyData> expected;
  {
    CaptureStdout quiet;
    ASSERT_TRUE(waitForSurfaces(g->gl_window));
    expected = batchSurface(single.options);
  }
  EXPECT_TRUE(sameSurface(g->gl_window->skin_polydata, expected));

  const std::string saved = dir / "saved.session";
  answers.answer(kSaveSessionTitle, saved);
  const std::string steps = std::to_string(g->gl_window->steps_taken);
  EXPECT_EQ(press('s', FL_SHIFT), "");
  EXPECT_EQ(answers.choosers, (std::vector<std::string>{kOpenSessionTitle, kSaveSessionTitle}));
  // Saving opens in the working directory with the step in the name, and
  // says so in the view.
  EXPECT_EQ(answers.presets.back(),
            std::filesystem::current_path() / ("session_" + steps + ".session"));
  EXPECT_EQ(g->gl_window->notice(), "saved 'saved.session'");
  EXPECT_TRUE(answers.messages.empty());
  const Parsed reloaded = parse({"--session", saved, "--batch", "--export", dir / "x.vtp"});
  ASSERT_FALSE(reloaded.status) << reloaded.err;
  EXPECT_GE(reloaded.options.steps, single.options.steps);
  vtkSmartPointer<vtkPolyData> now;
  {
    CaptureStdout quiet;
    g->gl_window->load();
    ASSERT_TRUE(waitForSurfaces(g->gl_window));
    now = batchSurface(reloaded.options);
  }
  EXPECT_TRUE(sameSurface(g->gl_window->skin_polydata, now));
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionRoundTrip, ::testing::ValuesIn(kSessions),
                         [](const auto& row) { return std::string(row.param.name); });

// The options given with --session win over the file's.
TEST(SessionFile, TheCommandLineWinsOverTheFile) {
  ScratchDir dir;
  writeText(dir / "s.session", "grid = 48\nvariation = 2\nbox = fit\nsteps = 12\n");
  const Parsed p =
      parse({"--session", dir / "s.session", "--grid", "24", "--batch", "--export", "x.vtp"});
  ASSERT_FALSE(p.status) << p.err;
  EXPECT_EQ(p.options.grid, 24);
  EXPECT_EQ(*p.options.variation, 2.0);
  EXPECT_TRUE(p.options.fitBox);
  EXPECT_EQ(p.options.steps, 12);
}

// One line naming the file, the line and the problem; status 2.
TEST(SessionFile, BadFilesGiveOneLineNamingTheFileAndTheLine) {
  ScratchDir dir;
  const std::string path = dir / "bad.session";
  const struct {
    const char* text;
    std::string line;  // after "isofountain: ", before the hint
  } cases[] = {
      {"# fine\ngrid = 40\ncolour = red\n", path + ":3: unknown key 'colour'"},
      {"grid = 9\n", path + ":1: grid: 9 is outside 10 to 160"},
      {"\n\nvector = 1,2\n", path + ":3: vector: '1,2' has 2 values, not the 3 of X,Y,Z"},
      {"variation 1\n", path + ":1: 'variation 1' is not \"key = value\""},
      {"closed = yes\n", path + ":1: closed: 'yes' is neither on nor off"},
      {"live = o\033[2Jn\n", path + ":1: live: 'o\\x1b[2Jn' is neither on nor off"},
      {"steps = 4\nsteps = 5\n", path + ":2: 'steps' is given twice"},
      {"seed = -1\n", path + ":1: seed: -1 is outside 0 to 4294967295"},
      {"camera-distance = 1\n", path + ":1: camera-distance: 1 is outside 2 to 5000"},
      {"camera-direction = 0,0,0\n", path + ":1: camera-direction: '0,0,0' has no length"},
      {"grid = 40\ncamera-up = -0,0,0\n", path + ":2: camera-up: '-0,0,0' has no length"},
      {"camera-direction = 0,0.5,0\n",
       path + ":1: camera-direction: '0,0.5,0' is parallel to camera-up '0,-1,0'"},
      {"camera-up = 1,0,0\ncamera-direction = -0.5,0,0\ngrid = 40\n",
       path + ":2: camera-direction: '-0.5,0,0' is parallel to camera-up '1,0,0'"},
      {"camera-direction = 1,0,0\n\ncamera-up = 1,0,0\n",
       path + ":3: camera-up: '1,0,0' is parallel to camera-direction '1,0,0'"},
      {"box = round\n", path + ":1: box: 'round' is neither fixed nor fit"},
  };
  for (const auto& c : cases) {
    writeText(path, c.text);
    const Parsed p = parse({"--session", path});
    ASSERT_TRUE(p.status) << c.text;
    EXPECT_EQ(*p.status, 2);
    EXPECT_EQ(p.err, "isofountain: " + c.line + " (see 'isofountain --help')\n");
  }
  const Parsed missing = parse({"--session", dir / "none.session"});
  EXPECT_EQ(missing.err, "isofountain: cannot read '" + dir / "none.session" +
                             "': No such file or directory (see 'isofountain --help')\n");
}

// Without --seed the surface is the program's own; each seed flows its own
// way, the same again for the same seed.
TEST(Seed, EachSeedItsOwnStreamAndNoneTheProgramsOwn) {
  ScratchDir dir;
  const std::vector<std::string> fountain = {"--vector", "0.5,-0.3,0.2", "--variation",
                                             "1.5",      "--steps",      "30"};
  auto run = [&](const std::vector<std::string>& seed) {
    std::vector<std::string> words = fountain;
    words.insert(words.end(), seed.begin(), seed.end());
    words.insert(words.end(), {"--export", dir / "s.vtp"});
    EXPECT_EQ(batch(words), 0);
    return fileContents(dir / "s.vtp");
  };
  const std::string none = run({}), one = run({"--seed", "1"}), two = run({"--seed", "2"});
  EXPECT_TRUE(run({"--seed", "1"}) == one);
  EXPECT_FALSE(one == none);
  EXPECT_FALSE(one == two);
  EXPECT_FALSE(two == none);
  EXPECT_TRUE(run({}) == none);
  EXPECT_EQ(particleStreamSeed(12345), 12345);  // no seed chosen
}

}  // namespace
