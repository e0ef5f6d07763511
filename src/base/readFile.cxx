#include "base/readFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

std::string readFile(int fd, size_t most, std::string& bytes) {
  // The size the file states is where the first read ends; a file that
  // grows meanwhile (or states none, as some in /proc) is read on, in
  // steps, up to `most`.
  struct stat s {};
  const size_t stated = fstat(fd, &s) == 0 && s.st_size > 0 ? static_cast<size_t>(s.st_size) : 0;
  const size_t kStep = size_t{64} * 1024;
  bytes.resize(std::min(std::max(stated, kStep), most));
  size_t done = 0;
  while (done < most) {
    if (done == bytes.size()) bytes.resize(std::min(most, done + std::max(kStep, done / 2)));
    const ssize_t n = pread(fd, &bytes[done], bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.resize(done);
      return strerror(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return "";
}
