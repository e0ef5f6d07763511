#include "app/startup.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <malloc.h>

#include <cstdio>

#include "app/commandLine.h"
#include "base/quoted.h"

void prepareProcess() {
  // Every console line reaches a pipe or file as soon as it is written.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Each extraction allocates and frees blocks of a few hundred KiB (the
  // volume, the meshes). glibc would raise its mmap threshold after the first
  // free and serve later ones from the heap, which then fragments and keeps
  // growing; a fixed threshold hands such blocks back to the system at once.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

bool canOpenDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

bool geometryFitsTheScreen(const std::string& geometry) {
  if (geometry.empty()) return true;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  const int given = XParseGeometry(geometry.c_str(), &x, &y, &width, &height);
  const unsigned screenWidth = static_cast<unsigned>(DisplayWidth(fl_display, fl_screen));
  const unsigned screenHeight = static_cast<unsigned>(DisplayHeight(fl_display, fl_screen));
  // Only a size that was given is compared: "+10+20" passes on any screen, and a width equal to
  // the screen's still fits.
  const bool wide = (given & WidthValue) != 0 && width > screenWidth;
  const bool tall = (given & HeightValue) != 0 && height > screenHeight;
  if (!wide && !tall) return true;
  fputs(usageLine("-geometry", printable(geometry) + " is larger than the screen, " +
                                   std::to_string(screenWidth) + "x" + std::to_string(screenHeight))
            .c_str(),
        stderr);
  return false;
}
