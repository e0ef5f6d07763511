// The GL drawing of one frame of the scene, apart from any window: the
// context's state and projection, the camera and its light, the particles
// turned by the fly-around angle and the surface where its field was
// sampled. The view draws its frames with it, and so does the off-screen
// renderer, so both give the same pixels for the same state.
#ifndef VIEW_SCENEDRAW_H
#define VIEW_SCENEDRAW_H

#include <vtkPolyData.h>

#include <functional>
#include <vector>

#include "fountain/partSys.h"
#include "view/camera.h"
#include "view/colorName.h"

class SurfaceArrays;

// Vertical field of view of the projection, in degrees.
constexpr double kSceneFieldOfView = 65.0;

// What one frame shows.
struct Scene {
  const Camera* camera = nullptr;
  int angle = 0;  // fly-around, degrees about the X axis
  partSys* particles = nullptr;
  vtkPolyData* surface = nullptr;  // none: the particles alone
  ColorRgb surfaceColor = {0.0f, 0.25f, 0.7f};
  float alpha = 0.5f;
  bool cleanTranslucency = false;
  bool drawImmediately = false;
};

// A new context, or one of a new size: clear colour, blending, depth test,
// smooth shading, lighting, the viewport and the perspective projection.
void setUpSceneContext(int width, int height, const ColorRgb& background);

// Clears and draws one frame of `scene`. `beforeParticles`, when set, runs in
// the turned frame right before the particles are drawn (the view steps them
// there). Returns the mean of the surface's vertices sent, or null when no
// surface was drawn.
const float* drawScene(const Scene& scene, SurfaceArrays& arrays,
                       const std::function<void()>& beforeParticles = {});

// The surface in one material for both faces, from `arrays`; with clean
// translucency a depth pass first. Returns the mean of the vertices sent.
const float* drawSurface(SurfaceArrays& arrays, vtkPolyData* surface, float r, float g, float b,
                         float alpha, bool cleanTranslucency, bool drawImmediately);

// Where the live particles and the surface points lie in the scene turned by
// `angle`, the frame the camera looks at.
std::vector<Vec3> scenePoints(const partSys& particles, vtkPolyData* surface, int angle);

// The pixels of `buffer` (GL_BACK, GL_FRONT, ...) of a `width` x `height`
// frame as 8-bit RGB rows from top to bottom.
std::vector<unsigned char> readFrame(int width, int height, unsigned int buffer);

#endif
