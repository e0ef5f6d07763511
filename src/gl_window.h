// The 3D view: an OpenGL window that owns the particle system, advances it by
// one step per frame drawn, and draws the particles and the current surface.
#ifndef GL_WINDOW_H
#define GL_WINDOW_H

#include <FL/Fl_Gl_Window.H>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <functional>
#include <vector>

#include "camera.h"
#include "overlays.h"
#include "partSys.h"
#include "viewKeys.h"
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
  // Moved by the mouse and the keys; at its start it is the view's fixed camera.
  Camera camera;
  // Simulation steps taken since the particle system was made (a session
  // keeps it).
  long steps_taken = 0;
  bool show_help = false;
  bool show_stats = false;
  // What the latest extraction took, stage by stage (the stats overlay).
  ExtractionReport last_extraction;
  bool has_extraction = false;
  // Whether "Animate" is down; live extraction runs only then. Unset: never.
  std::function<bool()> animating;
  // Keys that are not the view's own (the control panel's); true if handled.
  std::function<bool(ViewKey)> on_key;

  GL_Window(int x, int y, int w, int h, const char* l);
  ~GL_Window() override;
  void draw() override;
  int handle(int event) override;
  // Notes whether the frame about to be drawn was asked for only to look
  // again (redrawWithoutStep), before the base class draws it.
  void flush() override;

  void display();
  void load();
  void drawModel(vtkPolyData* m_polydata, float r, float g, float b, float alpha);

  // Asks for a frame that shows the scene again without a simulation step:
  // the camera moved or an overlay changed. Any other request for the same
  // frame (redraw(), an exposure) makes it a stepping frame as always.
  void redrawWithoutStep();
  // The view's own keys; false for keys it leaves to on_key.
  bool runKey(ViewKey key);
  // A new grid size for every later extraction; a surface shown is rebuilt
  // at it at once, as the isovalue slider rebuilds it.
  void setGrid(int grid);
  void rebuildShownSurface();
  // Points the camera at the live particles and the surface.
  bool frameScene();
  ViewStats stats() const;
  // The view as it stands: one more frame, drawn without a step and read
  // back as RGB rows from top to bottom. Empty while the view is not shown.
  std::vector<unsigned char> snapshot(int& width, int& height);

  // Vertical field of view of the projection, in degrees.
  static constexpr double kFieldOfView = 65.0;

private:
  void setup_context();
  void place_camera_and_light();
  void extractLive();
  void drawOverlays();
  void readBackBuffer(std::vector<unsigned char>& rgb);
  bool handleMouse(int event);
  std::vector<Vec3> scenePoints() const;

  bool step_this_frame_ = true;
  std::vector<unsigned char>* capture_ = nullptr;  // set while snapshot() draws
  int drag_button_ = 0;
  int drag_x_ = 0, drag_y_ = 0;
  FrameRate frame_rate_;
};

#endif
