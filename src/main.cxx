// isofountain: an animated particle fountain and the isosurface of its field.
#include <FL/Fl.H>

#include <cstdio>

#include "gui.h"

gui* gu = nullptr;

// Drives the animation: while "Animate" is down every idle pass turns the
// scene by a degree (when fly-around is on) and asks for one more frame.
void my_idle(void*) {
  if (gu->button_animate->value() == 0) return;
  GL_Window* view = gu->gl_window;
  if (view->drawSkin) view->angle = (view->angle + 1) % 360;  // same picture, never overflows
  view->redraw();
}

int main(int, char**) {
  // Every console line reaches a pipe or file as soon as it is written.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH);
  gu = new gui;
  Fl::add_idle(my_idle, nullptr);
  gu->show();
  return Fl::run();
}
