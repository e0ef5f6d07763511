// The value boxes of value sliders: every value of a slider's range readable
// in its box, whatever the box's size.
#ifndef VIEW_VALUEBOXES_H
#define VIEW_VALUEBOXES_H

#include <string>
#include <vector>

class Fl_Group;
class Fl_Value_Slider;

// The toolkit's text size of a value box.
constexpr int kValueTextSize = 10;
// The smallest size a value box's text is made, to stay readable.
constexpr int kSmallestValueTextSize = 8;

// Pixels of a slider's value box that text may take: inside its border.
int valueBoxTextWidth(const Fl_Value_Slider& slider);
// The slider's widest values as its box shows them: the ends of its range
// (the digits are all as wide, so no value between is wider).
std::vector<std::string> valueTexts(Fl_Value_Slider& slider);
// Makes every value of the slider's range fit its value box: the toolkit's
// text size when it does, else a smaller one, down to the smallest readable;
// when even that is too big, fewer decimals (the slider then moves in
// steps of that many).
void fitValueBox(Fl_Value_Slider& slider);
// fitValueBox for every value slider in `group`, however deep.
void fitValueBoxes(Fl_Group& group);

#endif
