#include "view/valueBoxes.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

int StackedValueSlider::format(char* buffer) {
  const int length = Fl_Value_Slider::format(buffer);
  char* point = std::strchr(buffer, '.');
  if (!stacked_ || point == nullptr || length < 0 || length + 1 >= 128) return length;
  std::memmove(point + 1, point, std::strlen(point) + 1);
  *point = '\n';
  return length + 1;
}

namespace {

// The slider's value box shows `value`: formatted as the slider formats it.
std::string shown(Fl_Value_Slider& slider, double value) {
  const double kept = slider.value();
  char text[128];
  slider.value(value);
  slider.format(text);
  slider.value(kept);
  return text;
}

}  // namespace

std::vector<std::string> valueTexts(Fl_Value_Slider& slider) {
  return {shown(slider, slider.minimum()), shown(slider, slider.maximum())};
}

namespace {

double textWidth(const Fl_Value_Slider& slider, const std::string& text, int size) {
  fl_font(slider.textfont(), size);
  return fl_width(text.c_str());
}

// The lines of a value box's text, as the toolkit draws them.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool fitsAt(Fl_Value_Slider& slider, int size) {
  for (const std::string& text : valueTexts(slider)) {
    const std::vector<std::string> lines = linesOf(text);
    for (const std::string& line : lines)
      if (textWidth(slider, line, size) > valueBoxTextWidth(slider)) return false;
    // One line may reach into the border, as the toolkit has always drawn it.
    if (lines.size() > 1 &&
        static_cast<int>(lines.size()) * fl_height() > valueBoxTextHeight(slider))
      return false;
  }
  return true;
}

// The largest readable text size at which every value fits the box, if any.
bool fitTextSize(Fl_Value_Slider& slider) {
  for (int size = kValueTextSize; size >= kSmallestValueTextSize; size--)
    if (fitsAt(slider, size)) {
      slider.textsize(size);
      return true;
    }
  return false;
}

// fitTextSize, on one line and then, where the slider can, on two.
bool fitLines(Fl_Value_Slider& slider) {
  auto* stacking = dynamic_cast<StackedValueSlider*>(&slider);
  if (stacking != nullptr) stacking->stacked(false);
  if (fitTextSize(slider)) return true;
  if (stacking == nullptr) return false;
  stacking->stacked(true);
  if (fitTextSize(slider)) return true;
  stacking->stacked(false);
  return false;
}

// The digits after the point that the slider's step gives.
int decimals(const Fl_Value_Slider& slider) {
  const double step = slider.step();
  int digits = 0;
  while (digits < 9 && step > 0 &&
         std::fabs(step * std::pow(10.0, digits) - std::round(step * std::pow(10.0, digits))) >
             1e-9)
    digits++;
  return digits;
}

}  // namespace

int valueBoxTextWidth(const Fl_Value_Slider& slider) {
  // As the toolkit lays the box out: 35 pixels at the left of a horizontal
  // slider, 25 at the top of a vertical one, across its width.
  const int box = (slider.type() & FL_HOR_SLIDER) != 0 ? 35 : slider.w();
  return box - 2 * Fl::box_dx(slider.box());
}

int valueBoxTextHeight(const Fl_Value_Slider& slider) {
  // 25 pixels at the top of a vertical slider, its height beside a
  // horizontal one.
  const int box = (slider.type() & FL_HOR_SLIDER) != 0 ? slider.h() : 25;
  return box - 2 * Fl::box_dy(slider.box());
}

void fitValueBox(Fl_Value_Slider& slider, Decimals keep) {
  fl_open_display();  // the fonts are measured on it
  const int start = decimals(slider);
  const int fewest = keep == Decimals::keep ? start : 0;
  for (int places = start; places >= fewest; places--) {
    if (places != start) slider.precision(places);
    if (fitLines(slider)) return;
  }
  if (keep == Decimals::mayDrop) slider.textsize(kSmallestValueTextSize);
}

void fitValueBoxes(Fl_Group& group) {
  for (int i = 0; i < group.children(); i++) {
    Fl_Widget* child = group.child(i);
    if (child == nullptr) continue;
    if (auto* slider = dynamic_cast<Fl_Value_Slider*>(child)) fitValueBox(*slider, Decimals::keep);
    if (Fl_Group* inner = child->as_group()) fitValueBoxes(*inner);
  }
}
