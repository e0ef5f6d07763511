// Sessions in the windows: starting the view from a session's steps, camera
// and seed (applyOptions sets the controls), Ctrl+Shift+S to save the view's
// session and Ctrl+O to start again from a saved one, or to open a particle
// file instead.
#ifndef APP_SESSIONVIEW_H
#define APP_SESSIONVIEW_H

#include <string>

#include "app/sessionFile.h"
#include "app/commandLine.h"

class gui;
class ParticleFileView;

// Titles of the two choosers.
extern const char* const kSaveSessionTitle;
extern const char* const kOpenSessionTitle;

// After applyOptions: the particles' seed, the session's steps taken from
// the fresh fountain, and its camera.
void startFromSession(gui& g, const Options& options);

// Every setting of the windows as they stand.
SessionState viewSessionState(const gui& g);

// Saves the view's session to `path`; "" or why not.
std::string saveViewSession(const gui& g, const std::string& path);
// Starts the windows again from the session file `path`: a fresh fountain
// with its settings and steps, its camera; a surface on show is rebuilt.
// "" or why not (the windows are then as they were).
std::string openViewSession(gui& g, const std::string& path);

// Binds Ctrl+Shift+S and Ctrl+O in "Animate" to the choosers for the two,
// a failure reported in a message box and on standard error. With `files`,
// the file Ctrl+O picks is shown in it when its name is a particle file's,
// and a session opened brings the fountain back; while particles come from
// a file there is no session to save.
void addSessionKeys(gui& g, ParticleFileView* files = nullptr);

#endif
