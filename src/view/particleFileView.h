// Particles from files in the windows: one file, or the frames of a series,
// shown still in place of the fountain. `,` and `.` step through a series,
// the main window's title names the frame shown, and the controls of the
// fountain, which do not apply to them, are greyed out until a session brings
// a fountain back.
#ifndef VIEW_PARTICLEFILEVIEW_H
#define VIEW_PARTICLEFILEVIEW_H

#include <optional>
#include <string>
#include <vector>

#include "view/viewKeys.h"

class gui;
class partSys;

// What the windows read their particles from.
struct ParticleSource {
  std::vector<std::string> files;  // one a frame, in order
  std::vector<long> numbers;       // each frame's number; empty for a single file
  // The point array or column of each particle's strength; empty: `strength`
  // for every particle.
  std::string strengthArray;
  float strength = 1.0f;
  // Each frame's isovalue: this percentile of the field at its particles, as
  // long as the isovalue slider is left where it was put; unset: the slider's.
  std::optional<double> autoPercentile = 5.0;
  // That percentile of the first frame shown only, kept for every frame after.
  bool autoFirst = false;
  // The sampling box of the extractions: fitted to each frame, or fixed.
  bool fitBox = true;
  // The point array (or columns) each frame's particles carry to the
  // surface, to colour it by (GL_Window::color_by); a frame without it is
  // not shown. Empty: none read.
  std::string colorBy;

  // The one file `path`, as Ctrl+O opens it.
  static ParticleSource single(const std::string& path);
};

class ParticleFileView {
public:
  // Takes `,` and `.` in the view of `g`; they do nothing until open().
  explicit ParticleFileView(gui& g);
  // Takes its keys out of the view's table.
  ~ParticleFileView();
  ParticleFileView(const ParticleFileView&) = delete;
  ParticleFileView& operator=(const ParticleFileView&) = delete;

  // Shows frame `index` of `source` in place of the fountain or of the file
  // shown: the camera frames it, a surface on show is dropped (a live one is
  // made of the new particles). "" or the line that says why not, the view
  // then as it was.
  std::string open(const ParticleSource& source, size_t index = 0);
  // The frame before (`direction` < 0) or after the one shown; at either end
  // of the series nothing changes. A surface on show, or a live one, is made
  // again of the new frame; the camera stays. "" or the line why not (the
  // frame shown stays).
  std::string step(int direction);
  // The windows are the fountain's again (a session was opened): controls
  // active and the title as it was.
  void leave();

  bool active() const { return active_; }
  size_t frame() const { return index_; }
  const ParticleSource& source() const { return source_; }

private:
  std::string load(const ParticleSource& source, size_t index, bool keepSurface);
  void takeIsovalue(const ParticleSource& source, const std::string& path, const partSys& pool);
  void showIsovalue(float value);
  void greyControls(bool grey);
  void showTitle();
  bool runKey(ViewKey key);

  gui& g_;
  ParticleSource source_;
  size_t index_ = 0;
  bool active_ = false;
  // The isovalue last chosen from a frame; once the slider has moved off it,
  // the slider's value holds for the frames after.
  std::optional<float> chosen_;
  std::string fountain_title_;
  double fountain_isovalue_maximum_ = 3;   // the slider's range for the fountain
  double fountain_isovalue_step_ = 0.001;  // and its step
  double fountain_fit_margin_ = 4;         // and the least margin of its fitted box
};

#endif
