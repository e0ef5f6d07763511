// The 3D view: an OpenGL window that owns the particle system, advances it by
// one step per frame drawn, and draws the particles and the current surface.
#ifndef GL_WINDOW_H
#define GL_WINDOW_H

#include <FL/Fl_Gl_Window.H>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "partSys.h"
#include "vtkExtract.h"

class GL_Window : public Fl_Gl_Window {
public:
  float isoval;
  partSys* particles;
  int angle;
  vtkPolyData* bone_polydata;
  // The view holds the latest surface by reference; replacing it releases the
  // previous one and everything its extraction made.
  vtkSmartPointer<vtkPolyData> skin_polydata;
  float GALPHA;
  int drawBone;
  int drawSkin;
  // How load() samples and what it prints: the standard extraction unless the
  // command line or a key changed it.
  ExtractionSettings extraction;
  // Live surface: while animating, every frame extracts the surface from that
  // frame's particles before drawing it.
  bool live = false;
  // Blend only the front-most layer of the surface, so the picture does not
  // depend on the order its triangles are drawn in.
  bool clean_translucency = false;

  GL_Window(int x, int y, int w, int h, const char* l);
  ~GL_Window() override;
  void draw() override;
  int handle(int event) override;

  void display();
  void load();
  void drawModel(vtkPolyData* m_polydata, float r, float g, float b, float alpha);

private:
  void setup_context();
  void place_camera_and_light();
};

#endif
