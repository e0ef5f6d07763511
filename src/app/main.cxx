// isofountain: an animated particle fountain and the isosurface of its field.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "app/standardStreams.h"
#include "app/batchRun.h"
#include "app/commandLine.h"
#include "app/particleWindows.h"
#include "base/consoleLines.h"
#include "view/gui.h"
#include "view/saveDialogs.h"
#include "app/sessionOptions.h"
#include "app/startup.h"
#include "app/sessionView.h"
#include "app/surfaceExport.h"

// Xlib after the VTK headers (via gui.h): its macros clash with their names.
#include <FL/x.H>

gui* gu = nullptr;
// The particle files shown in place of the fountain; as long-lived as `gu`.
static ParticleFileView* particleFiles = nullptr;

// Whether the 3D view is on the screen: a redraw of a view that is not draws
// nothing.
static bool viewShown() {
  GL_Window* view = gu->gl_window;
  return view->visible() && view->shown() && view->window()->shown();
}

// Drives the animation: while "Animate" is down every idle pass turns the
// scene by a degree (when fly-around is on) and asks for one more frame.
// While it is up, or while the view is not shown ("Animate" closed), there is
// nothing to do, so the callback takes itself off the idle list and the event
// loop sleeps until the next event instead of spinning; resumeAnimation()
// puts it back.
void my_idle(void*) {
  if (gu->button_animate->value() == 0 || !viewShown()) {
    Fl::remove_idle(my_idle);
    return;
  }
  GL_Window* view = gu->gl_window;
  // Kept within 0 to 359: the same picture, and it never overflows.
  if (view->drawSkin) view->angle = (view->angle + view->fly_pace.degreesThisPass()) % 360;
  view->redraw();
}

// Runs once per pass of the event loop, after events were handled and before
// it waits: the pass in which "Animate" went down, or the view was shown
// again, brings the idle callback back, so the next pass animates as if it
// had never been removed.
void resumeAnimation(void*) {
  if (gu->button_animate->value() != 0 && viewShown() && !Fl::has_idle(my_idle))
    Fl::add_idle(my_idle, nullptr);
}

// The X server went away (it was stopped, or the connection broke). Nothing
// can be drawn or asked any more: say so and stop at once, without the exit
// handlers that would talk to the lost server again.
static int displayLost(Display*) {
  fflush(stdout);
  fprintf(stderr, "isofountain: lost the connection to the X display\n");
  _exit(1);
}

int main(int argc, char** argv) {
  openClosedStandardStreams();
  prepareProcess();
  const CommandLine command = parseCommandLine(argc, argv, std::cout, std::cerr);
  if (command.exitStatus == 0 && !standardOutputWritten()) return 1;
  if (command.exitStatus) return *command.exitStatus;
  const Options& options = command.options;
  if (options.quiet) silenceStandardOutput();
  if (options.batch) return runBatch(options);
  if (!options.checkPath.empty()) return checkSurfaceFileCommand(options.checkPath);
  // A frame missing from a series is found before any window opens.
  std::string missing;
  const ParticleSource particleSource =
      options.particleInput.empty() ? ParticleSource() : particleSourceOf(options, missing);
  if (!missing.empty()) {
    printError(missing);
    return 2;
  }
  if (!canOpenDisplay()) {
    fprintf(stderr, "isofountain: cannot open the X display; --batch runs without one\n");
    return 1;
  }

  Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH);  // opens the display
  if (!geometryFitsTheScreen(toolkitGeometry(options))) return 2;
  takeToolkitSettings(options);
  checkStandardOutputAtExit();
  XSetIOErrorHandler(displayLost);
  // Lets desktops match both windows to the installed desktop entry.
  Fl_Window::default_xclass("isofountain");
  gu = new gui;
  particleFiles = new ParticleFileView(*gu);
  applyOptions(*gu, controlOptions(options));
  startFromSession(*gu, options);
  if (!particleSource.files.empty())
    if (const int status = startParticleView(*particleFiles, particleSource)) return status;
  addSessionKeys(*gu, particleFiles);
  Fl::add_idle(my_idle, nullptr);
  Fl::add_check(resumeAnimation, nullptr);
  showWindows(*gu, options);
  if (!options.recordPath.empty()) recordFromStart(*gu->gl_window, options.recordPath);
  const int status = Fl::run();
  // The windows were closed: a recording still in progress is written.
  finishRecording(*gu->gl_window);
  return status;
}
