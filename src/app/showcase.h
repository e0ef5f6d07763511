// --showcase: the windows as a person should first meet them. It only sets
// other options (a flowing fountain in a fitted box, a live surface at grid
// 64 with clean translucency, fly-around and per-frame lines off), adds a
// hint to the view and frames the camera once the fountain has flowed. An
// option given after --showcase takes back its part.
#ifndef APP_SHOWCASE_H
#define APP_SHOWCASE_H

#include <string>
#include <vector>

#include "app/commandLine.h"

class GL_Window;

// The steps the fountain flows before the camera frames it: a particle lives
// 20, so by then the stream has its full length.
const long kShowcaseFrameAfterSteps = 30;

// Of a part's option, its opposite flag and --showcase, the last in `words`
// (the program's own words, in order, "--name=value" or "--name") counts:
// --showcase sets the part, the opposite takes it back, and the option's own
// value stays. Without --showcase only the opposites count.
void resolveShowcase(Options& options, const std::vector<std::string>& words);

// Once `view` has drawn `steps` more steps, the camera frames the scene as
// `f` does.
void frameAfterSteps(GL_Window& view, long steps);

#endif
