// Console lines of an extraction. On the window's thread they go straight to
// standard output; a thread that opens a ConsoleBuffer keeps what it prints
// until the buffer is taken, so that a block made beside the window can be
// printed whole, later, on the window's thread.
#ifndef BASE_CONSOLELINES_H
#define BASE_CONSOLELINES_H

#include <string>

// printf on standard output, or into the calling thread's open buffer.
int consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line on standard error, "isofountain: LINE", after everything printed
// on standard output so far.
void printError(const std::string& line);

// Put before each line printError writes from now on, in this process: one
// process among many that share a run names itself ("rank 2: ").
void prefixErrorLines(const std::string& prefix);

// While alive, what its thread prints through consolePrintf is kept here.
class ConsoleBuffer {
public:
  ConsoleBuffer();
  ~ConsoleBuffer();
  ConsoleBuffer(const ConsoleBuffer&) = delete;
  ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;
  // Everything kept so far; the buffer starts empty again.
  std::string take();

private:
  std::string text_;
  std::string* previous_;
};

#endif
