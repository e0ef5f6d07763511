// The value boxes of value sliders: every value of a slider's range readable
// in its box, whatever the box's size.
#ifndef VIEW_VALUEBOXES_H
#define VIEW_VALUEBOXES_H

#include <FL/Fl_Value_Slider.H>

#include <string>
#include <vector>

class Fl_Group;

// The toolkit's text size of a value box.
constexpr int kValueTextSize = 10;
// The smallest size a value box's text is made, to stay readable.
constexpr int kSmallestValueTextSize = 8;

// A value slider whose box may show its value on two lines, the whole part
// above and the point with its decimals below: a vertical slider's box is
// too narrow for "100.00" on one line at any readable size, yet tall enough
// for two. Step, range and value stay the toolkit's.
class StackedValueSlider : public Fl_Value_Slider {
public:
  using Fl_Value_Slider::Fl_Value_Slider;
  int format(char* buffer) override;
  void stacked(bool on) { stacked_ = on; }
  bool stacked() const { return stacked_; }

private:
  bool stacked_ = false;
};

// Pixels of a slider's value box that text may take: inside its border.
int valueBoxTextWidth(const Fl_Value_Slider& slider);
int valueBoxTextHeight(const Fl_Value_Slider& slider);
// The slider's widest values as its box shows them: the ends of its range
// (the digits are all as wide, so no value between is wider).
std::vector<std::string> valueTexts(Fl_Value_Slider& slider);
// Whether fitting a box may give the slider fewer decimals, which makes it
// move in coarser steps.
enum class Decimals { keep, mayDrop };
// Makes every value of the slider's range fit its value box: the toolkit's
// text size when it does, else a smaller one, down to the smallest readable;
// when even that is too big, on two lines where the slider can stack them
// and the box is tall enough, else fewer decimals where `decimals` allows.
// A box that nothing fits is left as the toolkit made it.
void fitValueBox(Fl_Value_Slider& slider, Decimals decimals = Decimals::mayDrop);
// fitValueBox for every value slider in `group`, however deep, each keeping
// the step it was built with.
void fitValueBoxes(Fl_Group& group);

#endif
