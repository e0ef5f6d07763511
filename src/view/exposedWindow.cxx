/*
 * Widens expose damage to full damage, so the base flush redraws the contents.
 */
#include "view/exposedWindow.h"

void ExposedWindow::flush() {
  if ((damage() & FL_DAMAGE_EXPOSE) != 0) damage(FL_DAMAGE_ALL);
  Fl_Double_Window::flush();
}
