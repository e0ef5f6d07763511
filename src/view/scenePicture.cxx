/*
 * Draws a scene off screen and returns its pixels, with one context and one set of surface arrays
 * kept for the object's life. Each draw settles on a camera, fills a scene from the look and
 * renders it inside the context. A camera held from an earlier draw takes the place of a new one.
 */
#include "view/scenePicture.h"

#include <algorithm>

#include "view/offscreenContext.h"
#include "view/sceneDraw.h"
#include "view/surfaceArrays.h"

ScenePicture::ScenePicture(const PictureLook& look)
    : look_(look),
      context_(new OffscreenContext(look.width, look.height)),
      arrays_(new SurfaceArrays) {}

ScenePicture::~ScenePicture() = default;

const std::string& ScenePicture::failure() const { return context_->failure(); }

// In the order a user would: turn, frame, then move nearer or farther.
Camera ScenePicture::cameraFor(const partSys& particles, vtkPolyData* surface, int angle) const {
  Camera camera;
  if (look_.orbit) camera.turn((*look_.orbit)[0], (*look_.orbit)[1]);
  // An 800 x 600 picture has an aspect of about 1.33; the lower bound of 1 keeps a zero height
  // from dividing.
  if (look_.frame || look_.frameFirst)
    camera.frame(scenePoints(particles, surface, angle), kSceneFieldOfView,
                 static_cast<double>(look_.width) / std::max(look_.height, 1));
  if (look_.dolly) camera.scaleDistance(*look_.dolly);
  return camera;
}

std::vector<unsigned char> ScenePicture::draw(partSys& particles, vtkPolyData* surface, int angle) {
  if (!context_->ok()) return {};
  const Camera camera = held_ ? *held_ : cameraFor(particles, surface, angle);
  if (look_.frameFirst) held_ = camera;
  Scene scene;
  scene.camera = &camera;
  scene.angle = angle;
  scene.particles = &particles;
  scene.surface = surface;
  scene.surfaceColor = look_.surfaceColor;
  // With no opacity in the look, the scene keeps its default of 0.5.
  if (look_.opacity) scene.alpha = *look_.opacity;
  scene.cleanTranslucency = look_.cleanTranslucency;
  return context_->render([&] {
    setUpSceneContext(look_.width, look_.height, look_.background);
    drawScene(scene, *arrays_);
    drawScene(scene, *arrays_);
  });
}
