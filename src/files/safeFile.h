// Writing a file whole or not at all: the bytes go to a temporary file beside
// the target, which is renamed over it once everything is on disk.
#ifndef SAFEFILE_H
#define SAFEFILE_H

#include <string>

// Writes `bytes` to `path`. A new file gets the mode any new file gets
// (0666 less the umask), a replaced one keeps its own and, where allowed,
// its owner. The path is walked one name at a time and the file's directory
// is opened once: the temporary file, its rename and its clean-up all happen
// in that directory. A symbolic link on the way (or the file itself) is
// followed only when it belongs to the user writing or to root; another
// user's link is refused. An existing target that is not a regular file is
// refused before anything is written, and a failed write leaves no file
// behind and an existing target as it was. A temporary file in flight is
// removed when SIGTERM, SIGINT or SIGHUP ends the program. Returns "" on
// success, otherwise one line naming the file and the system's reason.
std::string writeFileSafely(const std::string& path, const std::string& bytes);

// Makes `directory` and every directory above it that is missing, as
// mkdir -p does (each new one 0777 less the umask), walking the names as
// writeFileSafely walks them: from the directory already open, a symbolic
// link followed only when it belongs to the user or to root. Sets `made`
// when one was made. Returns "" when the whole path is a directory now,
// otherwise the line of a failed write naming "DIRECTORY/".
std::string makeDirectories(const std::string& directory, bool& made);

// Called, when set, between the steps of a write ("resolved", "created",
// "written"): lets a test widen the gaps a concurrent change could use.
// Never set by the program.
extern void (*safeFileWriteStep)(const char* step);

// The line a failed write of `path` reports: "cannot write 'PATH': REASON".
std::string writeFailure(const std::string& path, const std::string& reason);

// A write past the file-size limit (ulimit -f) fails with EFBIG instead of the
// signal that would end the process; the signal is counted instead. Every
// writer here calls it first.
void catchFileSizeSignal();

// How many times a write went past the file-size limit since the program
// started: a count that changed while a writer ran means its output was cut
// short.
unsigned long fileSizeSignals();

#endif
