// Colours given by name ("white", "navy", ...) or as #rrggbb, for the view's
// background and its surface.
#ifndef VIEW_COLORNAME_H
#define VIEW_COLORNAME_H

#include <array>
#include <optional>
#include <string>

// Red, green and blue from 0 to 1, as glClearColor and glMaterial take them.
using ColorRgb = std::array<float, 3>;

// The colour `text` names, or none. Names are matched without regard to case;
// each #rrggbb channel c becomes c / 255.
std::optional<ColorRgb> parseColor(const std::string& text);

// The names parseColor knows, separated by spaces.
std::string colorNames();

#endif
