// The built program run by the end-to-end tests as a child process of its
// own: its standard output and error go to files that can be read while it
// runs, and it dies with the test, however the test ends. The test program
// defines ISOFOUNTAIN_BINARY, the path of the built program.
#ifndef TEST_PROCESS_H
#define TEST_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_scratch.h"

// Polls `done` every 20 ms until it holds or `seconds` pass.
inline bool waitUntil(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// How the program is started.
struct Launch {
  std::vector<std::string> words;        // the arguments after the program's name
  std::string dir;                       // its working directory; empty: the test's
  const char* display = nullptr;         // null: the test's DISPLAY; "": none at all
  rlim_t fileSizeLimit = RLIM_INFINITY;  // the largest file it may write
  // Standard output: a file opened for it instead of the captured one
  // ("/dev/full"), or a pipe whose reader is gone.
  std::string outputFile;
  bool brokenPipe = false;
  std::vector<int> closed;               // standard descriptors it starts without
  std::vector<std::string> environment;  // NAME=VALUE settings added for it
};

class Program {
public:
  explicit Program(const Launch& launch = Launch()) : out_(tempFile()), err_(tempFile()) {
    // Everything the child needs is made before the fork: it only calls
    // what is safe between fork and exec.
    std::vector<std::string> all{ISOFOUNTAIN_BINARY};
    all.insert(all.end(), launch.words.begin(), launch.words.end());
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    std::vector<std::string> environment = launch.environment;
    int pipeEnds[2] = {-1, -1};
    if (launch.brokenPipe && pipe(pipeEnds) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Dies with the test, and holds none of the test runner's pipes, so a
      // failed test can never leave it behind.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int out = open(out_.c_str(), O_WRONLY | O_TRUNC);
      const int err = open(err_.c_str(), O_WRONLY | O_TRUNC);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
      const int file = launch.outputFile.empty() ? -1 : open(launch.outputFile.c_str(), O_WRONLY);
      if (!launch.outputFile.empty() && dup2(file, 1) < 0) _exit(127);
      if (launch.brokenPipe && dup2(pipeEnds[1], 1) < 0) _exit(127);
      for (std::string& setting : environment) putenv(&setting[0]);
      if (!launch.dir.empty() && chdir(launch.dir.c_str()) != 0) _exit(127);
      close_range(3, ~0u, 0);
      if (launch.display != nullptr && *launch.display == '\0') unsetenv("DISPLAY");
      if (launch.display != nullptr && *launch.display != '\0')
        setenv("DISPLAY", launch.display, 1);
      if (launch.fileSizeLimit != RLIM_INFINITY) {
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = launch.fileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      for (int fd : launch.closed) close(fd);
      execv(ISOFOUNTAIN_BINARY, argv.data());
      _exit(127);
    }
    // Nobody reads the pipe: the program's writes to it fail.
    if (launch.brokenPipe) {
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    started_ = pid_ > 0;
  }
  ~Program() {
    if (started_ && running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
    unlink(out_.c_str());
    unlink(err_.c_str());
  }
  bool started() const { return started_; }

  std::string output() const { return fileContents(out_); }
  std::string errors() const { return fileContents(err_); }

  bool running() {
    if (ended_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
  }

  // The exit status once the program has ended by itself within `seconds`;
  // -1 when it was still running (it is then killed), -2 when a signal ended it.
  int exitStatus(double seconds) {
    if (!waitUntil([&] { return !running(); }, seconds)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      ended_ = true;
      return -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -2;
  }
  // The signal that ended the program, 0 if none did.
  int termSignal() const { return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
  pid_t pid() const { return pid_; }

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

private:
  static std::string tempFile() {
    char path[] = "/tmp/isofountain-e2e-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return path;
  }

  std::string out_, err_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool started_ = false;
  bool ended_ = false;
};

// A run of the built program to its end: its status and what it printed.
struct ProgramRun {
  int status;
  std::string out, err;
};

inline ProgramRun runProgram(const std::vector<std::string>& words, double seconds = 120) {
  Launch launch;
  launch.words = words;
  Program program(launch);
  const int status = program.exitStatus(seconds);
  return {status, program.output(), program.errors()};
}

// The same with `more` words after `words`.
inline ProgramRun runProgram(std::vector<std::string> words, const std::vector<std::string>& more,
                             double seconds = 120) {
  words.insert(words.end(), more.begin(), more.end());
  return runProgram(words, seconds);
}

#endif
