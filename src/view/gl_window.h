// The 3D view: an OpenGL window that owns the particle system, advances it by
// one step per frame drawn, and draws the particles and the current surface.
#ifndef GL_WINDOW_H
#define GL_WINDOW_H

#include <FL/Fl_Gl_Window.H>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "view/camera.h"
#include "view/overlays.h"
#include "fountain/ownedPool.h"
#include "view/keyTable.h"
#include "view/viewKeys.h"
#include "surface/vtkExtract.h"
#include "view/colorName.h"
#include "view/flyPace.h"
#include "view/sceneDraw.h"
#include "view/extractionSchedule.h"
#include "view/viewLook.h"
#include "view/viewRecording.h"

class SurfaceArrays;

class GL_Window : public Fl_Gl_Window {
public:
  float isoval;
  // Replaced only through replaceParticles().
  OwnedPool particles;
  int angle;
  vtkPolyData* bone_polydata;
  // The view holds the latest surface by reference; replacing it releases the
  // previous one and everything its extraction made.
  vtkSmartPointer<vtkPolyData> skin_polydata;
  // Colours, opacity, blending and overlays.
  ViewLook look;
  // The look's opacity under the name the view has always given it.
  float& GALPHA = look.opacity;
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
  // The point array a compact kernel's surface is drawn coloured by
  // (attributeColors.h), each surface over its own range; empty: in its one
  // colour. The particles carry it to the surface: the values given to
  // replaceParticles or, for the fountain, its particles' speed
  // (kSpeedAttribute).
  std::string color_by;
  // Draws the surface vertex by vertex, as the view did before it drew from
  // arrays; for showing that both give the same frame.
  bool draw_immediately = false;
  // Moved by the mouse and the keys; at its start it is the view's fixed camera.
  Camera camera;
  // Simulation steps taken since the particle system was made (a session
  // keeps it).
  long steps_taken = 0;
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
  // Keys that are not the view's own go to this table (the control panel's,
  // installed once by it); none without one.
  const KeyTable* keys = nullptr;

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
  // The view's own keys; false for keys it leaves to `keys`.
  bool runKey(ViewKey key);
  // A new grid size for every later extraction; a surface shown is rebuilt
  // at it at once, as the isovalue slider rebuilds it.
  void setGrid(int grid);
  void rebuildShownSurface();
  // Points the camera at the live particles and the surface.
  bool frameScene();
  // Other records in place of the particles, the old ones released. With
  // `keepSurface` the surface shown stays on show until one is made of the
  // new records; without it the surface shown, and any still being made of
  // the old records, is dropped. `attribute` (a value or vector for each
  // record, or null) is what the surfaces of the new records carry.
  void replaceParticles(OwnedPool pool, bool keepSurface,
                        std::shared_ptr<const ParticleAttribute> attribute = nullptr);
  // A surface shown, or a live one, made again of the particles as they are,
  // beside the view.
  void remakeSurface();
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
  bool recording() const { return recorder_.active(); }
  // A line in the view's bottom right corner for `seconds` ("saved NAME"); a
  // new one replaces it.
  void showNotice(const std::string& line, double seconds = kNoticeSeconds);
  const std::string& notice() const { return notice_; }
  static constexpr double kNoticeSeconds = 4;
  // Frames the last recording stopped wrote, the video's last ones included.
  long recordedFrames() const { return recorder_.recordedFrames(); }
  const ViewRecording* recordingInProgress() const { return recorder_.inProgress(); }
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
  SurfaceAsk surfaceAsk() const;
  std::shared_ptr<const ParticleAttribute> carriedAttribute() const;
  vtkPolyData* drawnSurface();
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
  std::shared_ptr<const ParticleAttribute> particle_attribute_;  // the records' own
  // The surface shown coloured by color_by, and the surface it was made of.
  vtkSmartPointer<vtkPolyData> colored_, colored_of_;
  ViewRecorder recorder_;
  std::string notice_;
  // Its worker starts on the first extraction beside the view, never at the
  // standard settings.
  ExtractionSchedule schedule_;
};

#endif
