// Helpers for the tests of the command line and of files: an argv built from
// words, and a scratch directory that goes away with everything in it.
#ifndef TEST_SCRATCH_H
#define TEST_SCRATCH_H

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <deque>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// argv for a command line: the program's name, then `words`. The words stay
// where they are for as long as the object lives (the toolkit keeps pointers
// to some of them).
class Args {
public:
  Args(std::initializer_list<std::string> words) : Args(std::vector<std::string>(words)) {}
  explicit Args(const std::vector<std::string>& words) : words_(words.begin(), words.end()) {
    words_.push_front("isofountain");
    for (std::string& w : words_) pointers_.push_back(&w[0]);
    pointers_.push_back(nullptr);
  }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }
  // The words after the program's name, for running the built program.
  std::vector<std::string> words() const { return {words_.begin() + 1, words_.end()}; }

private:
  std::deque<std::string> words_;
  std::vector<char*> pointers_;
};

// A directory of its own under /tmp (or `base`), removed with its contents.
// A directory that cannot be made fails the test there and then: with no
// path, every name in the test would be one at "/".
class ScratchDir {
public:
  explicit ScratchDir(const std::string& base = "/tmp") {
    std::string name = base + "/isofountain-test-XXXXXX";
    if (mkdtemp(&name[0]) == nullptr)
      throw std::runtime_error("cannot make a scratch directory in " + base + ": " +
                               strerror(errno));
    path_ = name;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    // Gives back write permission a test took away, so everything can go.
    chmod(path_.c_str(), 0755);
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat* s, int, struct FTW*) {
          if (S_ISDIR(s->st_mode)) chmod(p, 0755);
          return remove(p);
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // The names in the directory, sorted (hidden ones included).
  std::vector<std::string> names() const { return namesIn(path_); }
  // The names in `directory`, sorted (hidden ones included); none when it
  // cannot be read.
  static std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> found;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return found;
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") found.push_back(name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
  }

private:
  std::string path_;
};

inline std::string fileContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline bool exists(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0;
}

inline unsigned modeOf(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 ? s.st_mode & 07777 : 0;
}

#endif
