/*
 * Keeps a list of windows and, on each X expose event for one of them, marks that window for a
 * whole redraw. The first registration also installs the event handler. A window must leave the
 * list before it is destroyed, because repaintWatched() dereferences each entry.
 */
#include "view/uncoveredWindows.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <vector>

namespace {

std::vector<Fl_Window*>& watched() {
  static std::vector<Fl_Window*> all;
  return all;
}

// Seen before the toolkit handles the event, which then adds its own part to
// the whole window's damage.
int onExpose(void* event, void*) {
  const XEvent* e = static_cast<const XEvent*>(event);
  if (e->type != Expose) return 0;
  Fl_Window* window = fl_find(e->xexpose.window);
  const std::vector<Fl_Window*>& all = watched();
  if (window != nullptr && std::find(all.begin(), all.end(), window) != all.end()) window->redraw();
  return 0;
}

}  // namespace

void repaintWhenUncovered(Fl_Window* window) {
  static const bool added = (Fl::add_system_handler(onExpose, nullptr), true);
  (void)added;
  watched().push_back(window);
}

void repaintWatched() {
  for (Fl_Window* window : watched())
    if (window->shown()) window->redraw();
}

void stopRepainting(Fl_Window* window) {
  std::vector<Fl_Window*>& all = watched();
  // Drops duplicates too, so one call undoes repeated registrations.
  all.erase(std::remove(all.begin(), all.end(), window), all.end());
}
