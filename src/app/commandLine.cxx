#include "app/commandLine.h"

#include <CLI/CLI.hpp>
#include <FL/Fl.H>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

#include "files/particleFiles.h"
#include "base/quoted.h"
#include "files/pictureFile.h"
#include "files/surfaceFile.h"
#include "files/videoFile.h"
#include "app/optionHint.h"
#include "view/viewRecording.h"
#include "app/showcase.h"
#include "app/sessionLines.h"
#include "view/camera.h"
#include "files/particleExport.h"
#include "field/compactField.h"

namespace {

const char* const kProgram = "isofountain";
// Ends every refused command line.
const char* const kHelpHint = " (see 'isofountain --help')";

// A bad command line: the option (or argument) at fault and what is wrong.
struct UsageError {
  std::string subject, problem;
  std::string meant = "";  // for an unknown option, the option it likely meant
};

// The option strings as given; converted and checked once parsing is done.
struct Given {
  std::string variation, strength, acceleration, vector, scale, isovalue, grid, box, steps,
      exportPath, sampling, liveSmoothing, rate, life, field, tolerance;
  bool timings = false;
  bool closed = false, noFly = false, animate = false, live = false, cleanTranslucency = false,
       batch = false, quiet = false;
  std::string background, surfaceColor, flySpeed, opacity;
  bool noLog = false, showcase = false;
  std::string picture, video, size, orbit, dolly, fps, record;
  bool frame = false;
  std::string checkPath, every, particlesPath, sessionPath, saveSessionPath, seed;
  bool progress = false;
  std::string particleInput, strengthArray, first, last;
  std::string kernel, particleRadius, smoothingLength, cellSize, smooth;
};

const char* const kDescription =
    "Animates a particle fountain and shows the isosurface of its field. Every\n"
    "motion control starts at 0, so a plain start shows the emitter's cross and\n"
    "nothing flowing; the options below set the controls, start the animation,\n"
    "or run without windows and write the surface to a file.";

const char* const kFooter =
    "Toolkit options, for the windows only: -display host:n.n, -geometry WxH+X+Y,\n"
    "-iconic, -name CLASS, -title TITLE, -scheme NAME, -bg/-bg2/-fg COLOR,\n"
    "-kbd/-nokbd, -dnd/-nodnd, -tooltips/-notooltips.\n"
    "\n"
    "Examples:\n"
    "  isofountain --vector 0.5,-0.3,0.2 --variation 1.5 --animate\n"
    "  isofountain --batch --vector 0.5,-0.3,0.2 --variation 1.5 \\\n"
    "              --acceleration 1,-2,0.5 --steps 40 --export out.stl";

// git and coreutils start their help with the usage line, then say what the
// program does; CLI11 puts the description first.
class UsageFirst : public CLI::Formatter {
public:
  std::string make_description(const CLI::App*) const override { return ""; }
  // Each option group as a section of its own, headed by its name.
  std::string make_expanded(const CLI::App* group) const override {
    std::string text = "\n" + group->get_group() + ":\n";
    for (const CLI::Option* option : group->get_options())
      if (option != group->get_help_ptr()) text += make_option(option, false);
    return text;
  }
  std::string make_usage(const CLI::App* app, std::string) const override {
    return std::string("Usage: ") + kProgram + " [OPTIONS] [TOOLKIT OPTIONS]\n\n" +
           app->get_description() + "\n";
  }
};

// How the windows look, move and print, in a section of their own.
void describeLookOptions(CLI::App& app, Given& g) {
  CLI::Option_group* looks = app.add_option_group("Looks and console");
  looks->add_option("--background", g.background, "the view's background: a name or #rrggbb")
      ->type_name("COLOR");
  looks->add_option("--surface-color", g.surfaceColor, "the surface's colour: a name or #rrggbb")
      ->type_name("COLOR");
  looks
      ->add_option("--opacity", g.opacity,
                   "the surface's opacity, 0 to 1 (default 0.5); 1: opaque, hiding what is behind")
      ->type_name("A");
  looks
      ->add_option("--fly-speed", g.flySpeed,
                   "fly-around by time, 0 to 3600 degrees a second (default 1 a frame)")
      ->type_name("DEG");
  looks->add_flag("--no-log", g.noLog,
                  "no line per frame, no extraction blocks (--quiet: nothing)");
}

// How each extraction samples the field, and what it reports of its stages.
void describeSampling(CLI::App& app, Given& g) {
  CLI::Option_group* group = app.add_option_group("Sampling");
  group
      ->add_option("--sampling", g.sampling,
                   "culled: only where the surface may pass; full: every point (default culled)")
      ->type_name("full|culled")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  group->add_flag("--timings", g.timings,
                  "after each extraction, each stage's time and the points sampled, on stderr");
}

// Particles read from files instead of the fountain's.
void describeParticleFiles(CLI::App& app, Given& g) {
  CLI::Option_group* files = app.add_option_group("Particle files");
  files
      ->add_option("--particles", g.particleInput,
                   std::string("the particles of a file (") + kParticleInputExtensions +
                       "),\n'{}' for a frame's number; without --batch shown in the windows")
      ->type_name("FILE");
  files
      ->add_option("--strength-array", g.strengthArray,
                   "each particle's strength from this point array or column")
      ->type_name("NAME");
  files->add_option("--first", g.first, "first frame of a '{}' series")->type_name("N");
  files->add_option("--last", g.last, "last frame; its digits pad the numbers of the files")
      ->type_name("M");
}

// How live surfaces are made, in a section of their own.
void describeLiveOptions(CLI::App& app, Given& g) {
  CLI::Option_group* live = app.add_option_group("Live surface");
  live->add_option("--live-smoothing", g.liveSmoothing,
                   "smoothing passes of each live surface, 0 to 100 (default 0)")
      ->type_name("N");
}

// A section of the help of its own: its options are listed under `name`.
CLI::Option_group* section(CLI::App& app, const char* name) {
  CLI::Option_group* group = app.add_option_group(name);
  group->option_defaults()->group(name);
  return group;
}

// The size of the fountain, in a section of its own.
void describeFountainOptions(CLI::App& app, Given& g) {
  CLI::Option_group* fountain = section(app, "Fountain");
  fountain->add_option("--rate", g.rate, "particles emitted per step, 1 to 100000 (default 10)")
      ->type_name("N");
  fountain->add_option("--life", g.life, "life of a particle in steps, 1 to 10000 (default 20)")
      ->type_name("N");
}

// Which field the surfaces are made of, in a section of its own.
void describeFieldOptions(CLI::App& app, Given& g) {
  CLI::Option_group* field = section(app, "Field");
  field
      ->add_option("--field", g.field,
                   "field sampled: exact, or tree, faster within --tolerance (default exact)")
      ->type_name("exact|tree");
  field
      ->add_option("--tolerance", g.tolerance,
                   "relative error of the tree field, 1e-06 to 0.1 (default 0.001)")
      ->type_name("E");
}

// Compact kernels on a sparse grid, in a section of their own.
void describeKernelOptions(CLI::App& app, Given& g) {
  CLI::Option_group* kernels = section(app, "Compact kernels");
  kernels
      ->add_option("--kernel", g.kernel,
                   "the field: inverse-square, or the density of a compact kernel with\n"
                   "--batch, isovalue a fraction of the rest density (default inverse-square)")
      ->type_name("inverse-square|cubic|wendland");
  kernels
      ->add_option("--particle-radius", g.particleRadius,
                   "the particles' radius in world units (default: half the median\n"
                   "nearest-neighbour distance)")
      ->type_name("R");
  kernels
      ->add_option("--smoothing-length", g.smoothingLength,
                   "smoothing length h in radii, 0.5 to 20; the kernel reaches 2h (default 2)")
      ->type_name("F");
  kernels
      ->add_option("--cell-size", g.cellSize,
                   "grid cell in world units, instead of --grid (default R/2)")
      ->type_name("C");
  kernels->add_option("--smooth", g.smooth, "smoothing passes keeping the volume, 0 to 1000")
      ->type_name("N");
}

// Checking the meshes other programs will read.
void describeMeshOptions(CLI::App& app, Given& g) {
  CLI::Option_group* meshes = app.add_option_group("Meshes");
  meshes
      ->add_option("--check", g.checkPath,
                   "check the --export file, or FILE alone: closed, manifold, oriented")
      ->expected(0, 1)
      ->type_name("[=FILE]");
}

// Sessions: settings kept in a file and started from again.
void describeSessionOptions(CLI::App& app, Given& g) {
  CLI::Option_group* sessions = app.add_option_group("Sessions");
  sessions
      ->add_option("--session", g.sessionPath, "start from the settings in FILE; options given win")
      ->type_name("FILE");
  sessions
      ->add_option("--save-session", g.saveSessionPath,
                   "with --batch: write every setting of the run to FILE")
      ->type_name("FILE");
  sessions->add_option("--seed", g.seed, "seed of the particles' random stream, 0 to 4294967295")
      ->type_name("N");
}

// Series of files from one batch run.
void describeSeriesOptions(CLI::App& app, Given& g) {
  CLI::Option_group* series = app.add_option_group("Series");
  series
      ->add_option("--every", g.every,
                   "with --batch: files every N steps, '{}' in their names the step")
      ->type_name("N");
  series
      ->add_option("--export-particles", g.particlesPath,
                   "with --batch: write the live particles (.vtp or .csv)")
      ->type_name("FILE");
  series->add_flag("--progress", g.progress, "a progress bar on stderr, even off a terminal");
}

// Pictures and video drawn off screen by a batch run.
void describePictureOptions(CLI::App& app, Given& g) {
  CLI::Option_group* group = section(app, "Pictures and video");
  group->add_option("--picture", g.picture, "with --batch: draw the scene into a PNG picture")
      ->type_name("FILE");
  group->add_option("--video", g.video, "with --batch: encode the pictures into an MP4 video")
      ->type_name("FILE");
  group->add_option("--size", g.size, "pictures of W x H pixels, 16 to 8192 (default 600x600)")
      ->type_name("WxH");
  group->add_option("--fps", g.fps, "frames a second of the video, 1 to 240 (default 30)")
      ->type_name("N");
  group
      ->add_option("--orbit", g.orbit,
                   "turn the camera: degrees right and up about the start view, -360 to 360")
      ->type_name("AZ,EL");
  group->add_flag("--frame", g.frame, "point the camera at the particles and the surface (as f)");
  group
      ->add_option("--dolly", g.dolly, "the camera's distance times F, 0.01 to 100 (after --frame)")
      ->type_name("F");
  group
      ->add_option("--record", g.record,
                   "in the windows: record the view into FILE (.mp4, or .png for numbered "
                   "pictures) from the start, until Ctrl+R or Quit")
      ->type_name("FILE");
}

void describeOptions(CLI::App& app, Given& g) {
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("--version", std::string(kProgram) + " " + ISOFOUNTAIN_VERSION,
                       "show the version and exit");
  app.add_option("--variation", g.variation, "spread of launch velocities, 0 to 3 (default 0)")
      ->type_name("V");
  app.add_option("--strength", g.strength, "strength of new particles, 0 to 1 (default 1)")
      ->type_name("S");
  app.add_option("--acceleration", g.acceleration,
                 "acceleration: X 0 to 5, Y and Z -5 to 5 (default 0,0,0)")
      ->type_name("X,Y,Z");
  app.add_option("--vector", g.vector, "launch direction, each -1 to 1 (default 0,0,0)")
      ->type_name("X,Y,Z");
  app.add_option("--scale", g.scale, "launch and motion speed, 0 to 100 (default 33)")
      ->type_name("S");
  app.add_option("--isovalue", g.isovalue,
                 "isovalue of the surface, 0 to 3 (default 1); auto[:P]: percentile P (default "
                 "5) of the field at the particles; auto-first[:P]: the first frame's, for all")
      ->type_name("V");
  app.add_option("--grid", g.grid, "sampled points per axis, 10 to 160 (default 40)")
      ->type_name("N");
  app.add_option("--box", g.box,
                 "sampled box: fixed, fit around the live particles, or with --batch the box "
                 "of these corners (default fixed)")
      ->type_name("fixed|fit|X0,Y0,Z0,X1,Y1,Z1");
  app.add_flag("--closed", g.closed, "close the surface at the walls of the fixed box too");
  app.add_flag("--no-fly", g.noFly, "start with \"fly camera while animating\" off");
  app.add_flag("--animate", g.animate, "start with \"Animate\" down");
  app.add_flag("--live", g.live, "extract the surface in every animated frame");
  app.add_flag("--clean-translucency", g.cleanTranslucency,
               "blend only the surface's front-most layer");
  app.add_flag("--batch", g.batch, "no windows, no display: step, extract, --export");
  app.add_option("--steps", g.steps, "steps before extracting, 0 to 10000000 (default 0)")
      ->type_name("N");
  app.add_option("--export", g.exportPath,
                 std::string("write the surface: ") + kSurfaceFileExtensions)
      ->type_name("FILE");
  app.add_flag("--quiet", g.quiet, "no console output; errors still go to stderr");
  describeLookOptions(app, g);
  describeShowcase(app, g.showcase);
  describeSampling(app, g);
  describeLiveOptions(app, g);
  describeFountainOptions(app, g);
  describeFieldOptions(app, g);
  describeSeriesOptions(app, g);
  describeSessionOptions(app, g);
  describeMeshOptions(app, g);
  describePictureOptions(app, g);
  describeParticleFiles(app, g);
  describeKernelOptions(app, g);
  app.description(kDescription);
  auto formatter = std::make_shared<UsageFirst>();
  formatter->column_width(24);
  app.formatter(formatter);
  app.footer(kFooter);
}

// Whether `word` names the toolkit's option `name`, as the toolkit matches
// it: any start of the name at least `shortest` long, capitals allowed.
bool namesToolkitOption(const std::string& word, const char* name, size_t shortest) {
  if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
  const std::string given = word.substr(1);
  if (given.size() < shortest || given.size() > strlen(name)) return false;
  for (size_t k = 0; k < given.size(); k++)
    if (tolower(static_cast<unsigned char>(given[k])) != name[k]) return false;
  return true;
}

// The toolkit's options that switch its global settings (keyboard focus,
// drag and drop, tooltips). Taking one of them reads and rewrites the
// toolkit's preference file at once, so they are only recognised while the
// command line is checked and take effect in takeToolkitSettings().
bool isToolkitSetting(const std::string& word) {
  static const struct {
    const char* name;
    size_t shortest;
  } kSettings[] = {{"kbd", 1},   {"nokbd", 3},    {"dnd", 2},
                   {"nodnd", 3}, {"tooltips", 2}, {"notooltips", 3}};
  for (const auto& setting : kSettings)
    if (namesToolkitOption(word, setting.name, setting.shortest)) return true;
  return false;
}

bool takesValue(const CLI::App& app, const std::string& name) {
  const CLI::Option* option = app.get_option_no_throw(name);
  return option != nullptr && option->get_expected_min() > 0;
}

// Splits argv into the toolkit's options, which Fl::arg takes (and keeps
// pointers to), and the program's, which go on to CLI11. A long option's
// value is joined to it ("--scale=5"), as getopt_long would take it: the word
// after it, whatever it looks like ("--scale -5").
std::vector<std::string> separateToolkitOptions(const CLI::App& app, int argc, char** argv,
                                                std::vector<char*>& toolkitArgv) {
  std::vector<std::string> own;
  std::vector<char*> toolkit;
  for (int i = 1; i < argc; i++) {
    const std::string word = argv[i];
    if (word == "--") {
      // Only arguments could follow, and the program takes none.
      if (i + 1 < argc) throw UsageError{quoted(argv[i + 1]), "unexpected argument"};
      break;
    }
    if (word.compare(0, 2, "--") == 0) {
      const std::string::size_type equals = word.find('=');
      const std::string name = word.substr(0, equals);
      if (!takesValue(app, name)) {
        own.push_back(word);
        continue;
      }
      const std::string value = equals != std::string::npos ? word.substr(equals + 1)
                                : i + 1 < argc              ? argv[++i]
                                                            : "";
      if (value.empty()) throw UsageError{quotedIfNeeded(name), "needs a value"};
      own.push_back(name + "=");
      own.back() += value;
      continue;
    }
    if (isToolkitSetting(word)) {
      toolkit.push_back(argv[i]);
      continue;
    }
    int next = i;
    if (word.size() > 1 && word[0] == '-' && Fl::arg(argc, argv, next) > 0) {
      toolkit.insert(toolkit.end(), argv + i, argv + next);
      i = next - 1;
      continue;
    }
    own.push_back(word);
  }
  if (!toolkit.empty()) {
    toolkitArgv.push_back(argv[0]);
    toolkitArgv.insert(toolkitArgv.end(), toolkit.begin(), toolkit.end());
  }
  return own;
}

std::string rangeText(double low, double high) {
  char text[64];
  snprintf(text, sizeof text, "%g to %g", low, high);
  return text;
}

// A finite decimal number; `label` names a component ("Y ") or is empty.
double number(const std::string& option, const std::string& label, const std::string& text,
              double low, double high) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = strtod(start, &end);
  const bool whole = !text.empty() && !isspace(static_cast<unsigned char>(text[0])) && *end == 0;
  if (!whole) throw UsageError{option, label + quoted(text) + " is not a number"};
  // strtod also reads hexadecimal ("0x1p-1"); the help promises decimal.
  if (text.find_first_of("xX") != std::string::npos)
    throw UsageError{option, label + quoted(text) + " is not a decimal number"};
  const bool overflow = errno == ERANGE && std::isinf(value);
  if (!overflow && !std::isfinite(value))
    throw UsageError{option, label + quoted(text) + " is not a finite number"};
  if (overflow || value < low || value > high)
    throw UsageError{option, label + text + " is outside " + rangeText(low, high)};
  return value;
}

// A whole number in decimal.
long wholeNumber(const std::string& option, const std::string& text, long low, long high) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = strtoll(start, &end, 10);
  const bool whole = !text.empty() && !isspace(static_cast<unsigned char>(text[0])) && *end == 0;
  if (!whole) throw UsageError{option, quoted(text) + " is not a whole number"};
  if (errno == ERANGE || value < low || value > high)
    throw UsageError{option,
                     text + " is outside " + std::to_string(low) + " to " + std::to_string(high)};
  return static_cast<long>(value);
}

// Three numbers X,Y,Z, each in its own range.
// The values of "A,B,C", as many as there are commas and one.
std::vector<std::string> commaParts(const std::string& text) {
  std::vector<std::string> parts;
  std::string::size_type from = 0;
  for (;;) {
    const std::string::size_type comma = text.find(',', from);
    parts.push_back(text.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return parts;
}

Triple triple(const std::string& option, const std::string& text, const Triple& low,
              const Triple& high) {
  const std::vector<std::string> parts = commaParts(text);
  if (parts.size() != 3)
    throw UsageError{option, quoted(text) + " has " + std::to_string(parts.size()) +
                                 " values, not the 3 of X,Y,Z"};
  const char* const labels[3] = {"X ", "Y ", "Z "};
  Triple value{};
  for (int c = 0; c < 3; c++) value[c] = number(option, labels[c], parts[c], low[c], high[c]);
  return value;
}

std::optional<double> optionalNumber(const std::string& option, const std::string& text, double low,
                                     double high) {
  if (text.empty()) return std::nullopt;
  return number(option, "", text, low, high);
}

std::optional<ColorRgb> optionalColor(const std::string& option, const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::optional<ColorRgb> color = parseColor(text);
  if (!color)
    throw UsageError{option, quoted(text) + " is neither #rrggbb nor one of " + colorNames()};
  return color;
}

// The pool holds rate x (life + 3) records, and no more than a pool may.
void checkPoolSize(const Options& o) {
  const long long records = static_cast<long long>(o.rate) * (o.life + 3);
  if (records > kMostPoolRecords)
    throw UsageError{"--rate " + std::to_string(o.rate) + " --life " + std::to_string(o.life),
                     "a pool of " + std::to_string(records) + " records is more than the " +
                         std::to_string(kMostPoolRecords) + " allowed"};
}

void checkFountain(const CLI::App& app, const Given& g, Options& o) {
  if (app.count("--rate") > 0) o.rate = static_cast<int>(wholeNumber("--rate", g.rate, 1, 100000));
  if (app.count("--life") > 0) o.life = static_cast<int>(wholeNumber("--life", g.life, 1, 10000));
  checkPoolSize(o);
}

void checkField(const CLI::App& app, const Given& g, Options& o) {
  if (app.count("--field") > 0) {
    if (g.field != "exact" && g.field != "tree")
      throw UsageError{"--field", quoted(g.field) + " is neither exact nor tree"};
    o.field.tree = g.field == "tree";
  }
  if (app.count("--tolerance") > 0) {
    if (!o.field.tree) throw UsageError{"--tolerance", "needs --field tree"};
    o.field.tolerance = number("--tolerance", "", g.tolerance, 1e-6, 0.1);
  }
}

// How far from the origin a corner of --box may lie, and the shortest side
// of its box: a float spacing still resolves such a box.
const double kBoxReach = 1e6, kShortestBoxSide = 0.001;

// --box: fixed, fit, or X0,Y0,Z0,X1,Y1,Z1, each low corner's coordinate
// below the high one's.
void takeBox(const std::string& option, const std::string& value, Options& o) {
  o.boxCorners.reset();
  if (value.find(',') == std::string::npos) {
    if (value != "fixed" && value != "fit")
      throw UsageError{option, quoted(value) + " is neither fixed nor fit"};
    o.fitBox = value == "fit";
    return;
  }
  const std::vector<std::string> parts = commaParts(value);
  if (parts.size() != 6)
    throw UsageError{option, quoted(value) + " has " + std::to_string(parts.size()) +
                                 " values, not the 6 of X0,Y0,Z0,X1,Y1,Z1"};
  const char* const labels[6] = {"X0 ", "Y0 ", "Z0 ", "X1 ", "Y1 ", "Z1 "};
  BoxCorners corners;
  for (int c = 0; c < 3; c++) {
    corners.low[c] = number(option, labels[c], parts[c], -kBoxReach, kBoxReach);
    corners.high[c] = number(option, labels[c + 3], parts[c + 3], -kBoxReach, kBoxReach);
  }
  for (int c = 0; c < 3; c++)
    if (!(corners.high[c] - corners.low[c] >= kShortestBoxSide))
      throw UsageError{option, labels[c + 3] + parts[c + 3] + " is not 0.001 or more above " +
                                   labels[c] + parts[c]};
  o.fitBox = false;
  o.boxCorners = corners;
}

// The value of one option, checked as the command line checks it.
void setChecked(Options& o, const std::string& option, const std::string& value) {
  const Triple anyLow = {-1e9, -1e9, -1e9}, anyHigh = {1e9, 1e9, 1e9};
  if (option == "--variation") {
    o.variation = number(option, "", value, 0, 3);
  } else if (option == "--strength") {
    o.strength = number(option, "", value, 0, 1);
  } else if (option == "--scale") {
    o.scale = number(option, "", value, 0, 100);
  } else if (option == "--isovalue") {
    o.isovalue = number(option, "", value, 0, 3);
  } else if (option == "--acceleration") {
    o.acceleration = triple(option, value, {0, -5, -5}, {5, 5, 5});
  } else if (option == "--vector") {
    o.vector = triple(option, value, {-1, -1, -1}, {1, 1, 1});
  } else if (option == "--grid") {
    o.grid = static_cast<int>(wholeNumber(option, value, 10, 160));
  } else if (option == "--box") {
    takeBox(option, value, o);
  } else if (option == "--steps") {
    o.steps = wholeNumber(option, value, 0, 10000000);
  } else if (option == "--rate") {
    o.rate = static_cast<int>(wholeNumber(option, value, 1, 100000));
  } else if (option == "--life") {
    o.life = static_cast<int>(wholeNumber(option, value, 1, 10000));
  } else if (option == "--field") {
    if (value != "exact" && value != "tree")
      throw UsageError{option, quoted(value) + " is neither exact nor tree"};
    o.field.tree = value == "tree";
  } else if (option == "--tolerance") {
    o.field.tolerance = number(option, "", value, 1e-6, 0.1);
  } else if (option == "--seed") {
    o.seed = static_cast<uint32_t>(wholeNumber(option, value, 0, 4294967295L));
  } else if (option.compare(0, 9, "--camera-") == 0) {
    CameraPose pose = o.camera ? *o.camera : CameraPose{{50, 0, 0}, {0, 0, -1}, {0, -1, 0}, 70};
    if (option == "--camera-target")
      pose.target = triple(option, value, anyLow, anyHigh);
    else if (option == "--camera-direction")
      pose.direction = triple(option, value, {-1, -1, -1}, {1, 1, 1});
    else if (option == "--camera-up")
      pose.up = triple(option, value, {-1, -1, -1}, {1, 1, 1});
    else if (option == "--camera-distance")
      pose.distance = number(option, "", value, 2, 5000);
    else
      throw UsageError{option, "unknown option"};
    o.camera = pose;
  } else {
    throw UsageError{option, "unknown option"};
  }
}

// The settings of the session file that the command line does not give
// itself; its switches add to the command line's.
void takeSessionSettings(const CLI::App& app, const Options& session, Options& o) {
  auto given = [&](const char* name) { return app.count(name) > 0; };
  if (!given("--variation")) o.variation = session.variation;
  if (!given("--strength")) o.strength = session.strength;
  if (!given("--scale")) o.scale = session.scale;
  if (!given("--isovalue")) o.isovalue = session.isovalue;
  if (!given("--acceleration")) o.acceleration = session.acceleration;
  if (!given("--vector")) o.vector = session.vector;
  if (!given("--grid")) o.grid = session.grid;
  if (!given("--box")) {
    o.fitBox = session.fitBox;
    o.boxCorners = session.boxCorners;
  }
  if (!given("--steps")) o.steps = session.steps;
  if (!given("--seed")) o.seed = session.seed;
  if (!given("--rate")) o.rate = session.rate;
  if (!given("--life")) o.life = session.life;
  if (!given("--field")) o.field.tree = session.field.tree;
  if (!given("--tolerance")) o.field.tolerance = session.field.tolerance;
  o.closed = o.closed || session.closed;
  o.noFly = o.noFly || session.noFly;
  o.live = o.live || session.live;
  o.cleanTranslucency = o.cleanTranslucency || session.cleanTranslucency;
  o.camera = session.camera;
}

void checkSessionOptions(const CLI::App& app, const Given& g, Options& o) {
  auto given = [&](const char* name) { return app.count(name) > 0; };
  if (given("--seed"))
    o.seed = static_cast<uint32_t>(wholeNumber("--seed", g.seed, 0, 4294967295L));
  if (given("--save-session")) {
    if (!o.batch)
      throw UsageError{"--save-session", "needs --batch (Ctrl+Shift+S saves the view's)"};
    o.saveSessionPath = g.saveSessionPath;
  }
  if (!given("--session")) return;
  Options session;
  const std::string failure = readSessionFile(g.sessionPath, session);
  if (!failure.empty()) throw UsageError{"", failure};
  o.sessionPath = g.sessionPath;
  takeSessionSettings(app, session, o);
}

// --check alone checks the batch run's file; --check=FILE checks FILE and
// does nothing else.
void checkMeshOptions(const CLI::App& app, const Given& g, Options& o) {
  if (app.count("--check") == 0) return;
  if (g.checkPath.empty()) {
    if (!o.batch) throw UsageError{"--check", "needs --batch, or a FILE to check"};
    if (o.exportPath.empty()) throw UsageError{"--check", "checks the file of --export FILE"};
    o.check = true;
    return;
  }
  if (o.batch) throw UsageError{"--check", "checks the file --export writes; give no FILE"};
  if (!isSurfaceFileName(g.checkPath))
    throw UsageError{"--check", quoted(g.checkPath) + " is not one of " + kSurfaceFileExtensions};
  o.checkPath = g.checkPath;
}

// A file's name is more than its extension: ".vtp" alone would be a hidden
// file with no name. Checked before the extension (`known`), which then
// needs no name before it to be right.
void checkNamed(const char* option, const std::string& path, bool (*known)(const std::string&)) {
  const std::string::size_type slash = path.rfind('/');
  const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (!last.empty() && last[0] == '.' && last.find('.', 1) == std::string::npos &&
      known("name" + last))
    throw UsageError{option, quoted(path) + " has no name before its extension"};
}

// A series names its files with one "{}"; an output's stands in its file's
// name (its files and their collection go into one directory).
void checkSeriesMark(const char* option, const std::string& name, bool output) {
  const std::string::size_type mark = name.find("{}");
  if (mark == std::string::npos) return;
  if (name.find("{}", mark + 2) != std::string::npos ||
      (output && name.find('/', mark) != std::string::npos))
    throw UsageError{option, quoted(name) + (output ? ": one '{}', in the file's name"
                                                    : ": one '{}', for the frame's number")};
}

// How --every and the names with "{}" go together: a series needs the mark in
// every name it writes (in the file's name, once), a single run none.
void checkSeriesOptions(const CLI::App& app, const Given& g, Options& o) {
  auto given = [&](const char* name) { return app.count(name) > 0; };
  if (given("--every")) o.every = wholeNumber("--every", g.every, 1, 10000000);
  if (given("--export-particles")) {
    checkNamed("--export-particles", g.particlesPath, isParticleFileName);
    if (!isParticleFileName(g.particlesPath))
      throw UsageError{"--export-particles",
                       quoted(g.particlesPath) + " is not one of " + kParticleFileExtensions};
    o.particlesPath = g.particlesPath;
  }
  o.progress = g.progress;
  if (!o.batch) {
    for (const char* batchOnly : {"--every", "--export-particles", "--progress"})
      if (given(batchOnly)) throw UsageError{batchOnly, "needs --batch"};
    return;
  }
  if (o.videoPath.find("{}") != std::string::npos)
    throw UsageError{"--video", quoted(g.video) + ": one video holds the whole run, no '{}'"};
  for (const auto& [option, name] :
       {std::pair<const char*, const std::string&>{"--export", o.exportPath},
        {"--export-particles", o.particlesPath},
        {"--picture", o.picturePath}}) {
    if (name.empty()) continue;
    const std::string::size_type mark = name.find("{}");
    if (o.every == 0 && mark != std::string::npos && !o.series)
      throw UsageError{option,
                       quoted(name) + ": '{}' stands for the step of a series; give --every N"};
    if (o.every > 0 && mark == std::string::npos)
      throw UsageError{option, quoted(name) + " needs '{}' where the step goes, with --every"};
    checkSeriesMark(option, name, true);
  }
  if (o.every > o.steps)
    throw UsageError{"--every", std::to_string(o.every) + " is more than the " +
                                    std::to_string(o.steps) + " steps of --steps"};
}

// Two numbers split at `mark` (',' or 'x'), each converted by `convert`.
template <typename Convert>
auto pair(const std::string& option, const std::string& text, char mark, const char* shape,
          Convert convert) {
  const std::string::size_type at = text.find(mark);
  if (at == std::string::npos || text.find(mark, at + 1) != std::string::npos)
    throw UsageError{option, quoted(text) + " is not " + shape};
  return std::array{convert(text.substr(0, at)), convert(text.substr(at + 1))};
}

// The options of pictures and video; they need --batch and a picture or a
// video to draw.
void checkPictureOptions(const CLI::App& app, const Given& g, Options& o) {
  auto given = [&](const char* name) { return app.count(name) > 0; };
  if (given("--picture")) checkNamed("--picture", g.picture, isPngFileName);
  if (given("--video")) checkNamed("--video", g.video, isVideoFileName);
  if (given("--record")) checkNamed("--record", g.record, ViewRecording::allowed);
  if (given("--picture") && !isPngFileName(g.picture))
    throw UsageError{"--picture", quoted(g.picture) + " does not end in .png"};
  if (given("--video") && !isVideoFileName(g.video))
    throw UsageError{"--video", quoted(g.video) + " does not end in .mp4"};
  if (given("--record") && !ViewRecording::allowed(g.record))
    throw UsageError{"--record", quoted(g.record) + " ends in neither .mp4 nor .png"};
  o.picturePath = g.picture;
  o.videoPath = g.video;
  o.recordPath = g.record;
  if (given("--size")) {
    const auto size = pair("--size", g.size, 'x', "WxH", [&](const std::string& part) {
      return static_cast<int>(wholeNumber("--size", part, 16, 8192));
    });
    o.pictureWidth = size[0];
    o.pictureHeight = size[1];
  }
  if (given("--fps")) o.fps = static_cast<int>(wholeNumber("--fps", g.fps, 1, 240));
  if (given("--orbit"))
    o.orbit = pair("--orbit", g.orbit, ',', "AZ,EL",
                   [&](const std::string& part) { return number("--orbit", "", part, -360, 360); });
  o.dolly = optionalNumber("--dolly", g.dolly, 0.01, 100);
  o.frame = g.frame;

  const bool drawing = given("--picture") || given("--video");
  for (const char* name : {"--picture", "--video"})
    if (given(name) && !o.batch) throw UsageError{name, "needs --batch"};
  for (const char* name : {"--size", "--orbit", "--dolly", "--frame"})
    if (given(name) && !drawing) throw UsageError{name, "needs --picture or --video"};
  if (given("--fps") && !given("--video")) throw UsageError{"--fps", "needs --video"};
  if (given("--video") && (o.pictureWidth % 2 != 0 || o.pictureHeight % 2 != 0))
    throw UsageError{"--size", g.size + " is not even in both, as --video needs"};
  if (given("--video")) {
    const std::string tooLarge = videoSizeProblem(o.pictureWidth, o.pictureHeight);
    if (!tooLarge.empty()) throw UsageError{"--size", g.size + " is too large: " + tooLarge};
  }
}

// Whether `option`, of the windows' looks, also sets how --picture and
// --video draw.
bool drawsPictures(const char* option) {
  for (const char* look : {"--background", "--surface-color", "--clean-translucency",
                           "--plain-translucency", "--opacity"})
    if (strcmp(option, look) == 0) return true;
  return false;
}

// "auto" or "auto:P": the percentile P (default 5) of the field at the
// particles; "auto-first[:P]" the same, of the first frame of a series and
// kept for the rest; otherwise a number from 0 to `high`.
void takeIsovalue(const std::string& text, double high, Options& o) {
  if (text.empty()) return;
  const std::string first = "auto-first";
  const bool once = text.compare(0, first.size(), first) == 0;
  const std::string form = once ? "auto" + text.substr(first.size()) : text;
  if (form == "auto") {
    o.autoPercentile = 5;
    o.autoFirst = once;
  } else if (form.compare(0, 5, "auto:") == 0) {
    o.autoPercentile = number("--isovalue", "percentile ", form.substr(5), 0, 100);
    o.autoFirst = once;
  } else {
    o.isovalue = number("--isovalue", "", text, 0, high);
  }
}

// The outputs written once for each frame of a series of particle files.
std::array<std::pair<const char*, std::string>, 2> framedOutputs(const Options& o) {
  return {{{"--export", o.exportPath}, {"--picture", o.picturePath}}};
}

// The frame numbers of a series: both ends given, in order.
void takeFrames(const CLI::App& app, const Given& g, Options& o) {
  checkSeriesMark("--particles", o.particleInput, false);
  const bool marked = o.particleInput.find("{}") != std::string::npos;
  o.series = marked;
  const bool framed = app.count("--first") > 0 || app.count("--last") > 0;
  if (!marked) {
    if (framed)
      throw UsageError{app.count("--first") > 0 ? "--first" : "--last",
                       "needs '{}' in the --particles name"};
    for (const auto& [option, name] : framedOutputs(o))
      if (name.find("{}") != std::string::npos)
        throw UsageError{option, ::quoted(name) + ": '{}' needs a series of --particles"};
    return;
  }
  if (app.count("--first") == 0 || app.count("--last") == 0)
    throw UsageError{"--particles",
                     ::quoted(o.particleInput) + " is a series: give --first N --last M"};
  o.first = wholeNumber("--first", g.first, 0, 999999999);
  o.last = wholeNumber("--last", g.last, 0, 999999999);
  if (o.last < o.first) throw UsageError{"--last", g.last + " comes before --first " + g.first};
  o.lastWidth = static_cast<int>(g.last.size());
  // The windows show the frames one at a time and write none.
  if (!o.batch) return;
  for (const auto& [option, name] : framedOutputs(o))
    if (!name.empty() && name.find("{}") == std::string::npos)
      throw UsageError{option, ::quoted(name) + " needs '{}' for the frame's number"};
}

// --particles and what goes with it: a file of a known kind, never the
// fountain's own settings, and a box fitted to each frame unless --box says.
void takeParticleFiles(const CLI::App& app, const Given& g, Options& o) {
  auto given = [&](const char* name) { return app.count(name) > 0; };
  if (!given("--particles")) {
    for (const char* filesOnly : {"--strength-array", "--first", "--last"})
      if (given(filesOnly)) throw UsageError{filesOnly, "needs --particles"};
    return;
  }
  o.particleInput = g.particleInput;
  o.strengthArray = g.strengthArray;
  if (!isParticleInputName(o.particleInput))
    throw UsageError{"--particles",
                     ::quoted(o.particleInput) + " is not one of " + kParticleInputExtensions};
  for (const char* fountainOnly :
       {"--variation", "--acceleration", "--vector", "--scale", "--steps", "--rate", "--life",
        "--seed", "--every", "--export-particles", "--session", "--save-session"})
    if (given(fountainOnly))
      throw UsageError{fountainOnly, "only for the fountain, not with --particles"};
  if (given("--strength") && given("--strength-array"))
    throw UsageError{"--strength-array", "not with --strength: one strength or an array"};
  if (given("--strength-array") && o.strengthArray.empty())
    throw UsageError{"--strength-array", "needs a name"};
  if (!given("--box")) o.fitBox = true;
  if (!o.isovalue && !o.autoPercentile) o.autoPercentile = 5;
  // The fountain's start camera knows nothing of a file's particles.
  o.frameFirst = !o.frame;
  takeFrames(app, g, o);
}

// A size in world units: a finite number above zero.
double worldSize(const std::string& option, const std::string& text) {
  const double value = number(option, "", text, 0, 1e30);
  if (value <= 0) throw UsageError{option, text + " is not above 0"};
  return value;
}

// --kernel and what goes with it. A compact kernel's isovalue is a fraction
// of the rest density (0.6 unless given), its grid is cells in world units
// (--cell-size, or --grid points along the longest side, far beyond the
// inverse-square field's 160), and what only the inverse-square field has is
// refused.
void takeKernel(const CLI::App& app, const Given& g, Options& o) {
  auto given = [&](const char* name) { return app.count(name) > 0; };
  if (given("--kernel")) {
    const std::optional<KernelKind> kind = kernelNamed(g.kernel);
    if (!kind)
      throw UsageError{"--kernel",
                       quoted(g.kernel) + " is none of inverse-square, cubic, wendland"};
    o.kernel.kind = *kind;
  }
  if (!o.kernel.compact()) {
    for (const char* compactOnly :
         {"--particle-radius", "--smoothing-length", "--cell-size", "--smooth"})
      if (given(compactOnly)) throw UsageError{compactOnly, "needs --kernel cubic or wendland"};
    return;
  }
  if (!g.batch) throw UsageError{"--kernel", "a compact kernel needs --batch"};
  for (const char* exactOnly :
       {"--field", "--tolerance", "--sampling", "--box", "--closed", "--save-session"})
    if (given(exactOnly))
      throw UsageError{exactOnly,
                       std::string("only for the inverse-square field, not with --kernel ") +
                           kernelName(o.kernel.kind)};
  if (o.autoPercentile)
    throw UsageError{"--isovalue",
                     std::string("auto is for the inverse-square field, not --kernel ") +
                         kernelName(o.kernel.kind)};
  if (given("--isovalue")) {
    o.isovalue = number("--isovalue", "", g.isovalue, 0, 1e6);
    if (*o.isovalue <= 0) throw UsageError{"--isovalue", g.isovalue + " is not above 0"};
  } else {
    o.isovalue = kCompactIsovalue;
  }
  if (given("--particle-radius"))
    o.kernel.particleRadius = worldSize("--particle-radius", g.particleRadius);
  if (given("--smoothing-length"))
    o.kernel.smoothingLength = number("--smoothing-length", "", g.smoothingLength, 0.5, 20);
  if (given("--grid") && given("--cell-size"))
    throw UsageError{"--cell-size", "not with --grid: cells in world units or points per side"};
  if (given("--grid"))
    o.kernel.gridPoints = static_cast<int>(wholeNumber("--grid", g.grid, 10, kMostGridPoints));
  if (given("--cell-size")) {
    o.kernel.cellSize = worldSize("--cell-size", g.cellSize);
    const std::optional<double> radius = o.kernel.particleRadius;
    const double reach = radius ? 2 * o.kernel.smoothingLength * *radius : 0;
    if (radius && *o.kernel.cellSize > reach) {
      char text[48];
      snprintf(text, sizeof text, "%g", reach);
      throw UsageError{"--cell-size", g.cellSize + " is wider than the kernel's reach of " + text};
    }
  }
  if (given("--smooth")) o.smooth = static_cast<int>(wholeNumber("--smooth", g.smooth, 0, 1000));
}

// Converts and checks what was given, option by option, then how the options
// go together.
Options checkedOptions(const CLI::App& app, const Given& g, std::vector<char*> toolkitArgv) {
  auto given = [&](const char* name) { return app.count(name) > 0; };
  Options o;
  o.variation = optionalNumber("--variation", g.variation, 0, 3);
  // A particle file's field is its own: any strength and isovalue a float holds.
  const double fileRange = given("--particles") ? 3.4028234663852886e38 : 0;
  o.strength = optionalNumber("--strength", g.strength, 0, fileRange > 0 ? fileRange : 1);
  if (given("--acceleration"))
    o.acceleration = triple("--acceleration", g.acceleration, {0, -5, -5}, {5, 5, 5});
  if (given("--vector")) o.vector = triple("--vector", g.vector, {-1, -1, -1}, {1, 1, 1});
  o.scale = optionalNumber("--scale", g.scale, 0, 100);
  const bool compact = given("--kernel") && g.kernel != "inverse-square";
  if (!compact) takeIsovalue(g.isovalue, fileRange > 0 ? fileRange : 3, o);
  if (given("--grid") && !compact)
    o.grid = static_cast<int>(wholeNumber("--grid", g.grid, 10, 160));
  if (compact && g.isovalue.compare(0, 4, "auto") == 0) takeIsovalue(g.isovalue, 0, o);
  takeKernel(app, g, o);
  if (given("--box")) takeBox("--box", g.box, o);
  o.closed = g.closed;
  if (given("--sampling")) {
    if (g.sampling != "full" && g.sampling != "culled")
      throw UsageError{"--sampling", quoted(g.sampling) + " is neither full nor culled"};
    o.culled = g.sampling == "culled";
  }
  o.timings = g.timings;
  if (given("--live-smoothing"))
    o.liveSmoothing = static_cast<int>(wholeNumber("--live-smoothing", g.liveSmoothing, 0, 100));
  checkFountain(app, g, o);
  checkField(app, g, o);
  if (given("--steps")) o.steps = wholeNumber("--steps", g.steps, 0, 10000000);
  if (given("--export")) checkNamed("--export", g.exportPath, isSurfaceFileName);
  if (given("--export") && !isSurfaceFileName(g.exportPath))
    throw UsageError{"--export", quoted(g.exportPath) + " is not one of " + kSurfaceFileExtensions};
  o.exportPath = g.exportPath;
  o.noFly = g.noFly;
  o.animate = g.animate;
  o.live = g.live;
  o.cleanTranslucency = g.cleanTranslucency;
  o.batch = g.batch;
  o.quiet = g.quiet;
  o.background = optionalColor("--background", g.background);
  o.surfaceColor = optionalColor("--surface-color", g.surfaceColor);
  o.flySpeed = optionalNumber("--fly-speed", g.flySpeed, 0, 3600);
  o.opacity = optionalNumber("--opacity", g.opacity, 0, 1);
  o.noLog = g.noLog || g.quiet;
  o.showcase = g.showcase;
  o.toolkitArgv = std::move(toolkitArgv);

  checkPictureOptions(app, g, o);
  if (o.batch) {
    const bool drawing = given("--picture") || given("--video");
    if (!given("--export") && !given("--export-particles") && !drawing)
      throw UsageError{"--batch", "needs --export FILE"};
    for (const char* windowsOnly :
         {"--no-fly", "--animate", "--live", "--clean-translucency", "--background",
          "--surface-color", "--fly-speed", "--fly", "--no-animate", "--no-live",
          "--plain-translucency", "--showcase", "--live-smoothing", "--record", "--opacity"})
      if (given(windowsOnly) && !(drawing && drawsPictures(windowsOnly)))
        throw UsageError{windowsOnly, "only for the windows, not with --batch"};
    if (!o.toolkitArgv.empty())
      throw UsageError{quotedIfNeeded(o.toolkitArgv[1]), "only for the windows, not with --batch"};
  } else {
    for (const char* batchOnly : {"--steps", "--export"})
      if (given(batchOnly)) throw UsageError{batchOnly, "needs --batch"};
    if (o.autoPercentile && !given("--particles"))
      throw UsageError{"--isovalue", "auto needs --batch"};
  }
  takeParticleFiles(app, g, o);
  checkSessionOptions(app, g, o);
  // The windows sample the fixed box or the fitted one (B toggles them).
  if (o.boxCorners && !o.batch) throw UsageError{"--box", "a box of its own corners needs --batch"};
  checkPoolSize(o);  // a session's fountain too
  checkSeriesOptions(app, g, o);
  checkMeshOptions(app, g, o);
  return o;
}

// The long options' names ("--isovalue"), in their groups too, for the hint
// of a misspelt one.
void addLongOptionNames(const CLI::App& app, std::vector<std::string>& names) {
  for (const CLI::Option* option : app.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  for (const CLI::App* group : app.get_subcommands([](const CLI::App*) { return true; }))
    addLongOptionNames(*group, names);
}

std::vector<std::string> longOptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  addLongOptionNames(app, names);
  return names;
}

// "SUBJECT: PROBLEM", and the option a misspelt one likely meant.
std::string describedProblem(const UsageError& e) {
  std::string text = (e.subject.empty() ? "" : e.subject + ": ") + e.problem;
  if (!e.meant.empty()) text += ", did you mean " + quoted(e.meant) + "?";
  return text;
}

// The first word CLI11 did not take: an option it does not know, or an
// argument where none is taken.
UsageError unexpected(const std::string& word, const CLI::App& app) {
  if (word.size() > 1 && word[0] == '-') {
    const std::string name = word.substr(0, word.find('='));
    if (name[1] != '-')
      return {quotedIfNeeded(name), "unknown option, or a toolkit option without a valid value"};
    return {quotedIfNeeded(name), "unknown option", closestOption(name, longOptionNames(app))};
  }
  return {quoted(word), "unexpected argument"};
}

// Calls `take` with each toolkit option given and its value (null for the
// options that take none).
void eachToolkitOption(const Options& options,
                       const std::function<void(char* option, const char* value)>& take) {
  const std::vector<char*>& words = options.toolkitArgv;
  for (size_t i = 1; i < words.size(); i++) {
    const bool alone = isToolkitSetting(words[i]) || namesToolkitOption(words[i], "iconic", 1);
    const char* value = !alone && i + 1 < words.size() ? words[i + 1] : nullptr;
    take(words[i], value);
    if (!alone) i++;
  }
}

}  // namespace

void takeToolkitSettings(const Options& options) {
  eachToolkitOption(options, [](char* option, const char*) {
    if (!isToolkitSetting(option)) return;
    char* word[] = {option, nullptr};
    int next = 0;
    Fl::arg(1, word, next);
  });
}

std::string toolkitGeometry(const Options& options) {
  std::string geometry;
  eachToolkitOption(options, [&](char* option, const char* value) {
    if (value != nullptr && namesToolkitOption(option, "geometry", 1)) geometry = value;
  });
  return geometry;
}

std::string usageLine(const std::string& subject, const std::string& problem) {
  return std::string(kProgram) + ": " + (subject.empty() ? "" : subject + ": ") + problem +
         kHelpHint + "\n";
}

std::optional<Options> optionsFromWords(const std::vector<std::string>& words,
                                        std::string& problem) {
  CLI::App app;
  app.name(kProgram);
  app.allow_extras();
  Given given;
  describeOptions(app, given);
  try {
    std::vector<std::string> reversed(words.rbegin(), words.rend());  // taken from the back
    app.parse(reversed);
    const std::vector<std::string> left = app.remaining();
    if (!left.empty()) throw unexpected(left.front(), app);
    return checkedOptions(app, given, {});
  } catch (const CLI::ParseError& e) {
    problem = printable(e.what());
  } catch (const UsageError& e) {
    problem = describedProblem(e);
  }
  return std::nullopt;
}

std::string setOptionValue(Options& o, const std::string& option, const std::string& value) {
  try {
    setChecked(o, option, value);
  } catch (const UsageError& e) {
    return e.problem;
  }
  return "";
}

CommandLine parseCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CommandLine result;
  CLI::App app;
  app.name(kProgram);
  app.allow_extras();
  Given given;
  describeOptions(app, given);
  try {
    std::vector<char*> toolkitArgv;
    const std::vector<std::string> inOrder = separateToolkitOptions(app, argc, argv, toolkitArgv);
    std::vector<std::string> words(inOrder.rbegin(),
                                   inOrder.rend());  // CLI11 takes them from the back
    app.parse(words);
    const std::vector<std::string> left = app.remaining();
    if (!left.empty()) throw unexpected(left.front(), app);
    result.options = checkedOptions(app, given, std::move(toolkitArgv));
    resolveShowcase(result.options, inOrder);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    result.exitStatus = 0;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    result.exitStatus = 0;
  } catch (const CLI::ParseError& e) {
    err << kProgram << ": " << printable(e.what()) << kHelpHint << "\n";
    result.exitStatus = 2;
  } catch (const UsageError& e) {
    // A hint ends the line; otherwise the pointer to the help does.
    err << (e.meant.empty() ? usageLine(e.subject, e.problem)
                            : std::string(kProgram) + ": " + describedProblem(e) + "\n");
    result.exitStatus = 2;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Session files: each setting a session gives is an option's value.

namespace {

// One "key = value" line of a known key into `options`: "" or the problem.
std::string takeSessionSetting(const std::string& key, const std::string& value, Options& options) {
  const struct {
    const char* key;
    bool Options::*field;
    bool when;  // the value of "on"
  } switches[] = {{"closed", &Options::closed, true},
                  {"fly", &Options::noFly, false},
                  {"live", &Options::live, true},
                  {"clean-translucency", &Options::cleanTranslucency, true}};
  for (const auto& s : switches) {
    if (key != s.key) continue;
    if (value != "on" && value != "off") return quoted(value) + " is neither on nor off";
    options.*s.field = (value == "on") == s.when;
    return "";
  }
  if (key == "seed" && value == "none") {
    options.seed.reset();
    return "";
  }
  return setOptionValue(options, "--" + key, value);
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

}  // namespace

std::string readSessionFile(const std::string& path, Options& options) {
  CameraLines camera;
  std::string failure =
      readSessionLines(path, [&](const std::string& key, const std::string& value, int line) {
        std::string problem = takeSessionSetting(key, value, options);
        if (problem.empty() && (key == "camera-direction" || key == "camera-up")) {
          problem = cameraVectorProblem(key, value, options);
          (key == "camera-direction" ? camera.direction : camera.up) = value;
          (key == "camera-direction" ? camera.directionLine : camera.upLine) = line;
        }
        return problem;
      });
  if (!failure.empty()) return failure;
  int line = 0;
  const std::string problem = cameraProblem(options, camera, line);
  return problem.empty() ? "" : sessionProblem(path, line, problem);
}
