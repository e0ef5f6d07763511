/*
 * Lets the user save a view's surface, picture or recording to a picked file, and tells how it
 * went. The surface and picture saves first check that there is something to write, then ask for a
 * path, write, and end in a notice in the view or a failure report. An empty string has two
 * meanings here: as a path it ends the save quietly, as a failure it means success. Recording
 * takes two calls of the same toggle, and the view holds the state between them.
 */
#include "view/saveDialogs.h"

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>

#include <vtkSmartPointer.h>

#include <climits>
#include <cstdio>

#include <unistd.h>

#include "view/uncoveredWindows.h"
#include "files/pictureFile.h"
#include "files/safeFile.h"
#include "files/surfaceFile.h"
#include "base/consoleLines.h"
#include "base/quoted.h"

const char* const kSaveSurfaceTitle = "Save the surface";
const char* const kSavePictureTitle = "Save the view as PNG";
const char* const kRecordTitle = "Record the view";

namespace {

// Keeps what follows the last slash: "/tmp/a.vtp" gives "a.vtp", and a name without a slash comes
// back whole.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void reportSaveFailure(const std::string& message) {
  printError(message);
  // The message goes in as an argument, not as the format, so a percent sign in a file name is
  // shown as it is.
  fl_alert("%s", message.c_str());
}

std::string suggestedName(const GL_Window& view, const char* stem, const char* extension) {
  return std::string(stem) + "_" + std::to_string(view.steps_taken) + extension;
}

std::string chooseFileToSave(const char* title, const char* filter, const std::string& suggested) {
  return chooseFile(Fl_Native_File_Chooser::BROWSE_SAVE_FILE, title, filter, suggested);
}

// A save chooser opens in the working directory, where a relative name on the
// command line would go, with the suggested name typed in.
std::string chooseFile(int type, const char* title, const char* filter,
                       const std::string& suggested) {
  Fl_Native_File_Chooser chooser(type);
  chooser.title(title);
  chooser.filter(filter);
  if (!suggested.empty()) {
    char here[PATH_MAX];
    // If the working directory cannot be read, the chooser keeps its own starting place and still
    // gets the name.
    if (getcwd(here, sizeof here) != nullptr) chooser.directory(here);
    chooser.preset_file(suggested.c_str());
  }
  if (type == Fl_Native_File_Chooser::BROWSE_SAVE_FILE)
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM | Fl_Native_File_Chooser::NEW_FOLDER);
  const int chosen = chooser.show();
  repaintWatched();
  switch (chosen) {
    case 0:
      // Copied into the returned string, since the chooser that owns the text ends with this call.
      return chooser.filename();
    case -1:
      reportSaveFailure(std::string("cannot open a file chooser: ") + chooser.errmsg());
      return "";
    // A cancelled chooser is no failure, so it gives the empty path without a report.
    default:
      return "";
  }
}

void saveSurfaceFromView(GL_Window& view) {
  // Held here: a live view replaces its surface while the chooser is open.
  const vtkSmartPointer<vtkPolyData> surface = view.skin_polydata;
  if (surface == nullptr) {
    reportSaveFailure("no surface to save yet: press \"Update\" first");
    return;
  }
  // Tested apart from the null case, as a surface can exist and still hold no triangles.
  if (triangleCount(surface) == 0) {
    reportSaveFailure("the surface is empty (no sample reaches the isovalue): nothing to save");
    return;
  }
  const std::string path = chooseFileToSave(kSaveSurfaceTitle, kSurfaceFileFilter,
                                            suggestedName(view, "surface", ".vtp"));
  if (path.empty()) return;
  // The format follows the name's extension; a name of no known format is
  // refused there.
  confirmSaved(view, path, writeSurfaceFile(surface, path));
}

void savePictureFromView(GL_Window& view) {
  // The picture as it stands when the key is pressed, before the chooser
  // covers the view.
  int width = 0, height = 0;
  const std::vector<unsigned char> rgb = view.snapshot(width, height);
  if (rgb.empty()) {
    reportSaveFailure("no picture to save: the view is not shown");
    return;
  }
  const std::string path = chooseFileToSave(kSavePictureTitle, "PNG pictures\t*.png",
                                            suggestedName(view, "view", ".png"));
  if (path.empty()) return;
  // The extension is checked, not added: "view" is refused here and nothing is written.
  if (!isPngFileName(path)) {
    reportSaveFailure(writeFailure(path, "the name must end in .png"));
    return;
  }
  confirmSaved(view, path, writePngFile(rgb, width, height, path));
}

void confirmSaved(GL_Window& view, const std::string& path, const std::string& failure) {
  if (!failure.empty()) {
    reportSaveFailure(failure);
    return;
  }
  view.showNotice("saved " + quoted(baseName(path)));
}

void finishRecording(GL_Window& view) {
  if (!view.recording()) return;
  // Copied while the recording is still in progress, because the messages below need the path
  // after it has stopped.
  const std::string path = view.recordingInProgress()->path();
  const std::string failure = view.stopRecording();
  if (!failure.empty()) {
    reportSaveFailure(failure);
    return;
  }
  const long frames = view.recordedFrames();
  printf("recorded %s: %ld frames\n", path.c_str(), frames);
  // A series of pictures is confirmed by its first and last.
  if (isPngFileName(path) && frames > 0)
    view.showNotice("saved " + quoted(baseName(ViewRecording::pictureName(path, 1))) + " to " +
                    quoted(baseName(ViewRecording::pictureName(path, frames))));
  else
    confirmSaved(view, path, "");
}

void recordFromStart(GL_Window& view, const std::string& path) {
  // Set before the start and only if empty, so a handler the view already has stays in place.
  if (!view.on_recording_failed) view.on_recording_failed = reportSaveFailure;
  const std::string failure = view.startRecording(path);
  if (!failure.empty()) reportSaveFailure(failure);
}

void toggleRecording(GL_Window& view) {
  if (view.recording()) {
    finishRecording(view);
    return;
  }
  const std::string path = chooseFileToSave(kRecordTitle, "MP4 videos\t*.mp4\nPNG pictures\t*.png",
                                            suggestedName(view, "recording", ".mp4"));
  if (path.empty()) return;
  recordFromStart(view, path);
}
