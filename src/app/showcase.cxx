#include "app/showcase.h"

#include <FL/Fl.H>

#include "view/gl_window.h"

namespace {

// One part of the showcase: the option that sets it by itself, the flag that
// takes a flag's part back to the plain start's (none for a value option,
// whose own value does), and what the part sets.
struct Part {
  const char* option;
  const char* opposite;
  void (*set)(Options&, bool on);
};

const Part kParts[] = {
    {"--vector", nullptr,
     [](Options& o, bool) {
       o.vector = Triple{0.5, -0.3, 0.2};
     }},
    // Pulled back against the launch, the jet rises and falls as a fountain
    // does, within the 20 steps of a particle's life.
    {"--acceleration", nullptr,
     [](Options& o, bool) {
       o.acceleration = Triple{0, 4, 0};
     }},
    {"--variation", nullptr, [](Options& o, bool) { o.variation = 1.5; }},
    {"--animate", "--no-animate", [](Options& o, bool on) { o.animate = on; }},
    {"--no-fly", "--fly", [](Options& o, bool on) { o.noFly = on; }},
    {"--box", nullptr, [](Options& o, bool) { o.fitBox = true; }},
    {"--live", "--no-live", [](Options& o, bool on) { o.live = on; }},
    {"--grid", nullptr, [](Options& o, bool) { o.grid = 64; }},
    {"--clean-translucency", "--plain-translucency",
     [](Options& o, bool on) { o.cleanTranslucency = on; }},
    {"--no-log", "--log", [](Options& o, bool on) { o.noLog = on; }},
};

// "--grid=64" gives "--grid"; in a word without '=' find returns npos and substr keeps it whole.
std::string optionName(const std::string& word) { return word.substr(0, word.find('=')); }

// Position of the last word naming `option`, -1 if none does.
long lastPosition(const std::vector<std::string>& words, const std::string& option) {
  for (size_t i = words.size(); i-- > 0;)
    if (optionName(words[i]) == option) return static_cast<long>(i);
  return -1;
}

// Allocated by frameAfterSteps and freed by frameWhenDue once it has framed; the view must live
// until then.
struct PendingFrame {
  GL_Window* view;
  long atStep;
};

// Looks once per pass of the event loop, until the step has come.
void frameWhenDue(void* data) {
  auto* pending = static_cast<PendingFrame*>(data);
  if (pending->view->steps_drawn < pending->atStep) return;
  pending->view->frameScene();
  pending->view->redrawWithoutStep();
  // FLTK finds the check by function and data together, so it is removed while `data` is still the
  // pointer it was added with, and freed afterwards.
  Fl::remove_check(frameWhenDue, data);
  delete pending;
}

}  // namespace

void resolveShowcase(Options& options, const std::vector<std::string>& words) {
  const long showcase = options.showcase ? lastPosition(words, "--showcase") : -1;
  for (const Part& part : kParts) {
    const long own = lastPosition(words, part.option);
    const long opposite = part.opposite != nullptr ? lastPosition(words, part.opposite) : -1;
    // "--showcase --no-live" gives positions 0 and 1, so live is turned off; in the other order it
    // is turned on. With "--showcase --grid=32" the option's own position is the greatest, neither
    // branch runs and 32 stays.
    if (opposite > own && opposite > showcase)
      part.set(options, false);
    else if (showcase > own && showcase > opposite)
      part.set(options, true);
  }
  if (!options.showcase) return;
  options.hint = true;
  options.frameAfterSteps = kShowcaseFrameAfterSteps;
}

void frameAfterSteps(GL_Window& view, long steps) {
  // The target counts from the steps already drawn: after 12 steps, a wait of 30 frames at 42.
  Fl::add_check(frameWhenDue, new PendingFrame{&view, view.steps_drawn + steps});
}
