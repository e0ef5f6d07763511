#include "writerRun.h"

#include <vtkAlgorithm.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkErrorCode.h>
#include <vtkNew.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "safeFile.h"

namespace {

// An error event carries "ERROR: In FILE, line N\nCLASS (ADDRESS): TEXT\n\n";
// the reason is TEXT.
std::string reasonIn(const std::string& message) {
  std::string::size_type end = message.find_last_not_of('\n');
  if (end == std::string::npos) return message;
  const std::string::size_type start = message.rfind('\n', end);
  const std::string::size_type from = start == std::string::npos ? 0 : start + 1;
  const std::string line = message.substr(from, end + 1 - from);
  const std::string::size_type text = line.find("): ");
  return text == std::string::npos ? line : line.substr(text + 3);
}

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

// An in-memory file is held to the file-size limit as well: a write that
// reached it may have been cut short there, and the file it stands for could
// not be written whole either.
bool reachesFileSizeLimit(size_t size) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  return size >= limit.rlim_cur;
}

// A private directory holding one link, `name`, to the in-memory file `fd`:
// a writer that insists on a file name of its own kind (the PLY writer adds
// ".ply" to any other) opens the in-memory file through it.
class NamedLink {
public:
  NamedLink(int fd, const std::string& name) {
    const char* tmp = getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/isofountain-XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr) {
      failure_ = strerror(errno);
      return;
    }
    dir_ = dir;
    const std::string target = "/proc/self/fd/" + std::to_string(fd);
    path_ = dir_ + "/" + name;
    if (symlink(target.c_str(), path_.c_str()) != 0) failure_ = strerror(errno);
  }
  ~NamedLink() {
    if (dir_.empty()) return;
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  NamedLink(const NamedLink&) = delete;
  NamedLink& operator=(const NamedLink&) = delete;
  const std::string& path() const { return path_; }
  const std::string& failure() const { return failure_; }

private:
  std::string dir_, path_, failure_;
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

std::string captureFileOutput(vtkAlgorithm* writer, const std::string& name,
                              const std::function<void(const char*)>& write, std::string& bytes) {
  ignoreFileSizeSignal();
  const int fd = memfd_create("isofountain-output", MFD_CLOEXEC);
  if (fd < 0) return strerror(errno);
  std::string writing;
  {
    const NamedLink link(fd, name);
    writing = link.failure();
    if (writing.empty()) writing = runWriter(writer, [&] { write(link.path().c_str()); });
  }
  const std::string reading = readWhole(fd, bytes);
  close(fd);
  // The limit explains a writer's failure better than its own words do.
  if (reachesFileSizeLimit(bytes.size())) return strerror(EFBIG);
  return writing.empty() ? reading : writing;
}
