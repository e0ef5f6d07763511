#include "app/commandLine.h"

#include <CLI/CLI.hpp>
#include <FL/Fl.H>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include "app/optionHint.h"
#include "app/optionTable.h"
#include "app/sessionFile.h"
#include "app/sessionLines.h"
#include "view/camera.h"
#include "app/showcase.h"
#include "base/quoted.h"
#include "field/particleSpeed.h"
#include "files/particleFiles.h"
#include "files/surfaceFile.h"
#include "files/videoFile.h"

namespace {

const char* const kProgram = "isofountain";
// Ends every refused command line.
const char* const kHelpHint = " (see 'isofountain --help')";

// The options as given, each in the place of its entry in the table; converted
// and checked once parsing is done.
class Given {
public:
  Given() : texts_(optionTable().size()), flags_(new bool[optionTable().size()]()) {}
  std::string& text(size_t entry) { return texts_[entry]; }
  bool& flag(size_t entry) { return flags_[entry]; }
  void parsedBy(const CLI::App& app) { app_ = &app; }
  bool given(const std::string& name) const { return app_->count(name) > 0; }
  bool given(const OptionEntry& item) const { return given(item.name); }
  // A value option's text; a flag's "on".
  const std::string& operator[](const std::string& name) const { return texts_[entry(name)]; }
  bool on(const std::string& name) const { return flags_[entry(name)]; }
  bool on(const OptionEntry& item) const { return flags_[entry(item.name)]; }

private:
  static size_t entry(const std::string& name) {
    return static_cast<size_t>(findOption(name) - optionTable().data());
  }
  std::vector<std::string> texts_;
  std::unique_ptr<bool[]> flags_;
  const CLI::App* app_ = nullptr;
};

const char* const kDescription =
    "Animates a particle fountain and shows the isosurface of its field. Every\n"
    "motion control starts at 0, so a plain start shows the emitter's cross and\n"
    "nothing flowing; the options below set the controls, start the animation,\n"
    "or run without windows and write the surface to a file.";

// FLTK's options are not declared to CLI11, so the generated help cannot list them and they are
// written out by hand.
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
  // Left empty because make_usage prints the description itself, below the usage line; returning
  // it here too would show it twice.
  std::string make_description(const CLI::App*) const override { return ""; }
  // Each option group as a section of its own, headed by its name.
  std::string make_expanded(const CLI::App* group) const override {
    // CLI11 gives a group a copy of its parent's help flag. Skipping that pointer keeps -h from
    // being listed again in every section.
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
// Adds the option of `item` to `group`, its value (or a flag's state) kept
// in `g`.
void describe(CLI::App& group, const OptionEntry& item, size_t entry, Given& g) {
  const std::string names = (item.shortName.empty() ? "" : item.shortName + ",") + item.name;
  CLI::Option* option = nullptr;
  switch (item.kind) {
    case OptionKind::Help:
      group.set_help_flag(names, optionHelp(item));
      return;
    case OptionKind::Version:
      group.set_version_flag(names, std::string(kProgram) + " " + ISOFOUNTAIN_VERSION,
                             optionHelp(item));
      return;
    case OptionKind::Flag:
      // The flags that take back another's part of --showcase keep no value:
      // the showcase reads their places in the words.
      option = item.flag != nullptr ? group.add_flag(names, g.flag(entry), optionHelp(item))
                                    : group.add_flag(names)->description(optionHelp(item));
      break;
    default:
      option = group.add_option(names, g.text(entry), optionHelp(item))->type_name(item.valueName);
      if (item.kind == OptionKind::OptionalText) option->expected(0, 1);
      break;
  }
  option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Every option of the table, each section of the help a group of its own
// after CLI11's own.
void describeOptions(CLI::App& app, Given& g) {
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::map<std::string, CLI::App*> groups;
  for (const std::string& name : optionSections()) {
    if (groups.empty()) {
      groups[name] = &app;
      continue;
    }
    CLI::Option_group* group = app.add_option_group(name);
    group->option_defaults()->group(name);
    groups[name] = group;
  }
  const std::vector<OptionEntry>& table = optionTable();
  for (size_t entry = 0; entry < table.size(); entry++)
    if (!table[entry].section.empty())
      describe(*groups.at(table[entry].section), table[entry], entry, g);
  app.description(kDescription);
  auto formatter = std::make_shared<UsageFirst>();
  formatter->column_width(24);
  app.formatter(formatter);
  app.footer(kFooter);
}

// Whether `word` names the toolkit's option `name`, as the toolkit matches
// it: any start of the name at least `shortest` long, capitals allowed.
bool namesToolkitOption(const std::string& word, const char* name, size_t shortest) {
  // Exactly one leading dash: words with two belong to the program and are left to CLI11.
  if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
  const std::string given = word.substr(1);
  // The upper bound keeps the loop below inside `name`, and makes a word longer than the name no
  // match.
  if (given.size() < shortest || given.size() > strlen(name)) return false;
  // Only the given word is lowered, so `name` has to be passed in lower case. With "nokbd" and a
  // shortest length of 3, "-nok" and "-NOKBD" match while "-no" and "-nokeys" do not.
  for (size_t k = 0; k < given.size(); k++)
    if (tolower(static_cast<unsigned char>(given[k])) != name[k]) return false;
  return true;
}

// The toolkit's options that switch its global settings (keyboard focus,
// drag and drop, tooltips). Taking one of them reads and rewrites the
// toolkit's preference file at once, so they are only recognised while the
// command line is checked and take effect in takeToolkitSettings().
bool isToolkitSetting(const std::string& word) {
  // `shortest` is where an abbreviation stops being ambiguous: "-no" would fit three of these
  // names, "-d" could also be -display and "-t" could also be -title.
  static const struct {
    const char* name;
    size_t shortest;
  } kSettings[] = {{"kbd", 1},   {"nokbd", 3},    {"dnd", 2},
                   {"nodnd", 3}, {"tooltips", 2}, {"notooltips", 3}};
  for (const auto& setting : kSettings)
    if (namesToolkitOption(word, setting.name, setting.shortest)) return true;
  return false;
}

// An undeclared name counts as taking no value, so separateToolkitOptions passes the word on
// unchanged and it is later reported as an unknown option. Options whose value is optional count
// as taking none as well.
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
      // Without an '=' the position is npos and substr returns the whole word as the name.
      const std::string::size_type equals = word.find('=');
      const std::string name = word.substr(0, equals);
      if (!takesValue(app, name)) {
        own.push_back(word);
        continue;
      }
      // The part after '=' comes first, then the next word, which ++i consumes so that the loop
      // does not read it as an option. "--scale -5" thus becomes "--scale=-5"; left as two words,
      // the -5 would look like an option of its own.
      const std::string value = equals != std::string::npos ? word.substr(equals + 1)
                                : i + 1 < argc              ? argv[++i]
                                                            : "";
      // Covers "--scale=" as well as --scale as the last word. The optional conversions further
      // down rely on this when they read an empty string as "not given".
      if (value.empty()) throw UsageError{quotedIfNeeded(name), "needs a value"};
      own.push_back(name + "=");
      own.back() += value;
      continue;
    }
    if (isToolkitSetting(word)) {
      toolkit.push_back(argv[i]);
      continue;
    }
    // Fl::arg moves `next` past the words it takes and returns 0 for a word it does not know. For
    // "-title Fountain" at i = 3, `next` becomes 5, words 3 and 4 are copied, and i is set to 4 so
    // that the loop's own step lands on 5. The size test keeps a lone "-" away from it.
    int next = i;
    if (word.size() > 1 && word[0] == '-' && Fl::arg(argc, argv, next) > 0) {
      toolkit.insert(toolkit.end(), argv + i, argv + next);
      i = next - 1;
      continue;
    }
    // What is left is either a short option such as -h or something the program does not know;
    // CLI11 sorts that out.
    own.push_back(word);
  }
  // The list is shaped like an argv, with the program's name at index 0 and the options from index
  // 1. It stays entirely empty when no toolkit option was given, which is what checkedOptions
  // tests in a batch run.
  if (!toolkit.empty()) {
    toolkitArgv.push_back(argv[0]);
    toolkitArgv.insert(toolkitArgv.end(), toolkit.begin(), toolkit.end());
  }
  return own;
}

// The pool holds rate x (life + 3) records, and no more than a pool may.
void checkPoolSize(const Options& o) {
  // With the default rate 10 and life 20 this is 10 x 23 = 230 records; both options at their
  // maximum give 100000 x 10003 = 1000300000. Either value may be fine alone, which is why the
  // error names both options.
  const long long records = static_cast<long long>(o.rate) * (o.life + 3);
  if (records > kMostPoolRecords)
    throw UsageError{"--rate " + std::to_string(o.rate) + " --life " + std::to_string(o.life),
                     "a pool of " + std::to_string(records) + " records is more than the " +
                         std::to_string(kMostPoolRecords) + " allowed"};
}

// Refuses the first option given (of `section`, or of any when it is empty)
// that suits `mode`, with `problem`.
void refuseGiven(const Given& g, unsigned mode, const std::string& section,
                 const std::string& problem) {
  for (const OptionEntry& item : optionTable())
    if (item.suits(mode) && (section.empty() || item.section == section) && g.given(item))
      throw UsageError{item.name, problem};
}

// --surface-attribute and --color-by: a particle file's array (or the
// fountain's speed) on a compact kernel's surface, into a file that can hold
// it, into the pictures and into the windows.
void checkAttributeOptions(const Given& g, Options& o) {
  for (const char* option : {"--surface-attribute", "--color-by"}) {
    if (!g.given(option)) continue;
    if (g[option].empty()) throw UsageError{option, "needs the name of a point array"};
    if (g.given("--particles")) continue;
    if (option == std::string("--surface-attribute"))
      throw UsageError{option, "needs --particles FILE, whose array it is"};
    if (g[option] != kSpeedAttribute)
      throw UsageError{option, ::quoted(g[option]) +
                                   " needs --particles FILE, whose array it is (the "
                                   "fountain's particles carry " +
                                   ::quoted(kSpeedAttribute) + ")"};
  }
  if (g.given("--color-by") && o.batch && !g.given("--picture") && !g.given("--video"))
    throw UsageError{"--color-by", "colours the pictures of --picture or --video"};
  o.surfaceAttribute = g["--surface-attribute"];
  o.colorBy = g["--color-by"];
  if (!g.given("--surface-attribute") || o.exportPath.empty()) return;
  if (!surfaceFileHoldsArrays(o.exportPath))
    throw UsageError{"--surface-attribute",
                     ::quoted(o.exportPath) + " holds no point arrays: write .vtp, .vtk or .ply"};
  const bool plain = std::all_of(o.surfaceAttribute.begin(), o.surfaceAttribute.end(), [](char c) {
    return std::isgraph(static_cast<unsigned char>(c));
  });
  if (!plain && surfaceFileIsPly(o.exportPath))
    throw UsageError{"--surface-attribute", ::quoted(o.surfaceAttribute) +
                                                " cannot name a property of the PLY file " +
                                                ::quoted(o.exportPath) + " (blanks in it)"};
}

// What the values of a command line are checked against besides their own
// ranges.
OptionContext commandLineContext(const Given& g) {
  OptionContext c;
  c.commandLine = true;
  // A particle file's field is its own: any strength and isovalue a float holds.
  c.files = g.given("--particles");
  c.compact = g.given("--kernel") && g["--kernel"] != "inverse-square";
  c.batch = g.on("--batch");
  c.given = [&g](const std::string& name) { return g.given(name); };
  return c;
}

// The sections whose values are taken where the checks of how they go with
// the rest are made: after the mode of the run is known.
bool takenLate(const std::string& section) {
  return section == "Sessions" || section == "Series" || section == "Meshes";
}

// Each option's own value, in the table's order, of `section` (empty: of
// every section not taken late): first whether the field takes the option
// at all, then its value against its range. A flag is on or off as given.
void takeValues(const Given& g, const std::string& section, Options& o) {
  const OptionContext context = commandLineContext(g);
  for (const OptionEntry& item : optionTable()) {
    if (item.section.empty()) continue;
    if (section.empty() ? takenLate(item.section) : item.section != section) continue;
    if (item.flag != nullptr) o.*item.flag = g.on(item);
    if (!g.given(item)) continue;
    if (item.suits(kCompactOnly) && !o.kernel.compact())
      throw UsageError{item.name, "needs --kernel cubic or wendland"};
    if (item.suits(kExactOnly) && o.kernel.compact())
      throw UsageError{item.name,
                       std::string("only for the inverse-square field, not with --kernel ") +
                           kernelName(o.kernel.kind)};
    if (item.apply != nullptr) item.apply(o, item, g[item.name], context);
  }
}

// A compact kernel's isovalue is a fraction of the rest density (0.5 unless
// given); the automatic one is the inverse-square field's.
void takeKernel(const Given& g, Options& o) {
  if (!o.kernel.compact()) return;
  if (o.autoPercentile)
    throw UsageError{"--isovalue",
                     std::string("auto is for the inverse-square field, not --kernel ") +
                         kernelName(o.kernel.kind)};
  if (!g.given("--isovalue")) o.isovalue = kCompactIsovalue;
}

// The settings of the session file that the command line does not give
// itself; its switches add to the command line's.
void takeSessionSettings(const Given& g, const Options& session, Options& o) {
  for (const OptionEntry& item : optionTable()) {
    if (item.sessionKey.empty()) continue;
    if (item.flag != nullptr)
      o.*item.flag = o.*item.flag || session.*item.flag;
    else if (item.keep != nullptr && (item.section.empty() || !g.given(item)))
      item.keep(o, session);
  }
}

void checkSessionOptions(const Given& g, Options& o) {
  takeValues(g, "Sessions", o);
  if (g.given("--save-session")) {
    if (!o.batch)
      throw UsageError{"--save-session", "needs --batch (Ctrl+Shift+S saves the view's)"};
    o.saveSessionPath = g["--save-session"];
  }
  if (!g.given("--session")) return;
  Options session;
  const std::string failure = readSessionFile(g["--session"], session);
  if (!failure.empty()) throw UsageError{"", failure};
  o.sessionPath = g["--session"];
  takeSessionSettings(g, session, o);
}

// --check alone checks the batch run's file; --check=FILE checks FILE and
// does nothing else.
void checkMeshOptions(const Given& g, Options& o) {
  if (!o.batch) refuseGiven(g, kBatchOnly, "Meshes", "needs --batch");
  takeValues(g, "Meshes", o);
  if (!g.given("--check")) return;
  const std::string& path = g["--check"];
  if (path.empty()) {
    if (!o.batch) throw UsageError{"--check", "needs --batch, or a FILE to check"};
    if (o.exportPath.empty()) throw UsageError{"--check", "checks the file of --export FILE"};
    o.check = true;
    return;
  }
  if (o.batch) throw UsageError{"--check", "checks the file --export writes; give no FILE"};
  if (!isSurfaceFileName(path))
    throw UsageError{"--check", quoted(path) + " is not one of " + kSurfaceFileExtensions};
  o.checkPath = path;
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
void checkSeriesOptions(const Given& g, Options& o) {
  takeValues(g, "Series", o);
  if (!o.batch) {
    refuseGiven(g, kBatchOnly, "Series", "needs --batch");
    return;
  }
  if (o.videoPath.find("{}") != std::string::npos)
    throw UsageError{"--video", ::quoted(o.videoPath) + ": one video holds the whole run, no '{}'"};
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

// Pictures and video need --batch and a picture or a video to draw.
void checkPictureOptions(const Given& g, Options& o) {
  if (!o.batch) refuseGiven(g, kBatchOnly, "Pictures and video", "needs --batch");
  const bool drawing = g.given("--picture") || g.given("--video");
  if (!drawing) refuseGiven(g, kDrawingOnly, "", "needs --picture or --video");
  if (!g.given("--video")) refuseGiven(g, kVideoOnly, "", "needs --video");
  if (g.given("--video") && (o.pictureWidth % 2 != 0 || o.pictureHeight % 2 != 0))
    throw UsageError{"--size", g["--size"] + " is not even in both, as --video needs"};
  if (g.given("--video")) {
    const std::string tooLarge = videoSizeProblem(o.pictureWidth, o.pictureHeight);
    if (!tooLarge.empty()) throw UsageError{"--size", g["--size"] + " is too large: " + tooLarge};
  }
}

// The outputs written once for each frame of a series of particle files.
std::array<std::pair<const char*, std::string>, 2> framedOutputs(const Options& o) {
  return {{{"--export", o.exportPath}, {"--picture", o.picturePath}}};
}

// The frame numbers of a series: both ends given, in order.
void takeFrames(const Given& g, Options& o) {
  checkSeriesMark("--particles", o.particleInput, false);
  const bool marked = o.series;
  const bool framed = g.given("--first") || g.given("--last");
  if (!marked) {
    if (framed)
      throw UsageError{g.given("--first") ? "--first" : "--last",
                       "needs '{}' in the --particles name"};
    for (const auto& [option, name] : framedOutputs(o))
      if (name.find("{}") != std::string::npos)
        throw UsageError{option, ::quoted(name) + ": '{}' needs a series of --particles"};
    return;
  }
  if (!g.given("--first") || !g.given("--last"))
    throw UsageError{"--particles",
                     ::quoted(o.particleInput) + " is a series: give --first N --last M"};
  o.first = wholeValue(*findOption("--first"), g["--first"]);
  o.last = wholeValue(*findOption("--last"), g["--last"]);
  if (o.last < o.first)
    throw UsageError{"--last", g["--last"] + " comes before --first " + g["--first"]};
  o.lastWidth = static_cast<int>(g["--last"].size());
  // The windows show the frames one at a time and write none.
  if (!o.batch) return;
  for (const auto& [option, name] : framedOutputs(o))
    if (!name.empty() && name.find("{}") == std::string::npos)
      throw UsageError{option, ::quoted(name) + " needs '{}' for the frame's number"};
}

// --particles and what goes with it: a file of a known kind, never the
// fountain's own settings, and a box fitted to each frame unless --box says.
void takeParticleFiles(const Given& g, Options& o) {
  if (!g.given("--particles")) {
    refuseGiven(g, kFilesOnly, "", "needs --particles");
    return;
  }
  if (!isParticleInputName(o.particleInput))
    throw UsageError{"--particles",
                     ::quoted(o.particleInput) + " is not one of " + kParticleInputExtensions};
  refuseGiven(g, kFountainOnly, "", "only for the fountain, not with --particles");
  if (g.given("--strength") && g.given("--strength-array"))
    throw UsageError{"--strength-array", "not with --strength: one strength or an array"};
  if (g.given("--strength-array") && o.strengthArray.empty())
    throw UsageError{"--strength-array", "needs a name"};
  if (!g.given("--box")) o.fitBox = true;
  if (!o.isovalue && !o.autoPercentile) o.autoPercentile = 5;
  // The fountain's start camera knows nothing of a file's particles.
  o.frameFirst = !o.frame;
  takeFrames(g, o);
}

// A batch run writes something and opens no window; without --batch, what
// only a batch run does is refused.
void checkMode(const Given& g, const Options& o) {
  if (o.batch) {
    const bool drawing = g.given("--picture") || g.given("--video");
    if (!g.given("--export") && !g.given("--export-particles") && !drawing)
      throw UsageError{"--batch", "needs --export FILE"};
    for (const OptionEntry& item : optionTable())
      if (item.suits(kWindowsOnly) && g.given(item) && !(drawing && item.suits(kAlsoDrawn)))
        throw UsageError{item.name, "only for the windows, not with --batch"};
    if (!o.toolkitArgv.empty())
      throw UsageError{quotedIfNeeded(o.toolkitArgv[1]), "only for the windows, not with --batch"};
  } else {
    refuseGiven(g, kBatchOnly, "Options", "needs --batch");
    if (o.autoPercentile && !g.given("--particles"))
      throw UsageError{"--isovalue", "auto needs --batch"};
  }
}

// Converts and checks what was given, option by option, then how the options
// go together.
Options checkedOptions(const Given& g, std::vector<char*> toolkitArgv) {
  Options o;
  takeValues(g, "", o);
  takeKernel(g, o);
  checkPoolSize(o);
  o.noLog = o.noLog || o.quiet;
  o.toolkitArgv = std::move(toolkitArgv);
  checkPictureOptions(g, o);
  checkMode(g, o);
  takeParticleFiles(g, o);
  checkAttributeOptions(g, o);
  checkSessionOptions(g, o);
  // The windows sample the fixed box or the fitted one (B toggles them).
  if (o.boxCorners && !o.batch) throw UsageError{"--box", "a box of its own corners needs --batch"};
  checkPoolSize(o);  // a session's fountain too
  checkSeriesOptions(g, o);
  checkMeshOptions(g, o);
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
    // The settings and -iconic stand alone; every other toolkit option is taken to have its value
    // in the next word. A new option without a value has to be added here, or the option after it
    // would be swallowed as its value.
    const bool alone = isToolkitSetting(words[i]) || namesToolkitOption(words[i], "iconic", 1);
    // For the words "-iconic -title Fountain", `take` is called with -iconic and null, then with
    // -title and "Fountain". The bound keeps a last option without a value from reading past the
    // end.
    const char* value = !alone && i + 1 < words.size() ? words[i + 1] : nullptr;
    take(words[i], value);
    if (!alone) i++;
  }
}

}  // namespace

void takeToolkitSettings(const Options& options) {
  eachToolkitOption(options, [](char* option, const char*) {
    if (!isToolkitSetting(option)) return;
    // An argv of one word closed by a null pointer, so that Fl::arg sees this option and nothing
    // after it. The options with values are passed over here.
    char* word[] = {option, nullptr};
    int next = 0;
    Fl::arg(1, word, next);
  });
}

std::string toolkitGeometry(const Options& options) {
  std::string geometry;
  eachToolkitOption(options, [&](char* option, const char* value) {
    // Any start of the name counts, down to "-g". When the option is repeated the last one wins,
    // and the result is empty when there is none.
    if (value != nullptr && namesToolkitOption(option, "geometry", 1)) geometry = value;
  });
  return geometry;
}

std::string usageLine(const std::string& subject, const std::string& problem) {
  return std::string(kProgram) + ": " + (subject.empty() ? "" : subject + ": ") + problem +
         kHelpHint + "\n";
}

// The program's command line: its options in `app`, their values into
// `given` as CLI11 parses them, anything else left over.
static void describeProgram(CLI::App& app, Given& given) {
  app.name(kProgram);
  app.allow_extras();
  describeOptions(app, given);
  given.parsedBy(app);
}

std::optional<Options> optionsFromWords(const std::vector<std::string>& words,
                                        std::string& problem) {
  CLI::App app;
  Given given;
  describeProgram(app, given);
  try {
    std::vector<std::string> reversed(words.rbegin(), words.rend());  // taken from the back
    app.parse(reversed);
    const std::vector<std::string> left = app.remaining();
    if (!left.empty()) throw unexpected(left.front(), app);
    return checkedOptions(given, {});
  } catch (const CLI::ParseError& e) {
    problem = printable(e.what());
  } catch (const UsageError& e) {
    problem = describedProblem(e);
  }
  return std::nullopt;
}

std::string setOptionValue(Options& o, const std::string& option, const std::string& value) {
  const OptionEntry* item = findOption(option);
  if (item == nullptr || item->sessionKey.empty() || item->apply == nullptr)
    return "unknown option";
  try {
    item->apply(o, *item, value, OptionContext{});
  } catch (const UsageError& e) {
    return e.problem;
  }
  return "";
}

CommandLine parseCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CommandLine result;
  CLI::App app;
  Given given;
  describeProgram(app, given);
  try {
    std::vector<char*> toolkitArgv;
    const std::vector<std::string> inOrder = separateToolkitOptions(app, argc, argv, toolkitArgv);
    std::vector<std::string> words(inOrder.rbegin(),
                                   inOrder.rend());  // CLI11 takes them from the back
    app.parse(words);
    const std::vector<std::string> left = app.remaining();
    if (!left.empty()) throw unexpected(left.front(), app);
    result.options = checkedOptions(given, std::move(toolkitArgv));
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
std::string takeSessionSetting(const OptionEntry& item, const std::string& value,
                               Options& options) {
  if (item.flag != nullptr) {
    if (value != "on" && value != "off") return quoted(value) + " is neither on nor off";
    options.*item.flag = (value == "on") != item.sessionNegates;
    return "";
  }
  if (item.sessionKey == "seed" && value == "none") {
    options.seed.reset();
    return "";
  }
  return setOptionValue(options, item.name, value);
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
  std::string failure = readSessionLines(
      path, [](const std::string& key) { return findSessionKey(key) != nullptr; },
      [&](const std::string& key, const std::string& value, int line) {
        std::string problem = takeSessionSetting(*findSessionKey(key), value, options);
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
