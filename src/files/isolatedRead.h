// Reading with a library's parser, which a hostile file can crash, in a
// child process whose death cannot end this one: limited in address space
// and processor time, silent, and handing the records back through an
// anonymous in-memory file that is checked like any other input.
#ifndef FILES_ISOLATEDREAD_H
#define FILES_ISOLATEDREAD_H

#include <cstdint>
#include <functional>
#include <string>

#include "files/particleFiles.h"

// Calls `read` in a child process and takes what it read into `set`.
// `fileBytes` sizes the limits (memory and time grow with the file).
// Returns "" or one line: `read`'s own failure or an exception it threw,
// or, with `ended` set, what ended the child ("killed by signal SIGSEGV",
// "out of memory (...)", "took too long (...)").
std::string readIsolated(const std::function<std::string(ParticleSet&)>& read, uint64_t fileBytes,
                         ParticleSet& set, bool& ended);

#endif
