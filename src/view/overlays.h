// Text over the 3D view: the help overlay (keys and mouse) and the stats
// overlay (frame rate, particles, surface, grid, the last extraction by
// stage). The lines are composed here without GL; drawOverlayPanel draws them
// with the toolkit's GL text and leaves every GL state as it found it.
#ifndef OVERLAYS_H
#define OVERLAYS_H

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "view/viewKeys.h"
#include "surface/vtkExtract.h"

// Events per second (frames drawn, surfaces shown), from the intervals between
// them: over the last second, or over the last interval when that is longer,
// so that a rate below one a second reads as what it is.
class FrameRate {
public:
  using Clock = std::chrono::steady_clock;
  void tick(Clock::time_point now = Clock::now());
  // 0 until there have been two events.
  double perSecond() const;

private:
  std::deque<Clock::time_point> recent_;
};

// What the stats overlay shows.
struct ViewStats {
  double fps = 0;
  int live_particles = 0;
  int pool_records = 0;  // live and free, rate x (life + 3)
  bool has_surface = false;
  long long surface_triangles = 0;
  int grid = kGridSize;
  bool live = false;
  bool clean_translucency = false;
  bool has_extraction = false;  // false until a first extraction has run
  ExtractionReport extraction;
  double surfaces_per_second = 0;
  bool extracting = false;  // an extraction runs beside the view
  int extracting_grid = 0;
  double extracting_seconds = 0;  // how long it has run
};

// The help overlay's lines; with `frameKeys`, the keys of a particle file
// series too.
std::vector<std::string> helpLines(bool frameKeys = false);
std::vector<std::string> statsLines(const ViewStats& stats);

// Where a panel sits in the view.
enum class Corner { top_left, bottom_left, bottom_right };

// Draws `lines` on a dark backdrop in a corner of a view `w` x `h` pixels.
// Lighting, depth test, colour, matrices and the other GL states it changes
// are restored before it returns.
void drawOverlayPanel(const std::vector<std::string>& lines, Corner corner, int w, int h);

// A red dot in the top right corner of a view `w` x `h` pixels: it records.
// Leaves every GL state as it found it.
void drawRecordingDot(int w, int h);

#endif
