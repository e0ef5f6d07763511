/*
 * Redirects standard output to /dev/null and probes for an X display.
 */
#include "startup.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

void silenceStandardOutput() {
  // Text already buffered still goes to the old output.
  fflush(stdout);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, STDOUT_FILENO);
  close(null);
}

bool canOpenDisplay() {
  // Null selects the display named by DISPLAY.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}
