#include "view/saveDialogs.h"

#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>

#include <vtkSmartPointer.h>

#include <cstdio>

#include "files/pictureFile.h"
#include "files/safeFile.h"
#include "files/surfaceFile.h"
#include "field/consoleLines.h"

const char* const kSaveSurfaceTitle = "Save the surface";
const char* const kSavePictureTitle = "Save the view as PNG";
const char* const kRecordTitle = "Record the view";

void reportSaveFailure(const std::string& message) {
  printError(message);
  fl_alert("%s", message.c_str());
}

std::string chooseFileToSave(const char* title, const char* filter) {
  return chooseFile(Fl_Native_File_Chooser::BROWSE_SAVE_FILE, title, filter);
}

std::string chooseFile(int type, const char* title, const char* filter) {
  Fl_Native_File_Chooser chooser(type);
  chooser.title(title);
  chooser.filter(filter);
  if (type == Fl_Native_File_Chooser::BROWSE_SAVE_FILE)
    chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM | Fl_Native_File_Chooser::NEW_FOLDER);
  switch (chooser.show()) {
    case 0:
      return chooser.filename();
    case -1:
      reportSaveFailure(std::string("cannot open a file chooser: ") + chooser.errmsg());
      return "";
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
  if (triangleCount(surface) == 0) {
    reportSaveFailure("the surface is empty (no sample reaches the isovalue): nothing to save");
    return;
  }
  const std::string path = chooseFileToSave(kSaveSurfaceTitle, kSurfaceFileFilter);
  if (path.empty()) return;
  // The format follows the name's extension; a name of no known format is
  // refused there.
  const std::string failure = writeSurfaceFile(surface, path);
  if (!failure.empty()) reportSaveFailure(failure);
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
  const std::string path = chooseFileToSave(kSavePictureTitle, "PNG pictures\t*.png");
  if (path.empty()) return;
  if (!isPngFileName(path)) {
    reportSaveFailure(writeFailure(path, "the name must end in .png"));
    return;
  }
  const std::string failure = writePngFile(rgb, width, height, path);
  if (!failure.empty()) reportSaveFailure(failure);
}

void finishRecording(GL_Window& view) {
  if (!view.recording()) return;
  const std::string path = view.recordingInProgress()->path();
  const std::string failure = view.stopRecording();
  if (!failure.empty())
    reportSaveFailure(failure);
  else
    printf("recorded %s: %ld frames\n", path.c_str(), view.recordedFrames());
}

void recordFromStart(GL_Window& view, const std::string& path) {
  if (!view.on_recording_failed) view.on_recording_failed = reportSaveFailure;
  const std::string failure = view.startRecording(path);
  if (!failure.empty()) reportSaveFailure(failure);
}

void toggleRecording(GL_Window& view) {
  if (view.recording()) {
    finishRecording(view);
    return;
  }
  const std::string path = chooseFileToSave(kRecordTitle, "MP4 videos\t*.mp4\nPNG pictures\t*.png");
  if (path.empty()) return;
  recordFromStart(view, path);
}
