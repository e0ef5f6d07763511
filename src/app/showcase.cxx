#include "app/showcase.h"

#include <FL/Fl.H>

#include "gl_window.h"

namespace {

// One part of the showcase: the option that takes it back, and what it sets.
struct Part {
  const char* option;
  void (*set)(Options&);
};

const Part kParts[] = {
    {"--vector",
     [](Options& o) {
       o.vector = Triple{0.5, -0.3, 0.2};
     }},
    {"--variation", [](Options& o) { o.variation = 1.5; }},
    {"--animate", [](Options& o) { o.animate = true; }},
    {"--no-fly", [](Options& o) { o.noFly = true; }},
    {"--box", [](Options& o) { o.fitBox = true; }},
    {"--live", [](Options& o) { o.live = true; }},
    {"--grid", [](Options& o) { o.grid = 64; }},
    {"--clean-translucency", [](Options& o) { o.cleanTranslucency = true; }},
    {"--no-log", [](Options& o) { o.noLog = true; }},
};

std::string optionName(const std::string& word) { return word.substr(0, word.find('=')); }

// Position of the last word naming `option`, -1 if none does.
long lastPosition(const std::vector<std::string>& words, const std::string& option) {
  for (size_t i = words.size(); i-- > 0;)
    if (optionName(words[i]) == option) return static_cast<long>(i);
  return -1;
}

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
  Fl::remove_check(frameWhenDue, data);
  delete pending;
}

}  // namespace

void describeShowcase(CLI::App& app, bool& showcase) {
  app.add_flag("--showcase", showcase,
               "start as a first look should: a flowing fountain, framed, its surface live;\n"
               "the same as --vector 0.5,-0.3,0.2 --variation 1.5 --animate --no-fly\n"
               "--box fit --live --grid 64 --clean-translucency --no-log, a hint in the view\n"
               "and `f` once it flows. An option after --showcase overrides its part.")
      ->group("Showcase");
}

void applyShowcase(Options& options, const std::vector<std::string>& words) {
  const long showcase = lastPosition(words, "--showcase");
  for (const Part& part : kParts)
    if (lastPosition(words, part.option) < showcase) part.set(options);
  options.hint = true;
  options.frameAfterSteps = kShowcaseFrameAfterSteps;
}

void frameAfterSteps(GL_Window& view, long steps) {
  Fl::add_check(frameWhenDue, new PendingFrame{&view, view.steps_drawn + steps});
}
