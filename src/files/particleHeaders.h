// What a particle file's header declares, checked before a library's reader
// sees the file: counts that are whole numbers of zero or more and fit,
// types that are numbers, and data that can be in the bytes the file has
// (raw and binary: count x item size within the bytes present; compressed:
// declared sizes within the machine's memory). The XML is scanned with
// bounds on nesting, attributes and their lengths, so that what cannot be a
// particle file is refused at once.
#ifndef FILES_PARTICLEHEADERS_H
#define FILES_PARTICLEHEADERS_H

#include <cstdint>
#include <string>

// "" or what is wrong (one line, without the file's name). `fd` is the open
// file, `size` its bytes.
std::string checkLegacyVtkHeader(int fd, uint64_t size);
std::string checkXmlHeader(int fd, uint64_t size);

#endif
