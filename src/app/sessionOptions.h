// Starting the windows with the command line's settings. Each slider shows
// the value given and its field gets it as the slider's own callback gives it
// (narrowed to float), so a session started with options is the session a
// user would have after setting the same controls by hand.
#ifndef SESSIONOPTIONS_H
#define SESSIONOPTIONS_H

#include "app/commandLine.h"

class gui;

// Applies `options` to the controls and the view of `g` before they are
// shown. The isovalue is stored without extracting a surface.
void applyOptions(gui& g, const Options& options);

// Shows the windows as gui::show() does. When the toolkit's own options were
// given, the main window is shown with them (position, size, title, ...).
void showWindows(gui& g, const Options& options);

#endif
