#include "view/overlays.h"

#include <FL/Enumerations.H>
#include <FL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

void FrameRate::tick(Clock::time_point now) {
  recent_.push_back(now);
  while (recent_.size() > 2 && now - recent_.front() > std::chrono::seconds(1)) recent_.pop_front();
}

double FrameRate::perSecond() const {
  if (recent_.size() < 2) return 0;
  const double span = std::chrono::duration<double>(recent_.back() - recent_.front()).count();
  if (span <= 0) return 0;
  return static_cast<double>(recent_.size() - 1) / span;
}

namespace {

std::string format(const char* pattern, double a) {
  char line[128];
  snprintf(line, sizeof line, pattern, a);
  return line;
}

std::string milliseconds(double seconds) { return format("%.1f", 1e3 * seconds); }

// With the toolkit's Xft fonts, gl_draw draws a bitmap font whose glyph
// widths differ from what gl_width measures, and gives a space no width. So
// every character goes into a cell of its own, one fixed width each, which
// keeps columns aligned and the backdrop sized to the text.
int cellWidth() { return static_cast<int>(gl_width("M") + 0.999); }

// The toolkit compiles a font into display lists the first time it is used,
// and Mesa's lists take no empty bitmap: the space records GL_OUT_OF_MEMORY
// though nothing ran out (and is never drawn here, see drawLine). That one
// error, once per process (the toolkit keeps the lists with the font), is
// taken off so that frames with overlays report no error of their own.
void selectFont() {
  static bool compiled = false;
  gl_font(FL_COURIER, 12);
  if (compiled) return;
  compiled = true;
  while (glGetError() != GL_NO_ERROR) {
  }
}

void drawLine(const std::string& line, int x, int y, int cell) {
  for (size_t i = 0; i < line.size(); i++)
    if (line[i] != ' ') gl_draw(line.c_str() + i, 1, x + static_cast<int>(i) * cell, y);
}

}  // namespace

std::vector<std::string> helpLines(bool frameKeys) {
  std::vector<std::string> lines = {"Keys and mouse"};
  std::vector<KeyHelp> table = keyHelp();
  if (frameKeys) table.insert(table.end(), frameKeyHelp().begin(), frameKeyHelp().end());
  size_t width = 0;
  for (const KeyHelp& k : table) width = std::max(width, std::string(k.keys).size());
  for (const KeyHelp& k : table) {
    std::string keys = k.keys;
    keys.resize(width + 2, ' ');
    lines.push_back(keys + k.what);
  }
  return lines;
}

// The box the last extraction sampled: which, its origin, size and points per
// axis.
static std::string boxLine(const ExtractionReport& e) {
  const SamplingBox& box = e.box;
  const double h = box.spacing;
  char line[160];
  snprintf(line, sizeof line, "%s box at (%.1f, %.1f, %.1f), %.1f x %.1f x %.1f, %d x %d x %d",
           e.fitted ? "fitted" : "fixed", static_cast<double>(box.origin[0]),
           static_cast<double>(box.origin[1]), static_cast<double>(box.origin[2]),
           h * (box.counts[0] - 1), h * (box.counts[1] - 1), h * (box.counts[2] - 1), box.counts[0],
           box.counts[1], box.counts[2]);
  return line;
}

std::vector<std::string> statsLines(const ViewStats& s) {
  std::vector<std::string> lines;
  char rates[96];
  snprintf(rates, sizeof rates, "%.1f frames/s, %.1f surfaces/s", s.fps, s.surfaces_per_second);
  lines.push_back(rates);
  lines.push_back(std::to_string(s.live_particles) + " live particles");
  lines.push_back(s.has_surface ? std::to_string(s.surface_triangles) + " surface triangles"
                                : std::string("no surface"));
  lines.push_back("grid " + std::to_string(s.grid) + " x " + std::to_string(s.grid) + " x " +
                  std::to_string(s.grid));
  lines.push_back(std::string("live ") + (s.live ? "on" : "off") + ", translucency " +
                  (s.clean_translucency ? "clean" : "plain"));
  if (s.extracting) {
    char running[96];
    snprintf(running, sizeof running, "extracting at grid %d for %.1f s", s.extracting_grid,
             s.extracting_seconds);
    lines.push_back(running);
  }
  lines.push_back("pool of " + std::to_string(s.pool_records) + " records");
  if (!s.has_extraction) {
    lines.push_back("no extraction yet");
    return lines;
  }
  const ExtractionReport& e = s.extraction;
  lines.push_back(boxLine(e));
  lines.push_back(fieldDescription(e.field));
  lines.push_back("last extraction " + milliseconds(e.total()) + " ms:");
  lines.push_back("  bounds " + milliseconds(e.bounds) + ", sampling " + milliseconds(e.sampling) +
                  ", mcubes " + milliseconds(e.mcubes));
  lines.push_back("  decimation " + milliseconds(e.decimator) + ", smoothing " +
                  milliseconds(e.smoother) + ", normals " + milliseconds(e.normals) + ", strips " +
                  milliseconds(e.stripper));
  lines.push_back("sampled " + std::to_string(e.sampledPoints) + " of " +
                  std::to_string(e.boxPoints) + " points");
  // The surface shows the box, not the particles: say how to get them back.
  if (e.wallsAbove) {
    lines.push_back("warning: the field is above the isovalue on every");
    lines.push_back("wall of the box: raise it, or start with --isovalue auto");
  }
  return lines;
}

// Saves `attributes`, turns lighting and the depth test off and sets up
// window pixels, origin at the bottom left, for drawing on top of a frame.
static void pushWindowPixels(int w, int h, GLbitfield attributes) {
  glPushAttrib(attributes);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, w, 0, h, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

// Matrices and states back as pushWindowPixels found them.
static void popWindowPixels() {
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopAttrib();
}

void drawOverlayPanel(const std::vector<std::string>& lines, Corner corner, int w, int h) {
  if (lines.empty()) return;
  // 1. Save what is changed below: enables, current colour and raster
  // position, blending, depth, the list base gl_draw sets, the matrix mode.
  // 2. Window pixels, origin at the bottom left.
  pushWindowPixels(w, h,
                   GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                       GL_LIST_BIT | GL_TRANSFORM_BIT);

  // 3. A dark, half-transparent backdrop sized to the text.
  selectFont();
  const int line_h = std::max(1, gl_height());
  const int cell = cellWidth();
  size_t columns = 0;
  for (const std::string& line : lines) columns = std::max(columns, line.size());
  const int margin = 6;
  const int panel_w = static_cast<int>(columns) * cell + 2 * margin;
  const int panel_h = line_h * static_cast<int>(lines.size()) + 2 * margin;
  const int left = corner == Corner::bottom_right ? w - 8 - panel_w : 8;
  const int bottom = corner == Corner::top_left ? h - 8 - panel_h : 8;
  glColor4f(0.0f, 0.0f, 0.0f, 0.6f);
  glRecti(left, bottom, left + panel_w, bottom + panel_h);

  // 4. The lines, top to bottom.
  glColor3f(1.0f, 1.0f, 1.0f);
  int baseline = bottom + panel_h - margin - line_h + gl_descent();
  for (const std::string& line : lines) {
    drawLine(line, left + margin, baseline, cell);
    baseline -= line_h;
  }

  // 5. Matrices and states back as they were.
  popWindowPixels();
}

void drawRecordingDot(int w, int h) {
  pushWindowPixels(w, h, GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT);
  const double radius = 7, x = w - 18, y = h - 18;
  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_TRIANGLE_FAN);
  glVertex2d(x, y);
  for (int i = 0; i <= 24; i++)
    glVertex2d(x + radius * std::cos(i * M_PI / 12), y + radius * std::sin(i * M_PI / 12));
  glEnd();
  popWindowPixels();
}
