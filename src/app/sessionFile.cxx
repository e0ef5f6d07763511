#include "app/sessionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>

#include "app/batchRun.h"
#include "app/optionTable.h"
#include "view/camera.h"
#include "fountain/fountainModel.h"
#include "base/quoted.h"
#include "files/regularFile.h"
#include "files/safeFile.h"

namespace {

// The shortest text that reads back to the same number: a float for what
// the model holds as float (the sliders' values), a double for the camera.
template <class Number>
std::string shortest(Number value) {
  char text[64];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

std::string floatText(double value) { return shortest(static_cast<float>(value)); }

template <class Number>
std::string tripleText(const Triple& t) {
  return shortest(static_cast<Number>(t[0])) + "," + shortest(static_cast<Number>(t[1])) + "," +
         shortest(static_cast<Number>(t[2]));
}

const char* onOff(bool on) { return on ? "on" : "off"; }

// A session file is small; anything larger is not one.
const off_t kLargestSession = off_t{64} * 1024;

// Only a regular file is read (openRegularFile), and no larger than a
// session can be.
std::string readWhole(const std::string& path, std::string& text) {
  int fd = -1;
  struct stat s {};
  std::string failure = openRegularFile(path, fd, s);
  if (!failure.empty()) return failure;
  if (s.st_size > kLargestSession) failure = "too large for a session file";
  char buffer[4096];
  while (failure.empty()) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = strerror(errno);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return failure;
}

std::string trimmed(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// One "key = value" line of a known key into `options`: "" or the problem.
std::string takeSetting(const OptionSpec& spec, const std::string& value, Options& options) {
  if (spec.flag != nullptr) {
    if (value != "on" && value != "off") return quoted(value) + " is neither on nor off";
    options.*spec.flag = (value == "on") != spec.sessionNegates;
    return "";
  }
  if (spec.sessionKey == "seed" && value == "none") {
    options.seed.reset();
    return "";
  }
  return setOptionValue(options, spec.name, value);
}

// The camera's two vectors as the file gives them: each value and its line
// (0: not given, the start camera's).
struct CameraLines {
  std::string direction = "0,0,-1", up = "0,-1,0";
  int directionLine = 0, upLine = 0;
};

// A camera vector of no length points nowhere.
std::string cameraVectorProblem(const std::string& key, const std::string& value,
                                const Options& options) {
  if (!options.camera) return "";
  const Triple& v = key == "camera-direction" ? options.camera->direction : options.camera->up;
  if (v[0] == 0 && v[1] == 0 && v[2] == 0) return quoted(value) + " has no length";
  return "";
}

// What is wrong with one "key = value" line, or "" once it is in `options`.
std::string lineProblem(const std::string& line, int number, std::set<std::string>& seen,
                        Options& options, CameraLines& camera) {
  const std::string::size_type equals = line.find('=');
  if (equals == std::string::npos) return quoted(line) + " is not \"key = value\"";
  const std::string key = trimmed(line.substr(0, equals));
  const std::string value = trimmed(line.substr(equals + 1));
  const OptionSpec* spec = findSessionKey(key);
  if (spec == nullptr) return "unknown key " + quoted(key);
  if (!seen.insert(key).second) return quoted(key) + " is given twice";
  std::string problem = takeSetting(*spec, value, options);
  if (problem.empty() && (key == "camera-direction" || key == "camera-up")) {
    problem = cameraVectorProblem(key, value, options);
    (key == "camera-direction" ? camera.direction : camera.up) = value;
    (key == "camera-direction" ? camera.directionLine : camera.upLine) = number;
  }
  return problem.empty() ? "" : key + ": " + problem;
}

// A camera whose up is parallel to its direction has no up on the screen:
// the view would refuse to place it. Said at the later of the two lines.
std::string cameraProblem(const Options& options, const CameraLines& lines, int& line) {
  if (!options.camera) return "";
  const CameraPose& c = *options.camera;
  Camera probe;
  if (probe.place({c.target[0], c.target[1], c.target[2]},
                  {c.direction[0], c.direction[1], c.direction[2]}, {c.up[0], c.up[1], c.up[2]},
                  c.distance))
    return "";
  const bool upLast = lines.upLine > lines.directionLine;
  line = upLast ? lines.upLine : lines.directionLine;
  return upLast ? "camera-up: " + quoted(lines.up) + " is parallel to camera-direction " +
                      quoted(lines.direction)
                : "camera-direction: " + quoted(lines.direction) + " is parallel to camera-up " +
                      quoted(lines.up);
}

std::string located(const std::string& path, int line, const std::string& problem) {
  return quotedIfNeeded(path) + ":" + std::to_string(line) + ": " + problem;
}

}  // namespace

SessionState batchSessionState(const Options& options) {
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
  s.closed = options.closed;
  s.fly = !options.noFly;
  s.live = options.live;
  s.cleanTranslucency = options.cleanTranslucency;
  if (options.camera) s.camera = *options.camera;
  s.steps = options.steps;
  s.seed = options.seed;
  return s;
}

std::string sessionText(const SessionState& s) {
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
  t += std::string("box = ") + (s.fitBox ? "fit" : "fixed") + "\n";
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
  t += "seed = " + (s.seed ? std::to_string(*s.seed) : std::string("none")) + "\n";
  t += "\n# The fountain: particles per step and their life in steps; the field\n"
       "# sampled (exact, or tree within its relative tolerance).\n";
  t += "rate = " + std::to_string(s.rate) + "\n";
  t += "life = " + std::to_string(s.life) + "\n";
  t += std::string("field = ") + (s.treeField ? "tree" : "exact") + "\n";
  t += "tolerance = " + shortest(s.tolerance) + "\n";
  return t;
}

std::string writeSessionFile(const std::string& path, const SessionState& state) {
  return writeFileSafely(path, sessionText(state));
}

std::string readSessionFile(const std::string& path, Options& options) {
  std::string text;
  const std::string failure = readWhole(path, text);
  if (!failure.empty()) return "cannot read " + quoted(path) + ": " + failure;
  std::set<std::string> seen;
  CameraLines camera;
  int number = 0;
  for (std::string::size_type from = 0; from < text.size();) {
    std::string::size_type end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(from, end - from));
    from = end + 1;
    number++;
    if (line.empty() || line[0] == '#') continue;
    const std::string problem = lineProblem(line, number, seen, options, camera);
    if (!problem.empty()) return located(path, number, problem);
  }
  int line = 0;
  const std::string problem = cameraProblem(options, camera, line);
  return problem.empty() ? "" : located(path, line, problem);
}
