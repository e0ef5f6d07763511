// The safe writer against hostile targets: other users' links on the way,
// a directory swapped for a link while a write is under way, signals in the
// middle of a write, and threads that create files meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

#include "files/safeFile.h"
#include "test_scratch.h"

namespace {

// A user id nobody on the machine has: the other user of these tests.
constexpr uid_t kOther = 4242;

void sleepMicroseconds(long us) {
  const timespec t{us / 1000000, (us % 1000000) * 1000};
  nanosleep(&t, nullptr);
}

std::string failure(const std::string& path, const std::string& reason) {
  return "cannot write '" + path + "': " + reason;
}

struct Owned {
  uid_t uid;
  unsigned mode;
  std::string bytes;
  bool operator==(const Owned& o) const {
    return uid == o.uid && mode == o.mode && bytes == o.bytes;
  }
};

std::ostream& operator<<(std::ostream& os, const Owned& o) {
  return os << "uid " << o.uid << " mode " << std::oct << o.mode << std::dec << " '" << o.bytes
            << "'";
}

Owned ownedAs(const std::string& path) {
  struct stat s {};
  if (lstat(path.c_str(), &s) != 0) return {0, 0, "(missing)"};
  return {s.st_uid, s.st_mode & 07777u, fileContents(path)};
}

void makeFile(const std::string& path, const std::string& bytes, unsigned mode, uid_t uid = 0) {
  writeText(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  ASSERT_EQ(chown(path.c_str(), uid, uid), 0);
}

void makeLink(const std::string& to, const std::string& at, uid_t uid = 0) {
  ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0) << at;
  ASSERT_EQ(lchown(at.c_str(), uid, uid), 0) << at;
}

void makeDir(const std::string& path, unsigned mode, uid_t uid = 0) {
  ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  ASSERT_EQ(chown(path.c_str(), uid, uid), 0);
}

// Every temporary file (".NAME.XXXXXX") anywhere under `root`.
std::vector<std::string> temporariesUnder(const std::string& root) {
  static std::vector<std::string>* found;
  std::vector<std::string> all;
  found = &all;
  nftw(
      root.c_str(),
      [](const char* p, const struct stat*, int, struct FTW* f) {
        if (p[f->base] == '.') found->push_back(p);
        return 0;
      },
      16, FTW_PHYS);
  return all;
}

// Writing as root into places other users can change: their links are never
// followed, the writer's own are, and a file outside the named directories
// keeps its bytes, mode and owner.
TEST(HostileTargets, OtherUsersLinksAreRefusedOwnLinksFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  ScratchDir dir;
  const std::string outside = dir / "outside", victim = outside + "/victim";
  makeDir(outside, 0755);
  makeFile(victim, "victim", 0600);
  makeFile(outside + "/mine", "mine", 0640);
  makeDir(dir / "home", 0755, kOther);
  makeDir(dir / "sticky", 01777);
  makeFile(dir / "home/theirs.stl", "theirs", 0604, kOther);
  makeLink(victim, dir / "home/final.stl", kOther);
  makeLink(outside, dir / "home/inner", kOther);
  makeLink(outside + "/new.stl", dir / "home/dangling.stl", kOther);
  makeLink(victim, dir / "sticky/link.stl", kOther);
  makeLink(dir / "home/final.stl", dir / "chain.stl");
  makeLink("outside/mine", dir / "own.stl");
  makeLink("made.stl", dir / "own-dangling.stl");
  makeLink(outside, dir / "to-dir.stl");
  // A device of its own (the null device's numbers), not the system's.
  ASSERT_EQ(mknod((dir / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  makeLink(dir / "device", dir / "to-device.stl");
  makeLink("loop-b", dir / "loop-a");
  makeLink("loop-a", dir / "loop-b");

  const std::string refused = "a symbolic link owned by another user";
  struct Row {
    const char* path;
    std::string reason;   // "" for a write that goes through
    const char* written;  // where the bytes then are
  } rows[] = {
      {"home/final.stl", refused, nullptr},      {"home/inner/victim", refused, nullptr},
      {"home/dangling.stl", refused, nullptr},   {"sticky/link.stl", refused, nullptr},
      {"chain.stl", refused, nullptr},           {"home/theirs.stl", "", "home/theirs.stl"},
      {"own.stl", "", "outside/mine"},           {"own-dangling.stl", "", "made.stl"},
      {"to-dir.stl", strerror(EISDIR), nullptr}, {"to-device.stl", "not a regular file", nullptr},
      {"loop-a", strerror(ELOOP), nullptr},      {"home/inner/", refused, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::string path = dir / row.path;
    EXPECT_EQ(writeFileSafely(path, "ours"), row.reason.empty() ? "" : failure(path, row.reason));
    if (row.written != nullptr) {
      EXPECT_EQ(fileContents(dir / row.written), "ours");
    }
    EXPECT_EQ(ownedAs(victim), (Owned{0, 0600, "victim"}));
    EXPECT_FALSE(exists(outside + "/new.stl"));
    EXPECT_EQ(temporariesUnder(dir.path()), std::vector<std::string>{});
  }
  // A replaced file keeps its owner and mode; a followed link stays a link.
  EXPECT_EQ(ownedAs(dir / "home/theirs.stl"), (Owned{kOther, 0604, "ours"}));
  EXPECT_EQ(ownedAs(outside + "/mine"), (Owned{0, 0640, "ours"}));
  struct stat s {};
  ASSERT_EQ(lstat((dir / "own.stl").c_str(), &s), 0);
  EXPECT_TRUE(S_ISLNK(s.st_mode));
  ASSERT_EQ(lstat((dir / "device").c_str(), &s), 0);
  EXPECT_TRUE(S_ISCHR(s.st_mode));
}

// Directories are made as files are written: another user's link on the way
// is never followed, so nothing is made outside; the user's own is; a file in
// the way stops it. Each new directory gets 0777 less the umask.
TEST(HostileTargets, DirectoriesAreMadeOnlyAlongTrustedLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  ScratchDir dir;
  const std::string outside = dir / "outside";
  makeDir(outside, 0755);
  makeDir(dir / "home", 0755, kOther);
  makeLink(outside, dir / "home/inner", kOther);
  makeLink("outside", dir / "own");
  makeFile(dir / "file", "file", 0644);
  const std::string refused = "a symbolic link owned by another user";
  const struct {
    const char* directory;
    std::string reason;  // "" when it is made
    const char* made;    // where it then is
  } rows[] = {
      {"home/inner/new", refused, nullptr},
      {"own/a/b", "", "outside/a/b"},
      {"file/sub", strerror(ENOTDIR), nullptr},
      {"fresh/x/y", "", "fresh/x/y"},
  };
  const mode_t old = umask(027);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.directory);
    const std::string path = dir / row.directory;
    bool made = false;
    EXPECT_EQ(makeDirectories(path, made),
              row.reason.empty() ? "" : failure(path + "/", row.reason));
    EXPECT_EQ(made, row.reason.empty());
    if (row.made == nullptr) continue;
    EXPECT_EQ(modeOf(dir / row.made), 0750u);
    bool again = true;
    EXPECT_EQ(makeDirectories(path, again), "");  // there now: nothing to make
    EXPECT_FALSE(again);
  }
  umask(old);
  EXPECT_EQ(ScratchDir::namesIn(outside), std::vector<std::string>{"a"});
}

// While another user swaps a directory of theirs on the path for a link to
// a directory of root's, over and over, root's writes land in the directory
// named or are refused: the file outside keeps its bytes, mode and owner, and
// no temporary file is left anywhere.
TEST(HostileTargets, ADirectorySwappedForALinkNeverRedirectsTheWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  ScratchDir dir("/dev/shm");  // memory: thousands of writes, each synced
  const std::string home = dir / "home", outside = dir / "outside";
  makeDir(home, 0755, kOther);
  makeDir(home + "/sub", 0755, kOther);
  makeFile(home + "/sub/target.stl", "theirs", 0644, kOther);
  makeDir(outside, 0755);
  makeFile(outside + "/target.stl", "victim", 0600);
  makeLink(outside, home + "/swap", kOther);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const int fd = open(home.c_str(), O_PATH | O_DIRECTORY);
    while (!stop.load()) renameat2(fd, "sub", fd, "swap", RENAME_EXCHANGE);
    close(fd);
  });
  safeFileWriteStep = [](const char*) { sleepMicroseconds(5); };
  const std::string path = home + "/sub/target.stl";
  int written = 0, refused = 0;
  std::string other;  // the first other result
  for (int run = 0; run < 10000; run++) {
    const std::string result = writeFileSafely(path, "ours");
    if (result.empty()) {
      written++;
    } else if (result == failure(path, "a symbolic link owned by another user")) {
      refused++;
    } else if (other.empty()) {
      other = result;
    }
  }
  safeFileWriteStep = nullptr;
  stop = true;
  swapper.join();

  EXPECT_EQ(other, "");
  EXPECT_GT(written, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(ownedAs(outside + "/target.stl"), (Owned{0, 0600, "victim"}));
  EXPECT_EQ(temporariesUnder(dir.path()), std::vector<std::string>{});
  // The other user's file, wherever the swaps left its directory.
  struct stat s {};
  const std::string real = lstat((home + "/sub").c_str(), &s) == 0 && S_ISDIR(s.st_mode)
                               ? home + "/sub/target.stl"
                               : home + "/swap/target.stl";
  EXPECT_EQ(ownedAs(real), (Owned{kOther, 0644, "ours"}));
  printf("%d writes, %d refused while the link was in place\n", written, refused);
}

// Runs `body` in a child process of its own; returns how it ended.
template <class Body>
int statusOfChild(Body body) {
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The test launcher may start this program in the background, where SIGINT
// is ignored; the signal tests need the actions a program started from a
// terminal has, before the first write looks at them.
const bool signalsAtTheirDefaults = [] {
  for (int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_DFL);
  return true;
}();

int signalToRaise = 0;
const char* stepToRaiseAt = nullptr;

void raiseAtStep(const char* step) {
  if (strcmp(step, stepToRaiseAt) == 0) raise(signalToRaise);
}

// A signal that ends a write leaves neither a temporary file nor a changed
// target, and the program still ends with that signal's status.
TEST(Signals, AWriteEndedByASignalLeavesNoTemporaryFile) {
  ScratchDir dir("/dev/shm");
  const std::string old = dir / "old.stl", fresh = dir / "new.stl";
  makeFile(old, "old", 0644);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (const char* step : {"created", "written"}) {
      for (const std::string& path : {old, fresh}) {
        SCOPED_TRACE(std::string(strsignal(signal)) + " once " + step + ": " + path);
        signalToRaise = signal;
        stepToRaiseAt = step;
        const int status = statusOfChild([&] {
          safeFileWriteStep = raiseAtStep;
          writeFileSafely(path, "new bytes");
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"old.stl"});
        EXPECT_EQ(fileContents(old), "old");
      }
    }
  }
}

// The same at random moments: a child writes a large file over and over and
// is sent each signal in turn after a random wait. A signal the program
// ignores stays ignored.
TEST(Signals, SignalsAtRandomMomentsLeaveNothingBehind) {
  ScratchDir dir("/dev/shm");
  const std::string path = dir / "big.stl";
  const std::string bytes(4 << 20, 'x');
  srand48(17);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int run = 0; run < 300; run++) {
    const int signal = signals[run % 3];
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) writeFileSafely(path, bytes);
    }
    sleepMicroseconds(200 + lrand48() % 3000);
    kill(pid, signal);
    int status = 0;
    // A child the signal does not end is a failure, not a hang.
    for (int wait = 0; wait < 1000 && waitpid(pid, &status, WNOHANG) == 0; wait++)
      sleepMicroseconds(10000);
    if (kill(pid, SIGKILL) == 0) waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "run " << run;
    const std::vector<std::string> names = dir.names();
    ASSERT_TRUE(names.empty() || names == std::vector<std::string>{"big.stl"})
        << "run " << run << ": " << names.back();
  }
  const int status = statusOfChild([&] {
    signal(SIGHUP, SIG_IGN);
    writeFileSafely(path, "x");
    raise(SIGHUP);
    _exit(7);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

// Finding the mode of a new file never touches the umask: files another
// thread creates meanwhile all get the mask's mode.
TEST(NewFileMode, WritingNeverChangesTheUmaskOtherThreadsSee) {
  ScratchDir dir("/dev/shm");
  const mode_t saved = umask(022);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const std::string path = dir / "written";
    while (!stop.load()) {
      writeFileSafely(path, "x");
      unlink(path.c_str());
    }
  });
  const std::string probe = dir / "probe";
  int wrong = 0;
  for (int i = 0; i < 20000; i++) {
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    struct stat s {};
    if (fd >= 0 && fstat(fd, &s) == 0 && (s.st_mode & 0777) != 0644) wrong++;
    close(fd);
    unlink(probe.c_str());
  }
  stop = true;
  writer.join();
  umask(saved);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
