#include "app/sessionOptions.h"

#include <FL/Fl_Valuator.H>

#include <cstring>

#include "view/gui.h"
#include "app/compactRun.h"
#include "app/showcase.h"
#include "fountain/fountainModel.h"

namespace {

// The group of `window` with the label `label` ("Acceleration", ...).
Fl_Group* groupLabelled(Fl_Group* window, const char* label) {
  for (int i = 0; i < window->children(); i++) {
    Fl_Group* group = window->child(i)->as_group();
    if (group != nullptr && group->label() != nullptr && strcmp(group->label(), label) == 0)
      return group;
  }
  return nullptr;
}

// The `n`th slider of `group`, counting from 0.
Fl_Valuator* sliderOf(Fl_Group* group, int n) {
  for (int i = 0; i < group->children(); i++) {
    auto* slider = dynamic_cast<Fl_Valuator*>(group->child(i));
    if (slider != nullptr && n-- == 0) return slider;
  }
  return nullptr;
}

// The slider shows `value`, and its callback stores it where a user's change
// would go.
void setSlider(Fl_Valuator* slider, double value) {
  slider->value(value);
  slider->do_callback();
}

void setSliders(Fl_Group* group, const Triple& values) {
  for (int c = 0; c < 3; c++) setSlider(sliderOf(group, c), values[c]);
}

// The colours, the fly-around's pace, the console and the showcase's hint
// and framing.
void applyLooks(GL_Window& view, const Options& options) {
  if (options.background) view.look.background = *options.background;
  if (options.surfaceColor) view.look.surface_color = *options.surfaceColor;
  view.fly_pace.setSpeed(options.flySpeed);
  view.frame_log = !options.noLog;
  view.extraction.log = !options.noLog;
  view.look.show_hint = options.hint;
  if (options.frameAfterSteps > 0) frameAfterSteps(view, options.frameAfterSteps);
}

// A fountain of another size in place of the view's own, before any slider
// writes into it. The standard size keeps the fountain the view built.
void resizeFountain(GL_Window& view, const Options& options) {
  if (options.rate == kStartRate && options.life == kStartLife) return;
  view.replaceParticles(newFountain(options.rate, options.life), true);
}

}  // namespace

void applyOptions(gui& g, const Options& options) {
  resizeFountain(*g.gl_window, options);
  if (options.variation) setSlider(g.variation, *options.variation);
  if (options.strength) setSlider(g.defstren, *options.strength);
  if (options.acceleration)
    setSliders(groupLabelled(g.pwin, "Acceleration"), *options.acceleration);
  if (options.vector) setSliders(groupLabelled(g.pwin, "Initial Vector"), *options.vector);
  if (options.scale) setSlider(g.scale, *options.scale);
  if (options.isovalue) {
    // Its callback would extract at once; the first extraction waits for "Update".
    Fl_Valuator* slider = sliderOf(g.isovalu, 0);
    slider->value(*options.isovalue);
    g.gl_window->isoval = static_cast<float>(slider->value());
  }
  if (options.noFly) {
    g.flyaround->value(0);
    g.flyaround->do_callback();
  }
  if (options.animate) g.button_animate->value(1);
  g.gl_window->extraction.grid = options.grid;
  g.gl_window->extraction.fitBox = options.fitBox;
  g.gl_window->extraction.closed = options.closed;
  g.gl_window->extraction.culled = options.culled;
  g.gl_window->extraction.timings = options.timings;
  g.gl_window->extraction.field = options.field;
  // A compact kernel for every extraction, saying on Update what a batch run says.
  g.gl_window->extraction.compact = compactSettings(options);
  g.gl_window->color_by = options.colorBy;
  g.gl_window->live = options.live;
  g.gl_window->live_smoothing = options.liveSmoothing;
  g.gl_window->look.clean_translucency = options.cleanTranslucency;
  if (options.opacity) g.gl_window->look.opacity = static_cast<float>(*options.opacity);
  applyLooks(*g.gl_window, options);
}

void showWindows(gui& g, const Options& options) {
  if (options.toolkitArgv.empty()) {
    g.show();
    return;
  }
  g.form->show(static_cast<int>(options.toolkitArgv.size()),
               const_cast<char**>(options.toolkitArgv.data()));
  g.gl_window->show();
  g.pwin->show();
}
