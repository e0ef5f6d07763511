// The built program with options, end to end: every bad command line, the
// batch run without a display, its files and its failures, and --quiet in the
// windows. Each run gets a scratch directory as its working directory, so
// "writes nothing" can be seen; every wait is bounded.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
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
#include "video_decode.h"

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
  // Changes to how it is started (its standard streams, its environment).
  std::function<void(Launch&)> adjust;
};

// Runs the built program with `words` in `dir`.
Outcome run(const std::vector<std::string>& words, const std::string& dir,
            const RunSettings& settings = {}) {
  Launch launch;
  launch.words = words;
  launch.dir = dir;
  launch.display = settings.display ? nullptr : "";
  launch.fileSizeLimit = settings.fileSizeLimit;
  if (settings.adjust) settings.adjust(launch);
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
    {{"--live-smoothing", "101"}, "--live-smoothing: 101 is outside 0 to 100"},
    {{"--batch", "--live-smoothing", "3", "--export", "out.stl"},
     "--live-smoothing: only for the windows, not with --batch"},
    {{"--rate", "0"}, "--rate: 0 is outside 1 to 100000"},
    {{"--batch", "--rate", "100001", "--export", "out.stl"},
     "--rate: 100001 is outside 1 to 100000"},
    {{"--life", "0"}, "--life: 0 is outside 1 to 10000"},
    {{"--life", "10001"}, "--life: 10001 is outside 1 to 10000"},
    {{"--life", "2.5"}, "--life: '2.5' is not a whole number"},
    {{"--tolerance", "0.01"}, "--tolerance: needs --field tree"},
    {{"--field", "fast"}, "--field: 'fast' is neither exact nor tree"},
    {{"--field", "tree", "--tolerance", "0.5"}, "--tolerance: 0.5 is outside 1e-06 to 0.1"},
    {{"--batch", "--rate", "100000", "--life", "165", "--export", "out.stl"},
     "--rate 100000 --life 165: a pool of 16800000 records is more than the 16777216 allowed"},
    {{"--batch", "--animate", "--export", "out.stl"},
     "--animate: only for the windows, not with --batch"},
    {{"--batch", "--live", "--export", "out.stl"},
     "--live: only for the windows, not with --batch"},
    {{"--batch", "-geometry", "300x200", "--export", "out.stl"},
     "-geometry: only for the windows, not with --batch"},
    {{"--background", "mauve"},
     "--background: 'mauve' is neither #rrggbb nor one of black white gray grey silver red maroon "
     "orange yellow olive lime green teal cyan blue navy purple magenta"},
    {{"--surface-color=#12345g"},
     "--surface-color: '#12345g' is neither #rrggbb nor one of black white gray grey silver red "
     "maroon orange yellow olive lime green teal cyan blue navy purple magenta"},
    {{"--fly-speed", "-1"}, "--fly-speed: -1 is outside 0 to 3600"},
    {{"--opacity", "1.5"}, "--opacity: 1.5 is outside 0 to 1"},
    {{"--batch", "--opacity", "1", "--export", "out.stl"},
     "--opacity: only for the windows, not with --batch"},
    {{"--batch", "--clean-translucency", "--export", "out.stl"},
     "--clean-translucency: only for the windows, not with --batch"},
    {{"--batch", "--showcase", "--export", "out.stl"},
     "--showcase: only for the windows, not with --batch"},
    {{"--batch", "--background", "red", "--export", "out.stl"},
     "--background: only for the windows, not with --batch"},
    {{"--batch", "--fly", "--export", "out.stl"}, "--fly: only for the windows, not with --batch"},
    {{"--sampling", "some"}, "--sampling: 'some' is neither full nor culled"},
    // A box of its own corners.
    {{"--batch", "--export", "o.stl", "--box", "1,2,3"},
     "--box: '1,2,3' has 3 values, not the 6 of X0,Y0,Z0,X1,Y1,Z1"},
    {{"--batch", "--export", "o.stl", "--box", "0,0,0,1,1,x"}, "--box: Z1 'x' is not a number"},
    {{"--batch", "--export", "o.stl", "--box", "0,0,0,1,nan,1"},
     "--box: Y1 'nan' is not a finite number"},
    {{"--batch", "--export", "o.stl", "--box", "0,0,0,1,1e7,1"},
     "--box: Y1 1e7 is outside -1e+06 to 1e+06"},
    {{"--batch", "--export", "o.stl", "--box", "2,0,0,1,1,1"},
     "--box: X1 1 is not 0.001 or more above X0 2"},
    {{"--batch", "--export", "o.stl", "--box", "0,0,5,1,1,5.0001"},
     "--box: Z1 5.0001 is not 0.001 or more above Z0 5"},
    {{"--box", "0,0,0,1,1,1"}, "--box: a box of its own corners needs --batch"},
    // Pictures and video.
    {{"--picture", "p.png"}, "--picture: needs --batch"},
    {{"--batch", "--picture", "p.jpg"}, "--picture: 'p.jpg' does not end in .png"},
    {{"--batch", "--video", "v.avi"}, "--video: 'v.avi' does not end in .mp4"},
    {{"--batch", "--export", "out.stl", "--frame"}, "--frame: needs --picture or --video"},
    {{"--batch", "--picture", "p.png", "--fps", "10"}, "--fps: needs --video"},
    {{"--batch", "--video", "v.mp4", "--size", "601x600"},
     "--size: 601x600 is not even in both, as --video needs"},
    {{"--batch", "--picture", "p.png", "--size", "600"}, "--size: '600' is not WxH"},
    {{"--batch", "--picture", "p.png", "--size", "8x600"}, "--size: 8 is outside 16 to 8192"},
    {{"--batch", "--picture", "p.png", "--orbit", "400,0"}, "--orbit: 400 is outside -360 to 360"},
    {{"--batch", "--picture", "p.png", "--orbit", "1,2,3"}, "--orbit: '1,2,3' is not AZ,EL"},
    {{"--batch", "--picture", "p.png", "--dolly", "0"}, "--dolly: 0 is outside 0.01 to 100"},
    {{"--batch", "--steps", "8", "--every", "4", "--picture", "p.png"},
     "--picture: 'p.png' needs '{}' where the step goes, with --every"},
    {{"--batch", "--steps", "8", "--every", "4", "--video", "v{}.mp4"},
     "--video: 'v{}.mp4': one video holds the whole run, no '{}'"},
    {{"--sampling"}, "--sampling: needs a value"},
    {{"stray"}, "'stray': unexpected argument"},
    {{"-x"}, "-x: unknown option, or a toolkit option without a valid value"},
    // Numbers in decimal only.
    {{"--scale", "0x1p-1"}, "--scale: '0x1p-1' is not a decimal number"},
    {{"--vector", "0,0X10,0"}, "--vector: Y '0X10' is not a decimal number"},
    {{"--variation", "nan(0x7)"}, "--variation: 'nan(0x7)' is not a decimal number"},
    {{"--isovalue", "-infinity"}, "--isovalue: '-infinity' is not a finite number"},
    // User input on one line, with nothing a terminal would obey.
    {{"stray\nline"}, "'stray\\nline': unexpected argument"},
    {{"--frob\nx=1"}, "'--frob\\nx': unknown option"},
    {{"-x\033[2J"}, "'-x\\x1b[2J': unknown option, or a toolkit option without a valid value"},
    {{"--box", "it's\\"}, "--box: 'it\\'s\\\\' is neither fixed nor fit"},
    {{"--box", "caf\xe9 \xc2\x9b"}, "--box: 'caf\\xe9 \\xc2\\x9b' is neither fixed nor fit"},
    {{"--box", "caf\xc3\xa9\t"}, "--box: 'caf\xc3\xa9\\t' is neither fixed nor fit"},
    {{"--batch", "--export", "a\nb.xyz"},
     "--export: 'a\\nb.xyz' is not one of .vtp .vtk .stl .ply .obj"},
    {{"--closed=\033[31m"}, "Could not convert: --closed = \\x1b[31m"},
    {{"--check=bad\nname\033[31m.txt"},
     "--check: 'bad\\nname\\x1b[31m.txt' is not one of .vtp .vtk .stl .ply .obj"},
    {{"--batch", "--export-particles", "p\n.txt"},
     "--export-particles: 'p\\n.txt' is not one of .vtp .csv"},
    {{"--batch", "--export", "f\033{}{}.vtp", "--steps", "8", "--every", "4"},
     "--export: 'f\\x1b{}{}.vtp': one '{}', in the file's name"},
    {{"--batch", "--export", "f\t.vtp", "--steps", "8", "--every", "4"},
     "--export: 'f\\t.vtp' needs '{}' where the step goes, with --every"},
    {{"--batch", "--export", "f.vtp", "--export-particles", "p\r{}.csv", "--steps", "8"},
     "--export-particles: 'p\\r{}.csv': '{}' stands for the step of a series; give --every N"},
    {{"--", "a\rb"}, "'a\\rb': unexpected argument"},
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
    // Particle files: what goes with --particles and what does not.
    {{"--particles", "a.csv", "--variation", "1"},
     "--variation: only for the fountain, not with --particles"},
    {{"--batch", "--export", "o.vtp", "--particles", "a.csv", "--steps", "5"},
     "--steps: only for the fountain, not with --particles"},
    {{"--batch", "--export", "o.vtp", "--particles", "a.csv", "--every", "5"},
     "--every: only for the fountain, not with --particles"},
    {{"--batch", "--export", "o_{}.vtp", "--particles", "f_{}.csv"},
     "--particles: 'f_{}.csv' is a series: give --first N --last M"},
    {{"--batch", "--export", "o.vtp", "--particles", "f_{}.csv", "--first", "1", "--last", "3"},
     "--export: 'o.vtp' needs '{}' for the frame's number"},
    {{"--batch", "--export", "o_{}.vtp", "--particles", "f_{}.csv", "--first", "4", "--last", "3"},
     "--last: 3 comes before --first 4"},
    {{"--batch", "--export", "o.vtp", "--particles", "a.csv", "--first", "1"},
     "--first: needs '{}' in the --particles name"},
    {{"--batch", "--export", "o_{}.vtp", "--particles", "a.csv"},
     "--export: 'o_{}.vtp': '{}' needs a series of --particles"},
    {{"--batch", "--particles", "f_{}.csv", "--first", "1", "--last", "3", "--picture", "p.png"},
     "--picture: 'p.png' needs '{}' for the frame's number"},
    {{"--batch", "--particles", "a.csv", "--picture", "p_{}.png", "--video", "v.mp4"},
     "--picture: 'p_{}.png': '{}' needs a series of --particles"},
    {{"--batch", "--export", "o.vtp", "--strength-array", "s"},
     "--strength-array: needs --particles"},
    // The fountain's particles carry their speed and nothing else; the
    // windows take --color-by without a picture, a batch run does not.
    {{"--kernel", "cubic", "--color-by", "temperature"},
     "--color-by: 'temperature' needs --particles FILE, whose array it is (the fountain's "
     "particles carry 'speed')"},
    {{"--batch", "--kernel", "cubic", "--color-by", "speed", "--export", "o.vtp"},
     "--color-by: colours the pictures of --picture or --video"},
    {{"--color-by", "speed"}, "--color-by: needs --kernel cubic or wendland"},
    {{"--batch", "--export", "o.vtp", "--particles", "a.csv", "--strength", "2", "--strength-array",
      "s"},
     "--strength-array: not with --strength: one strength or an array"},
    {{"--batch", "--export", "o.vtp", "--strength", "2"}, "--strength: 2 is outside 0 to 1"},
    {{"--batch", "--export", "o.vtp", "--particles", "a.csv", "--isovalue", "-1"},
     "--isovalue: -1 is outside 0 to 3.40282e+38"},
    {{"--batch", "--export", "o.vtp", "--isovalue", "auto:101"},
     "--isovalue: percentile 101 is outside 0 to 100"},
    {{"--isovalue", "auto"}, "--isovalue: auto needs --batch"},
    {{"--record", "r.avi"}, "--record: 'r.avi' ends in neither .mp4 nor .png"},
    {{"--record", "d/.mp4"}, "--record: 'd/.mp4' has no name before its extension"},
    {{"--batch", "--export", "o.vtp", "--record", "r.mp4"},
     "--record: only for the windows, not with --batch"},
    // Files named by an extension alone; two '{}' in a series read or
    // written; a video larger than its encoder takes.
    {{"--batch", "--export", ".vtp"}, "--export: '.vtp' has no name before its extension"},
    {{"--batch", "--export-particles", "run/.csv"},
     "--export-particles: 'run/.csv' has no name before its extension"},
    {{"--batch", "--picture", ".png", "--video", "v.mp4"},
     "--picture: '.png' has no name before its extension"},
    {{"--batch", "--video", "d/.mp4"}, "--video: 'd/.mp4' has no name before its extension"},
    {{"--batch", "--particles", "f{}{}.csv", "--first", "1", "--last", "2", "--export", "o{}.vtp"},
     "--particles: 'f{}{}.csv': one '{}', for the frame's number"},
    {{"--particles", "f{}_{}.csv", "--first", "1", "--last", "2"},
     "--particles: 'f{}_{}.csv': one '{}', for the frame's number"},
    {{"--batch", "--video", "v.mp4", "--size", "8192x8192"},
     "--size: 8192x8192 is too large: an H.264 video takes at most 139264 blocks of 16x16 pixels "
     "a frame (8192x4352), not 262144"},
    {{"--batch", "--video", "v.mp4", "--size", "8192x4354"},
     "--size: 8192x4354 is too large: an H.264 video takes at most 139264 blocks of 16x16 pixels "
     "a frame (8192x4352), not 139776"},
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
                         [](const auto& row) { return "row" + std::to_string(row.index); });

// A long option a slip of the keys away from one the program knows is named
// back: a letter short, one too many, one changed, two swapped. One far from
// every option gets no hint (the --frobnicate row above).
TEST(ProgramOptions, AMisspeltOptionNamesTheClosestOne) {
  const struct {
    std::vector<std::string> words;
    std::string line;
  } kSlips[] = {
      {{"--isovalu", "1"}, "--isovalu: unknown option, did you mean '--isovalue'?"},
      {{"--isovalu=1"}, "--isovalu: unknown option, did you mean '--isovalue'?"},
      {{"--batch", "--export", "o.stl", "--gird", "32"},
       "--gird: unknown option, did you mean '--grid'?"},
      {{"--batch", "--pictures", "p.png"}, "--pictures: unknown option, did you mean '--picture'?"},
      {{"--sacle", "3"}, "--sacle: unknown option, did you mean '--scale'?"},
      {{"--fp", "10"}, "--fp: unknown option, did you mean '--fps'?"},
  };
  ScratchDir dir;
  for (const auto& slip : kSlips) {
    const Outcome outcome = run(slip.words, dir.path());
    EXPECT_EQ(outcome.status, 2) << slip.words.front();
    EXPECT_EQ(outcome.err, "isofountain: " + slip.line + "\n");
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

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

// A field above the isovalue on every wall of the box gives one warning line
// naming the way out; the file is written all the same. A block of 64
// particles 0.1 apart has a field of at least 64 / 0.66^2 = 147 anywhere in
// its fitted box (0.38 on a side), far above 1; its percentile 5 is the field
// at its corners, which the walls beside them share, while its median lies
// inside. A big fountain's field is above 1 all over its fitted box, not at
// its own percentile; the plain fountain in the fixed box is far below it.
TEST(ProgramOptions, ASurfaceOnTheBoxsWallsIsWarnedOf) {
  ScratchDir dir;
  std::string block;
  for (int i = 0; i < 64; i++)
    block += std::to_string(0.1 * (i % 4)) + " " + std::to_string(0.1 * (i / 4 % 4)) + " " +
             std::to_string(0.1 * (i / 16)) + "\n";
  writeText(dir / "block.xyz", block);
  const std::vector<std::string> blockRun = {"--batch",  "--particles", "block.xyz", "--no-log",
                                             "--export", "o.vtp",       "--isovalue"};
  std::vector<std::string> bigFountain = kHelpExample;
  bigFountain.back() = "--no-log";
  for (const char* w : {"--rate", "5000", "--steps", "20", "--box", "fit", "--grid", "20",
                        "--export", "o.vtp", "--isovalue"})
    bigFountain.push_back(w);
  const auto with = [](std::vector<std::string> words, const char* isovalue) {
    words.push_back(isovalue);
    return words;
  };
  const std::string walls = "isofountain: warning: the field is above the isovalue ";
  const std::string onTheWalls =
      " on every wall of the box, so the surface is the box's walls, not the particles' shape; ";
  const struct {
    std::vector<std::string> words;
    std::string warning;  // "": none
  } rows[] = {
      {with(blockRun, "1"),
       walls + "1" + onTheWalls + "--isovalue auto takes one from the particles instead\n"},
      {with(blockRun, "auto"),
       walls + "1084.56" + onTheWalls + "a larger P in --isovalue auto:P raises it\n"},
      {with(blockRun, "auto:50"), ""},
      {with(bigFountain, "1"),
       walls + "1" + onTheWalls + "--isovalue auto takes one from the particles instead\n"},
      {with(bigFountain, "auto"), ""},
      {helpExampleTo("o.vtp"), ""},
  };
  for (const auto& row : rows) {
    const Outcome outcome = run(row.words, dir.path());
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, row.warning);
    EXPECT_EQ(countLinesStartingWith(outcome.out, "wrote o.vtp: "), 1);
  }
}

// The tree field: the batch line names it with its tolerance, and its surface
// is the exact one's but for a few triangles.
TEST(ProgramOptions, BatchWithTheTreeFieldSaysSoAndMakesAlmostTheSameSurface) {
  ScratchDir dir;
  std::vector<std::string> words = helpExampleTo("out.stl");
  for (const char* w : {"--field", "tree", "--tolerance", "1e-4"}) words.push_back(w);
  const Outcome outcome = run(words, dir.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<std::string> lines = splitLines(outcome.out);
  ASSERT_FALSE(lines.empty());
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(lines.back(), m,
                       std::regex("wrote out.stl: [0-9]+ points, ([0-9]+) triangles, box at "
                                  "\\(0, -20, -20\\), 39 x 39 x 39, 40 x 40 x 40 points, "
                                  "tree field, relative error below 0.0001")))
      << lines.back();
  const int triangles = std::stoi(m[1]);
  EXPECT_NEAR(triangles, 808, 808 * 0.02);  // the exact field's 808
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

// The help's batch run at grid 160, culled and full: the same bytes, and
// with --timings one line per stage and the points sampled on stderr, the
// culled run sampling fewer of them.
TEST(ProgramOptions, CulledAndFullSamplingWriteTheSameFileAndTimeTheirStages) {
  ScratchDir dir;
  const std::regex stage(
      "time (bounds|sample|mcubes|decimate|smooth|normals|strips|total) "
      "[0-9]+\\.[0-9]{3} ms");
  const std::regex sampled("sampled ([0-9]+) of 4096000 points");
  long long counts[2] = {0, 0};
  for (const char* sampling : {"culled", "full"}) {
    std::vector<std::string> words = helpExampleTo(std::string(sampling) + ".vtp");
    for (const char* w : {"--grid", "160", "--timings", "--sampling", sampling}) words.push_back(w);
    const Outcome outcome = run(words, dir.path());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = splitLines(outcome.err);
    ASSERT_EQ(lines.size(), 9u) << outcome.err;
    for (size_t i = 0; i < 8; i++) EXPECT_TRUE(std::regex_match(lines[i], stage)) << lines[i];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[8], m, sampled)) << lines[8];
    counts[sampling[0] == 'f'] = std::stoll(m[1]);
  }
  EXPECT_EQ(fileContents(dir / "culled.vtp"), fileContents(dir / "full.vtp"));
  EXPECT_GT(fileContents(dir / "full.vtp").size(), 1000u);
  EXPECT_EQ(counts[1], 4096000);
  EXPECT_LT(counts[0] * 4, counts[1]);
}

// --quiet prints nothing, --no-log only the line naming the file; both write
// the same bytes as the run that prints everything.
TEST(ProgramOptions, QuietOrUnloggedBatchPrintsLessAndWritesTheSame) {
  ScratchDir dir;
  ASSERT_EQ(run(helpExampleTo("logged.ply"), dir.path()).status, 0);
  const struct {
    const char* option;
    const char* file;
    const char* out;
  } rows[] = {
      {"--quiet", "quiet.ply", ""},
      {"--no-log", "unlogged.ply",
       "wrote unlogged.ply: 415 points, 808 triangles, box at (0, -20, -20), 39 x 39 x 39, 40 x 40 "
       "x 40 points\n"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> words = helpExampleTo(row.file);
    words.push_back(row.option);
    const Outcome outcome = run(words, dir.path());
    EXPECT_EQ(outcome.status, 0) << row.option;
    EXPECT_EQ(outcome.out, row.out) << row.option;
    EXPECT_EQ(outcome.err, "") << row.option;
    EXPECT_EQ(fileContents(dir / row.file), fileContents(dir / "logged.ply")) << row.option;
  }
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

// A name that does not fit on one line is quoted as the command line's own
// errors are.
TEST(ProgramOptions, WriteFailureNamesTheFileOnOneLine) {
  ScratchDir dir;
  const Outcome outcome = run(helpExampleTo("no\nsuch/out.stl"), dir.path());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "isofountain: cannot write 'no\\nsuch/out.stl': No such file or directory\n");
}

struct StandardStreams {
  const char* name;
  std::function<void(Launch&)> adjust;
  std::string err;  // what standard error holds at the end; its status is 1 unless empty
};

// The batch run with its standard streams closed, broken or full: the file
// is always written whole; a console that could not be written is reported
// on one line, with status 1, once the file is there.
class BatchStreams : public ::testing::TestWithParam<StandardStreams> {};

TEST_P(BatchStreams, FileWrittenWholeAndAFailedConsoleReported) {
  ScratchDir dir;
  RunSettings settings;
  settings.adjust = GetParam().adjust;
  const Outcome outcome = run(helpExampleTo("out.stl"), dir.path(), settings);
  EXPECT_EQ(outcome.status, GetParam().err.empty() ? 0 : 1);
  EXPECT_EQ(outcome.err, GetParam().err);
  EXPECT_EQ(fileContents(dir / "out.stl").size(), 84u + 50u * 808u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.stl"});
}

const StandardStreams kBatchStreams[] = {
    {"OutputClosed", [](Launch& l) { l.closed = {1}; }, ""},
    {"EverythingClosed",
     [](Launch& l) {
       l.closed = {0, 1, 2};
     },
     ""},
    {"BrokenPipe", [](Launch& l) { l.brokenPipe = true; },
     "isofountain: write error on standard output: Broken pipe\n"},
    {"FullDevice", [](Launch& l) { l.outputFile = "/dev/full"; },
     "isofountain: write error on standard output: No space left on device\n"},
};

void PrintTo(const StandardStreams& streams, std::ostream* os) { *os << streams.name; }

INSTANTIATE_TEST_SUITE_P(Table, BatchStreams, ::testing::ValuesIn(kBatchStreams),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ProgramOptions, HelpAndVersionToAFullDeviceAreReported) {
  ScratchDir dir;
  RunSettings full;
  full.adjust = [](Launch& l) { l.outputFile = "/dev/full"; };
  for (const char* word : {"--help", "--version"}) {
    const Outcome outcome = run({word}, dir.path(), full);
    EXPECT_EQ(outcome.status, 1) << word;
    EXPECT_EQ(outcome.err, "isofountain: write error on standard output: No space left on device\n")
        << word;
  }
}

// The toolkit's options that change its saved settings leave no preference
// file behind when the command line is refused, or only asks for help.
TEST(ProgramOptions, ToolkitSettingsOfARefusedLineLeaveNoPreferenceFile) {
  const struct {
    std::vector<std::string> words;
    int status;
  } lines[] = {
      {{"-nokbd", "--grid", "5"}, 2},  {{"-kbd", "stray"}, 2},
      {{"-dnd", "--frobnicate"}, 2},   {{"-nodnd", "--help"}, 0},
      {{"-TOOLTIPS", "--version"}, 0}, {{"-not", "--batch"}, 2},
      {{"-nok", "-geometry"}, 2},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.words.front() + " " + line.words.back());
    ScratchDir home;
    RunSettings settings;
    settings.adjust = [&](Launch& l) { l.environment = {"HOME=" + home.path()}; };
    const Outcome outcome = run(line.words, home.path(), settings);
    EXPECT_EQ(outcome.status, line.status) << outcome.err;
    EXPECT_EQ(home.names(), std::vector<std::string>{});
  }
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

// --record records the view from the moment the windows open, and "Quit"
// writes the video: it lasts as long as the windows were open, however fast
// the animated frames came.
TEST(ProgramOptions, RecordingLastsAsLongAsTheWallClock) {
  ScratchDir dir;
  RunSettings settings;
  settings.display = true;
  settings.seconds = 60;
  bool clicked = false;
  double wall = 0;
  settings.whileRunning = [&](pid_t pid) {
    const unsigned long window = animateWindow(pid);
    if (window == 0) return;
    const auto opened = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    clicked = click(window, 555, 665);  // "Quit"
  };
  const Outcome outcome =
      run({"--variation", "1.5", "--animate", "--record", "rec.mp4"}, dir.path(), settings);
  ASSERT_TRUE(clicked) << outcome.err;
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const DecodedVideo video = decode(dir / "rec.mp4");
  EXPECT_EQ(video.fps, 30);
  EXPECT_NE(outcome.out.find("recorded rec.mp4: " + std::to_string(video.frames) + " frames\n"),
            std::string::npos)
      << outcome.out.substr(0, 2000);
  // The wall time runs from the window found mapped to the click: the first
  // frame comes a little after the one, the last a little after the other.
  EXPECT_NEAR(video.seconds(), wall, 0.5) << video.frames << " frames";
}

// A short session in the windows, started as `adjust` says: "Update" (with
// "Animate" down, frames that print lines follow), then "Quit". `clicked`
// tells whether both presses were made.
RunSettings updateThenQuit(bool& clicked, const std::function<void(Launch&)>& adjust) {
  RunSettings settings;
  settings.display = true;
  settings.seconds = 60;
  settings.adjust = adjust;
  settings.whileRunning = [&clicked](pid_t pid) {
    const unsigned long window = animateWindow(pid);
    if (window == 0) return;
    clicked = click(window, 437, 662);  // "Update"
    std::this_thread::sleep_for(std::chrono::seconds(1));
    clicked = clicked && click(window, 555, 665);  // "Quit"
  };
  return settings;
}

// The windows started without standard output, input and error: the console
// lines must not go into the X connection, which takes the lowest free
// descriptor.
TEST(ProgramOptions, WindowsWithClosedStandardStreamsRunAndQuit) {
  ScratchDir dir;
  for (const std::vector<int>& closed : {std::vector<int>{1}, std::vector<int>{0, 1, 2}}) {
    SCOPED_TRACE(closed.size());
    bool clicked = false;
    const Outcome outcome = run({"--vector", "0.5,-0.3,0.2", "--animate"}, dir.path(),
                                updateThenQuit(clicked, [&](Launch& l) { l.closed = closed; }));
    ASSERT_TRUE(clicked) << outcome.err;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
  }
}

// The windows' console lost on a full device: the session goes on as ever,
// and its end reports the loss with status 1.
TEST(ProgramOptions, WindowsReportAFullStandardOutputAtTheirEnd) {
  ScratchDir dir;
  bool clicked = false;
  const Outcome outcome =
      run({"--vector", "0.5,-0.3,0.2", "--animate"}, dir.path(),
          updateThenQuit(clicked, [](Launch& l) { l.outputFile = "/dev/full"; }));
  ASSERT_TRUE(clicked) << outcome.err;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "isofountain: write error on standard output: No space left on device\n");
}

// A window larger than the screen is refused once the display is open.
TEST(ProgramOptions, GeometryBeyondTheScreenIsRefused) {
  ScratchDir dir;
  RunSettings settings;
  settings.display = true;
  settings.seconds = 30;
  for (const char* geometry : {"100000x100000", "100000x10+0+0", "10x100000-5-5"}) {
    const Outcome outcome = run({"-geometry", geometry, "--animate"}, dir.path(), settings);
    EXPECT_EQ(outcome.status, 2) << geometry;
    const std::string start =
        "isofountain: -geometry: " + std::string(geometry) + " is larger than the screen, ";
    EXPECT_EQ(outcome.err.compare(0, start.size(), start), 0) << outcome.err;
    EXPECT_TRUE(std::regex_match(outcome.err.substr(std::min(start.size(), outcome.err.size())),
                                 std::regex("[0-9]+x[0-9]+ \\(see 'isofountain --help'\\)\n")))
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

}  // namespace
