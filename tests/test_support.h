// Helpers shared by the tests: capturing standard output and pumping FLTK.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <FL/Fl.H>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Redirects file descriptor 1 (and so printf) into a temporary file until
// text() is called or the object goes away.
class CaptureStdout {
public:
  CaptureStdout() {
    fflush(stdout);
    char name[] = "/tmp/isofountain-stdout-XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    saved_ = dup(1);
    dup2(fd_, 1);
  }
  ~CaptureStdout() {
    restore();
    unlink(path_.c_str());
  }

  // Everything printed since construction; stops the capture.
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

private:
  void restore() {
    if (saved_ < 0) return;
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    close(fd_);
    saved_ = -1;
  }
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;

public:
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;
};

// Runs the FLTK loop until `done` holds or `seconds` pass; returns `done()`.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 5.0) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Fl::wait(0.01);
  }
  return true;
}

// Splits text into lines (without their '\n'); a final line without '\n' is kept.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

#endif
