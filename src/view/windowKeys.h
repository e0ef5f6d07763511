// Keys pressed in a top-level window that none of its widgets took: handed to
// a function of the window's owner, as the 3D view hands its own keys on.
#ifndef VIEW_WINDOWKEYS_H
#define VIEW_WINDOWKEYS_H

#include <functional>

#include "view/viewKeys.h"

class Fl_Window;

// From now on, keys left over in `window` go to `on_key` (true: handled).
void listenForKeys(Fl_Window* window, std::function<bool(ViewKey)> on_key);
// Before `window` goes away.
void stopListening(Fl_Window* window);

#endif
