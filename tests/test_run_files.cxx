// The files of a batch run, end to end on the built program: no output
// replaces an input or another output (nothing is written when one would), a
// session that is not a regular file is refused without waiting on it, and a
// series makes the directories it writes into.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "test_process.h"
#include "test_scratch.h"

namespace {

struct Outcome {
  int status = -1;  // -1: still running after the time allowed (then killed)
  std::string out, err;
};

Outcome run(const std::vector<std::string>& words, const std::string& dir, double seconds = 120) {
  Launch launch;
  launch.words = words;
  launch.dir = dir;
  launch.display = "";
  Program program(launch);
  Outcome outcome;
  if (!program.started()) return outcome;
  outcome.status = program.exitStatus(seconds);
  outcome.out = program.output();
  outcome.err = program.errors();
  return outcome;
}

const std::vector<std::string> kFountain = {
    "--batch",        "--vector", "0.5,-0.3,0.2", "--variation", "1.5",
    "--acceleration", "1,-2,0.5", "--steps",      "8",           "--no-log"};

std::vector<std::string> fountainWith(const std::vector<std::string>& words) {
  std::vector<std::string> all = kFountain;
  all.insert(all.end(), words.begin(), words.end());
  return all;
}

// Every file of the directory with its bytes, links as what they hold.
std::map<std::string, std::string> snapshot(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.names()) {
    char link[4096];
    const ssize_t n = readlink((dir / name).c_str(), link, sizeof link);
    files[name] =
        n >= 0 ? "-> " + std::string(link, static_cast<size_t>(n)) : fileContents(dir / name);
  }
  return files;
}

// The particles of a fountain as files to read: in.vtp, and f1.vtp, f2.vtp
// of a series; a session; a link to in.vtp and one to a file not there; a
// directory "dir".
void makeInputs(const ScratchDir& dir) {
  const Outcome made = run(
      fountainWith({"--export-particles", "in.vtp", "--save-session", "s.session"}), dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char* frame : {"f1.vtp", "f2.vtp"})
    writeText(dir / frame, fileContents(dir / "in.vtp"));
  ASSERT_EQ(symlink("in.vtp", (dir / "link.vtp").c_str()), 0);
  ASSERT_EQ(symlink("later.vtp", (dir / "dangling.vtp").c_str()), 0);
  ASSERT_EQ(symlink("p.png", (dir / "v.mp4").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
}

struct Clash {
  const char* name;
  std::vector<std::string> words;
  std::string line;  // after "isofountain: "
};

const std::vector<std::string> kParticles = {"--batch", "--particles", "in.vtp"};
const std::vector<std::string> kFrames = {"--batch", "--particles", "f{}.vtp", "--first",
                                          "1",       "--last",      "2"};
std::vector<std::string> with(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

const std::string kNothing = " are the same file; nothing is written";

const Clash kClashes[] = {
    {"SurfaceOverItsParticles", with(kParticles, {"--export", "in.vtp"}),
     "--export 'in.vtp' and --particles 'in.vtp'" + kNothing},
    {"SeriesOverItsFrames", with(kFrames, {"--export", "f{}.vtp"}),
     "--export 'f1.vtp' and --particles 'f1.vtp'" + kNothing},
    {"SurfacesAndParticlesOfOneSeries",
     fountainWith({"--every", "4", "--export", "a{}.vtp", "--export-particles", "a{}.vtp"}),
     "--export 'a4.vtp' and --export-particles 'a4.vtp'" + kNothing},
    {"SurfaceAndSession", fountainWith({"--export", "s.vtp", "--save-session", "s.vtp"}),
     "--save-session 's.vtp' and --export 's.vtp'" + kNothing},
    {"SessionOverTheOneRead",
     fountainWith(
         {"--session", "s.session", "--export", "o.vtp", "--save-session", "dir/../s.session"}),
     "--save-session 'dir/../s.session' and --session 's.session'" + kNothing},
    {"ThroughALink", with(kParticles, {"--export", "link.vtp"}),
     "--export 'link.vtp' and --particles 'in.vtp'" + kNothing},
    {"ThroughALinkToAFileNotThere",
     fountainWith({"--export", "dangling.vtp", "--export-particles", "./later.vtp"}),
     "--export-particles './later.vtp' and --export 'dangling.vtp'" + kNothing},
    {"PictureAndVideo", fountainWith({"--picture", "p.png", "--video", "v.mp4"}),
     "--video 'v.mp4' and --picture 'p.png'" + kNothing},
    {"SeriesAndItsCollection",
     fountainWith({"--every", "4", "--export", "a{}.vtp", "--save-session", "a.pvd"}),
     "--save-session 'a.pvd' and the collection of --export 'a.pvd'" + kNothing},
    {"SeriesMemberAndAFile",
     fountainWith({"--every", "4", "--export", "dir/a{}.vtp", "--save-session", "dir/a8.vtp"}),
     "--save-session 'dir/a8.vtp' and --export 'dir/a8.vtp'" + kNothing},
};

void PrintTo(const Clash& clash, std::ostream* os) { *os << clash.name; }

class ClashingOutputs : public ::testing::TestWithParam<Clash> {};

// Status 2, the one line naming both, and every file as it was.
TEST_P(ClashingOutputs, AreRefusedWithNothingWritten) {
  ScratchDir dir;
  makeInputs(dir);
  const std::map<std::string, std::string> before = snapshot(dir);
  const Outcome outcome = run(GetParam().words, dir.path());
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "isofountain: " + GetParam().line + "\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(snapshot(dir), before);
  EXPECT_EQ(ScratchDir::namesIn(dir / "dir"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, ClashingOutputs, ::testing::ValuesIn(kClashes),
                         [](const auto& row) { return std::string(row.param.name); });

// Names that only look alike are written: another directory, another
// number, the particles read and a surface beside them.
TEST(ClashingOutputs, NamesThatOnlyLookAlikeAreWritten) {
  ScratchDir dir;
  makeInputs(dir);
  const Outcome frames = run(with(kFrames, {"--export", "dir/f{}.vtp"}), dir.path());
  EXPECT_EQ(frames.status, 0) << frames.err;
  EXPECT_EQ(ScratchDir::namesIn(dir / "dir"), (std::vector<std::string>{"f1.vtp", "f2.vtp"}));
  const Outcome series =
      run(fountainWith({"--every", "4", "--export", "a{}.vtp", "--export-particles", "a{}.csv",
                        "--save-session", "a4.session", "--session", "s.session"}),
          dir.path());
  EXPECT_EQ(series.status, 0) << series.err;
  for (const char* file : {"a4.vtp", "a8.vtp", "a4.csv", "a8.csv", "a.pvd", "a4.session"})
    EXPECT_TRUE(exists(dir / file)) << file;
}

// A FIFO, a device or a directory as the session: refused at once, before
// anything waits on it.
TEST(SessionFile, ThatIsNoRegularFileIsRefusedWithoutWaiting) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.session").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "dir.session").c_str(), 0755), 0);
  for (const std::string name : {"fifo.session", "dir.session", "/dev/zero"}) {
    for (const bool batch : {true, false}) {
      std::vector<std::string> words = {"--session", name};
      if (batch) words = fountainWith({"--session", name, "--export", "o.vtp"});
      const Outcome outcome = run(words, dir.path(), 20);
      EXPECT_EQ(outcome.status, 2) << name;
      EXPECT_EQ(outcome.err, "isofountain: cannot read '" + name +
                                 "': not a regular file (see 'isofountain --help')\n")
          << name;
    }
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"dir.session", "fifo.session"}));
}

// The umask of the test for as long as it lives.
class Umask {
public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

private:
  mode_t old_;
};

// A series into directories not there yet makes them, nested, each mode
// 0777 less the umask, and says so in a line each; so does a series of
// particle files.
TEST(SeriesDirectories, AreMadeAsMkdirMakesThem) {
  ScratchDir dir;
  makeInputs(dir);
  const Umask mask(027);
  const Outcome fountain = run(
      fountainWith({"--every", "4", "--export", "run/deep/f_{}.vtp", "--export-particles",
                    "run/p/p_{}.csv", "--video", "run/v.mp4", "--save-session", "saved/x.session"}),
      dir.path());
  EXPECT_EQ(fountain.status, 0) << fountain.err;
  // "run/" was made with "run/deep/": one line for the two.
  EXPECT_EQ(fountain.out.find("made directory 'run/deep/'\nmade directory 'run/p/'\n"
                              "made directory 'saved/'\nwrote "),
            0u)
      << fountain.out;
  for (const char* made : {"run", "run/deep", "run/p", "saved"})
    EXPECT_EQ(modeOf(dir / made), 0750u) << made;
  for (const char* file : {"run/deep/f_4.vtp", "run/deep/f_8.vtp", "run/deep/f_.pvd",
                           "run/p/p_8.csv", "run/v.mp4", "saved/x.session"})
    EXPECT_TRUE(exists(dir / file)) << file;

  const Outcome frames = run(with(kFrames, {"--export", "out/a/b/g{}.vtp"}), dir.path());
  EXPECT_EQ(frames.status, 0) << frames.err;
  EXPECT_EQ(frames.out.find("made directory 'out/a/b/'\n"), 0u) << frames.out;
  EXPECT_EQ(ScratchDir::namesIn(dir / "out/a/b"), (std::vector<std::string>{"g1.vtp", "g2.vtp"}));
}

}  // namespace
