// Pictures to files: the view's pixels as a PNG.
#ifndef PICTUREFILE_H
#define PICTUREFILE_H

#include <string>
#include <vector>

// Writes 8-bit RGB pixels, rows top to bottom, as a PNG. Returns "" on
// success, otherwise one line naming the file and the system's reason.
std::string writePngFile(const std::vector<unsigned char>& rgb, int width, int height,
                         const std::string& path);

// Whether `path` ends in ".png" (any case).
bool isPngFileName(const std::string& path);

#endif
