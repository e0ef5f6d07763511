// How the 3D view looks: its colours, the surface's opacity and blending, and
// the overlays on show. The command line, sessions and keys set it; every
// frame is drawn as it stands.
#ifndef VIEW_VIEWLOOK_H
#define VIEW_VIEWLOOK_H

#include "view/colorName.h"

struct ViewLook {
  // The colour the view is cleared to, and the surface's material colour.
  ColorRgb background = {45.0f / 255.0f, 175.0f / 255.0f, 100.0f / 255.0f};
  ColorRgb surface_color = {0.0f, 0.25f, 0.7f};
  // The alpha of the surface's material.
  float opacity = 0.5f;
  // Blend only the front-most layer of the surface, so the picture does not
  // depend on the order its triangles are drawn in.
  bool clean_translucency = false;
  bool show_help = false;
  bool show_stats = false;
  // "h: keys and mouse" in a corner until the first key or drag in the view.
  bool show_hint = false;
};

#endif
