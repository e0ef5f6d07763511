// Helpers shared by the tests: capturing standard output, pumping FLTK and
// owning particle systems.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include "test_pool.h"
#include "test_text.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Redirects the file descriptor of `stream` (stdout: printf, stderr: VTK's
// messages) into a temporary file until text() is called or the object goes
// away. GoogleTest prints its failures on standard output, so when the
// running test has failed by then, the captured text, failures included, is
// replayed on standard error: a failure inside a capture keeps its message.
class CaptureOutput {
public:
  explicit CaptureOutput(FILE* stream) : stream_(stream), target_(fileno(stream)) {
    flush();
    char name[] = "/tmp/isofountain-output-XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    saved_ = dup(target_);
    dup2(fd_, target_);
  }
  ~CaptureOutput() {
    restore();
    unlink(path_.c_str());
  }

  // Everything printed since construction; stops the capture.
  std::string text() {
    restore();
    return captured();
  }

private:
  void flush() {
    fflush(stream_);
    std::cout.flush();
    std::cerr.flush();
  }
  void restore() {
    if (saved_ < 0) return;
    flush();
    dup2(saved_, target_);
    close(saved_);
    close(fd_);
    saved_ = -1;
    if (::testing::Test::HasFailure()) replay();
  }
  std::string captured() const {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void replay() const {
    const std::string text = captured();
    fprintf(stderr, "--- %s captured while the test failed:\n%s%s--- end of capture\n",
            stream_ == stderr ? "standard error" : "standard output", text.c_str(),
            text.empty() || text.back() == '\n' ? "" : "\n");
    fflush(stderr);
  }
  FILE* stream_;
  int target_;
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;

public:
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;
};

struct CaptureStdout : CaptureOutput {
  CaptureStdout() : CaptureOutput(stdout) {}
};

struct CaptureStderr : CaptureOutput {
  CaptureStderr() : CaptureOutput(stderr) {}
};

// Runs the FLTK loop until `done` holds or `seconds` pass; returns `done()`.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 30.0) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Fl::wait(0.01);
  }
  return true;
}

// Runs the FLTK loop until the view has shown every surface asked for beside
// it and drawn the frames that asks for.
template <class View>
bool waitForSurfaces(View* view, double seconds = 30.0) {
  return pumpUntil([&] { return !view->extractionPending() && view->damage() == 0; }, seconds);
}

// Lets the X server catch up: waits until it has handled every request made
// so far, then handles the events they caused (the exposures of windows just
// mapped among them) and draws what those damaged. Afterwards no frame is
// owed to anything done before. Returns false if drawing did not end within
// `seconds`.
bool settleDisplay(double seconds = 30.0);

// Resident memory of this process in KiB, 0 if unknown.
inline long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// Sanitizer builds hold freed memory in quarantine, so resident size says
// nothing there; the leak checker covers releases instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif

#endif
