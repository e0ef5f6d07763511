#include "view/gl_window.h"

#include <FL/Fl.H>
#include <FL/gl.h>
#include <GL/glu.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "field/particleSpeed.h"
#include "fountain/fountainModel.h"
#include "files/safeFile.h"
#include "files/surfaceFile.h"
#include "surface/vtkExtract.h"
#include "surface/extractionWorker.h"
#include "view/attributeColors.h"
#include "view/sceneDraw.h"
#include "view/surfaceArrays.h"

GL_Window::GL_Window(int x, int y, int w, int h, const char* l)
    : Fl_Gl_Window(x, y, w, h, l), arrays_(new SurfaceArrays), schedule_([] { Fl::awake(); }) {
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
  Fl::remove_timeout(clearNotice, this);
  if (schedule_.started()) {
    Fl::remove_check(takeFinished, this);
    Fl::remove_timeout(refreshStats, this);
    schedule_.stop();  // stops and joins its thread before the records go
  }
}

// The mouse moves the camera; the keys reach the view as shortcuts, which the
// main window hands to every child whichever widget has the focus, after the
// focused widget has had the key (Tab, space and the arrows stay theirs).
int GL_Window::handle(int event) {
  if (look.show_hint && (event == FL_SHORTCUT || event == FL_KEYBOARD || event == FL_DRAG)) {
    look.show_hint = false;
    redrawWithoutStep();
  }
  if (handleMouse(event)) return 1;
  if (event == FL_SHORTCUT) {
    const ViewKey key = viewKeyFor(Fl::event_key(), Fl::event_state(), Fl::event_text());
    if (key != ViewKey::none && (runKey(key) || (keys != nullptr && keys->run(key)))) return 1;
  }
  return Fl_Gl_Window::handle(event);
}

// Left drag orbits, right or middle drag pans, the wheel dollies. A press is
// taken so that the drag that follows comes here; it changes nothing.
bool GL_Window::handleMouse(int event) {
  switch (event) {
    case FL_PUSH:
      drag_button_ = Fl::event_button();
      drag_x_ = Fl::event_x();
      drag_y_ = Fl::event_y();
      return true;
    case FL_DRAG: {
      const int dx = Fl::event_x() - drag_x_, dy = Fl::event_y() - drag_y_;
      drag_x_ = Fl::event_x();
      drag_y_ = Fl::event_y();
      if (dx == 0 && dy == 0) return true;
      if (drag_button_ == FL_LEFT_MOUSE)
        camera.orbit(dx, dy, h());
      else
        camera.pan(dx, dy, h(), kFieldOfView);
      redrawWithoutStep();
      return true;
    }
    case FL_RELEASE:
      return true;
    case FL_MOUSEWHEEL:
      if (Fl::event_dy() == 0) return false;
      camera.dolly(Fl::event_dy());
      redrawWithoutStep();
      return true;
    default:
      return false;
  }
}

bool GL_Window::runKey(ViewKey key) {
  switch (key) {
    case ViewKey::help:
      look.show_help = !look.show_help;
      break;
    case ViewKey::stats:
      look.show_stats = !look.show_stats;
      break;
    case ViewKey::live:
      live = !live;
      // Still particles do not wait for an animated frame that changes them.
      if (live && static_particles) askWorker(true);
      break;
    case ViewKey::translucency:
      look.clean_translucency = !look.clean_translucency;
      break;
    case ViewKey::grid_down:
    case ViewKey::grid_up:
      setGrid(nextGridSize(extraction.grid, key == ViewKey::grid_up ? 1 : -1));
      return true;
    case ViewKey::box:
      extraction.fitBox = !extraction.fitBox;
      rebuildShownSurface();
      return true;
    case ViewKey::reset_camera:
      camera.reset();
      break;
    case ViewKey::frame_scene:
      frameScene();
      break;
    default:
      return false;
  }
  redrawWithoutStep();
  return true;
}

void GL_Window::setGrid(int grid) {
  if (grid == extraction.grid) return;
  extraction.grid = grid;
  rebuildShownSurface();
}

// After a change of how the field is sampled: a surface on show is rebuilt
// beside the view from the particles as they are, printing its block as the
// isovalue slider does once it is shown; without one, only the stats overlay
// has something new to say.
void GL_Window::rebuildShownSurface() {
  if (skin_polydata == nullptr) {
    redrawWithoutStep();
    return;
  }
  loadBeside();
  redraw();
}

// FLTK draws a GL window from flush() with the damage bits still set; what
// the frame is for is read here, before the base class may change them.
void GL_Window::flush() {
  step_this_frame_ = damage() != FL_DAMAGE_USER1;
  Fl_Gl_Window::flush();
  step_this_frame_ = true;
}

void GL_Window::redrawWithoutStep() { damage(FL_DAMAGE_USER1); }

// Runs on a new context and after every resize (FLTK then reports !valid()).
void GL_Window::setup_context() { setUpSceneContext(w(), h(), look.background); }

void GL_Window::draw() {
  if (!valid()) setup_context();
  display();
  if (capture_ != nullptr) readBackBuffer(*capture_);
}

// The frame just drawn, before the buffers are swapped.
void GL_Window::readBackBuffer(std::vector<unsigned char>& rgb) {
  rgb = readFrame(w(), h(), GL_BACK);
}

std::vector<unsigned char> GL_Window::snapshot(int& width, int& height) {
  std::vector<unsigned char> rgb;
  width = height = 0;
  if (!visible_r()) return rgb;
  capture_ = &rgb;
  redrawWithoutStep();
  Fl::flush();
  capture_ = nullptr;
  if (!rgb.empty()) {
    width = w();
    height = h();
  }
  return rgb;
}

// One frame is one simulation step, unless it was asked for only to look
// again (redrawWithoutStep).
void GL_Window::display() {
  frame_rate_.tick();
  Scene scene;
  scene.camera = &camera;
  scene.angle = angle;
  scene.particles = particles.get();
  scene.surface = drawnSurface();
  scene.surfaceColor = look.surface_color;
  scene.alpha = look.opacity;
  scene.cleanTranslucency = look.clean_translucency;
  scene.drawImmediately = draw_immediately;
  // The particles advance, and a live surface is asked of them, in the
  // turned frame right before they are drawn.
  const float* average = drawScene(scene, *arrays_, [this] {
    if (!step_this_frame_ || static_particles) return;
    particles->update();
    steps_drawn++;
    steps_taken++;
    if (ExtractionSchedule::asksAfterStep(live, animating && animating())) askWorker(true);
  });
  if (average != nullptr) printAverage(average);
  if (recorder_.active()) recordFrame();

  // Help and stats on top, in window pixels.
  drawOverlays();
}

void GL_Window::load() {
  if (!ExtractionSchedule::inFrame(extraction, live)) {
    loadBeside();
    return;
  }
  schedule_.madeInFrame();
  // A failed extraction (reported on standard error) leaves the view as it
  // was, its last surface on show.
  vtkSmartPointer<vtkPolyData> surface =
      extractOrReport(*particles, isoval, extraction, &last_extraction, carriedAttribute().get());
  if (surface == nullptr) return;
  skin_polydata = surface;
  has_extraction = true;
  surface_rate_.tick();
  if (extraction.log) printf("loading humand data\n");
}

void GL_Window::loadBeside() { askWorker(false); }

bool GL_Window::extractionPending() const { return schedule_.pending(); }

SurfaceAsk GL_Window::surfaceAsk() const {
  SurfaceAsk ask;
  ask.particles = particles.get();
  ask.isovalue = isoval;
  ask.settings = &extraction;
  ask.live = live;
  ask.liveSmoothing = live_smoothing;
  ask.attribute = carriedAttribute();
  return ask;
}

// What the particles carry to the surface for its colours: nothing unless
// asked, and the fountain's only its particles' speed.
std::shared_ptr<const ParticleAttribute> GL_Window::carriedAttribute() const {
  if (color_by.empty() || !extraction.compact.compact()) return nullptr;
  if (particle_attribute_ != nullptr) return particle_attribute_;
  if (static_particles || color_by != kSpeedAttribute) return nullptr;
  return std::make_shared<const ParticleAttribute>(recordSpeeds(*particles));
}

// The surface as drawn: coloured by color_by when it carries that array, on
// a copy made once a surface, so that the surface kept (and saved) is the
// one made.
vtkPolyData* GL_Window::drawnSurface() {
  if (color_by.empty()) return skin_polydata;
  if (colored_of_ != skin_polydata) {
    colored_of_ = colored_ = skin_polydata;
    if (skin_polydata != nullptr) {
      vtkNew<vtkPolyData> copy;
      copy->ShallowCopy(skin_polydata);
      if (colorByAttribute(copy, color_by)) colored_ = copy;
    }
  }
  return colored_;
}

void GL_Window::askWorker(bool liveFrame) {
  if (!schedule_.started()) {
    Fl::lock();  // once: lets the worker wake the event loop with Fl::awake
    Fl::add_check(takeFinished, this);
  }
  schedule_.askBeside(surfaceAsk(), liveFrame);
  if (!Fl::has_timeout(refreshStats, this)) Fl::add_timeout(0.1, refreshStats, this);
}

// Runs on every pass of the event loop: shows what the worker finished.
void GL_Window::takeFinished(void* data) {
  auto* view = static_cast<GL_Window*>(data);
  if (!view->schedule_.hasFinished()) return;
  for (ExtractionResult& result : view->schedule_.takeNewer()) view->showFinished(result);
}

// A surface from beside the view, newer than the one shown; its block is
// printed whole, now, with load()'s line after it.
void GL_Window::showFinished(ExtractionResult& result) {
  if (!result.console.empty()) fwrite(result.console.data(), 1, result.console.size(), stdout);
  if (!result.liveChain && extraction.log) printf("loading humand data\n");
  skin_polydata = result.surface;
  last_extraction = result.report;
  has_extraction = true;
  surface_rate_.tick();
  redrawWithoutStep();
}

// While an extraction runs and the stats are on show, they are drawn again
// ten times a second, so that the time it has run keeps counting.
void GL_Window::refreshStats(void* data) {
  auto* view = static_cast<GL_Window*>(data);
  const ExtractionWorker::Activity a = view->schedule_.activity();
  if (!a.running && !a.waiting) return;
  if (view->look.show_stats) view->redrawWithoutStep();
  Fl::repeat_timeout(0.1, refreshStats, data);
}

ViewStats GL_Window::stats() const {
  ViewStats s;
  s.fps = frame_rate_.perSecond();
  s.live_particles = particles->num_alive;
  s.pool_records = particles->num_part;
  if (skin_polydata != nullptr) {
    s.has_surface = true;
    s.surface_triangles = triangleCount(skin_polydata);
  }
  s.grid = extraction.grid;
  s.live = live;
  s.clean_translucency = look.clean_translucency;
  s.has_extraction = has_extraction;
  s.extraction = last_extraction;
  s.surfaces_per_second = surface_rate_.perSecond();
  if (schedule_.started()) {
    const ExtractionWorker::Activity a = schedule_.activity();
    s.extracting = a.running;
    s.extracting_grid = a.grid;
    s.extracting_seconds =
        std::chrono::duration<double>(ExtractionWorker::Clock::now() - a.since).count();
  }
  return s;
}

std::string GL_Window::startRecording(const std::string& path) {
  std::string failure = recorder_.start(path);
  if (failure.empty()) redrawWithoutStep();
  return failure;
}

std::string GL_Window::stopRecording() {
  if (!recorder_.active()) return "";
  std::string failure = recorder_.stop();
  redrawWithoutStep();
  return failure;
}

// The frame as drawn so far, before the overlays. The message of a failed
// write waits until the frame is done.
void GL_Window::recordFrame() {
  if (!recorder_.add(readFrame(w(), h(), GL_BACK), w(), h()))
    Fl::add_timeout(0.0, reportRecordingFailure, this);
}

void GL_Window::reportRecordingFailure(void* data) {
  auto* view = static_cast<GL_Window*>(data);
  view->redrawWithoutStep();  // the red dot goes
  if (view->on_recording_failed) view->on_recording_failed(view->recorder_.failure());
}

void GL_Window::showNotice(const std::string& line, double seconds) {
  notice_ = line;
  Fl::remove_timeout(clearNotice, this);
  Fl::add_timeout(seconds, clearNotice, this);
  redrawWithoutStep();
}

void GL_Window::clearNotice(void* data) {
  auto* view = static_cast<GL_Window*>(data);
  view->notice_.clear();
  view->redrawWithoutStep();
}

void GL_Window::drawOverlays() {
  if (look.show_help) drawOverlayPanel(helpLines(static_particles), Corner::top_left, w(), h());
  if (look.show_stats) drawOverlayPanel(statsLines(stats()), Corner::bottom_left, w(), h());
  if (look.show_hint && !look.show_help)
    drawOverlayPanel({"h: keys and mouse"}, Corner::top_left, w(), h());
  if (!notice_.empty()) drawOverlayPanel({notice_}, Corner::bottom_right, w(), h());
  if (recorder_.active()) drawRecordingDot(w(), h());
}

bool GL_Window::frameScene() {
  const double widthOverHeight = static_cast<double>(w()) / std::max(h(), 1);
  return camera.frame(scenePoints(*particles, skin_polydata, angle), kFieldOfView, widthOverHeight);
}

void GL_Window::replaceParticles(OwnedPool pool, bool keepSurface,
                                 std::shared_ptr<const ParticleAttribute> attribute) {
  particles = std::move(pool);
  particle_attribute_ = std::move(attribute);
  if (keepSurface) return;
  schedule_.forgetAsked();
  skin_polydata = nullptr;
}

void GL_Window::remakeSurface() {
  if (live)
    askWorker(true);
  else if (skin_polydata != nullptr)
    loadBeside();
  redrawWithoutStep();
}

// Draws the surface's triangle strips with one normal per vertex in one
// material, and prints the mean of every vertex it sent (a point sent twice
// counts twice).
void GL_Window::drawModel(vtkPolyData* m_polydata, float red, float green, float blue,
                          float alpha) {
  printAverage(drawSurface(*arrays_, m_polydata, red, green, blue, alpha, look.clean_translucency,
                           draw_immediately));
}

// With no vertex sent the mean reads as the origin rather than a quotient of
// zeros.
void GL_Window::printAverage(const float* avg) const {
  if (frame_log)
    printf("avg at (%f,%f,%f)\n", static_cast<double>(avg[0]), static_cast<double>(avg[1]),
           static_cast<double>(avg[2]));
}
