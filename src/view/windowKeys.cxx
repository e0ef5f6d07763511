#include "view/windowKeys.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <map>

namespace {

std::map<Fl_Window*, std::function<bool(ViewKey)>>& listeners() {
  static std::map<Fl_Window*, std::function<bool(ViewKey)>> all;
  return all;
}

// The toolkit offers a shortcut to the handlers added with Fl::add_handler
// once no widget has taken it. It came from the window that has the keyboard
// focus, or from the window the event was sent to when nothing in it has.
int leftOverKey(int event) {
  if (event != FL_SHORTCUT) return 0;
  Fl_Widget* focus = Fl::focus();
  Fl_Window* window = focus != nullptr ? focus->top_window() : Fl::first_window();
  const auto listener = listeners().find(window);
  if (listener == listeners().end()) return 0;
  const ViewKey key = viewKeyFor(Fl::event_key(), Fl::event_state(), Fl::event_text());
  return key != ViewKey::none && listener->second(key) ? 1 : 0;
}

}  // namespace

void listenForKeys(Fl_Window* window, std::function<bool(ViewKey)> on_key) {
  static const bool added = (Fl::add_handler(leftOverKey), true);
  (void)added;
  listeners()[window] = std::move(on_key);
}

void stopListening(Fl_Window* window) { listeners().erase(window); }
