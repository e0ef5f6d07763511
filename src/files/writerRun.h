// Running a VTK writer into memory: its messages kept off the console and
// turned into one reason, and its output taken in as bytes, so that the file
// itself is written by safeFile with the system's own error reporting.
#ifndef WRITERRUN_H
#define WRITERRUN_H

#include <functional>
#include <string>

class vtkAlgorithm;

// Calls `write`, which runs `writer`; returns "" or why it failed (its own
// error message, else the name of its error code).
std::string runWriter(vtkAlgorithm* writer, const std::function<void()>& write);

// For writers that only write to a named file: calls `write` with a path
// that leads to an anonymous in-memory file, then reads back what was
// written into `bytes`. Returns "" or why it failed. An
// output cut short by the file-size limit (ulimit -f) fails with the
// system's reason for a file too large; one exactly at the limit is whole.
std::string captureFileOutput(vtkAlgorithm* writer, const std::function<void(const char*)>& write,
                              std::string& bytes);

// The reason a VTK error message gives: it carries "ERROR: In FILE, line
// N\nCLASS (ADDRESS): TEXT\n\n", and the reason is TEXT.
std::string reasonIn(const std::string& message);

#endif
