// Saving from the windows: Ctrl+S writes the view's surface and Ctrl+P its
// picture as a PNG, each to a file the user picks in the toolkit's native
// file chooser. Nothing to save, a name of the wrong kind or a failed write
// is reported in a message box and on standard error; the program goes on.
#ifndef SAVEDIALOGS_H
#define SAVEDIALOGS_H

#include <string>

#include "view/gl_window.h"

// Titles of the two choosers.
extern const char* const kSaveSurfaceTitle;
extern const char* const kSavePictureTitle;

void saveSurfaceFromView(GL_Window& view);
void savePictureFromView(GL_Window& view);

// The one-line report of a failure: "isofountain: " and `message` on
// standard error, and `message` in a message box.
void reportSaveFailure(const std::string& message);

#endif
