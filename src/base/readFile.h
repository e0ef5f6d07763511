// Reading a whole file that is already open: from its start, through a
// read interrupted by a signal, into memory sized once from what the file
// says it holds.
#ifndef BASE_READFILE_H
#define BASE_READFILE_H

#include <cstddef>
#include <string>

// Reads the descriptor `fd` from its start (its offset is left where it
// was) into `bytes`: up to its end, but never more than `most` bytes.
// Returns "" or strerror's text of the read that failed. A file that ends
// sooner than its size said is read as far as it goes; the caller compares
// bytes.size() with what it needs.
std::string readFile(int fd, size_t most, std::string& bytes);

#endif
