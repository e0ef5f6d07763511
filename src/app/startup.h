// What main settles before any window exists: whether the console is
// silenced, and whether there is an X display to open at all.
#ifndef STARTUP_H
#define STARTUP_H

#include <string>

// Process-wide settings, made before anything else runs.
void prepareProcess();

// Whether the X display the toolkit is about to open ($DISPLAY, or the one
// -display named) can be opened. The test connection is closed again: the
// toolkit opens its own, with its locale set-up and error handlers.
bool canOpenDisplay();

// Whether the window size a -geometry value asks for fits the X screen the
// toolkit opened; when it does not, one line says so. An empty value (no
// -geometry given) always fits.
bool geometryFitsTheScreen(const std::string& geometry);

#endif
