/*
 * Turns a key event into an action and supplies the tables behind it: help lines and grid sizes.
 * viewKeyFor() settles modifiers first, then F1, then typed characters, and that order decides
 * which keys can match. The tables are built on first use and shared by reference.
 */
#include "view/viewKeys.h"

#include <FL/Enumerations.H>

ViewKey viewKeyFor(int key, int state, const char* text) {
  if (state & (FL_ALT | FL_META)) return ViewKey::none;
  // Ctrl combinations go by key rather than text, since Ctrl can change the text into a control
  // character. Unlisted ones end here, so Ctrl+H does not open the help.
  if (state & FL_CTRL) {
    if (key == 's') return (state & FL_SHIFT) ? ViewKey::save_session : ViewKey::save_surface;
    if (key == 'o') return ViewKey::open_session;
    if (key == 'p') return ViewKey::save_picture;
    if (key == 'r') return ViewKey::record;
    return ViewKey::none;
  }
  // Tested before the text, because a function key types no character and would be turned away
  // below.
  if (key == FL_F + 1) return ViewKey::help;
  // Printable keys by the character they type, so that `[` and `]` work
  // wherever the keyboard layout puts them.
  if (text == nullptr || text[0] == '\0' || text[1] != '\0') return ViewKey::none;
  // Case matters: "R" typed with Shift or Caps Lock gives none.
  switch (text[0]) {
    case 'h':
      return ViewKey::help;
    case 'i':
      return ViewKey::stats;
    case 'l':
      return ViewKey::live;
    case 't':
      return ViewKey::translucency;
    case '[':
      return ViewKey::grid_down;
    case ']':
      return ViewKey::grid_up;
    case 'b':
      return ViewKey::box;
    case 'r':
      return ViewKey::reset_camera;
    case 'f':
      return ViewKey::frame_scene;
    case 'p':
      return ViewKey::particle_window;
    case ',':
      return ViewKey::previous_frame;
    case '.':
      return ViewKey::next_frame;
    default:
      return ViewKey::none;
  }
}

const std::vector<KeyHelp>& keyHelp() {
  static const std::vector<KeyHelp> help = {
      {"left drag", "turn the scene about the target"},
      {"right/middle drag", "pan"},
      {"wheel", "dolly toward or away from the target"},
      {"r", "camera back to its start"},
      {"f", "frame the particles and the surface"},
      {"l", "live surface, rebuilt every frame"},
      {"[  ]", "grid size down, up"},
      {"b", "sampling box: fixed, or fitted to the particles"},
      {"t", "clean translucency (front layer only)"},
      {"i", "stats"},
      {"h  F1", "this help"},
      {"p", "show the Particle Control window"},
      {"Ctrl+S", "save the surface"},
      {"Ctrl+P  Ctrl+R", "save the view as PNG; record it (again: stop)"},
      {"Ctrl+Shift+S", "save the session"},
      {"Ctrl+O", "start from a saved session, or open a particle file"},
  };
  return help;
}

const std::vector<KeyHelp>& frameKeyHelp() {
  static const std::vector<KeyHelp> help = {
      {",  .", "previous, next frame of the particle files"},
  };
  return help;
}

const std::vector<int>& gridSteps() {
  static const std::vector<int> steps = {24, 32, 40, 48, 64, 80, 96, 128, 160};
  return steps;
}

// `grid` need not be a listed size: from 50, up gives 64 and down gives 48. From 160, up gives 160
// again, as does direction 0.
int nextGridSize(int grid, int direction) {
  const std::vector<int>& steps = gridSteps();
  if (direction > 0) {
    for (int g : steps)
      if (g > grid) return g;
  } else if (direction < 0) {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
      if (*it < grid) return *it;
  }
  return grid;
}
