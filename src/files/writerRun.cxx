#include "files/writerRun.h"

#include <vtkAlgorithm.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkErrorCode.h>
#include <vtkNew.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/quoted.h"
#include "files/temporaryFiles.h"
#include "files/safeFile.h"

std::string reasonIn(const std::string& message) {
  std::string::size_type end = message.find_last_not_of('\n');
  if (end == std::string::npos) return message;
  const std::string::size_type start = message.rfind('\n', end);
  const std::string::size_type from = start == std::string::npos ? 0 : start + 1;
  const std::string line = message.substr(from, end + 1 - from);
  const std::string::size_type text = line.find("): ");
  return text == std::string::npos ? line : line.substr(text + 3);
}

namespace {

// Keeps the first error a writer reports.
void keepFirstError(vtkObject*, unsigned long, void* clientData, void* callData) {
  auto* first = static_cast<std::string*>(clientData);
  if (first->empty() && callData != nullptr) *first = reasonIn(static_cast<const char*>(callData));
}

// Everything written to `fd`, from its start; "" or why it could not be read.
std::string readWhole(int fd, std::string& bytes) {
  struct stat s {};
  if (fstat(fd, &s) != 0) return strerror(errno);
  bytes.resize(static_cast<size_t>(s.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pread(fd, &bytes[done], bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? strerror(errno) : "the output ended early";
    done += static_cast<size_t>(n);
  }
  return "";
}

// Where a writer that names its own extension reaches the in-memory file
// `fd`: a link, `name`, in a private directory of its own, both listed for
// removal should a signal end the program meanwhile. The directory goes into
// $TMPDIR, or /tmp when that cannot take it. The writer opens the link
// through the directory's descriptor, whatever happens to its name.
class PrivateLink {
public:
  PrivateLink(int fd, const std::string& name) : name_(name) {
    const char* tmpdir = getenv("TMPDIR");
    for (const char* base : {static_cast<const char*>(tmpdir), "/tmp"}) {
      if (base == nullptr || *base == 0) continue;
      const std::string why = makeDirectoryIn(base);
      if (why.empty()) break;
      // The first directory tried is the one the user chose.
      if (failure_.empty())
        failure_ = "cannot make a private directory in " + quoted(base) + ": " + why;
    }
    if (dir_ < 0) return;
    failure_.clear();
    const std::string target = "/proc/self/fd/" + std::to_string(fd);
    linkListed_ = listTemporary(dir_, name_.c_str());
    if (symlinkat(target.c_str(), dir_, name_.c_str()) != 0) failure_ = strerror(errno);
    path_ = "/proc/self/fd/" + std::to_string(dir_) + "/" + name_;
  }
  ~PrivateLink() {
    if (dir_ >= 0) {
      unlinkat(dir_, name_.c_str(), 0);
      unlistTemporary(linkListed_);
      close(dir_);
    }
    if (parent_ >= 0) {
      unlinkat(parent_, dirName_.c_str(), AT_REMOVEDIR);
      unlistTemporary(dirListed_);
      close(parent_);
    }
  }
  PrivateLink(const PrivateLink&) = delete;
  PrivateLink& operator=(const PrivateLink&) = delete;
  const std::string& path() const { return path_; }
  const std::string& failure() const { return failure_; }

private:
  // "" or why no private directory could be made in `base`.
  std::string makeDirectoryIn(const char* base) {
    const int parent = open(base, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return strerror(errno);
    for (int attempt = 0; attempt < 100; attempt++) {
      const std::string name = randomName("isofountain-");
      const int listed = listTemporary(parent, name.c_str(), AT_REMOVEDIR);
      if (mkdirat(parent, name.c_str(), 0700) == 0) {
        dir_ = openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir_ < 0) {
          const int error = errno;
          unlinkat(parent, name.c_str(), AT_REMOVEDIR);
          unlistTemporary(listed);
          close(parent);
          return strerror(error);
        }
        parent_ = parent;
        dirName_ = name;
        dirListed_ = listed;
        return "";
      }
      const int error = errno;
      unlistTemporary(listed);
      if (error != EEXIST) {
        close(parent);
        return strerror(error);
      }
    }
    close(parent);
    return strerror(EEXIST);
  }

  std::string name_, dirName_, path_, failure_;
  int parent_ = -1, dir_ = -1;
  int dirListed_ = -1, linkListed_ = -1;
};

}  // namespace

std::string runWriter(vtkAlgorithm* writer, const std::function<void()>& write) {
  std::string message;
  vtkNew<vtkCallbackCommand> onError;
  onError->SetCallback(keepFirstError);
  onError->SetClientData(&message);
  const unsigned long tag = writer->AddObserver(vtkCommand::ErrorEvent, onError);
  write();
  writer->RemoveObserver(tag);
  const unsigned long code = writer->GetErrorCode();
  if (!message.empty()) return message;
  if (code != vtkErrorCode::NoError) return vtkErrorCode::GetStringFromErrorCode(code);
  return "";
}

std::string captureFileOutput(vtkAlgorithm* writer, const std::string& suffix,
                              const std::function<void(const char*)>& write, std::string& bytes) {
  catchFileSizeSignal();
  removeTemporariesOnSignal();
  const int fd = memfd_create("isofountain-output", MFD_CLOEXEC);
  if (fd < 0) return strerror(errno);
  const unsigned long signalsBefore = fileSizeSignals();
  std::string writing;
  if (suffix.empty()) {
    writing = runWriter(writer, [&] { write(("/proc/self/fd/" + std::to_string(fd)).c_str()); });
  } else {
    const PrivateLink link(fd, "output" + suffix);
    writing = link.failure();
    if (writing.empty()) writing = runWriter(writer, [&] { write(link.path().c_str()); });
  }
  const std::string reading = readWhole(fd, bytes);
  close(fd);
  // An in-memory file is held to the file-size limit as well. A write past
  // it (never one that ends exactly at it) raises the signal; the output was
  // then cut short, and the limit explains that better than the writer does.
  if (fileSizeSignals() != signalsBefore) return strerror(EFBIG);
  return writing.empty() ? reading : writing;
}
