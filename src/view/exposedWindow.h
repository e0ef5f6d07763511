// A double-buffered top-level window that paints again, whole, whatever
// another window uncovered.
#ifndef VIEW_EXPOSEDWINDOW_H
#define VIEW_EXPOSEDWINDOW_H

#include <FL/Fl_Double_Window.H>

class ExposedWindow : public Fl_Double_Window {
public:
  ExposedWindow(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}
  // The toolkit repaints an uncovered part by drawing only the widgets whose
  // boxes meet it, so a label that reaches past its widget's box (the check
  // button's "fly camera while animating") is wiped and not drawn again; and
  // when nothing else changed it copies the part through whatever clip the
  // last drawing in any window left (a button just pressed), leaving the
  // rest as the covering window left it. An uncovered window is drawn whole.
  void flush() override;
};

#endif
