/*
 * Sends printf-style text to standard output, or to the string that a thread-local pointer names
 * while a ConsoleBuffer is open. Each buffer remembers the pointer it replaced, so buffers nest
 * and must close in reverse order, on the thread that opened them.
 */
#include "base/consoleLines.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

static thread_local std::string* t_buffer = nullptr;
static std::string errorPrefix;

void prefixErrorLines(const std::string& prefix) { errorPrefix = prefix; }

void printError(const std::string& line) {
  fflush(stdout);
  fprintf(stderr, "%sisofountain: %s\n", errorPrefix.c_str(), line.c_str());
}

int consolePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written;
  if (t_buffer == nullptr) {
    written = vprintf(format, args);
  } else {
    // The first vsnprintf uses up args, so a second pass needs this copy. A 256-character line
    // takes it, since only 255 fit beside the terminator.
    va_list again;
    va_copy(again, args);
    char line[256];
    written = vsnprintf(line, sizeof line, format, args);
    if (written >= static_cast<int>(sizeof line)) {
      std::string long_line(static_cast<size_t>(written) + 1, '\0');
      vsnprintf(&long_line[0], long_line.size(), format, again);
      long_line.pop_back();
      *t_buffer += long_line;
    } else if (written > 0) {
      *t_buffer += line;
    }
    va_end(again);
  }
  va_end(args);
  return written;
}

ConsoleBuffer::ConsoleBuffer() : previous_(t_buffer) { t_buffer = &text_; }

ConsoleBuffer::~ConsoleBuffer() { t_buffer = previous_; }

std::string ConsoleBuffer::take() { return std::exchange(text_, std::string()); }
