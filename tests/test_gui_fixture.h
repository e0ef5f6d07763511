// A real gui for each test: both windows built on the display's GL visual,
// and destroyed again (with the view's particle system) afterwards.
#ifndef TEST_GUI_FIXTURE_H
#define TEST_GUI_FIXTURE_H

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include "gui.h"

template <class Base = ::testing::Test>
class WithGui : public Base {
protected:
  static void SetUpTestSuite() { Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH); }
  void SetUp() override { g = new gui; }
  void TearDown() override { destroy(g); }
  static void destroy(gui* of) {
    delete of->form;
    delete of->pwin;
    delete of;
  }

  gui* g = nullptr;
};

#endif
