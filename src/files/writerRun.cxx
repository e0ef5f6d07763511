#include "files/writerRun.h"

#include <vtkAlgorithm.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkErrorCode.h>
#include <vtkNew.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/readFile.h"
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
  const size_t size = static_cast<size_t>(s.st_size);
  std::string failure = readFile(fd, size, bytes);
  if (!failure.empty()) return failure;
  return bytes.size() < size ? "the output ended early" : "";
}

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

std::string captureFileOutput(vtkAlgorithm* writer, const std::function<void(const char*)>& write,
                              std::string& bytes) {
  catchFileSizeSignal();
  const int fd = memfd_create("isofountain-output", MFD_CLOEXEC);
  if (fd < 0) return strerror(errno);
  const unsigned long signalsBefore = fileSizeSignals();
  const std::string writing =
      runWriter(writer, [&] { write(("/proc/self/fd/" + std::to_string(fd)).c_str()); });
  const std::string reading = readWhole(fd, bytes);
  close(fd);
  // An in-memory file is held to the file-size limit as well. A write past
  // it (never one that ends exactly at it) raises the signal; the output was
  // then cut short, and the limit explains that better than the writer does.
  if (fileSizeSignals() != signalsBefore) return strerror(EFBIG);
  return writing.empty() ? reading : writing;
}
