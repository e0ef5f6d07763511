// A real gui for each test: both windows built on the display's GL visual,
// and destroyed again (with the view's particle system) afterwards.
#ifndef TEST_GUI_FIXTURE_H
#define TEST_GUI_FIXTURE_H

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include "view/gui.h"

// The program never destroys its gui; the tests do, to start each one afresh.
inline void destroyGui(gui*& of) {
  delete of->form;
  delete of->pwin;
  delete of;
  of = nullptr;
}

template <class Base = ::testing::Test>
class WithGui : public Base {
protected:
  static void SetUpTestSuite() { Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH); }
  void SetUp() override { g = new gui; }
  void TearDown() override { destroyGui(g); }

  gui* g = nullptr;
};

#endif
