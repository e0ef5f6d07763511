// The control panel: the "Animate" window with the 3D view and its controls,
// and the "Particle Control" window with the particle sliders.
#ifndef GUI_H
#define GUI_H

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Slider.H>

#include "view/gl_window.h"
#include "view/keyTable.h"

class gui {
public:
  gui();
  // The program keeps its gui to the end; the tests build and destroy many.
  ~gui();
  Fl_Double_Window* form;
  GL_Window* gl_window;
  Fl_Button* button_exit;
  Fl_Button* button_animate;
  Fl_Button* button_load;
  Fl_Group* isovalu;
  Fl_Check_Button* flyaround;
  Fl_Double_Window* pwin;
  Fl_Value_Slider* variation;
  Fl_Value_Slider* scale;
  Fl_Value_Slider* defstren;
  // The keys of "Animate" that are not the view's own, from whoever installs
  // them; the view asks this table.
  KeyTable keys;
  void show();

private:
  void build_main_window();
  void build_particle_window();

  // Keys of the "Animate" window that belong to the control panel rather
  // than to the view; true if `key` was one of them.
  bool cb_key_i(ViewKey key);

  void cb_button_exit_i(Fl_Button* o, void* v);
  static void cb_button_exit(Fl_Button* o, void* v);
  void cb_button_load_i(Fl_Button* o, void* v);
  static void cb_button_load(Fl_Button* o, void* v);
  void cb_flyaround_i(Fl_Check_Button* o, void* v);
  static void cb_flyaround(Fl_Check_Button* o, void* v);
  // The isovalue slider has no label, hence the bare names.
  void cb__i(Fl_Value_Slider* o, void* v);  // NOLINT(bugprone-reserved-identifier)
  static void cb_(Fl_Value_Slider* o, void* v);
  void cb_variation_i(Fl_Value_Slider* o, void* v);
  static void cb_variation(Fl_Value_Slider* o, void* v);
  void cb_x_i(Fl_Value_Slider* o, void* v);
  static void cb_x(Fl_Value_Slider* o, void* v);
  void cb_y_i(Fl_Value_Slider* o, void* v);
  static void cb_y(Fl_Value_Slider* o, void* v);
  void cb_z_i(Fl_Value_Slider* o, void* v);
  static void cb_z(Fl_Value_Slider* o, void* v);
  void cb_x1_i(Fl_Value_Slider* o, void* v);
  static void cb_x1(Fl_Value_Slider* o, void* v);
  void cb_y1_i(Fl_Value_Slider* o, void* v);
  static void cb_y1(Fl_Value_Slider* o, void* v);
  void cb_z1_i(Fl_Value_Slider* o, void* v);
  static void cb_z1(Fl_Value_Slider* o, void* v);
  void cb_scale_i(Fl_Value_Slider* o, void* v);
  static void cb_scale(Fl_Value_Slider* o, void* v);
  void cb_defstren_i(Fl_Value_Slider* o, void* v);
  static void cb_defstren(Fl_Value_Slider* o, void* v);
};

#endif
