// Session files: every setting of a run or of the view (the sliders, the
// isovalue, the options, the grid and box, the camera and the steps taken)
// as a small commented text of "key = value" lines, and reading one back,
// each value checked as the command line checks it.
#ifndef APP_SESSIONFILE_H
#define APP_SESSIONFILE_H

#include <cstdint>
#include <optional>
#include <string>

#include "app/commandLine.h"

// What a session holds, as the model has it (the sliders' values narrowed to
// float as their callbacks narrow them).
struct SessionState {
  double variation = 0, strength = 1, scale = 33, isovalue = 1;
  Triple acceleration{0, 0, 0}, vector{0, 0, 0};
  int grid = 40;
  bool fitBox = false, closed = false, fly = true, live = false, cleanTranslucency = false;
  std::optional<BoxCorners> boxCorners;  // the box of these corners, neither fixed nor fit
  CameraPose camera{{50, 0, 0}, {0, 0, -1}, {0, -1, 0}, 70};
  long steps = 0;
  std::optional<uint32_t> seed;
  // The fountain's size and the field its surfaces are made of.
  int rate = 10, life = 20;
  bool treeField = false;
  double tolerance = 1e-3;
};

// The state of the batch run `options` describes, after its steps.
SessionState batchSessionState(const Options& options);

// The file's text: a comment heading each group of settings, every setting
// on its line, numbers as short as reads back to the same value.
std::string sessionText(const SessionState& state);

// Writes the text to `path` whole or not at all; "" or one line naming the
// file and the reason.
std::string writeSessionFile(const std::string& path, const SessionState& state);

// Reading a session back is the command line's: readSessionFile
// (commandLine.h), over the lines sessionLines reads.

#endif
