#include "view/valueBoxes.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>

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

bool fitsAt(Fl_Value_Slider& slider, int size) {
  for (const std::string& text : valueTexts(slider))
    if (textWidth(slider, text, size) > valueBoxTextWidth(slider)) return false;
  return true;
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

void fitValueBox(Fl_Value_Slider& slider) {
  fl_open_display();  // the fonts are measured on it
  const int start = decimals(slider);
  for (int places = start; places >= 0; places--) {
    if (places != start) slider.precision(places);
    for (int size = kValueTextSize; size >= kSmallestValueTextSize; size--)
      if (fitsAt(slider, size)) {
        slider.textsize(size);
        return;
      }
  }
  slider.textsize(kSmallestValueTextSize);
}

void fitValueBoxes(Fl_Group& group) {
  for (int i = 0; i < group.children(); i++) {
    Fl_Widget* child = group.child(i);
    if (child == nullptr) continue;
    if (auto* slider = dynamic_cast<Fl_Value_Slider*>(child)) fitValueBox(*slider);
    if (Fl_Group* inner = child->as_group()) fitValueBoxes(*inner);
  }
}
