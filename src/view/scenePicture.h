// The scene as the view draws it, drawn off screen into a picture: the same
// drawing, camera and light, at a size of its own, with the camera placed
// as the view's mouse and keys would place it.
#ifndef VIEW_SCENEPICTURE_H
#define VIEW_SCENEPICTURE_H

#include <vtkPolyData.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fountain/partSys.h"
#include "view/camera.h"
#include "view/colorName.h"

class OffscreenContext;
class SurfaceArrays;

// How a picture looks: its size, its colours and its camera.
struct PictureLook {
  int width = 600, height = 600;
  ColorRgb background = {45.0f / 255.0f, 175.0f / 255.0f, 100.0f / 255.0f};
  ColorRgb surfaceColor = {0.0f, 0.25f, 0.7f};
  // The surface's opacity; unset: the view's. 1: opaque, depth-tested.
  std::optional<float> opacity;
  // Only the surface's front-most layer blended, as the view's `t` does.
  bool cleanTranslucency = false;
  // Degrees the eye goes round the target from the start view: to the right,
  // then up.
  std::optional<std::array<double, 2>> orbit;
  // The camera framing the particles and the surface, as `f` does.
  bool frame = false;
  // The distance to the target times this, after the framing.
  std::optional<double> dolly;
  // The camera framed on the first picture and kept for every later one, so
  // that a sequence of frames is seen from one place.
  bool frameFirst = false;
};

class ScenePicture {
public:
  explicit ScenePicture(const PictureLook& look);
  ~ScenePicture();
  ScenePicture(const ScenePicture&) = delete;
  ScenePicture& operator=(const ScenePicture&) = delete;

  // "" when pictures can be drawn, otherwise why not.
  const std::string& failure() const;
  // The camera `look` gives for this scene.
  Camera cameraFor(const partSys& particles, vtkPolyData* surface, int angle) const;
  // The view's picture of `particles` (not stepped) and `surface` (may be
  // null) turned by `angle`: RGB rows from top to bottom, width x height.
  // The frame is drawn twice, as the view shows it once the surface has
  // been on show: each frame's particles are lit with the material and the
  // last normal the surface left. Empty if it could not be drawn.
  std::vector<unsigned char> draw(partSys& particles, vtkPolyData* surface, int angle = 0);

private:
  PictureLook look_;
  std::unique_ptr<OffscreenContext> context_;
  std::unique_ptr<SurfaceArrays> arrays_;
  std::optional<Camera> held_;  // the first picture's camera, with frameFirst
};

#endif
