// The built program with options, end to end: every bad command line, the
// batch run without a display, its files and its failures, and --quiet in the
// windows. Each run gets a scratch directory as its working directory, so
// "writes nothing" can be seen; every wait is bounded.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_process.h"
#include "test_scratch.h"
#include "test_text.h"

namespace {

struct Outcome {
  int status = -1;  // exit status; -1: killed after the time allowed
  std::string out, err;
};

struct RunSettings {
  bool display = false;  // keep DISPLAY; otherwise it is unset
  rlim_t fileSizeLimit = RLIM_INFINITY;
  double seconds = 120;
  // Called with the program's pid while it runs; the run then waits for it
  // to end by itself.
  std::function<void(pid_t)> whileRunning;
};

// Runs the built program with `words` in `dir`.
Outcome run(const std::vector<std::string>& words, const std::string& dir,
            const RunSettings& settings = {}) {
  Launch launch;
  launch.words = words;
  launch.dir = dir;
  launch.display = settings.display ? nullptr : "";
  launch.fileSizeLimit = settings.fileSizeLimit;
  Program program(launch);
  Outcome outcome;
  if (!program.started()) return outcome;
  if (settings.whileRunning) settings.whileRunning(program.pid());
  const int status = program.exitStatus(settings.seconds);
  outcome.status = status >= 0 ? status : -1;
  outcome.out = program.output();
  outcome.err = program.errors();
  return outcome;
}

const std::vector<std::string> kHelpExample = {
    "--batch",        "--vector", "0.5,-0.3,0.2", "--variation", "1.5",
    "--acceleration", "1,-2,0.5", "--steps",      "40",          "--export"};

std::vector<std::string> helpExampleTo(const std::string& file) {
  std::vector<std::string> words = kHelpExample;
  words.push_back(file);
  return words;
}

struct BadLine {
  std::vector<std::string> words;
  std::string problem;  // the line after "isofountain: ", before the hint
};

const BadLine kBadLines[] = {
    {{"--frobnicate"}, "--frobnicate: unknown option"},
    {{"--scale"}, "--scale: needs a value"},
    {{"--batch", "--export"}, "--export: needs a value"},
    {{"--scale", "abc"}, "--scale: 'abc' is not a number"},
    {{"--variation", "nan"}, "--variation: 'nan' is not a finite number"},
    {{"--strength=inf"}, "--strength: 'inf' is not a finite number"},
    {{"--scale", "150"}, "--scale: 150 is outside 0 to 100"},
    {{"--isovalue", "-0.5"}, "--isovalue: -0.5 is outside 0 to 3"},
    {{"--variation", "1e999"}, "--variation: 1e999 is outside 0 to 3"},
    {{"--acceleration", "-1,0,0"}, "--acceleration: X -1 is outside 0 to 5"},
    {{"--acceleration", "0,0,5.5"}, "--acceleration: Z 5.5 is outside -5 to 5"},
    {{"--vector", "0.5,0.2"}, "--vector: '0.5,0.2' has 2 values, not the 3 of X,Y,Z"},
    {{"--vector", "0,0,0,0"}, "--vector: '0,0,0,0' has 4 values, not the 3 of X,Y,Z"},
    {{"--vector", "0.5,,0.2"}, "--vector: Y '' is not a number"},
    {{"--batch", "--export", "out.xyz"},
     "--export: 'out.xyz' is not one of .vtp .vtk .stl .ply .obj"},
    {{"--batch"}, "--batch: needs --export FILE"},
    {{"--steps", "5"}, "--steps: needs --batch"},
    {{"--export", "out.stl"}, "--export: needs --batch"},
    {{"--batch", "--steps", "-1", "--export", "out.stl"}, "--steps: -1 is outside 0 to 10000000"},
    {{"--batch", "--steps", "99999999999999999999", "--export", "out.stl"},
     "--steps: 99999999999999999999 is outside 0 to 10000000"},
    {{"--batch", "--steps", "10000001", "--export", "out.stl"},
     "--steps: 10000001 is outside 0 to 10000000"},
    {{"--batch", "--steps", "1e3", "--export", "out.stl"}, "--steps: '1e3' is not a whole number"},
    {{"--grid", "9"}, "--grid: 9 is outside 10 to 160"},
    {{"--batch", "--animate", "--export", "out.stl"},
     "--animate: only for the windows, not with --batch"},
    {{"--batch", "--live", "--export", "out.stl"},
     "--live: only for the windows, not with --batch"},
    {{"--batch", "-geometry", "300x200", "--export", "out.stl"},
     "-geometry: only for the windows, not with --batch"},
    {{"stray"}, "'stray': unexpected argument"},
    {{"-x"}, "-x: unknown option, or a toolkit option without a valid value"},
    {{"--check"}, "--check: needs --batch, or a FILE to check"},
    {{"--check=notes.txt"}, "--check: 'notes.txt' is not one of .vtp .vtk .stl .ply .obj"},
    {{"--batch", "--export", "out.stl", "--check=out.stl"},
     "--check: checks the file --export writes; give no FILE"},
    {{"--batch", "--export-particles", "p.csv", "--check"},
     "--check: checks the file of --export FILE"},
    {{"--every", "4"}, "--every: needs --batch"},
    {{"--export-particles", "p.csv"}, "--export-particles: needs --batch"},
    {{"--batch", "--export", "f.vtp", "--steps", "8", "--every", "4"},
     "--export: 'f.vtp' needs '{}' where the step goes, with --every"},
    {{"--batch", "--export", "f.vtp", "--export-particles", "p{}.csv", "--steps", "8"},
     "--export-particles: 'p{}.csv': '{}' stands for the step of a series; give --every N"},
    {{"--batch", "--export", "d{}/f.vtp", "--steps", "8", "--every", "4"},
     "--export: 'd{}/f.vtp': one '{}', in the file's name"},
    {{"--batch", "--export", "f{}{}.vtp", "--steps", "8", "--every", "4"},
     "--export: 'f{}{}.vtp': one '{}', in the file's name"},
    {{"--batch", "--export", "f{}.vtp", "--steps", "8", "--every", "9"},
     "--every: 9 is more than the 8 steps of --steps"},
    {{"--batch", "--export", "f{}.vtp", "--steps", "8", "--every", "0"},
     "--every: 0 is outside 1 to 10000000"},
    {{"--batch", "--export-particles", "p.txt"},
     "--export-particles: 'p.txt' is not one of .vtp .csv"},
    {{"--save-session", "s.session"},
     "--save-session: needs --batch (Ctrl+Shift+S saves the view's)"},
    {{"--seed", "x"}, "--seed: 'x' is not a whole number"},
    {{"--seed", "4294967296"}, "--seed: 4294967296 is outside 0 to 4294967295"},
};

void PrintTo(const BadLine& line, std::ostream* os) {
  for (const std::string& w : line.words) *os << "'" << w << "' ";
}

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

// One line on standard error naming the option, the hint, status 2, nothing
// on standard output and no file. Without a display, so that a line taken
// for a start of the windows would end differently (status 1).
TEST_P(BadCommandLine, OneLineNamingTheOptionStatusTwoAndNoFile) {
  ScratchDir dir;
  const Outcome outcome = run(GetParam().words, dir.path());
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "isofountain: " + GetParam().problem + " (see 'isofountain --help')\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, BadCommandLine, ::testing::ValuesIn(kBadLines),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(ProgramOptions, HelpAndVersionGoToStandardOutputWithStatusZero) {
  ScratchDir dir;
  for (const char* word : {"--help", "--version"}) {
    const Outcome outcome = run({word}, dir.path());
    EXPECT_EQ(outcome.status, 0) << word;
    EXPECT_EQ(outcome.err, "") << word;
    EXPECT_NE(outcome.out.find("isofountain"), std::string::npos) << word;
  }
}

// Without a display, the windows are not tried: one line says so and how to
// run without one.
TEST(ProgramOptions, WithoutADisplayOneLineAndStatusOne) {
  ScratchDir dir;
  const std::string line = "isofountain: cannot open the X display; --batch runs without one\n";
  const Outcome unset = run({}, dir.path());
  EXPECT_EQ(unset.status, 1);
  EXPECT_EQ(unset.err, line);
  EXPECT_EQ(unset.out, "");
  RunSettings withDisplay;
  withDisplay.display = true;
  const Outcome named = run({"-display", ":4747", "--animate"}, dir.path(), withDisplay);
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, line);
}

// The command the help shows, with DISPLAY unset: the console block of an
// extraction, then the file with its counts.
TEST(ProgramOptions, BatchRunsWithoutADisplayAndNamesTheFileItWrote) {
  ScratchDir dir;
  const Outcome outcome = run(helpExampleTo("out.stl"), dir.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const std::vector<std::string> lines = splitLines(outcome.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "wrote out.stl: 415 points, 808 triangles, box at (0, -20, -20), 39 x 39 x 39, 40 x 40 "
            "x 40 points");
  EXPECT_EQ(countLinesStartingWith(outcome.out, "value at is "), 40);
  EXPECT_EQ(countLines(outcome.out, "done"), 1);
  EXPECT_EQ(lines[lines.size() - 2], "loading humand data");
  EXPECT_EQ(fileContents(dir / "out.stl").size(), 84u + 50u * 808u);
}

// --check FILE (either spelling) on its own reads the file and says what it
// holds; a file it cannot read is a one-line failure with status 1.
TEST(ProgramOptions, CheckReadsAFileWithoutABatchRun) {
  ScratchDir dir;
  std::vector<std::string> words = helpExampleTo("out.ply");
  words.push_back("--closed");
  ASSERT_EQ(run(words, dir.path()).status, 0);
  for (const std::vector<std::string>& check :
       {std::vector<std::string>{"--check", "out.ply"}, {"--check=out.ply"}}) {
    const Outcome outcome = run(check, dir.path());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(
        outcome.out.rfind("check out.ply: closed, manifold, oriented outwards, 1 part, area ", 0),
        0u)
        << outcome.out;
  }
  const Outcome missing = run({"--check", "gone.stl"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("isofountain: cannot read 'gone.stl': ", 0), 0u) << missing.err;
}

TEST(ProgramOptions, BatchTwiceWritesTheSameBytesInEveryFormat) {
  ScratchDir dir;
  for (const char* extension : {"vtp", "vtk", "stl", "ply", "obj"}) {
    const std::string first = std::string("first.") + extension,
                      second = std::string("second.") + extension;
    ASSERT_EQ(run(helpExampleTo(first), dir.path()).status, 0) << extension;
    ASSERT_EQ(run(helpExampleTo(second), dir.path()).status, 0) << extension;
    const std::string bytes = fileContents(dir / first);
    EXPECT_GT(bytes.size(), 1000u) << extension;
    EXPECT_EQ(bytes, fileContents(dir / second)) << extension;
  }
}

TEST(ProgramOptions, QuietBatchPrintsNothingAndStillWrites) {
  ScratchDir dir;
  std::vector<std::string> words = helpExampleTo("out.ply");
  words.push_back("--quiet");
  const Outcome outcome = run(words, dir.path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(exists(dir / "out.ply"));
}

// A failed write: status 1, one line naming the file and the system's
// reason, no file, and an existing target as it was.
TEST(ProgramOptions, BatchWriteFailureGivesStatusOneAndLeavesNoFile) {
  ScratchDir dir;
  const Outcome missing = run(helpExampleTo("missing/out.stl"), dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "isofountain: cannot write 'missing/out.stl': No such file or directory\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{});

  writeText(dir / "old.obj", "old bytes");
  RunSettings limited;
  limited.fileSizeLimit = 4096;
  for (const char* file : {"new.obj", "old.obj"}) {
    const Outcome cut = run(helpExampleTo(file), dir.path(), limited);
    EXPECT_EQ(cut.status, 1) << file;
    EXPECT_EQ(cut.err, std::string("isofountain: cannot write '") + file + "': File too large\n");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"old.obj"});
  EXPECT_EQ(fileContents(dir / "old.obj"), "old bytes");
}

// The program's "Animate" window, once it is mapped; 0 if it never is.
unsigned long animateWindow(pid_t pid) {
  unsigned long id = 0;
  const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(pid) +
                              " --name '^Animate$' 2>/dev/null";
  waitUntil(
      [&] {
        FILE* p = popen(command.c_str(), "r");
        if (p == nullptr) return false;
        if (fscanf(p, "%lu", &id) != 1) id = 0;
        pclose(p);
        return id != 0;
      },
      30);
  return id;
}

bool click(unsigned long window, int x, int y) {
  const std::string command = "xdotool mousemove --window " + std::to_string(window) + " " +
                              std::to_string(x) + " " + std::to_string(y) + " click 1";
  return system(command.c_str()) == 0;
}

// The windows started with settings: "Animate" is down from the start, so
// one press of "Update" gives a surface that every following frame draws.
// With --quiet the same session prints nothing at all; "Quit", pressed after
// "Update", shows that "Update" was handled.
TEST(ProgramOptions, WindowsStartWithTheSettingsAndQuietSilencesThem) {
  ScratchDir dir;
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    std::vector<std::string> words = {"--vector",   "0.5,-0.3,0.2", "--variation", "1.5",
                                      "--isovalue", "0.5",          "--animate"};
    if (quiet) words.push_back("--quiet");
    RunSettings settings;
    settings.display = true;
    settings.seconds = 60;
    bool clicked = false;
    settings.whileRunning = [&](pid_t pid) {
      const unsigned long window = animateWindow(pid);
      if (window == 0) return;
      clicked = click(window, 437, 662);  // "Update"
      // Long enough for some animated frames to be drawn with the surface.
      std::this_thread::sleep_for(std::chrono::seconds(2));
      clicked = clicked && click(window, 555, 665);  // "Quit"
    };
    const Outcome outcome = run(words, dir.path(), settings);
    ASSERT_TRUE(clicked) << outcome.err;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    if (quiet) {
      EXPECT_EQ(outcome.out, "");
    } else {
      EXPECT_EQ(countLines(outcome.out, "loading humand data"), 1);
      EXPECT_GE(countLinesStartingWith(outcome.out, "avg at ("), 5);
    }
  }
}

}  // namespace
