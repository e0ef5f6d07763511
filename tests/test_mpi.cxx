// isofountain-mpi under a real mpirun with four ranks on this machine: the
// files of a shared series against those of a single isofountain --batch run,
// byte for byte; a frame that fails, said by its rank while the others are
// written; and the runs that cannot be shared, refused in one line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "test_scratch.h"

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

// `command` run by the shell in `dir`, its output kept beside the directory
// so that the directory holds only what the run wrote.
Outcome runIn(const ScratchDir& dir, const std::string& command) {
  const std::string out = dir.path() + ".out", err = dir.path() + ".err";
  const int status =
      std::system(("cd " + dir.path() + " && " + command + " >" + out + " 2>" + err).c_str());
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileContents(out),
                  fileContents(err)};
  unlink(out.c_str());
  unlink(err.c_str());
  return outcome;
}

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += " '" + w + "'";
  return line;
}

Outcome single(const ScratchDir& dir, const std::vector<std::string>& words) {
  return runIn(dir, std::string(ISOFOUNTAIN_BINARY) + joined(words));
}

// mpirun refuses root without being told, and more ranks than cores without
// --oversubscribe; --quiet leaves out its banner after a rank's status 1.
// Under the sanitizers the ranks look for no leaks: OpenMPI keeps what it
// allocated to the end, in libraries without frame pointers, so its blocks
// cannot be told apart by library, and whole stacks (fast_unwind_on_malloc=0)
// deadlock in Mesa's JIT. Address and undefined-behaviour checks stay on.
// No display: the ranks draw off screen without one. And hwloc's GL
// component off: Open MPI's look at the machine's devices would otherwise
// connect to every X server here, other tests' too, and die with the first
// of them that stops.
Outcome shared(const ScratchDir& dir, const std::vector<std::string>& words, int ranks = 4) {
  const std::string root = geteuid() == 0 ? " --allow-run-as-root" : "";
  return runIn(
      dir, "env -u DISPLAY HWLOC_COMPONENTS=-gl ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " +
               std::string(MPIEXEC) + root + " --quiet --oversubscribe -n " +
               std::to_string(ranks) + " " + ISOFOUNTAIN_MPI_BINARY + joined(words));
}

// A ball of `n` particles around `centre`, as XYZ text, different for each
// seed.
std::string ballText(int n, float centre, unsigned seed) {
  std::string text;
  unsigned state = seed * 2654435761u + 1;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  };
  for (int i = 0; i < n; i++)
    text += std::to_string(centre + next()) + " " + std::to_string(next()) + " " +
            std::to_string(next()) + "\n";
  return text;
}

// Frames 1 to `frames` of "frame_{}.xyz".
void writeFrames(const ScratchDir& dir, int frames) {
  for (int f = 1; f <= frames; f++)
    writeText(dir / ("frame_" + std::to_string(f) + ".xyz"),
              ballText(200 + 40 * f, 0.1f * static_cast<float>(f), static_cast<unsigned>(f)));
}

const std::vector<std::string> kFountain = {"--vector",       "0.5,-0.3,0.2", "--variation", "1.5",
                                            "--acceleration", "1,-2,0.5",     "--batch"};

std::vector<std::string> fountainWith(const std::vector<std::string>& extra) {
  std::vector<std::string> words = kFountain;
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

const std::vector<std::string> kParticleSeries = {
    "--batch", "--particles", "frame_{}.xyz", "--first", "1", "--last", "6"};

std::vector<std::string> particlesWith(const std::vector<std::string>& extra) {
  std::vector<std::string> words = kParticleSeries;
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

struct SeriesCase {
  const char* name;
  int frames;  // particle files written first; 0 for the fountain
  std::vector<std::string> words;
  size_t files;  // what the run writes
};

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

class SharedSeries : public ::testing::TestWithParam<SeriesCase> {};

// Six frames on four ranks (two of them make two) and three frames on four
// (one rank makes none): the same files as the single run, and no others.
TEST_P(SharedSeries, WritesTheSingleRunsFilesByteForByte) {
  const SeriesCase& c = GetParam();
  ScratchDir alone, ranked;
  writeFrames(alone, c.frames);
  writeFrames(ranked, c.frames);
  const std::vector<std::string> inputs = alone.names();
  const Outcome one = single(alone, c.words);
  ASSERT_EQ(one.status, 0) << one.err;
  const Outcome four = shared(ranked, c.words);
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(four.err, "");
  const std::vector<std::string> names = alone.names();
  ASSERT_EQ(names.size(), inputs.size() + c.files);
  EXPECT_EQ(ranked.names(), names);
  for (const std::string& name : names)
    EXPECT_TRUE(fileContents(ranked / name) == fileContents(alone / name)) << name << " differs";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SharedSeries,
    ::testing::Values(SeriesCase{"particle_files_with_pictures", 6,
                                 particlesWith({"--export", "s_{}.vtp", "--picture", "p_{}.png",
                                                "--frame", "--size", "48x48"}),
                                 12},
                      SeriesCase{
                          "fountain_every_with_particles_and_session", 0,
                          fountainWith({"--steps", "12", "--every", "4", "--export", "s_{}.vtp",
                                        "--export-particles", "p_{}.vtp", "--picture", "f_{}.png",
                                        "--size", "48x48", "--save-session", "run.ifs"}),
                          3 + 1 + 3 + 1 + 3 + 1}),
    [](const ::testing::TestParamInfo<SeriesCase>& row) { return row.param.name; });

// Frame 2 of six cannot be read: rank 1, which has it, says so in one line
// and goes on to its frame 6; the other frames are all written and the run
// ends with status 1.
TEST(SharedSeriesFailure, TheFramesRankSaysSoAndTheOthersAreWritten) {
  ScratchDir dir;
  writeFrames(dir, 6);
  writeText(dir / "frame_2.xyz", "1 2 3\n1 2 3x\n");
  const Outcome run = shared(dir, particlesWith({"--export", "s_{}.stl"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("rank 1: isofountain: 'frame_2.xyz': line 2", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  for (int f = 1; f <= 6; f++)
    EXPECT_EQ(exists(dir / ("s_" + std::to_string(f) + ".stl")), f != 2) << "frame " << f;
}

struct Refused {
  const char* name;
  std::vector<std::string> words;
  const char* line;
};

// What cannot be shared is refused by rank 0 alone, in one line, before
// anything is written.
TEST(SharedSeriesRefusal, OneLineAndNothingWritten) {
  const Refused cases[] = {
      {"one frame", fountainWith({"--steps", "4", "--export", "s.vtp"}),
       "isofountain: one frame is not shared among ranks: give a series, --every N or "
       "--particles NAME{} with --first and --last (see 'isofountain --help')\n"},
      {"a video", fountainWith({"--steps", "4", "--every", "2", "--video", "v.mp4"}),
       "isofountain: --video: one video holds every frame in order and is not shared among "
       "ranks; write --picture NAME{}.png and encode those (see 'isofountain --help')\n"},
      {"pictures framed as the first frame", particlesWith({"--picture", "p_{}.png"}),
       "isofountain: --picture: each picture takes the camera that frames the first frame, made "
       "by another rank: give --frame to frame each by itself (see 'isofountain --help')\n"},
      {"the first frame's isovalue",
       particlesWith({"--isovalue", "auto-first", "--export", "s_{}.vtp"}),
       "isofountain: --isovalue: auto-first takes the first frame's value, made by another rank: "
       "give --isovalue auto, or the first frame's value as a number (see 'isofountain --help')\n"},
      {"a missing frame",
       {"--batch", "--particles", "frame_{}.xyz", "--first", "1", "--last", "9", "--export",
        "s_{}.stl"},
       "isofountain: frame 7 is missing: no file 'frame_7.xyz'\n"},
      {"two outputs in one file",
       fountainWith({"--steps", "4", "--every", "2", "--export", "s_{}.vtp", "--export-particles",
                     "s_{}.vtp"}),
       "isofountain: --export 's_2.vtp' and --export-particles 's_2.vtp' are the same file; "
       "nothing is written\n"},
      {"a bad option", fountainWith({"--steps", "x"}),
       "isofountain: --steps: 'x' is not a whole number (see 'isofountain --help')\n"},
  };
  for (const Refused& c : cases) {
    ScratchDir dir;
    writeFrames(dir, 6);
    const std::vector<std::string> before = dir.names();
    const Outcome run = shared(dir, c.words, 2);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.err, c.line) << c.name;
    EXPECT_EQ(dir.names(), before) << c.name;
  }
}

}  // namespace
