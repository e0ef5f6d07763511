// The 3D view: an OpenGL window that owns the particle system, advances it by
// one step per frame drawn, and draws the particles and the current surface.
#ifndef GL_WINDOW_H
#define GL_WINDOW_H

#include <FL/Fl_Gl_Window.H>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <functional>
#include <memory>
#include <vector>

#include "view/camera.h"
#include "view/overlays.h"
#include "fountain/partSys.h"
#include "view/viewKeys.h"
#include "surface/vtkExtract.h"
#include "view/colorName.h"
#include "view/flyPace.h"
#include "view/sceneDraw.h"
#include "view/viewRecording.h"

class ExtractionWorker;
struct ExtractionResult;
class SurfaceArrays;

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
  // Windowed-sinc iterations of each live surface; 0: none.
  int live_smoothing = 0;
  // Draws the surface vertex by vertex, as the view did before it drew from
  // arrays; for showing that both give the same frame.
  bool draw_immediately = false;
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
  // "h: keys and mouse" in a corner until the first key or drag in the view.
  bool show_hint = false;
  // The colour the view is cleared to, and the surface's material colour.
  ColorRgb background = {45.0f / 255.0f, 175.0f / 255.0f, 100.0f / 255.0f};
  ColorRgb surface_color = {0.0f, 0.25f, 0.7f};
  // Whether each frame that draws a surface prints its "avg at" line.
  bool frame_log = true;
  // What the fly-around adds to `angle` on each animated idle pass.
  FlyPace fly_pace;
  // Simulation steps taken by the frames drawn so far.
  long steps_drawn = 0;
  // What the latest extraction took, stage by stage (the stats overlay).
  ExtractionReport last_extraction;
  bool has_extraction = false;
  // Whether "Animate" is down; live extraction runs only then. Unset: never.
  std::function<bool()> animating;
  // The particles hold still (records read from a file): frames draw them
  // without a simulation step, and a live surface is made when they change
  // or live is switched on, rather than in every animated frame.
  bool static_particles = false;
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
  // Rebuilds the surface from the particles as they are: in the frame that
  // asks for it at the standard settings (grid 40, fixed box, live off),
  // beside the view otherwise (loadBeside).
  void load();
  // Hands the extraction to the worker thread; the view keeps drawing the
  // surface it has and shows the new one, printing its block, once it is
  // ready. A request still waiting is replaced.
  void loadBeside();
  // Whether an extraction runs or waits beside the view.
  bool extractionPending() const;
  void drawModel(vtkPolyData* m_polydata, float red, float green, float blue, float alpha);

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
  // After `particles` was replaced by other records. With `keepSurface` a
  // surface shown, or a live one, is made again of the new records beside
  // the view; without it the surface shown, and any still being made of the
  // old records, is dropped (a live one is asked for anew).
  void particlesReplaced(bool keepSurface);
  ViewStats stats() const;
  // The view as it stands: one more frame, drawn without a step and read
  // back as RGB rows from top to bottom. Empty while the view is not shown.
  std::vector<unsigned char> snapshot(int& width, int& height);

  // Ctrl+R: from now on every frame drawn, without the overlays, goes to
  // `path` (.mp4, or .png for a numbered series of pictures), with a red dot
  // in the view while it records. Returns "" or why not.
  std::string startRecording(const std::string& path);
  // Ends the recording and writes what is left of it; "" or why not.
  std::string stopRecording();
  bool recording() const { return recording_ != nullptr; }
  // A line in the view's bottom right corner for `seconds` ("saved NAME"); a
  // new one replaces it.
  void showNotice(const std::string& line, double seconds = kNoticeSeconds);
  const std::string& notice() const { return notice_; }
  static constexpr double kNoticeSeconds = 4;
  // Frames the last recording stopped wrote, the video's last ones included.
  long recordedFrames() const { return recorded_frames_; }
  const ViewRecording* recordingInProgress() const { return recording_.get(); }
  // Told, after the frame, why a failed write stopped the recording; the
  // frames already written stay valid.
  std::function<void(const std::string&)> on_recording_failed;

  // Vertical field of view of the projection, in degrees.
  static constexpr double kFieldOfView = kSceneFieldOfView;

private:
  void setup_context();
  void printAverage(const float* avg) const;
  void recordFrame();
  static void reportRecordingFailure(void* view);
  static void clearNotice(void* view);
  bool extractsInFrame() const;
  void askWorker(bool liveFrame);
  void showFinished(ExtractionResult& result);
  static void takeFinished(void* view);
  static void refreshStats(void* view);
  void drawOverlays();
  void readBackBuffer(std::vector<unsigned char>& rgb);
  bool handleMouse(int event);

  bool step_this_frame_ = true;
  std::vector<unsigned char>* capture_ = nullptr;  // set while snapshot() draws
  int drag_button_ = 0;
  int drag_x_ = 0, drag_y_ = 0;
  FrameRate frame_rate_;
  FrameRate surface_rate_;
  std::unique_ptr<SurfaceArrays> arrays_;
  std::unique_ptr<ViewRecording> recording_;
  std::string recording_failure_;
  long recorded_frames_ = 0;
  std::string notice_;
  // Made on the first extraction beside the view, never at the standard settings.
  std::unique_ptr<ExtractionWorker> worker_;
  unsigned long next_serial_ = 0;   // of the latest extraction asked for
  unsigned long shown_serial_ = 0;  // of the surface shown
};

#endif
