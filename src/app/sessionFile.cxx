/*
 * Turns a batch run's options into a SessionState and that into the text of a session file.
 * batchSessionState applies the options to a fresh model and reads the sliders back from it, so
 * the file holds the values the model works with. sessionText prints the numbers through
 * `shortest`, as float or double, and writeSessionFile hands the text to writeFileSafely.
 */
#include "app/sessionFile.h"

#include <charconv>

#include "app/runDescription.h"
#include "fountain/fountainModel.h"
#include "files/safeFile.h"

namespace {

// The shortest text that reads back to the same number: a float for what
// the model holds as float (the sliders' values), a double for the camera.
template <class Number>
std::string shortest(Number value) {
  // The shortest form of a float or double fits well within 64 characters. to_chars adds no
  // closing zero, so the length comes from `end.ptr`.
  char text[64];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

// Narrowing first keeps the text short: 0.1 held as a float prints "0.1", but widened to double it
// would print 0.10000000149011612.
std::string floatText(double value) { return shortest(static_cast<float>(value)); }

template <class Number>
std::string tripleText(const Triple& t) {
  return shortest(static_cast<Number>(t[0])) + "," + shortest(static_cast<Number>(t[1])) + "," +
         shortest(static_cast<Number>(t[2]));
}

const char* onOff(bool on) { return on ? "on" : "off"; }

// fixed, fit, or the corners X0,Y0,Z0,X1,Y1,Z1 as given.
std::string boxText(const SessionState& s) {
  // Corners win over `fitBox`; from 0,0,0 to 1,2,3 they give "0,0,0,1,2,3".
  if (!s.boxCorners) return s.fitBox ? "fit" : "fixed";
  const BoxCorners& b = *s.boxCorners;
  return tripleText<double>({b.low[0], b.low[1], b.low[2]}) + "," +
         tripleText<double>({b.high[0], b.high[1], b.high[2]});
}

}  // namespace

SessionState batchSessionState(const Options& options) {
  // This model is never stepped: it only supplies slider values, which must be read after the
  // options are applied.
  const OwnedPool model = newFountain();
  applyModelOptions(*model, options);
  SessionState s;
  s.variation = model->ivv;
  s.strength = model->default_strength;
  s.scale = model->scale;
  s.acceleration = {model->ax, model->ay, model->az};
  for (int c = 0; c < 3; c++) s.vector[c] = model->initial_vector[c];
  s.isovalue = options.isovalue ? static_cast<float>(*options.isovalue) : kStartIsovalue;
  s.grid = options.grid;
  s.rate = options.rate;
  s.life = options.life;
  s.treeField = options.field.tree;
  s.tolerance = options.field.tolerance;
  s.fitBox = options.fitBox;
  s.boxCorners = options.boxCorners;
  s.closed = options.closed;
  s.fly = !options.noFly;
  s.live = options.live;
  s.cleanTranslucency = options.cleanTranslucency;
  // Without a camera option the default pose of SessionState stays.
  if (options.camera) s.camera = *options.camera;
  s.steps = options.steps;
  s.seed = options.seed;
  return s;
}

std::string sessionText(const SessionState& s) {
  // readSessionLines refuses an unknown key or one given twice, so each key here must be known to
  // the reader and written once; headings start with # to be skipped.
  std::string t =
      "# isofountain session: every setting, one \"key = value\" a line.\n"
      "# Start from it with: isofountain --session FILE (with --batch --export\n"
      "# FILE to write its surface). Lines starting with # are comments.\n"
      "\n"
      "# Particle Control: the sliders.\n";
  t += "variation = " + floatText(s.variation) + "\n";
  t += "strength = " + floatText(s.strength) + "\n";
  t += "acceleration = " + tripleText<float>(s.acceleration) + "\n";
  t += "vector = " + tripleText<float>(s.vector) + "\n";
  t += "scale = " + floatText(s.scale) + "\n";
  t += "\n# The surface: its isovalue, points per axis, box (fixed or fit), closed at the walls.\n";
  t += "isovalue = " + floatText(s.isovalue) + "\n";
  t += "grid = " + std::to_string(s.grid) + "\n";
  t += "box = " + boxText(s) + "\n";
  t += std::string("closed = ") + onOff(s.closed) + "\n";
  t += "\n# The view: fly camera while animating, live surface, front-layer translucency.\n";
  t += std::string("fly = ") + onOff(s.fly) + "\n";
  t += std::string("live = ") + onOff(s.live) + "\n";
  t += std::string("clean-translucency = ") + onOff(s.cleanTranslucency) + "\n";
  t += "\n# The camera: the point it looks at, the way to the eye, up, the distance.\n";
  t += "camera-target = " + tripleText<double>(s.camera.target) + "\n";
  t += "camera-direction = " + tripleText<double>(s.camera.direction) + "\n";
  t += "camera-up = " + tripleText<double>(s.camera.up) + "\n";
  t += "camera-distance = " + shortest(s.camera.distance) + "\n";
  t += "\n# The run: steps taken from a fresh fountain, and the particles' seed\n"
       "# (none: the program's own stream).\n";
  t += "steps = " + std::to_string(s.steps) + "\n";
  // Tests whether a seed is present, not its value, so a seed of 0 is written as "0".
  t += "seed = " + (s.seed ? std::to_string(*s.seed) : std::string("none")) + "\n";
  t += "\n# The fountain: particles per step and their life in steps; the field\n"
       "# sampled (exact, or tree within its relative tolerance).\n";
  t += "rate = " + std::to_string(s.rate) + "\n";
  t += "life = " + std::to_string(s.life) + "\n";
  t += std::string("field = ") + (s.treeField ? "tree" : "exact") + "\n";
  // The tolerance stays a double, unlike the sliders, so it is not narrowed on the way to the
  // file.
  t += "tolerance = " + shortest(s.tolerance) + "\n";
  return t;
}

std::string writeSessionFile(const std::string& path, const SessionState& state) {
  return writeFileSafely(path, sessionText(state));
}
