#include "files/safeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "base/quoted.h"
#include "files/temporaryFiles.h"

namespace {
std::atomic<unsigned long> fileSizeSignalCount{0};
extern "C" void countFileSizeSignal(int) {
  fileSizeSignalCount.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void catchFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = countFileSizeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &action, nullptr);
  });
}

unsigned long fileSizeSignals() { return fileSizeSignalCount.load(std::memory_order_relaxed); }

std::string writeFailure(const std::string& path, const std::string& reason) {
  return "cannot write " + quoted(path) + ": " + reason;
}

namespace {

// A file descriptor closed with its owner.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset(other.fd_);
      other.fd_ = -1;
    }
    return *this;
  }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

void pause(const char* step) {
  if (safeFileWriteStep != nullptr) safeFileWriteStep(step);
}

// The umask as the kernel reports it, read without setting it: umask() can
// only read the mask by changing it, and the change would reach every thread.
mode_t currentUmask() {
  FILE* status = fopen("/proc/self/status", "re");
  unsigned mask = 0;
  bool found = false;
  if (status != nullptr) {
    char line[256];
    while (!found && fgets(line, sizeof line, status) != nullptr)
      found = sscanf(line, "Umask: %o", &mask) == 1;
    fclose(status);
  }
  if (found) return static_cast<mode_t>(mask);
  // Without /proc: the mask as it was when the program started, read before
  // any thread existed.
  static const mode_t atStart = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return atStart;
}

// The mode a newly created file gets: 0666 less the process's umask.
mode_t newFileMode() { return 0666 & ~currentUmask(); }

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

// The directory the file goes into, opened once, and the file's name in it;
// nothing is looked up by path after that.
struct Target {
  Descriptor dir;
  std::string name;
  bool exists = false;
  struct stat status {};   // of the existing file
  bool directory = false;  // the walk ended at a directory (`dir`), with no name in it
};

// What the walk does with a directory on the way that is not there: fails,
// or makes it (mode 0777 less the umask, as mkdir -p does) and says so.
struct MissingDirectories {
  bool make = false;
  bool made = false;
};

// The names of `path` between slashes, "." and empty ones left out.
void splitInto(const std::string& path, std::deque<std::string>& parts) {
  std::deque<std::string> found;
  std::string::size_type from = 0;
  while (from <= path.size()) {
    std::string::size_type slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(from, slash - from);
    if (!part.empty() && part != ".") found.push_back(part);
    from = slash + 1;
  }
  parts.insert(parts.begin(), found.begin(), found.end());
}

bool endsInDirectory(const std::string& path) {
  if (path.empty() || path.back() == '/') return true;
  const std::string::size_type slash = path.rfind('/');
  const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
  return last == "." || last == "..";
}

// A link is followed only when it belongs to the user writing or to root: no
// other user can make it point somewhere else.
bool trustedLink(const struct stat& link) { return link.st_uid == geteuid() || link.st_uid == 0; }

// What the link open as `fd` (O_PATH | O_NOFOLLOW) holds.
std::string linkText(int fd) {
  std::string text(4096, '\0');
  const ssize_t n = readlinkat(fd, "", &text[0], text.size());
  text.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return text;
}

int openPath(int at, const char* name, int flags = 0) {
  return openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | flags);
}

// Walks `path` one name at a time from "/" or the working directory, each
// name opened relative to the directory before it, so a directory swapped
// for a link on the way cannot send the write elsewhere. Fills `target`;
// returns "" or why nothing may be written there.
std::string resolveTarget(const std::string& path, Target& target,
                          MissingDirectories* missing = nullptr) {
  if (path.empty()) return strerror(ENOENT);
  Descriptor dir(openPath(AT_FDCWD, path[0] == '/' ? "/" : ".", O_DIRECTORY));
  if (!dir.valid()) return strerror(errno);
  std::deque<std::string> parts;
  splitInto(path, parts);
  bool lastIsDirectory = endsInDirectory(path);
  int links = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    const bool last = parts.empty() && !lastIsDirectory;
    Descriptor next(openPath(dir.get(), part.c_str()));
    if (!next.valid() && errno == ENOENT && !last && missing != nullptr && missing->make) {
      // Made in the directory already open; one made by another process
      // in between is taken as it is.
      if (mkdirat(dir.get(), part.c_str(), 0777) == 0)
        missing->made = true;
      else if (errno != EEXIST)
        return strerror(errno);
      next.reset(openPath(dir.get(), part.c_str()));
    }
    if (!next.valid()) {
      if (errno != ENOENT || !last) return strerror(errno);
      target.dir = std::move(dir);
      target.name = part;
      return "";
    }
    struct stat s {};
    if (fstat(next.get(), &s) != 0) return strerror(errno);
    if (S_ISLNK(s.st_mode)) {
      if (!trustedLink(s)) return "a symbolic link owned by another user";
      if (++links > 40) return strerror(ELOOP);
      const std::string text = linkText(next.get());
      if (text.empty()) return strerror(ENOENT);
      if (text[0] == '/') dir.reset(openPath(AT_FDCWD, "/", O_DIRECTORY));
      if (!dir.valid()) return strerror(errno);
      if (parts.empty() && endsInDirectory(text)) lastIsDirectory = true;
      splitInto(text, parts);
      continue;
    }
    if (last) {
      if (S_ISDIR(s.st_mode)) return strerror(EISDIR);
      if (!S_ISREG(s.st_mode)) return "not a regular file";
      target.dir = std::move(dir);
      target.name = part;
      target.exists = true;
      target.status = s;
      return "";
    }
    if (!S_ISDIR(s.st_mode)) return strerror(ENOTDIR);
    dir = std::move(next);
  }
  target.dir = std::move(dir);
  target.directory = true;
  return strerror(EISDIR);
}

// A new temporary file in `dir`, mode 0600 until it is finished, listed for
// removal should a signal end the program while it exists.
struct Temporary {
  Descriptor fd;
  std::string name;
  int listed = -1;
};

std::string createTemporary(const Target& target, Temporary& temp) {
  for (int attempt = 0; attempt < 100; attempt++) {
    // A hidden name beside the target, short enough for any name's limit.
    temp.name = randomName("." + target.name.substr(0, 200) + ".");
    // Listed before it exists: a signal in between finds nothing to remove.
    temp.listed = listTemporary(target.dir.get(), temp.name.c_str());
    temp.fd.reset(openat(target.dir.get(), temp.name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (temp.fd.valid()) return "";
    const int error = errno;
    unlistTemporary(temp.listed);
    if (error != EEXIST) return strerror(error);
  }
  return strerror(EEXIST);
}

void removeTemporary(const Target& target, Temporary& temp) {
  unlinkat(target.dir.get(), temp.name.c_str(), 0);
  unlistTemporary(temp.listed);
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

// Makes the directory entry of a finished rename durable; a directory that
// cannot be opened for reading or synced (some file systems) still holds it.
void syncDirectory(int dir) {
  const Descriptor fd(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());
}

}  // namespace

void (*safeFileWriteStep)(const char* step) = nullptr;

std::string makeDirectories(const std::string& directory, bool& made) {
  Target target;
  MissingDirectories missing;
  missing.make = true;
  const std::string refused = resolveTarget(directory + "/", target, &missing);
  made = missing.made;
  return target.directory ? "" : writeFailure(directory + "/", refused);
}

std::string writeFileSafely(const std::string& path, const std::string& bytes) {
  catchFileSizeSignal();
  removeTemporariesOnSignal();
  Target target;
  const std::string refused = resolveTarget(path, target);
  if (!refused.empty()) return writeFailure(path, refused);
  pause("resolved");

  Temporary temp;
  const std::string notCreated = createTemporary(target, temp);
  if (!notCreated.empty()) return writeFailure(path, notCreated);
  pause("created");

  // Everything onto the disk first; any failure takes the temporary file away.
  const bool written = writeAll(temp.fd.get(), bytes) &&
                       takeOverAttributes(temp.fd.get(), target) && fsync(temp.fd.get()) == 0;
  int error = written ? 0 : errno;
  if (close(temp.fd.release()) != 0 && error == 0) error = errno;
  if (error != 0) {
    removeTemporary(target, temp);
    return writeFailure(path, strerror(error));
  }
  pause("written");
  if (renameat(target.dir.get(), temp.name.c_str(), target.dir.get(), target.name.c_str()) != 0) {
    error = errno;
    removeTemporary(target, temp);
    return writeFailure(path, strerror(error));
  }
  unlistTemporary(temp.listed);
  syncDirectory(target.dir.get());
  return "";
}
