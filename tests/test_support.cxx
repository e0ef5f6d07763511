#include "test_support.h"

// Xlib on its own here: its macros clash with names in VTK's headers, which
// the tests include alongside test_support.h.
#include <FL/x.H>

bool settleDisplay(double seconds) {
  Fl::flush();
  XSync(fl_display, False);
  return pumpUntil([] { return Fl::damage() == 0; }, seconds);
}
