// The program's top-level windows as the X server sees them, for the tests
// that run the built program.
#ifndef X_WINDOWS_H
#define X_WINDOWS_H

#include <X11/Xlib.h>

#include <cstring>

// The mapped top-level window with this title, or 0. Without a window
// manager the program's windows are children of the root window.
inline Window mappedTopLevel(Display* display, const char* title) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && found == 0; i++) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      XWindowAttributes a;
      if (strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &a) &&
          a.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

#endif
