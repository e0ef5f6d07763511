/*
 * Carries a session between its file and the running windows, both ways. Saving gathers settings
 * from the view, its particles and the controls into a SessionState and writes that. Opening reads
 * the file into Options, puts in a fresh fountain, applies the options, then sets the seed,
 * replays the steps and places the camera. The order matters: the steps run on whatever particles
 * and settings are in place by then.
 */
#include "app/sessionView.h"

#include <FL/Fl_Native_File_Chooser.H>

#include "files/particleFiles.h"
#include "base/quoted.h"
#include "fountain/particleSeed.h"
#include "fountain/fountainModel.h"
#include "view/gui.h"
#include "view/particleFileView.h"
#include "view/saveDialogs.h"
#include "app/sessionOptions.h"

const char* const kSaveSessionTitle = "Save the session";
const char* const kOpenSessionTitle = "Start from a session or open particles";

namespace {

const char* const kSessionFilter = "Sessions\t*.session\nAll files\t*";
// Ctrl+O's chooser lists sessions and particle files (kParticleInputExtensions).
const char* const kOpenFilter =
    "Sessions and particle files\t*.{session,vtk,vtp,vtu,ply,csv,xyz}\n"
    "Sessions\t*.session\nParticle files\t*.{vtk,vtp,vtu,ply,csv,xyz}\nAll files\t*";

Vec3 vec(const Triple& t) { return {t[0], t[1], t[2]}; }
Triple triple(const Vec3& v) { return {v.x, v.y, v.z}; }

// The count is assigned, not added, so it is right only for a fountain that has taken no step yet.
void takeSteps(GL_Window& view, long steps) {
  for (long i = 0; i < steps; i++) view.particles->update();
  view.steps_taken = steps;
}

std::string chooseFileToOpen() {
  return chooseFile(Fl_Native_File_Chooser::BROWSE_FILE, kOpenSessionTitle, kOpenFilter);
}

// Ctrl+O's file: particles shown in `files`, or a session started from.
std::string openChosenFile(gui& g, ParticleFileView* files, const std::string& path) {
  if (files != nullptr && isParticleInputName(path))
    return files->open(ParticleSource::single(path));
  // The particle view is left only after the session has opened, so a session that cannot be read
  // leaves the particles on show.
  std::string failure = openViewSession(g, path);
  if (failure.empty() && files != nullptr) files->leave();
  return failure;
}

// Ctrl+Shift+S: the session saved and confirmed in the view, or the reason not.
void saveChosenFile(const gui& g, const ParticleFileView* files) {
  if (files != nullptr && files->active()) {
    reportSaveFailure("no session to save: the particles come from " +
                      quoted(files->source().files.front()));
    return;
  }
  const std::string path = chooseFileToSave(kSaveSessionTitle, kSessionFilter,
                                            suggestedName(*g.gl_window, "session", ".session"));
  if (!path.empty()) confirmSaved(*g.gl_window, path, saveViewSession(g, path));
}

}  // namespace

void startFromSession(gui& g, const Options& options) {
  GL_Window& view = *g.gl_window;
  chooseParticleSeed(options.seed);
  takeSteps(view, options.steps);
  if (options.camera) {
    const CameraPose& c = *options.camera;
    view.camera.place(vec(c.target), vec(c.direction), vec(c.up), c.distance);
  }
}

SessionState viewSessionState(const gui& g) {
  const GL_Window& view = *g.gl_window;
  const partSys& p = *view.particles;
  SessionState s;
  s.variation = p.ivv;
  s.strength = p.default_strength;
  s.scale = p.scale;
  s.acceleration = {p.ax, p.ay, p.az};
  s.vector = {p.initial_vector[0], p.initial_vector[1], p.initial_vector[2]};
  s.isovalue = view.isoval;
  s.grid = view.extraction.grid;
  s.rate = view.particles->get_rate();
  s.life = view.particles->get_default_life();
  s.treeField = view.extraction.field.tree;
  s.tolerance = view.extraction.field.tolerance;
  s.fitBox = view.extraction.fitBox;
  s.closed = view.extraction.closed;
  s.fly = g.flyaround->value() != 0;
  s.live = view.live;
  s.cleanTranslucency = view.look.clean_translucency;
  s.camera = {triple(view.camera.target()), triple(view.camera.direction()),
              triple(view.camera.up()), view.camera.distance()};
  // No particle positions go into the state: the step count and the seed stand for them, and
  // opening the session computes the particles again.
  s.steps = view.steps_taken;
  s.seed = chosenParticleSeed();
  return s;
}

std::string saveViewSession(const gui& g, const std::string& path) {
  return writeSessionFile(path, viewSessionState(g));
}

std::string openViewSession(gui& g, const std::string& path) {
  Options options;
  // Read into fresh options before anything is touched, so a failure returns with the windows
  // unchanged.
  std::string failure = readSessionFile(path, options);
  if (!failure.empty()) return failure;
  // applyOptions replaces the fountain only for a rate or life other than the standard ones. A
  // session with the standard size needs the fresh one from here, or its steps would go on from
  // the old particles.
  GL_Window& view = *g.gl_window;
  // The session's surface is made below, once its settings are in.
  view.replaceParticles(newFountain(), true);
  // The switches as the session has them, not added to the windows' own.
  view.extraction.closed = false;
  view.live = false;
  view.look.clean_translucency = false;
  // applyOptions can switch the fly-around off but not on, so it is on beforehand for sessions
  // that keep it.
  g.flyaround->value(1);
  g.flyaround->do_callback();
  const bool hadSurface = view.skin_polydata != nullptr;
  applyOptions(g, options);
  // A session without a camera starts from the reset pose, not from the last view's.
  view.camera.reset();
  startFromSession(g, options);
  if (hadSurface) view.load();
  view.redrawWithoutStep();
  return "";
}

void addSessionKeys(gui& g, ParticleFileView* files) {
  // Both handlers hold a reference to g and the bare files pointer, so these objects must outlive
  // the bindings.
  g.keys.set(ViewKey::save_session, [&g, files] {
    saveChosenFile(g, files);
    return true;
  });
  g.keys.set(ViewKey::open_session, [&g, files] {
    const std::string path = chooseFileToOpen();
    const std::string failure = path.empty() ? "" : openChosenFile(g, files, path);
    if (!failure.empty()) reportSaveFailure(failure);
    return true;
  });
}
