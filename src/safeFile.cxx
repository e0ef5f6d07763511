#include "safeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "files/quoted.h"

void ignoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

std::string writeFailure(const std::string& path, const std::string& reason) {
  return "cannot write " + quoted(path) + ": " + reason;
}

namespace {

// The mode a newly created file gets: 0666 less the process's umask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string directoryOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Makes the directory entry of a finished rename durable; a directory that
// cannot be synced (some file systems) still holds the file.
void syncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// What an existing target asks for: where the bytes really go (a link is
// followed), and the mode and owner the new file must keep.
struct Target {
  std::string path;
  bool exists = false;
  struct stat status {};
};

// Fills `target` for `path`; returns "" or why nothing may be written there.
std::string inspectTarget(const std::string& path, Target& target) {
  target.path = path;
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return "";
    return strerror(errno);
  }
  if (stat(path.c_str(), &target.status) != 0) {
    // A dangling link: the new file takes the link's place.
    if (errno == ENOENT && S_ISLNK(link.st_mode)) return "";
    return strerror(errno);
  }
  if (S_ISDIR(target.status.st_mode)) return strerror(EISDIR);
  if (!S_ISREG(target.status.st_mode)) return "not a regular file";
  target.exists = true;
  if (S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return strerror(errno);
    target.path = resolved;
  }
  return "";
}

// Gives the finished temporary file the mode (and, where allowed, the owner)
// that the file it becomes must have.
bool takeOverAttributes(int fd, const Target& target) {
  if (!target.exists) return fchmod(fd, newFileMode()) == 0;
  const struct stat& s = target.status;
  // Only the owner's own files or root's writes can keep another owner.
  if (fchown(fd, s.st_uid, s.st_gid) != 0 && errno != EPERM) return false;
  return fchmod(fd, s.st_mode & 07777) == 0;
}

}  // namespace

std::string writeFileSafely(const std::string& path, const std::string& bytes) {
  ignoreFileSizeSignal();
  Target target;
  const std::string refused = inspectTarget(path, target);
  if (!refused.empty()) return writeFailure(path, refused);

  const std::string dir = directoryOf(target.path);
  // A hidden name beside the target, short enough for any file name's limit.
  std::string temp = dir + "/." + nameOf(target.path).substr(0, 200) + ".XXXXXX";
  const int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return writeFailure(path, strerror(errno));

  // Everything onto the disk first; any failure takes the temporary file away.
  const bool written = writeAll(fd, bytes) && takeOverAttributes(fd, target) && fsync(fd) == 0;
  const int error = errno;
  if (close(fd) != 0 || !written) {
    const int reason = written ? errno : error;
    unlink(temp.c_str());
    return writeFailure(path, strerror(reason));
  }
  if (rename(temp.c_str(), target.path.c_str()) != 0) {
    const int reason = errno;
    unlink(temp.c_str());
    return writeFailure(path, strerror(reason));
  }
  syncDirectory(dir);
  return "";
}
