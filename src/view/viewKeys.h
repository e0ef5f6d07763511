// What the keys of the "Animate" window do, and the grid sizes that `[` and
// `]` step through. One table serves the key handling and the help overlay.
#ifndef VIEWKEYS_H
#define VIEWKEYS_H

#include <string>
#include <vector>

enum class ViewKey {
  none,
  help,             // h or F1: the help overlay on or off
  stats,            // i: the stats overlay on or off
  live,             // l: live surface on or off
  translucency,     // t: front-layer translucency on or off
  grid_down,        // [: the next smaller grid size
  grid_up,          // ]: the next larger grid size
  box,              // b: the fixed or the fitted sampling box
  reset_camera,     // r: the camera back where it starts
  frame_scene,      // f: the camera takes in the particles and the surface
  particle_window,  // p: "Particle Control" shown and raised
  save_surface,     // Ctrl+S
  save_picture,     // Ctrl+P
  save_session,     // Ctrl+Shift+S
  open_session,     // Ctrl+O: a saved session, or a particle file
  record,           // Ctrl+R: recording the view starts or stops
  previous_frame,   // ,: the frame before, of particles from a file series
  next_frame,       // .: the frame after
};

// The action of a key event: `key` and `state` as Fl::event_key() and
// Fl::event_state() give them, `text` as Fl::event_text().
ViewKey viewKeyFor(int key, int state, const char* text);

// The keys and mouse actions, one line each: what to press, what it does.
struct KeyHelp {
  const char* keys;
  const char* what;
};
const std::vector<KeyHelp>& keyHelp();
// The keys that step through a series of particle files, listed while the
// particles come from a file.
const std::vector<KeyHelp>& frameKeyHelp();

// Grid sizes the keys step through, smallest first.
const std::vector<int>& gridSteps();
// The next grid size of gridSteps() above (`direction` > 0) or below `grid`;
// `grid` itself when there is none that way.
int nextGridSize(int grid, int direction);

#endif
