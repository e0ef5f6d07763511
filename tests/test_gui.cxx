// The control panel: the widget tree that gui() builds, and what every control
// writes into the view and its particle system when used.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/commandLine.h"
#include "app/sessionOptions.h"
#include "view/gui.h"
#include "view/valueBoxes.h"
#include "test_gui_fixture.h"
#include "test_scratch.h"
#include "test_support.h"
#include "test_surface.h"
#include "surface/vtkExtract.h"

// Xlib after the VTK headers: its macros clash with their names.
#include <FL/fl_draw.H>

namespace {

class GuiTest : public WithGui<> {
protected:
  // Widgets without a field of their own, reached through the tree.
  Fl_Value_Slider* isoSlider() { return slider(g->isovalu, 1); }
  Fl_Group* accelGroup() { return group(g->pwin, 1); }
  Fl_Group* vectorGroup() { return group(g->pwin, 2); }
  static Fl_Value_Slider* slider(Fl_Group* in, int i) {
    return dynamic_cast<Fl_Value_Slider*>(in->child(i));
  }
  static Fl_Group* group(Fl_Group* in, int i) { return dynamic_cast<Fl_Group*>(in->child(i)); }

  // Lets the particles spread and come alive, so that their field has a surface.
  void spreadParticles(int steps) {
    partSys* p = g->gl_window->particles.get();
    p->ivv = 3.0f;
    p->initial_vector[0] = 0.1f;
    for (int i = 0; i < steps; i++) p->update();
  }
};

std::vector<Fl_Widget*> childrenOf(Fl_Group* group) {
  std::vector<Fl_Widget*> out;
  for (int i = 0; i < group->children(); i++) out.push_back(group->child(i));
  return out;
}

void expectWidget(Fl_Widget* w, const std::type_info& cls, int x, int y, int width, int height,
                  const char* label) {
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(typeid(*w), cls) << typeid(*w).name();
  EXPECT_EQ(w->x(), x);
  EXPECT_EQ(w->y(), y);
  EXPECT_EQ(w->w(), width);
  EXPECT_EQ(w->h(), height);
  if (label == nullptr)
    EXPECT_EQ(w->label(), nullptr);
  else
    EXPECT_STREQ(w->label(), label);
}

bool hasOwnCallback(Fl_Widget* w) { return w->callback() != Fl_Widget::default_callback; }

TEST_F(GuiTest, MainWindowMatchesTheConstructionTable) {
  Fl_Double_Window* form = g->form;
  expectWidget(form, typeid(Fl_Double_Window), form->x(), form->y(), 610, 700, "Animate");
  EXPECT_EQ(form->parent(), nullptr);
  EXPECT_EQ(form->color(), 24u);
  EXPECT_EQ(form->user_data(), g);
  EXPECT_EQ(form->resizable(), form);
  EXPECT_EQ(childrenOf(form),
            (std::vector<Fl_Widget*>{g->gl_window, g->button_exit, g->button_animate,
                                     g->button_load, g->isovalu}));

  GL_Window* view = g->gl_window;
  expectWidget(view, typeid(GL_Window), 5, 5, 600, 600, "gl_window");
  EXPECT_EQ(view->children(), 0);  // the GL window ends its own group
  EXPECT_EQ(view->box(), FL_NO_BOX);
  EXPECT_EQ(view->color(), 49u);
  EXPECT_EQ(view->selection_color(), 49u);
  EXPECT_EQ(view->labeltype(), FL_NO_LABEL);
  EXPECT_EQ(view->labelfont(), 0);
  EXPECT_EQ(view->labelsize(), 14);
  EXPECT_EQ(view->labelcolor(), 56u);
  EXPECT_EQ(view->align(), FL_ALIGN_CENTER);
  EXPECT_EQ(view->when(), FL_WHEN_RELEASE);

  expectWidget(g->button_exit, typeid(Fl_Button), 530, 655, 50, 20, "Quit");
  EXPECT_EQ(g->button_exit->type(), FL_NORMAL_BUTTON);
  EXPECT_TRUE(hasOwnCallback(g->button_exit));

  expectWidget(g->button_animate, typeid(Fl_Button), 270, 650, 75, 25, "Animate");
  EXPECT_EQ(g->button_animate->type(), FL_TOGGLE_BUTTON);
  EXPECT_EQ(g->button_animate->value(), 0);
  EXPECT_FALSE(hasOwnCallback(g->button_animate));

  expectWidget(g->button_load, typeid(Fl_Button), 400, 650, 75, 25, "Update");
  EXPECT_EQ(g->button_load->type(), FL_NORMAL_BUTTON);
  EXPECT_TRUE(hasOwnCallback(g->button_load));

  expectWidget(g->isovalu, typeid(Fl_Group), 5, 615, 395, 85, "isovalue");
  ASSERT_EQ(g->isovalu->children(), 2);
  EXPECT_EQ(g->isovalu->child(0), g->flyaround);
  expectWidget(g->flyaround, typeid(Fl_Check_Button), 5, 630, 25, 25, "fly camera while animating");
  EXPECT_EQ(g->flyaround->down_box(), FL_DOWN_BOX);
  EXPECT_EQ(g->flyaround->value(), 1);
  EXPECT_TRUE(hasOwnCallback(g->flyaround));

  // No widget carries user data of its own: the callbacks find the gui
  // through their top-level window.
  for (Fl_Widget* w : std::vector<Fl_Widget*>{view, g->button_exit, g->button_animate,
                                              g->button_load, g->isovalu, g->flyaround})
    EXPECT_EQ(w->user_data(), nullptr) << w->label();
}

TEST_F(GuiTest, ParticleWindowMatchesTheConstructionTable) {
  Fl_Double_Window* pwin = g->pwin;
  expectWidget(pwin, typeid(Fl_Double_Window), pwin->x(), pwin->y(), 196, 206, "Particle Control");
  EXPECT_EQ(pwin->parent(), nullptr);
  EXPECT_EQ(pwin->color(), FL_BACKGROUND_COLOR);
  EXPECT_EQ(pwin->user_data(), g);
  EXPECT_EQ(pwin->resizable(), nullptr);
  ASSERT_EQ(pwin->children(), 5);
  EXPECT_EQ(pwin->child(0), g->variation);
  EXPECT_EQ(pwin->child(3), g->scale);
  EXPECT_EQ(pwin->child(4), g->defstren);

  expectWidget(accelGroup(), typeid(Fl_Group), 20, 100, 130, 45, "Acceleration");
  expectWidget(vectorGroup(), typeid(Fl_Group), 20, 160, 130, 45, "Initial Vector");
  EXPECT_EQ(accelGroup()->children(), 3);
  EXPECT_EQ(vectorGroup()->children(), 3);
  EXPECT_EQ(accelGroup()->user_data(), nullptr);
  EXPECT_EQ(vectorGroup()->user_data(), nullptr);
}

TEST_F(GuiTest, BuildingShowsNothing) {
  EXPECT_FALSE(g->form->shown());
  EXPECT_FALSE(g->gl_window->shown());
  EXPECT_FALSE(g->pwin->shown());
}

TEST_F(GuiTest, EverySliderMatchesTheConstructionTable) {
  struct Row {
    const char* name;
    Fl_Value_Slider* slider;
    Fl_Group* parent;
    int x, y, w, h;
    const char* label;
    int type;
    int labelsize;
    Fl_Align align;
    double minimum, maximum, step, value;
    Fl_When when;
  };
  const Fl_Align below = FL_ALIGN_BOTTOM, left = FL_ALIGN_LEFT;
  const Row rows[] = {
      {"isovalue", isoSlider(), g->isovalu, 80, 680, 315, 15, nullptr, FL_HOR_SLIDER, 14, below, 0,
       3, 0.001, 1, FL_WHEN_RELEASE},
      {"Variation", g->variation, g->pwin, 15, 10, 135, 20, "Variation", FL_HOR_NICE_SLIDER, 14,
       below, 0, 3, 0.01, 0, FL_WHEN_CHANGED},
      {"Acceleration x", slider(accelGroup(), 0), accelGroup(), 20, 100, 130, 15, "x",
       FL_HOR_FILL_SLIDER, 12, left, 0, 5, 0.01, 0, FL_WHEN_CHANGED},
      {"Acceleration y", slider(accelGroup(), 1), accelGroup(), 20, 115, 130, 15, "y",
       FL_HOR_FILL_SLIDER, 12, left, -5, 5, 0.01, 0, FL_WHEN_CHANGED},
      {"Acceleration z", slider(accelGroup(), 2), accelGroup(), 20, 130, 130, 15, "z",
       FL_HOR_FILL_SLIDER, 12, left, -5, 5, 0.01, 0, FL_WHEN_CHANGED},
      {"Initial Vector x", slider(vectorGroup(), 0), vectorGroup(), 20, 160, 130, 15, "x",
       FL_HOR_FILL_SLIDER, 12, left, -1, 1, 0.01, 0, FL_WHEN_CHANGED},
      {"Initial Vector y", slider(vectorGroup(), 1), vectorGroup(), 20, 175, 130, 15, "y",
       FL_HOR_FILL_SLIDER, 12, left, -1, 1, 0.01, 0, FL_WHEN_CHANGED},
      {"Initial Vector z", slider(vectorGroup(), 2), vectorGroup(), 20, 190, 130, 15, "z",
       FL_HOR_FILL_SLIDER, 12, left, -1, 1, 0.01, 0, FL_WHEN_CHANGED},
      {"Scale", g->scale, g->pwin, 165, 5, 20, 165, "Scale", FL_VERT_NICE_SLIDER, 14, below, 100, 0,
       0.01, 33, FL_WHEN_CHANGED},
      {"Strength", g->defstren, g->pwin, 15, 45, 135, 20, "Strength", FL_HOR_NICE_SLIDER, 14, below,
       0, 1, 0.01, 1, FL_WHEN_CHANGED},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // "Scale" is a value slider that may stack its value on two lines.
    const std::type_info& cls =
        r.slider == g->scale ? typeid(StackedValueSlider) : typeid(Fl_Value_Slider);
    expectWidget(r.slider, cls, r.x, r.y, r.w, r.h, r.label);
    if (r.slider == nullptr) continue;
    EXPECT_EQ(r.slider->parent(), r.parent);
    EXPECT_EQ(r.slider->type(), r.type);
    EXPECT_EQ(r.slider->labelsize(), r.labelsize);
    EXPECT_EQ(r.slider->align(), r.align);
    EXPECT_DOUBLE_EQ(r.slider->minimum(), r.minimum);
    EXPECT_DOUBLE_EQ(r.slider->maximum(), r.maximum);
    EXPECT_DOUBLE_EQ(r.slider->step(), r.step);
    EXPECT_DOUBLE_EQ(r.slider->value(), r.value);
    EXPECT_EQ(r.slider->when(), r.when);
    EXPECT_TRUE(hasOwnCallback(r.slider));
    EXPECT_EQ(r.slider->user_data(), nullptr);
  }
}

// Every value of every slider's range fits its value box, as the slider
// formats it, at a readable size and with the step it was built with: the
// box is 35 pixels at the left of a horizontal slider and 20 by 25 at the
// top of a vertical one, less its border. "Scale" (0.01 in the narrow box)
// shows its value on two lines, the whole part above the decimals; the
// others fit on one line at the toolkit's size.
TEST_F(GuiTest, EveryValueFitsItsValueBox) {
  const struct {
    const char* name;
    Fl_Value_Slider* slider;
    int textsize;
    const char* start;  // the value shown at start
  } rows[] = {
      {"isovalue", isoSlider(), 10, "1.000"},
      {"Variation", g->variation, 10, "0.00"},
      {"Acceleration y", slider(accelGroup(), 1), 10, "0.00"},
      {"Initial Vector x", slider(vectorGroup(), 0), 10, "0.00"},
      {"Scale", g->scale, 8, "33\n.00"},
      {"Strength", g->defstren, 10, "1.00"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Fl_Value_Slider* s = r.slider;
    EXPECT_EQ(s->textsize(), r.textsize);
    char text[128];
    s->format(text);
    EXPECT_STREQ(text, r.start);
    const double start = s->value();
    const bool horizontal = (s->type() & FL_HOR_SLIDER) != 0;
    const int room = (horizontal ? 35 : s->w()) - 4;
    const int height = (horizontal ? s->h() : 25) - 4;
    fl_font(s->textfont(), s->textsize());
    for (double v : {s->minimum(), s->maximum(), -4.99, 99.99, 0.01, 9.99, 33.47}) {
      if (v < std::min(s->minimum(), s->maximum()) || v > std::max(s->minimum(), s->maximum()))
        continue;
      s->value(s->round(v));
      s->format(text);
      std::vector<std::string> lines;
      for (const char* line = text; line != nullptr;) {
        const char* end = std::strchr(line, '\n');
        lines.emplace_back(line, end == nullptr ? std::strlen(line) : end - line);
        line = end == nullptr ? nullptr : end + 1;
      }
      for (const std::string& line : lines) EXPECT_LE(fl_width(line.c_str()), room) << text;
      // Every digit is shown: the lines read back as the value.
      std::string joined;
      for (const std::string& line : lines) joined += line;
      EXPECT_NEAR(std::stod(joined), s->value(), 0.5 * s->step()) << text;
      if (lines.size() > 1) {
        EXPECT_LE(static_cast<int>(lines.size()) * fl_height(), height) << text;
      }
    }
    s->value(start);
  }
}

// `isofountain --kernel cubic`: "Update" makes the fountain's surface from
// the compact kernel's density, every point of it within the kernel's reach
// (2h, h twice the radius measured) of a live particle, where the
// inverse-square field's would lie far out; the console says what a batch
// run says.
TEST_F(GuiTest, ACompactKernelSurfacesTheFountain) {
  Args args({"--kernel", "cubic"});
  std::ostringstream out, err;
  const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
  ASSERT_FALSE(command.exitStatus) << err.str();
  applyOptions(*g, command.options);
  spreadParticles(40);
  CaptureStdout console;
  g->button_load->do_callback();
  const std::string said = console.text();
  vtkPolyData* surface = g->gl_window->skin_polydata;
  ASSERT_NE(surface, nullptr) << said;
  ASSERT_GT(surface->GetNumberOfPolys(), 0) << said;
  const size_t at = said.find("particle radius ");
  ASSERT_NE(at, std::string::npos) << said;
  // The kernel reaches 2h, h the default smoothing length in radii.
  const double reach = 2 * kCompactSmoothingLength * std::stod(said.substr(at + 16));
  EXPECT_EQ(countLinesStartingWith(said, "cubic kernel, h "), 1) << said;
  const partSys* p = g->gl_window->particles.get();
  double farthest = 0;
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
    double x[3];
    surface->GetPoint(i, x);
    double nearest = 1e30;
    for (int k = 0; k < p->num_part; k++) {
      if (p->Plist[k]->dead != 0) continue;
      const float* q = p->Plist[k]->pos;
      nearest = std::min(nearest, std::hypot(x[0] - q[0], x[1] - 20 - q[1], x[2] - 20 - q[2]));
    }
    farthest = std::max(farthest, nearest);
  }
  EXPECT_GT(farthest, 0.1 * reach);
  EXPECT_LT(farthest, reach);
}

// Every field a control could write, of the view and of its particle system.
// Floats widen to double exactly; the pointers are user-space addresses, which
// a double holds exactly too.
std::map<std::string, double> modelFields(GL_Window* v) {
  auto address = [](const void* p) { return static_cast<double>(reinterpret_cast<uintptr_t>(p)); };
  partSys* p = v->particles.get();
  std::map<std::string, double> f;
  f["isoval"] = v->isoval;
  f["angle"] = v->angle;
  f["drawSkin"] = v->drawSkin;
  f["drawBone"] = v->drawBone;
  f["GALPHA"] = v->GALPHA;
  f["skin_polydata"] = address(v->skin_polydata.Get());
  f["bone_polydata"] = address(v->bone_polydata);
  f["particles"] = address(p);
  f["dt"] = p->dt;
  f["ax"] = p->ax;
  f["ay"] = p->ay;
  f["az"] = p->az;
  f["default_strength"] = p->default_strength;
  f["emmiter_pos[0]"] = p->emmiter_pos[0];
  f["emmiter_pos[1]"] = p->emmiter_pos[1];
  f["emmiter_pos[2]"] = p->emmiter_pos[2];
  f["initial_vector[0]"] = p->initial_vector[0];
  f["initial_vector[1]"] = p->initial_vector[1];
  f["initial_vector[2]"] = p->initial_vector[2];
  f["spread"] = p->spread;
  f["Plist"] = address(p->Plist);
  f["ttdv"] = p->ttdv;
  f["ivv"] = p->ivv;
  f["scale"] = p->scale;
  f["num_part"] = p->num_part;
  f["num_alive"] = p->num_alive;
  f["num_dead"] = p->num_dead;
  f["cr"] = p->cr;
  f["cg"] = p->cg;
  f["cb"] = p->cb;
  f["rate"] = p->get_rate();
  f["default_life"] = p->get_default_life();
  return f;
}

// Sets a control as the user would leave it: sliders take any double, the
// check button 0 or 1.
void setControl(Fl_Widget* w, double value) {
  if (auto* valuator = dynamic_cast<Fl_Valuator*>(w))
    valuator->value(value);
  else
    static_cast<Fl_Button*>(w)->value(static_cast<int>(value));
}

// Each binding stores its control's value, narrowed to float, into its one
// field and touches nothing else. The values are chosen so that the float
// differs from the double. The rows run one after another on one gui, so
// "Variation" and "Strength" are seen to write different fields.
TEST_F(GuiTest, EachBindingWritesItsOwnFieldOnly) {
  struct Row {
    const char* control;
    Fl_Widget* widget;
    double value;
    const char* field;
  };
  const Row rows[] = {
      {"Variation", g->variation, 2.37, "ivv"},
      {"Strength", g->defstren, 0.29, "default_strength"},
      {"Acceleration x", slider(accelGroup(), 0), 3.33, "ax"},
      {"Acceleration y", slider(accelGroup(), 1), -4.21, "ay"},
      {"Acceleration z", slider(accelGroup(), 2), 1.17, "az"},
      {"Initial Vector x", slider(vectorGroup(), 0), 0.37, "initial_vector[0]"},
      {"Initial Vector y", slider(vectorGroup(), 1), -0.61, "initial_vector[1]"},
      {"Initial Vector z", slider(vectorGroup(), 2), 0.83, "initial_vector[2]"},
      {"Scale", g->scale, 66.6, "scale"},
      {"Variation again", g->variation, 0.7, "ivv"},
      {"fly camera off", g->flyaround, 0, "drawSkin"},
      {"fly camera on", g->flyaround, 1, "drawSkin"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.control);
    ASSERT_NE(r.widget, nullptr);
    std::map<std::string, double> expected = modelFields(g->gl_window);
    ASSERT_EQ(expected.count(r.field), 1u);
    expected[r.field] = static_cast<float>(r.value);
    setControl(r.widget, r.value);
    r.widget->do_callback();
    EXPECT_EQ(modelFields(g->gl_window), expected);
  }
}

// The surface an extraction from the view's particles at `isovalue` gives,
// with its console block kept off the test's output.
vtkSmartPointer<vtkPolyData> directSurface(partSys* p, float isovalue, std::string* printed) {
  CaptureStdout capture;
  vtkSmartPointer<vtkPolyData> surface = loadHuman(*p, isovalue);
  *printed = capture.text();
  return surface;
}

TEST_F(GuiTest, IsovalueSliderStoresTheValueBeforeRebuilding) {
  spreadParticles(15);
  partSys* p = g->gl_window->particles.get();
  std::string atOld, atNew;
  vtkSmartPointer<vtkPolyData> old_surface = directSurface(p, g->gl_window->isoval, &atOld);
  vtkSmartPointer<vtkPolyData> new_surface = directSurface(p, 0.5f, &atNew);
  // The two isovalues must give told-apart surfaces for the test to mean anything.
  ASSERT_NE(old_surface->GetNumberOfPoints(), new_surface->GetNumberOfPoints());

  std::map<std::string, double> before = modelFields(g->gl_window);
  CaptureStdout capture;
  isoSlider()->value(0.5);
  isoSlider()->do_callback();
  std::string out = capture.text();

  EXPECT_EQ(g->gl_window->isoval, 0.5f);
  ASSERT_NE(g->gl_window->skin_polydata, nullptr);
  EXPECT_TRUE(sameSurface(g->gl_window->skin_polydata, new_surface));
  // The polygon counts agree; the time stamps may fall in different seconds.
  auto withoutTime = [](std::vector<std::string> lines) {
    for (std::string& line : lines) line = line.substr(0, line.find(" at "));
    return lines;
  };
  EXPECT_EQ(withoutTime(linesStartingWith(out, "mcubes end with")),
            withoutTime(linesStartingWith(atNew, "mcubes end with")));
  EXPECT_EQ(linesStartingWith(out, "loading humand data").size(), 1u);

  std::map<std::string, double> after = modelFields(g->gl_window);
  before.erase("isoval");
  before.erase("skin_polydata");
  after.erase("isoval");
  after.erase("skin_polydata");
  EXPECT_EQ(after, before);
}

// "Update" rebuilds from the particles of that moment at the current isovalue
// (the 1.0 the view starts with), and the second press replaces the first
// surface.
TEST_F(GuiTest, UpdateTwiceHoldsTheSecondSurface) {
  spreadParticles(10);
  partSys* p = g->gl_window->particles.get();
  CaptureStdout capture;
  g->button_load->do_callback();
  vtkSmartPointer<vtkPolyData> first = g->gl_window->skin_polydata;
  for (int i = 0; i < 3; i++) p->update();
  g->button_load->do_callback();
  std::string out = capture.text();

  vtkSmartPointer<vtkPolyData> second = g->gl_window->skin_polydata;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  std::string printed;
  vtkSmartPointer<vtkPolyData> expected = directSurface(p, 1.0f, &printed);
  EXPECT_TRUE(sameSurface(second, expected));
  EXPECT_NE(first->GetNumberOfPoints(), second->GetNumberOfPoints());
  EXPECT_EQ(linesStartingWith(out, "loading humand data").size(), 2u);
  EXPECT_EQ(linesStartingWith(out, "done").size(), 2u);
}

TEST_F(GuiTest, QuitEndsTheProcessWithStatusZero) {
  // The child runs the test anew instead of carrying on from a fork of a
  // process that already has VTK's and the GL driver's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(g->button_exit->do_callback(), ::testing::ExitedWithCode(0), "");
}

// Same counters and records, field by field.
bool sameParticles(const partSys& a, const partSys& b) {
  if (a.num_alive != b.num_alive || a.num_dead != b.num_dead) return false;
  for (int i = 0; i < a.num_part; i++) {
    const Particle& x = *a.Plist[i];
    const Particle& y = *b.Plist[i];
    if (x.ttd != y.ttd || x.dead != y.dead || x.strength != y.strength) return false;
    for (int c = 0; c < 3; c++)
      if (x.pos[c] != y.pos[c] || x.vel[c] != y.vel[c]) return false;
  }
  return true;
}

// With "Animate" up (and no idle callback at all here), each use of a control
// asks for a frame, and the one frame drawn moves the particles on by one
// step. The request is read off the view's damage right after the callback;
// frames are counted by the "avg at" line each one prints while a surface is
// held. The gui is alone on its display and settled before the first
// control, so no exposure draws a frame of its own.
TEST_F(GuiTest, EveryControlAsksForAFrameAndEachFrameIsOneStep) {
  GL_Window* view = g->gl_window;
  partSys* p = view->particles.get();
  {
    CaptureStdout quiet;
    view->load();
    g->show();
    ASSERT_TRUE(pumpUntil([&] { return p->num_alive > 0; }));
    ASSERT_TRUE(settleDisplay());
  }
  ASSERT_EQ(g->button_animate->value(), 0);

  struct Row {
    const char* control;
    Fl_Widget* widget;
    double value;
  };
  const Row rows[] = {
      {"Variation", g->variation, 2.0},
      {"Strength", g->defstren, 0.5},
      {"Acceleration x", slider(accelGroup(), 0), 1.0},
      {"Acceleration y", slider(accelGroup(), 1), -1.0},
      {"Acceleration z", slider(accelGroup(), 2), 2.0},
      {"Initial Vector x", slider(vectorGroup(), 0), 0.2},
      {"Initial Vector y", slider(vectorGroup(), 1), -0.1},
      {"Initial Vector z", slider(vectorGroup(), 2), 0.1},
      {"Scale", g->scale, 20.0},
      {"fly camera off", g->flyaround, 0},
      {"isovalue", isoSlider(), 0.8},
      {"Update", g->button_load, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.control);
    ASSERT_TRUE(pumpUntil([&] { return view->damage() == 0; }));
    CaptureStdout capture;
    if (r.widget != g->button_load) setControl(r.widget, r.value);
    r.widget->do_callback();
    EXPECT_NE(view->damage(), 0) << "no redraw was asked for";
    const OwnedPool expected = copyPool(*p);
    ASSERT_TRUE(pumpUntil([&] { return !sameParticles(*expected, *p); })) << "no frame was drawn";
    ASSERT_TRUE(settleDisplay());
    EXPECT_EQ(countLinesStartingWith(capture.text(), "avg at"), 1);
    expected->update();
    EXPECT_TRUE(sameParticles(*expected, *p)) << "the frame was not one step";
  }
}

}  // namespace
