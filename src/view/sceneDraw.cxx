#include "view/sceneDraw.h"

#include <FL/gl.h>
#include <GL/glu.h>

#include <algorithm>

#include "view/surfaceArrays.h"

namespace {

// The surface lives in grid coordinates; this shift puts it back where its
// field was sampled.
const float kSurfaceShift[3] = {0, -20, -20};

// The camera, at its start looking along +Z at (50, 0, 0) with +Y down the
// screen; light 0 is given after the camera so that it stays fixed in world
// coordinates.
void placeCameraAndLight(const Camera& camera) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const Vec3 &eye = camera.eye(), &target = camera.target(), &up = camera.up();
  gluLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z);

  GLfloat light0ambient[] = {0.1f, 0.1f, 0.1f, 1.0f};
  GLfloat light0specular[] = {2.0f, 2.0f, 2.0f, 1.0f};
  GLfloat light0position[] = {-1.5f, 1.5f, -3.0f, 0.0f};  // w = 0: directional
  GLfloat light0direction[] = {0.0f, 0.0f, -1.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, light0ambient);
  glLightfv(GL_LIGHT0, GL_SPECULAR, light0specular);
  glLightfv(GL_LIGHT0, GL_POSITION, light0position);
  glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, light0direction);
  glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180.0f);
  glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2.0f);
  glEnable(GL_LIGHT0);
}

}  // namespace

void setUpSceneContext(int width, int height, const ColorRgb& background) {
  glClearColor(background[0], background[1], background[2], 0.0f);
  glEnable(GL_BLEND);
  // Standard alpha blending, so particles show through the half-transparent surface.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_LIGHTING);

  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(kSceneFieldOfView,
                 static_cast<double>(static_cast<float>(width) / static_cast<float>(height)), 1.0,
                 10000.0);
}

const float* drawScene(const Scene& scene, SurfaceArrays& arrays,
                       const std::function<void()>& beforeParticles) {
  // 1. Clear, camera and light.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  placeCameraAndLight(*scene.camera);

  // 2. Turn the whole scene about the X axis by the fly-around angle.
  glPushMatrix();
  glTranslatef(0, 0, 0);
  glRotated(static_cast<double>(scene.angle), 1.0, 0.0, 0.0);

  // 3. The particles.
  if (beforeParticles) beforeParticles();
  scene.particles->drawIt();

  // 4. The surface lives in grid coordinates; shift it back to where its
  // field was sampled.
  glTranslatef(kSurfaceShift[0], kSurfaceShift[1], kSurfaceShift[2]);
  const float* average = nullptr;
  if (scene.surface != nullptr)
    average = drawSurface(arrays, scene.surface, scene.surfaceColor[0], scene.surfaceColor[1],
                          scene.surfaceColor[2], scene.alpha, scene.cleanTranslucency,
                          scene.drawImmediately);

  glPopMatrix();
  return average;
}

const float* drawSurface(SurfaceArrays& arrays, vtkPolyData* surface, float r, float g, float b,
                         float alpha, bool cleanTranslucency, bool drawImmediately) {
  // 1. Material for both faces. It is not reset afterwards: the particles of
  // the next frame are lit with it too.
  GLfloat matskin[4] = {r, g, b, alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, matskin);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, matskin);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, matskin);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f);

  glPushMatrix();

  // 2. Float arrays of points and normals and the index lists, made again
  // only for a new surface. A surface coloured point by point takes its
  // colours for the ambient and diffuse parts, at the material's opacity.
  arrays.prepare(surface);
  if (arrays.hasColors()) {
    arrays.setColorAlpha(alpha);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
  }
  auto send = [&] {
    if (drawImmediately)
      arrays.drawImmediately();
    else
      arrays.draw();
  };

  // 3. Clean translucency: a pass that writes only depth comes first, so the
  // colour pass (GL_LEQUAL) blends each pixel once, with the front-most layer
  // of the surface, in whatever order the strips come. The colour mask and
  // the depth function are put back after the colour pass.
  if (cleanTranslucency) {
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    send();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_LEQUAL);
  }

  // 4. The colour pass.
  send();
  if (cleanTranslucency) glPopAttrib();
  if (arrays.hasColors()) {
    // The tracking left the last point's colour in the material: the
    // particles are lit with the surface's own, as ever.
    glDisable(GL_COLOR_MATERIAL);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, matskin);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, matskin);
  }

  glPopMatrix();
  return arrays.average();
}

std::vector<Vec3> scenePoints(const partSys& particles, vtkPolyData* surface, int angle) {
  std::vector<Vec3> points;
  for (int i = 0; i < particles.num_part; i++) {
    const Particle* P = particles.Plist[i];
    if (P->dead == 0) points.push_back(turnAboutX({P->pos[0], P->pos[1], P->pos[2]}, angle));
  }
  if (surface != nullptr) {
    double p[3];
    for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
      surface->GetPoint(i, p);
      points.push_back(turnAboutX(
          {p[0] + kSurfaceShift[0], p[1] + kSurfaceShift[1], p[2] + kSurfaceShift[2]}, angle));
    }
  }
  return points;
}

// GL reads rows from the bottom up.
std::vector<unsigned char> readFrame(int width, int height, unsigned int buffer) {
  const size_t row = 3 * static_cast<size_t>(width);
  std::vector<unsigned char> bottom_up(row * height);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(buffer);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
  glPopClientAttrib();
  std::vector<unsigned char> rgb(bottom_up.size());
  for (int y = 0; y < height; y++)
    std::copy_n(&bottom_up[row * (height - 1 - y)], row, &rgb[row * y]);
  return rgb;
}
