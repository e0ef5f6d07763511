/*
 * Opens an input by name only if it is a regular file, testing the name and then the descriptor,
 * and hands over the descriptor only after both tests pass.
 */
#include "files/regularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string openRegularFile(const std::string& path, int& fd, struct stat& found) {
  fd = -1;
  // Cleared so that a failed stat leaves no earlier status behind.
  found = {};
  if (stat(path.c_str(), &found) != 0) return strerror(errno);
  if (!S_ISREG(found.st_mode)) return "not a regular file";
  const int opened = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return strerror(errno);
  std::string failure;
  if (fstat(opened, &found) != 0)
    failure = strerror(errno);
  else if (!S_ISREG(found.st_mode))
    failure = "not a regular file";
  else if (fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK) != 0)
    failure = std::string("cannot read it in blocking mode: ") + strerror(errno);
  // Failures after the open meet here, so the descriptor is closed and `fd` is still -1.
  if (!failure.empty()) {
    close(opened);
    return failure;
  }
  fd = opened;
  return "";
}
