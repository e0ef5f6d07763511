/*
 * Builds the main window, which holds the 3D view, and the particle window, and turns their
 * widgets into changes of the view and its particle system. A callback climbs from its widget to
 * the top-level window, reads the gui from its user data and stores the new value in the view; the
 * widgets that change the scene then ask for a redraw. The constructor builds both windows before
 * it hooks up value boxes, keys and repainting, and the destructor takes the key and repaint hooks
 * back.
 */
#include "view/gui.h"

#include <FL/fl_ask.H>

#include <cstdlib>

#include "view/saveDialogs.h"
#include "view/uncoveredWindows.h"
#include "view/valueBoxes.h"
#include "view/windowKeys.h"

// Each static callback finds the gui through the user data of the top-level
// window that holds the widget, and hands the work to its _i twin.

// A recording in progress is written before the program ends.
void gui::cb_button_exit_i(Fl_Button*, void*) {
  finishRecording(*gl_window);
  exit(0);
}
// The button sits directly in the main window, so one parent() reaches the window. A widget moved
// into or out of a group needs its number of parent() steps changed, or the cast reads the wrong
// user data.
void gui::cb_button_exit(Fl_Button* o, void* v) {
  ((gui*)(o->parent()->user_data()))->cb_button_exit_i(o, v);
}

void gui::cb_button_load_i(Fl_Button*, void*) {
  gl_window->load();
  // A plain redraw() also sets damage other than FL_DAMAGE_USER1, so the frame takes a simulation
  // step unless the particles are static.
  gl_window->redraw();
}
void gui::cb_button_load(Fl_Button* o, void* v) {
  ((gui*)(o->parent()->user_data()))->cb_button_load_i(o, v);
}

void gui::cb_flyaround_i(Fl_Check_Button* o, void*) {
  gl_window->drawSkin = o->value() ? 1 : 0;
  gl_window->redraw();
}
// Two parent() steps: from the button to the isovalue group, then to the main window.
void gui::cb_flyaround(Fl_Check_Button* o, void* v) {
  ((gui*)(o->parent()->parent()->user_data()))->cb_flyaround_i(o, v);
}

// The isovalue is stored before the surface is rebuilt at it.
void gui::cb__i(Fl_Value_Slider* o, void*) {  // NOLINT(bugprone-reserved-identifier)
  gl_window->isoval = static_cast<float>(o->value());
  // Away from the standard settings this only hands the work to the worker, and the redraw below
  // still shows the previous surface.
  gl_window->load();
  gl_window->redraw();
}
void gui::cb_(Fl_Value_Slider* o, void* v) {
  ((gui*)(o->parent()->parent()->user_data()))->cb__i(o, v);
}

void gui::cb_variation_i(Fl_Value_Slider* o, void*) {
  // The particle system is reached through the view on each call and not kept, since
  // replaceParticles() may have put another in its place.
  gl_window->particles->ivv = static_cast<float>(o->value());
  gl_window->redraw();
}
void gui::cb_variation(Fl_Value_Slider* o, void* v) {
  ((gui*)(o->parent()->user_data()))->cb_variation_i(o, v);
}

void gui::cb_x_i(Fl_Value_Slider* o, void*) {
  gl_window->particles->ax = static_cast<float>(o->value());
  // FLTK runs this callback on every change during a drag, so dragging the slider steps the
  // particles even while "Animate" is up.
  gl_window->redraw();
}
void gui::cb_x(Fl_Value_Slider* o, void* v) {
  ((gui*)(o->parent()->parent()->user_data()))->cb_x_i(o, v);
}

void gui::cb_y_i(Fl_Value_Slider* o, void*) {
  gl_window->particles->ay = static_cast<float>(o->value());
  gl_window->redraw();
}
void gui::cb_y(Fl_Value_Slider* o, void* v) {
  ((gui*)(o->parent()->parent()->user_data()))->cb_y_i(o, v);
}

void gui::cb_z_i(Fl_Value_Slider* o, void*) {
  gl_window->particles->az = static_cast<float>(o->value());
  gl_window->redraw();
}
void gui::cb_z(Fl_Value_Slider* o, void* v) {
  ((gui*)(o->parent()->parent()->user_data()))->cb_z_i(o, v);
}

void gui::cb_x1_i(Fl_Value_Slider* o, void*) {
  // The three sliders write their components separately and nothing here normalises them: x at 1,
  // y at 1 and z at 0 store (1, 1, 0).
  gl_window->particles->initial_vector[0] = static_cast<float>(o->value());
  gl_window->redraw();
}
void gui::cb_x1(Fl_Value_Slider* o, void* v) {
  ((gui*)(o->parent()->parent()->user_data()))->cb_x1_i(o, v);
}

void gui::cb_y1_i(Fl_Value_Slider* o, void*) {
  gl_window->particles->initial_vector[1] = static_cast<float>(o->value());
  gl_window->redraw();
}
void gui::cb_y1(Fl_Value_Slider* o, void* v) {
  ((gui*)(o->parent()->parent()->user_data()))->cb_y1_i(o, v);
}

void gui::cb_z1_i(Fl_Value_Slider* o, void*) {
  gl_window->particles->initial_vector[2] = static_cast<float>(o->value());
  gl_window->redraw();
}
void gui::cb_z1(Fl_Value_Slider* o, void* v) {
  ((gui*)(o->parent()->parent()->user_data()))->cb_z1_i(o, v);
}

void gui::cb_scale_i(Fl_Value_Slider* o, void*) {
  gl_window->particles->scale = static_cast<float>(o->value());
  gl_window->redraw();
}
void gui::cb_scale(Fl_Value_Slider* o, void* v) {
  ((gui*)(o->parent()->user_data()))->cb_scale_i(o, v);
}

// "Strength" sets the strength that every newly emitted particle starts from.
void gui::cb_defstren_i(Fl_Value_Slider* o, void*) {
  gl_window->particles->default_strength = static_cast<float>(o->value());
  gl_window->redraw();
}
void gui::cb_defstren(Fl_Value_Slider* o, void* v) {
  ((gui*)(o->parent()->user_data()))->cb_defstren_i(o, v);
}

// One of the three "x", "y", "z" sliders of the particle window's groups.
static Fl_Value_Slider* axis_slider(int y, const char* label, double minimum, double maximum,
                                    Fl_Callback* callback) {
  // FLTK adds a new widget to the group still open, so this must be called between the group's
  // constructor and its end(). That group then owns the slider.
  Fl_Value_Slider* o = new Fl_Value_Slider(20, y, 130, 15, label);
  o->type(FL_HOR_FILL_SLIDER);
  o->labelsize(12);
  // An FLTK slider already runs from 0 to 1, so only limits that differ are set: for 0 to 5 only
  // the maximum is. The value is left at 0.
  if (minimum != 0.0) o->minimum(minimum);
  if (maximum != 1.0) o->maximum(maximum);
  o->callback(callback);
  o->align(FL_ALIGN_LEFT);
  return o;
}

void gui::build_main_window() {
  {
    Fl_Double_Window* window = form = new Fl_Double_Window(610, 700, "Animate");
    window->color((Fl_Color)24);
    // The callbacks read the gui back from here, so it must be set before an event can reach a
    // widget.
    window->user_data((void*)(this));
    {
      GL_Window* o = gl_window = new GL_Window(5, 5, 600, 600, "gl_window");
      o->box(FL_NO_BOX);
      o->color(FL_BACKGROUND_COLOR);
      o->selection_color(FL_BACKGROUND_COLOR);
      o->labeltype(FL_NO_LABEL);
      o->labelfont(0);
      o->labelsize(14);
      o->labelcolor(FL_BLACK);
      o->align(Fl_Align(FL_ALIGN_CENTER));
      o->when(FL_WHEN_RELEASE);
    }
    {
      Fl_Button* o = button_exit = new Fl_Button(530, 655, 50, 20, "Quit");
      o->callback((Fl_Callback*)cb_button_exit);
    }
    {
      Fl_Button* o = button_animate = new Fl_Button(270, 650, 75, 25, "Animate");
      // A toggle button keeps its state between clicks, which lets the view ask for it at any
      // time.
      o->type(FL_TOGGLE_BUTTON);
    }
    {
      Fl_Button* o = button_load = new Fl_Button(400, 650, 75, 25, "Update");
      o->callback((Fl_Callback*)cb_button_load);
    }
    {
      Fl_Group* group = isovalu = new Fl_Group(5, 615, 395, 85, "isovalue");
      {
        Fl_Check_Button* o = flyaround =
            new Fl_Check_Button(5, 630, 25, 25, "fly camera while animating");
        o->down_box(FL_DOWN_BOX);
        o->value(1);
        o->callback((Fl_Callback*)cb_flyaround);
      }
      {
        Fl_Value_Slider* o = new Fl_Value_Slider(80, 680, 315, 15);
        o->type(FL_HOR_SLIDER);
        o->maximum(3);
        o->step(0.001);
        o->value(1);
        o->callback((Fl_Callback*)cb_);
        // Called once when the slider is let go, so a drag costs one extraction and not one for
        // each position passed.
        o->when(FL_WHEN_RELEASE);
      }
      // Closes the group; a widget made after this would join the window instead.
      group->end();
    }
    window->end();
    // With the window as its own resizable, its children scale with it.
    window->resizable(window);
  }
}

void gui::build_particle_window() {
  {
    Fl_Double_Window* window = pwin = new Fl_Double_Window(196, 206, "Particle Control");
    window->user_data((void*)(this));
    {
      Fl_Value_Slider* o = variation = new Fl_Value_Slider(15, 10, 135, 20, "Variation");
      o->type(FL_HOR_NICE_SLIDER);
      o->maximum(3);
      o->callback((Fl_Callback*)cb_variation);
    }
    {
      // Children are placed in window coordinates, not relative to the group: rows at 100, 115 and
      // 130, each 15 high, fill the group's 45.
      Fl_Group* o = new Fl_Group(20, 100, 130, 45, "Acceleration");
      axis_slider(100, "x", 0.0, 5.0, (Fl_Callback*)cb_x);
      axis_slider(115, "y", -5.0, 5.0, (Fl_Callback*)cb_y);
      axis_slider(130, "z", -5.0, 5.0, (Fl_Callback*)cb_z);
      o->end();
    }
    {
      Fl_Group* o = new Fl_Group(20, 160, 130, 45, "Initial Vector");
      axis_slider(160, "x", -1.0, 1.0, (Fl_Callback*)cb_x1);
      axis_slider(175, "y", -1.0, 1.0, (Fl_Callback*)cb_y1);
      axis_slider(190, "z", -1.0, 1.0, (Fl_Callback*)cb_z1);
      o->end();
    }
    {
      Fl_Value_Slider* o = scale = new Fl_Value_Slider(165, 5, 20, 165, "Scale");
      o->type(FL_VERT_NICE_SLIDER);
      // FLTK puts the minimum at the top of a vertical slider, so the reversed limits place 100 at
      // the top and 0 at the bottom.
      o->minimum(100);
      o->maximum(0);
      o->value(33);
      o->callback((Fl_Callback*)cb_scale);
    }
    {
      Fl_Value_Slider* o = defstren = new Fl_Value_Slider(15, 45, 135, 20, "Strength");
      o->type(FL_HOR_NICE_SLIDER);
      o->value(1);
      o->callback((Fl_Callback*)cb_defstren);
    }
    window->end();
  }
}

gui::gui() {
  // Message boxes carry the program's name rather than the toolkit's "Untitled".
  fl_message_title_default("isofountain");
  // Both builders come first, because everything below uses the windows and widgets they make.
  build_main_window();
  build_particle_window();
  // Every value readable in its box ("Scale" shows whole numbers).
  fitValueBoxes(*form);
  fitValueBoxes(*pwin);
  // Live extraction runs while "Animate" is down; the view reads the button
  // itself, since "Animate" has no callback.
  gl_window->animating = [this] { return button_animate->value() != 0; };
  gl_window->on_key = [this](ViewKey key) { return cb_key_i(key); };
  // `p` in "Particle Control" brings "Animate" back (after Esc or the window
  // manager closed it), as `p` in the view brings "Particle Control".
  repaintWhenUncovered(form);
  repaintWhenUncovered(pwin);
  listenForKeys(pwin, [this](ViewKey key) {
    // Returning false leaves the other keys unhandled by this listener.
    if (key != ViewKey::particle_window) return false;
    form->show();
    return true;
  });
}

gui::~gui() {
  // The key listener holds a pointer to this gui, so it must be removed before the gui is gone.
  stopListening(pwin);
  stopRepainting(form);
  stopRepainting(pwin);
}

// Returns true for a key acted on here and false for one left to others.
bool gui::cb_key_i(ViewKey key) {
  switch (key) {
    case ViewKey::particle_window:
      // Shows it again after it was closed, or raises it, sliders as they were.
      pwin->show();
      return true;
    case ViewKey::save_surface:
      saveSurfaceFromView(*gl_window);
      return true;
    case ViewKey::save_picture:
      savePictureFromView(*gl_window);
      return true;
    case ViewKey::record:
      toggleRecording(*gl_window);
      return true;
    default:
      return false;
  }
}

void gui::show() {
  // The view is a child window of the form, so the form is shown before it.
  form->show();
  gl_window->show();
  pwin->show();
}
