// --showcase: the windows as a person should first meet them. It only sets
// other options (a flowing fountain in a fitted box, a live surface at grid
// 64 with clean translucency, fly-around and per-frame lines off), adds a
// hint to the view and frames the camera once the fountain has flowed. An
// option given after --showcase takes back its part.
#ifndef APP_SHOWCASE_H
#define APP_SHOWCASE_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "commandLine.h"

class GL_Window;

// The steps the fountain flows before the camera frames it: a particle lives
// 20, so by then the stream has its full length.
const long kShowcaseFrameAfterSteps = 30;

// Adds --showcase to `app`, in a section of its own.
void describeShowcase(CLI::App& app, bool& showcase);

// Sets each part of the showcase in `options` that no option after the last
// --showcase in `words` (the program's own words, in order, "--name=value"
// or "--name") sets itself.
void applyShowcase(Options& options, const std::vector<std::string>& words);

// Once `view` has drawn `steps` more steps, the camera frames the scene as
// `f` does.
void frameAfterSteps(GL_Window& view, long steps);

#endif
