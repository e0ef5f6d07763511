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

// The file the user picks to save into, under `title` and `filter`; empty if
// the chooser was cancelled (or could not open: reported). Saving over an
// existing file asks first. A chooser given a `suggested` name opens in the
// working directory with that name typed in.
std::string chooseFileToSave(const char* title, const char* filter,
                             const std::string& suggested = "");
// The same for a chooser of `type` (an Fl_Native_File_Chooser::Type).
std::string chooseFile(int type, const char* title, const char* filter,
                       const std::string& suggested = "");
// The name a save chooser suggests: `stem`, the view's steps taken and
// `extension` ("view_120.png").
std::string suggestedName(const GL_Window& view, const char* stem, const char* extension);
// After a write to `path`: its failure reported, or "saved NAME" in the view.
void confirmSaved(GL_Window& view, const std::string& path, const std::string& failure);

void saveSurfaceFromView(GL_Window& view);
void savePictureFromView(GL_Window& view);

// The one-line report of a failure: "isofountain: " and `message` on
// standard error, and `message` in a message box.
void reportSaveFailure(const std::string& message);

// Ctrl+R: a chooser for the recording's name (.mp4, or .png for a series),
// then every frame of the view recorded until the key stops it; a failure
// in a message box and on standard error.
void toggleRecording(GL_Window& view);
// Starts recording into `path` at once, failures reported as Ctrl+R's.
void recordFromStart(GL_Window& view, const std::string& path);
// Stops a recording in progress and writes it, saying what it wrote: "recorded
// PATH: N frames" on standard output, or the failure as Ctrl+R's.
void finishRecording(GL_Window& view);
extern const char* const kRecordTitle;

#endif
