// Writing a file whole or not at all: the bytes go to a temporary file beside
// the target, which is renamed over it once everything is on disk.
#ifndef SAFEFILE_H
#define SAFEFILE_H

#include <string>

// Writes `bytes` to `path`. A new file gets the mode any new file gets
// (0666 less the umask), a replaced one keeps its own; a symbolic link is
// followed. An existing target that is not a regular file is refused before
// anything is written, and a failed write leaves no file behind and an
// existing target as it was. Returns "" on success, otherwise one line naming
// the file and the system's reason.
std::string writeFileSafely(const std::string& path, const std::string& bytes);

// The line a failed write of `path` reports: "cannot write 'PATH': REASON".
std::string writeFailure(const std::string& path, const std::string& reason);

// A write past the file-size limit (ulimit -f) fails with EFBIG instead of the
// signal that would end the process. Every writer here calls it first.
void ignoreFileSizeSignal();

#endif
