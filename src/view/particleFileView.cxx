#include "view/particleFileView.h"

#include <FL/Fl_Value_Slider.H>

#include <algorithm>
#include <cmath>
#include <memory>

#include "field/autoIsovalue.h"
#include "view/valueBoxes.h"
#include "base/consoleLines.h"
#include "field/fittedBox.h"
#include "files/particleFiles.h"
#include "base/quoted.h"
#include "view/gui.h"

namespace {

// The isovalue slider: the one slider of the "isovalue" group.
Fl_Value_Slider* isovalueSlider(gui& g) {
  for (int i = 0; i < g.isovalu->children(); i++)
    if (auto* slider = dynamic_cast<Fl_Value_Slider*>(g.isovalu->child(i))) return slider;
  return nullptr;
}

const ViewKey kFrameKeys[] = {ViewKey::previous_frame, ViewKey::next_frame};

std::string baseName(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ParticleSource ParticleSource::single(const std::string& path) {
  ParticleSource source;
  source.files = {path};
  return source;
}

ParticleFileView::ParticleFileView(gui& g) : g_(g) {
  if (Fl_Value_Slider* slider = isovalueSlider(g)) {
    fountain_isovalue_maximum_ = slider->maximum();
    fountain_isovalue_step_ = slider->step();
  }
  for (const ViewKey key : kFrameKeys) g_.keys.set(key, [this, key] { return runKey(key); });
}

ParticleFileView::~ParticleFileView() {
  for (const ViewKey key : kFrameKeys) g_.keys.clear(key);
}

// At either end of the series the key says so in the view rather than
// doing nothing.
bool ParticleFileView::runKey(ViewKey key) {
  if (!active_) return false;
  const bool next = key == ViewKey::next_frame;
  if (next ? index_ + 1 >= source_.files.size() : index_ == 0) {
    g_.gl_window->showNotice(next ? "the last frame: no next one"
                                  : "the first frame: no previous one");
    return true;
  }
  const std::string failure = step(next ? 1 : -1);
  if (!failure.empty()) printError(failure);
  return true;
}

std::string ParticleFileView::open(const ParticleSource& source, size_t index) {
  if (index >= source.files.size()) return "no frame " + std::to_string(index) + " to show";
  const std::optional<float> chosen = chosen_;
  chosen_.reset();  // a new source chooses its own isovalue
  std::string failure = load(source, index, false);
  if (!failure.empty()) {
    chosen_ = chosen;
    return failure;
  }
  if (!active_) {
    fountain_title_ = g_.form->label() != nullptr ? g_.form->label() : "";
    fountain_fit_margin_ = g_.gl_window->extraction.fitMargin;
    greyControls(true);
  }
  source_ = source;
  index_ = index;
  active_ = true;
  g_.gl_window->extraction.fitBox = source.fitBox;
  g_.gl_window->extraction.fitMargin = kParticleFileFitMargin;
  g_.gl_window->frameScene();
  showTitle();
  return "";
}

std::string ParticleFileView::step(int direction) {
  if (!active_) return "";
  const size_t last = source_.files.size() - 1;
  if ((direction < 0 && index_ == 0) || (direction > 0 && index_ == last) || direction == 0)
    return "";
  const size_t next = direction < 0 ? index_ - 1 : index_ + 1;
  std::string failure = load(source_, next, true);
  if (!failure.empty()) return failure;
  index_ = next;
  showTitle();
  return "";
}

void ParticleFileView::leave() {
  if (!active_) return;
  active_ = false;
  g_.gl_window->static_particles = false;
  g_.gl_window->extraction.fitMargin = fountain_fit_margin_;
  g_.gl_window->extraction.compact.source = CompactSettings().source;
  greyControls(false);
  g_.form->copy_label(fountain_title_.c_str());
  if (Fl_Value_Slider* slider = isovalueSlider(g_)) {
    slider->maximum(std::max(fountain_isovalue_maximum_, slider->value()));
    slider->step(fountain_isovalue_step_);
    fitValueBox(*slider);
  }
}

// The frame's particles in place of those shown, still, with their isovalue.
std::string ParticleFileView::load(const ParticleSource& source, size_t index, bool keepSurface) {
  const std::string& path = source.files[index];
  ParticleSet set;
  std::string failure =
      readParticleFile(path, ParticleArrays{source.strengthArray, source.colorBy}, set);
  if (!failure.empty()) return failure;
  OwnedPool pool = newParticlePool(set, source.strength);
  std::shared_ptr<const ParticleAttribute> attribute;
  if (!source.colorBy.empty())
    attribute = std::make_shared<const ParticleAttribute>(
        ParticleAttribute{source.colorBy, set.attributeComponents, std::move(set.attribute)});
  takeIsovalue(source, path, *pool);
  GL_Window& view = *g_.gl_window;
  view.static_particles = true;
  view.extraction.compact.source = quoted(path);
  view.replaceParticles(std::move(pool), keepSurface, std::move(attribute));
  view.remakeSurface();
  return "";
}

// The percentile of the field at the frame's particles, as the batch run
// takes it, unless the slider was moved off the value chosen last or the
// value of the first frame is kept (auto-first).
void ParticleFileView::takeIsovalue(const ParticleSource& source, const std::string& path,
                                    const partSys& pool) {
  GL_Window& view = *g_.gl_window;
  if (!source.autoPercentile || (chosen_ && (view.isoval != *chosen_ || source.autoFirst))) {
    showIsovalue(view.isoval);
    return;
  }
  const std::optional<float> chosen = reportedIsovalue(pool, *source.autoPercentile, quoted(path));
  if (chosen) {
    view.isoval = *chosen;
    chosen_ = chosen;
  }
  showIsovalue(view.isoval);
}

// Digits after the point that keep values up to `maximum` within the
// slider's narrow value box: about five digits in all.
static int decimalsThatFit(double maximum) {
  const int whole = maximum >= 10 ? static_cast<int>(std::floor(std::log10(maximum))) + 1 : 1;
  return std::max(0, 5 - whole);
}

// The slider shows `value`, its range stretched to take values well above it
// (a dense set's field is orders of magnitude above the fountain's).
void ParticleFileView::showIsovalue(float value) {
  Fl_Value_Slider* slider = isovalueSlider(g_);
  if (slider == nullptr) return;
  slider->maximum(std::max(fountain_isovalue_maximum_, 4.0 * static_cast<double>(value)));
  slider->precision(decimalsThatFit(slider->maximum()));
  fitValueBox(*slider);
  slider->value(value);
}

// Every control of "Particle Control" sets how the fountain emits and moves
// its particles: none of them applies to particles from a file.
void ParticleFileView::greyControls(bool grey) {
  for (int i = 0; i < g_.pwin->children(); i++) {
    Fl_Widget* control = g_.pwin->child(i);
    if (grey)
      control->deactivate();
    else
      control->activate();
  }
}

// "Animate: NAME", and for a series the frame's number and place.
void ParticleFileView::showTitle() {
  std::string title = fountain_title_ + ": " + printable(baseName(source_.files[index_]));
  if (!source_.numbers.empty())
    title += " (frame " + std::to_string(source_.numbers[index_]) + ", " +
             std::to_string(index_ + 1) + " of " + std::to_string(source_.files.size()) + ")";
  g_.form->copy_label(title.c_str());
}
