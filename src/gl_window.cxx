#include "gl_window.h"

#include <FL/gl.h>
#include <GL/glu.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>

#include <cstdio>
#include <vector>

#include "fountainModel.h"
#include "vtkExtract.h"

GL_Window::GL_Window(int x, int y, int w, int h, const char* l) : Fl_Gl_Window(x, y, w, h, l) {
  skin_polydata = nullptr;
  bone_polydata = nullptr;
  GALPHA = 0.5;
  drawSkin = 1;
  drawBone = 1;
  // The isovalue slider shows 1.0 at start; the scene starts unturned.
  isoval = kStartIsovalue;
  angle = 0;

  particles = newFountain();
}

// The program's one view lives until the process ends; a view that does go
// away takes its particle system with it.
GL_Window::~GL_Window() {
  releaseRecords(*particles);
  delete particles;
}

int GL_Window::handle(int event) { return Fl_Gl_Window::handle(event); }

// Runs on a new context and after every resize (FLTK then reports !valid()).
void GL_Window::setup_context() {
  glClearColor(45.0f / 255.0f, 175.0f / 255.0f, 100.0f / 255.0f, 0.0f);
  glEnable(GL_BLEND);
  // Standard alpha blending, so particles show through the half-transparent surface.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_LIGHTING);

  glViewport(0, 0, w(), h());
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(65.0, static_cast<double>(static_cast<float>(w()) / static_cast<float>(h())), 1.0,
                 10000.0);
}

void GL_Window::draw() {
  if (!valid()) setup_context();
  display();
}

// Camera looking along +Z at (50, 0, 0) with +Y down the screen; light 0 is
// given after the camera so that it stays fixed in world coordinates.
void GL_Window::place_camera_and_light() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(50, 0, -70, 50, 0, 0, 0, -1, 0);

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

// One frame is one simulation step, whatever asked for the redraw.
void GL_Window::display() {
  // 1. Clear, camera and light.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  place_camera_and_light();

  // 2. Turn the whole scene about the X axis by the fly-around angle.
  glPushMatrix();
  glTranslatef(0, 0, 0);
  glRotated(static_cast<double>(angle), 1.0, 0.0, 0.0);

  // 3. Advance and draw the particles.
  particles->update();
  particles->drawIt();

  // 4. The surface lives in grid coordinates; shift it back to where its
  // field was sampled.
  glTranslatef(0, -20, -20);
  if (skin_polydata != nullptr) drawModel(skin_polydata, 0.0, 0.25, 0.7, GALPHA);

  glPopMatrix();
}

void GL_Window::load() {
  skin_polydata = loadHuman(*particles, isoval, extraction);
  printf("loading humand data\n");
}

// Draws the surface's triangle strips with one normal per vertex in one
// material, and prints the mean of every vertex it sent (a point sent twice
// counts twice).
void GL_Window::drawModel(vtkPolyData* m_polydata, float r, float g, float b, float alpha) {
  // 1. Material for both faces. It is not reset afterwards: the particles of
  // the next frame are lit with it too.
  GLfloat matskin[4] = {r, g, b, alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, matskin);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, matskin);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, matskin);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f);

  glPushMatrix();

  // 2. Fresh float copies of points and normals for this frame.
  const vtkIdType npts = m_polydata->GetNumberOfPoints();
  std::vector<float> points(3 * npts);
  std::vector<float> normals(3 * npts);
  double tuple[3];
  for (vtkIdType i = 0; i < npts; i++) {
    m_polydata->GetPoint(i, tuple);
    for (int c = 0; c < 3; c++) points[3 * i + c] = static_cast<float>(tuple[c]);
  }
  const vtkIdType nstrips = m_polydata->GetNumberOfStrips();
  vtkCellArray* strips = m_polydata->GetStrips();
  vtkDataArray* normaldata = m_polydata->GetPointData()->GetNormals();
  // A surface without point normals is drawn unlit-by-normal rather than read
  // past an array that is not there.
  const bool has_normals = normaldata != nullptr && normaldata->GetNumberOfTuples() >= npts;
  if (has_normals) {
    for (vtkIdType i = 0; i < npts; i++) {
      normaldata->GetTuple(i, tuple);
      for (int c = 0; c < 3; c++) normals[3 * i + c] = static_cast<float>(tuple[c]);
    }
  }

  // 3. One GL strip per surface strip. VTK 9 keeps offsets apart from the
  // connectivity, so strip i is read by its index instead of walking the
  // old flat list of counts and ids.
  float accum[3] = {0, 0, 0};
  long summed = 0;
  for (vtkIdType i = 0; i < nstrips; i++) {
    vtkIdType nvertices;
    const vtkIdType* pvertices;
    strips->GetCellAtId(i, nvertices, pvertices);
    glBegin(GL_TRIANGLE_STRIP);
    for (vtkIdType j = 0; j < nvertices; j++) {
      const vtkIdType k = pvertices[j];
      if (has_normals) glNormal3fv(&normals[3 * k]);
      glVertex3fv(&points[3 * k]);
      accum[0] += points[3 * k];
      accum[1] += points[3 * k + 1];
      accum[2] += points[3 * k + 2];
      summed++;
    }
    glEnd();
  }

  // 4. Mean of the vertices sent; with none sent it reads as the origin
  // rather than a quotient of zeros.
  float avg[3] = {0, 0, 0};
  if (summed > 0)
    for (int c = 0; c < 3; c++) avg[c] = accum[c] / static_cast<float>(summed);
  printf("avg at (%f,%f,%f)\n", static_cast<double>(avg[0]), static_cast<double>(avg[1]),
         static_cast<double>(avg[2]));

  glPopMatrix();
}
