// Input files opened only when they are regular files: a FIFO would block
// at open or at the first read, a device may act when opened, and a
// directory holds no data.
#ifndef FILES_REGULARFILE_H
#define FILES_REGULARFILE_H

#include <sys/stat.h>

#include <string>

// Opens `path` for reading. The name is looked at first, then the file,
// opened without waiting for a writer, is looked at again on its descriptor
// in case the name changed in between; the descriptor then blocks as usual.
// Returns "" with `fd` open and `found` its status, or why not with `fd` -1:
// strerror's text, or "not a regular file" with `found` the kind of file.
std::string openRegularFile(const std::string& path, int& fd, struct stat& found);

#endif
