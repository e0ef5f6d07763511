/*
 * Holds the one table that describes each option and session key: its kind, range, help text, the
 * modes it suits and how its text changes an Options. buildTable chains small setters to fill the
 * entries, and optionTable builds the result on first use and keeps it for the rest of the run.
 * The lookups hand out pointers into that table, and an entry's own function then converts the
 * text, throws a UsageError for what it refuses and writes into Options. Some of these functions
 * read what an earlier option stored (the kernel's radius, the tree field), so the order in which
 * options are applied matters. The help is made from the same entries, so a range is stated once
 * for both the check and the text.
 */
#include "app/optionTable.h"

#include <cfloat>
#include <utility>

#include "app/optionValues.h"
#include "base/quoted.h"
#include "field/compactField.h"
#include "field/compactKernel.h"
#include "files/particleExport.h"
#include "files/particleFiles.h"
#include "files/pictureFile.h"
#include "files/surfaceFile.h"
#include "files/videoFile.h"
#include "fountain/fountainModel.h"
#include "surface/gridSize.h"
#include "surface/meshDecimation.h"
#include "view/viewRecording.h"

namespace {

// The largest strength and isovalue a particle file's float holds.
const double kFileRange = FLT_MAX;

// Builds one entry: the chained setters say what differs from a plain flag.
struct Entry {
  // The entry under construction. Each setter below writes into it and returns the Entry itself,
  // so a chain can run on a temporary; the table takes its copy at the end of the chain.
  OptionEntry s;
  Entry(OptionKind kind, const char* name, const char* valueName, const std::string& help) {
    s.kind = kind;
    s.name = name;
    s.valueName = valueName;
    s.help = help;
  }
  // One range for the whole entry. It is stored in all three components, so a single number, which
  // reads component 0, and a triple, which reads all three, both find it.
  Entry& range(double low, double high) {
    s.low = {low, low, low};
    s.high = {high, high, high};
    return *this;
  }
  // A range of its own for each axis, as --acceleration needs: X from 0 to 5 but Y and Z from -5
  // to 5.
  Entry& range(const Triple& low, const Triple& high) {
    s.low = low;
    s.high = high;
    return *this;
  }
  // The character between the two numbers of a pair, as pairValue splits them: 'x' for 600x600.
  Entry& joinedBy(char mark) {
    s.mark = mark;
    return *this;
  }
  // Text for {default} in the help. It sets nothing in Options, so it has to be kept equal to the
  // value Options starts with, and it may be words where no number fits, such as "R/2".
  Entry& byDefault(const std::string& text) {
    s.defaultText = text;
    return *this;
  }
  // Replaces the modes rather than adding to them: an option with two conditions passes both in
  // one call, joined by |.
  Entry& suits(unsigned modes) {
    s.modes = modes;
    return *this;
  }
  Entry& field(bool Options::*flag) {
    s.flag = flag;
    return *this;
  }
  // For options that need more than a conversion into one member: a choice between members, a
  // check against another option, or a member inside a nested struct.
  Entry& applies(ApplyOption apply) {
    s.apply = std::move(apply);
    return *this;
  }
  // The value `convert` makes of the text, in `field`.
  template <typename Field, typename Convert>
  Entry& into(Field Options::*field, Convert convert) {
    // The lambda outlives this call, so it holds copies of the member pointer and the converter.
    // The entry comes in as `item` at the time of use, so the range is read then, and range() may
    // stand before or after into() in a chain.
    s.apply = [field, convert](Options& o, const OptionEntry& item, const std::string& v,
                               const OptionContext&) {
      // The conversion runs before the assignment: a text it refuses throws and leaves the member
      // as it was. The cast narrows a result already held to the entry's range, such as
      // wholeValue's long.
      o.*field = static_cast<Field>(convert(item, v));
    };
    return *this;
  }
  // Its key in a session file, and how a session's value is kept when the
  // command line does not give the option.
  Entry& session(const char* key, KeepFromSession keep = nullptr) {
    // `keep` stays null for the plain flags below, such as --closed and --live, which carry their
    // member in `flag` instead.
    s.sessionKey = key;
    s.keep = std::move(keep);
    return *this;
  }
  // ...kept in `field`.
  template <typename Field>
  Entry& session(const char* key, Field Options::*field) {
    // Chosen over the overload above when a member pointer is given. It serves direct members of
    // Options; a value inside a nested struct, such as the tolerance, needs a lambda of its own.
    return session(key, [field](Options& o, const Options& from) { o.*field = from.*field; });
  }
  // For a flag whose session key says the reverse: --no-fly is stored under "fly", so a true "fly"
  // stands for a false noFly.
  Entry& sessionOpposite(const char* key) {
    s.sessionKey = key;
    s.sessionNegates = true;
    return *this;
  }
};

// `field` may be null: the flags that take back another one, such as --fly or --log, have no
// member of their own, so whoever reads `flag` must test it first.
Entry flag(const char* name, bool Options::*field, const std::string& help) {
  return Entry(OptionKind::Flag, name, "", help).field(field);
}

// Without applies() or into() after it, the entry describes the option but stores nothing;
// --first, --last and --session are such entries.
Entry value(OptionKind kind, const char* name, const char* valueName, const std::string& help) {
  return Entry(kind, name, valueName, help);
}

// A file's name is more than its extension: ".vtp" alone would be a hidden
// file with no name. Checked before the extension (`known`), which then
// needs no name before it to be right.
void checkNamed(const std::string& option, const std::string& path,
                bool (*known)(const std::string&)) {
  // Only the part after the last slash counts: "out/.vtp" is judged as ".vtp". With no slash the
  // whole path is that part.
  const std::string::size_type slash = path.rfind('/');
  const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // Refused are names whose one dot comes first and whose rest is a known extension: ".vtp" is
  // tried as "name.vtp" and throws. ".a.vtp" passes because of its second dot, and ".profile"
  // passes here too, to be judged by the caller's extension check.
  if (!last.empty() && last[0] == '.' && last.find('.', 1) == std::string::npos &&
      known("name" + last))
    throw UsageError{option, quoted(path) + " has no name before its extension"};
}

// A named file whose extension is one of `known`'s, `otherwise` said if not.
std::string fileName(const OptionEntry& s, const std::string& path,
                     bool (*known)(const std::string&), const std::string& otherwise) {
  checkNamed(s.name, path, known);
  // `otherwise` follows the quoted path directly, so it has to begin with a space.
  if (!known(path)) throw UsageError{s.name, quoted(path) + otherwise};
  return path;
}

// Gives each component its own limits, in the (entry, text) form that into() expects of a
// converter.
Triple tripleValue(const OptionEntry& s, const std::string& text) {
  return triple(s.name, text, s.low, s.high);
}

// The entry's valueName is both the placeholder in the help and the list of accepted words. The
// result is the word's place from 0, so in "full|culled" culled is 1; callers compare with that
// number, and reordering the words would swap their meaning.
int choiceValue(const OptionEntry& s, const std::string& text) {
  return choiceIndex(s.name, text, s.valueName);
}

// Two numbers split at the entry's mark, each in its range.
template <typename Number, typename Convert>
std::array<Number, 2> pairValue(const OptionEntry& s, const std::string& text, Convert convert) {
  // The mark must occur exactly once: "600x400" splits into "600" and "400", while "600" and
  // "600x400x2" are refused before any number is read.
  const std::string::size_type at = text.find(s.mark);
  if (at == std::string::npos || text.find(s.mark, at + 1) != std::string::npos)
    throw UsageError{s.name, quoted(text) + " is not " + s.valueName};
  // Braces evaluate left to right, so with two bad numbers the first is the one reported. Both
  // halves are checked against the same range, component 0 of the entry, before the cast.
  return {static_cast<Number>(convert(s, text.substr(0, at))),
          static_cast<Number>(convert(s, text.substr(at + 1)))};
}

// A size in world units: a finite number above zero.
double worldSize(const OptionEntry& s, const std::string& text) {
  // The range given here includes 0, which is no size, so the next line refuses it separately. The
  // entries that use this need no range() of their own.
  const double size = number(s.name, "", text, 0, 1e30);
  if (size <= 0) throw UsageError{s.name, text + " is not above 0"};
  return size;
}

// "auto" or "auto:P": the percentile P (default 5) of the field at the
// particles; "auto-first[:P]" the same, of the first frame of a series and
// kept for the rest; otherwise a number from 0 to `high`.
void takeIsovalue(const std::string& text, double high, Options& o) {
  // The "-first" is cut out so that one parser serves both families: "auto-first:10" becomes
  // "auto:10" with `once` true, then percentile 10 with autoFirst set. A misspelling such as
  // "auto-firstly" becomes "autoly" and matches neither form.
  const std::string first = "auto-first";
  const bool once = text.compare(0, first.size(), first) == 0;
  const std::string form = once ? "auto" + text.substr(first.size()) : text;
  if (form == "auto") {
    o.autoPercentile = 5;
    o.autoFirst = once;
  } else if (form.compare(0, 5, "auto:") == 0) {
    // What follows the five characters of "auto:" must be a number from 0 to 100; the extra word
    // "percentile " tells the user which number was wrong.
    o.autoPercentile = number("--isovalue", "percentile ", form.substr(5), 0, 100);
    o.autoFirst = once;
  } else {
    // Parses the original text, not `form`, so that a refusal concerns what was typed.
    o.isovalue = number("--isovalue", "", text, 0, high);
  }
}

// On the command line: the automatic forms, any value a float holds for a
// particle file's field, and a compact kernel's fraction of the rest
// density (its automatic forms are refused once the kernel is known).
void applyIsovalue(Options& o, const OptionEntry& s, const std::string& v, const OptionContext& c) {
  // Away from the command line the automatic forms are not taken: the value must be a plain number
  // in the entry's own range, 0 to 3.
  if (!c.commandLine) {
    o.isovalue = decimalValue(s, v);
  } else if (!c.compact) {
    // Without a particle file the limit is the 3 of the table, which is also what the help shows;
    // with one it widens to the largest float.
    takeIsovalue(v, c.files ? kFileRange : s.high[0], o);
  } else if (v.compare(0, 4, "auto") == 0) {
    // The upper limit of 0 does no work for "auto" or "auto:10", which never reach it. It is
    // passed for texts like "automatic", which are no number and fail whatever the limit.
    takeIsovalue(v, 0, o);
  } else {
    // The table's upper limit of 3 does not hold for a fraction of the rest density. Zero lies
    // within the range given here, so the next line refuses it.
    o.isovalue = number(s.name, "", v, 0, 1e6);
    if (*o.isovalue <= 0) throw UsageError{s.name, v + " is not above 0"};
  }
}

// A compact kernel's grid is points along the longest side, far beyond the
// inverse-square field's.
void applyGrid(Options& o, const OptionEntry& s, const std::string& v, const OptionContext& c) {
  // The two fields keep their point counts in separate members. Both share the lower limit of 10
  // from the table; the upper one is kMostGridPoints for a compact kernel and the table's 160
  // otherwise, and the help shows the latter.
  if (c.compact)
    o.kernel.gridPoints =
        static_cast<int>(wholeNumber(s.name, v, static_cast<long>(s.low[0]), kMostGridPoints));
  else
    o.grid = static_cast<int>(wholeValue(s, v));
}

void applyCellSize(Options& o, const OptionEntry& s, const std::string& v, const OptionContext& c) {
  // `given` can be empty, so it is tested before it is called. Both options set the spacing of the
  // same grid, and neither is allowed to win silently.
  if (c.given && c.given("--grid"))
    throw UsageError{s.name, "not with --grid: cells in world units or points per side"};
  o.kernel.cellSize = worldSize(s, v);
  const std::optional<double> radius = o.kernel.particleRadius;
  // The kernel reaches 2h, with h counted in radii: radius 0.5 and smoothing length 3 give 2 * 3 *
  // 0.5 = 3, so a cell of 3 passes and 3.5 is refused, since whole particles could fall between
  // the points. With no radius given the reach is unknown here and nothing is compared. The check
  // sees only what has been stored so far, so --particle-radius and --smoothing-length must be
  // applied first.
  const double reach = radius ? 2 * o.kernel.smoothingLength * *radius : 0;
  if (radius && *o.kernel.cellSize > reach) {
    char text[48];
    // %g writes six significant digits at most, which fits the buffer with room to spare.
    snprintf(text, sizeof text, "%g", reach);
    throw UsageError{s.name, v + " is wider than the kernel's reach of " + text};
  }
}

void applyKernel(Options& o, const OptionEntry& s, const std::string& v, const OptionContext&) {
  // Called for its refusal alone; the index is dropped. It guards the dereference below: each word
  // in the entry's list must be one that kernelNamed knows, so a new kernel has to be added in
  // both places.
  choiceValue(s, v);
  o.kernel.kind = *kernelNamed(v);
}

// How far from the origin a corner of --box may lie, and the shortest side
// of its box: a float spacing still resolves such a box.
const double kBoxReach = 1e6, kShortestBoxSide = 0.001;

// --box: fixed, fit, or X0,Y0,Z0,X1,Y1,Z1, each low corner's coordinate
// below the high one's.
void applyBox(Options& o, const OptionEntry& s, const std::string& v, const OptionContext&) {
  // Each --box starts afresh: corners from an earlier one must not survive a later "fixed" or
  // "fit".
  o.boxCorners.reset();
  // A comma tells corners from a word, so a text without one is held to the two words, and "1" is
  // reported as neither of them rather than as too few values.
  if (v.find(',') == std::string::npos) {
    if (v != "fixed" && v != "fit")
      throw UsageError{s.name, quoted(v) + " is neither fixed nor fit"};
    o.fitBox = v == "fit";
    return;
  }
  const std::vector<std::string> parts = commaParts(v);
  if (parts.size() != 6)
    throw UsageError{s.name, quoted(v) + " has " + std::to_string(parts.size()) +
                                 " values, not the 6 of X0,Y0,Z0,X1,Y1,Z1"};
  // The trailing space is part of each label, as it is put straight before the number in the
  // messages: "X1 0.5 is not 0.001 or more above X0 0.5".
  const char* const labels[6] = {"X0 ", "Y0 ", "Z0 ", "X1 ", "Y1 ", "Z1 "};
  BoxCorners corners;
  for (int c = 0; c < 3; c++) {
    // The text lists all of the low corner before the high one, so axis c has its low value at c
    // and its high value at c + 3: Y is at 1 and 4.
    corners.low[c] = number(s.name, labels[c], parts[c], -kBoxReach, kBoxReach);
    corners.high[c] = number(s.name, labels[c + 3], parts[c + 3], -kBoxReach, kBoxReach);
  }
  // Runs after all six numbers have been read, so a malformed number is reported before a wrong
  // order. Low 1 and high 1.0005 differ by 0.0005 and are refused, as are swapped corners, whose
  // difference is negative. Written as a negated >=, the test would also refuse a difference that
  // is not a number.
  for (int c = 0; c < 3; c++)
    if (!(corners.high[c] - corners.low[c] >= kShortestBoxSide))
      throw UsageError{s.name, labels[c + 3] + parts[c + 3] + " is not 0.001 or more above " +
                                   labels[c] + parts[c]};
  // Explicit corners switch fitting off. They are stored only once every check has passed.
  o.fitBox = false;
  o.boxCorners = corners;
}

void applyTolerance(Options& o, const OptionEntry& s, const std::string& v,
                    const OptionContext& c) {
  // On the command line a tolerance without the tree field would have no effect, so it is refused;
  // --field must therefore be applied before this. Other sources may carry a tolerance beside an
  // exact field.
  if (c.commandLine && !o.field.tree) throw UsageError{s.name, "needs --field tree"};
  o.field.tolerance = decimalValue(s, v);
}

// The session's camera, from the start camera for the parts a file leaves
// out.
CameraPose& cameraOf(Options& o) {
  // The first camera key to arrive creates the full start pose and later keys change their own
  // part, so the keys may come in any order and any of them may be absent. The reference points
  // into `o` and holds until its camera is reset.
  if (!o.camera) o.camera = CameraPose{{50, 0, 0}, {0, 0, -1}, {0, -1, 0}, 70};
  return *o.camera;
}

// One part of the camera: its distance, or one of its three vectors.
void applyCamera(Options& o, const OptionEntry& s, const std::string& v, const OptionContext&) {
  // The distance is the one camera key that is a single number, so the kind is enough to tell it
  // from the vectors.
  if (s.kind == OptionKind::Decimal) {
    // Converted before cameraOf is called: a refused text must not leave a start camera behind in
    // Options. The vectors below keep the same order.
    const double distance = decimalValue(s, v);
    cameraOf(o).distance = distance;
    return;
  }
  const Triple t = tripleValue(s, v);
  // Any name other than target and up falls through to the direction, so a further vector key
  // needs its own case here.
  CameraPose& pose = cameraOf(o);
  (s.name == "--camera-target" ? pose.target
   : s.name == "--camera-up"   ? pose.up
                               : pose.direction) = t;
}

// Copies the whole pose, whichever of the four keys asks. Doing it once for each key gives the
// same result, and a session without a camera leaves none.
void keepCamera(Options& o, const Options& session) { o.camera = session.camera; }

// A session key of the camera, no option of the command line.
Entry cameraKey(OptionKind kind, const char* key) {
  // The entry gets dashes before the key because applyCamera tells the parts apart by the dashed
  // name. The string behind c_str() lives only to the end of this return statement, so the entry
  // must own a copy of its name.
  return Entry(kind, (std::string("--") + key).c_str(), kind == OptionKind::Decimal ? "D" : "X,Y,Z",
               "")
      .applies(applyCamera)
      .session(key, keepCamera);
}

// Bounds for the camera's target, which is a position, while the direction and up vectors stay
// within -1 to 1.
const Triple kAnyLow = {-1e9, -1e9, -1e9}, kAnyHigh = {1e9, 1e9, 1e9};

// A new option is one add() under its section. The section decides the heading, the position in
// the table decides the order, and the two are independent: "Options" and "Compact kernels" are
// reopened several times so that an entry can stand before those that depend on it.
std::vector<OptionEntry> buildTable() {
  using K = OptionKind;
  std::vector<OptionEntry> table;
  std::string section;
  // Captures `section` by reference, so each entry gets the heading in force when it is added. The
  // chain's temporary lives until add() returns, long enough for the copy.
  auto add = [&](const Entry& e) {
    table.push_back(e.s);
    table.back().section = section;
  };
  section = "Options";
  add(value(K::Help, "--help", "", "show this help and exit"));
  // Works on the entry just added, so it must directly follow the add() of --help.
  table.back().shortName = "-h";
  add(value(K::Version, "--version", "", "show the version and exit"));
  add(value(K::Decimal, "--variation", "V",
            "spread of launch velocities, {range} (default {default})")
          .range(0, 3)
          .byDefault("0")
          .suits(kFountainOnly)
          .into(&Options::variation, decimalValue)
          .session("variation", &Options::variation));
  add(value(K::Decimal, "--strength", "S", "strength of new particles, {range} (default {default})")
          .range(0, 1)
          .byDefault("1")
          .applies(
              [](Options& o, const OptionEntry& s, const std::string& v, const OptionContext& c) {
                // A particle file's field is its own: any strength a float holds.
                o.strength = number(s.name, "", v, 0, c.files ? kFileRange : s.high[0]);
              })
          .session("strength", &Options::strength));
  // X has no negative side, unlike Y and Z, so the help has to name the axes; tripleRange does
  // that.
  add(value(K::Three, "--acceleration", "X,Y,Z", "acceleration: {range} (default {default})")
          .range({0, -5, -5}, {5, 5, 5})
          .byDefault("0,0,0")
          .suits(kFountainOnly)
          .into(&Options::acceleration, tripleValue)
          .session("acceleration", &Options::acceleration));
  add(value(K::Three, "--vector", "X,Y,Z", "launch direction, {range} (default {default})")
          .range({-1, -1, -1}, {1, 1, 1})
          .byDefault("0,0,0")
          .suits(kFountainOnly)
          .into(&Options::vector, tripleValue)
          .session("vector", &Options::vector));
  add(value(K::Decimal, "--scale", "S", "launch and motion speed, {range} (default {default})")
          .range(0, 100)
          .byDefault("33")
          .suits(kFountainOnly)
          .into(&Options::scale, decimalValue)
          .session("scale", &Options::scale));
  // The kernel comes before the values that depend on the field: what they
  // take and refuse follows from it.
  section = "Compact kernels";
  add(value(K::Choice, "--kernel", "inverse-square|cubic|wendland",
            "the field: inverse-square, or the density of a compact kernel, isovalue\n"
            "a fraction of the rest density (default {default})")
          .byDefault("inverse-square")
          .applies(applyKernel));
  section = "Options";
  add(value(K::Decimal, "--isovalue", "V",
            "isovalue of the surface, {range} (default {default}); auto[:P]: percentile P "
            "(default 5) of the field at the particles; auto-first[:P]: the first frame's, for all")
          .range(0, 3)
          .byDefault("1")
          .applies(applyIsovalue)
          .session("isovalue", &Options::isovalue));
  // The range is that of the inverse-square field. applyGrid takes just its lower end for a
  // compact kernel.
  add(value(K::Whole, "--grid", "N", "sampled points per axis, {range} (default {default})")
          .range(10, 160)
          .byDefault(std::to_string(kGridSize))
          .applies(applyGrid)
          .session("grid", &Options::grid));

  section = "Compact kernels";
  add(value(K::Decimal, "--particle-radius", "R",
            "the particles' radius in world units (default: half their spacing,\n"
            "measured)")
          .suits(kCompactOnly)
          .applies([](Options& o, const OptionEntry& s, const std::string& v,
                      const OptionContext&) { o.kernel.particleRadius = worldSize(s, v); }));
  add(value(K::Decimal, "--smoothing-length", "F",
            "smoothing length h in radii, {range}; the kernel reaches 2h (default {default})")
          .range(0.5, 20)
          .byDefault("3")
          .suits(kCompactOnly)
          .applies([](Options& o, const OptionEntry& s, const std::string& v,
                      const OptionContext&) { o.kernel.smoothingLength = decimalValue(s, v); }));
  // No range here: worldSize sets the plain limits and applyCellSize compares with the kernel's
  // reach. The default is a formula for the help, not a value that is parsed.
  add(value(K::Decimal, "--cell-size", "C",
            "grid cell in world units, instead of --grid (default {default})")
          .byDefault("R/2")
          .suits(kCompactOnly)
          .applies(applyCellSize));
  add(value(K::Whole, "--smooth", "N", "smoothing passes keeping the volume, {range}")
          .range(0, 1000)
          .suits(kCompactOnly)
          .into(&Options::smooth, wholeValue));
  // No setter: applying this entry changes nothing in Options. The same holds for --color-by
  // below.
  add(value(K::Text, "--surface-attribute", "NAME",
            "carry this point array (1 or 3 components) of --particles to the\n"
            "surface's points by the kernel, into the .vtp, .vtk or .ply written")
          .suits(kCompactOnly));

  section = "Options";
  add(value(K::Text, "--box", "fixed|fit|X0,Y0,Z0,X1,Y1,Z1",
            "sampled box: fixed, fit around the live particles, or with --batch the box "
            "of these corners (default {default})")
          .byDefault("fixed")
          .suits(kExactOnly)
          .applies(applyBox)
          .session("box", [](Options& o, const Options& from) {
            // Two members describe one choice. Copying one without the other could pair a
            // session's corners with a fitted box, which applyBox never produces.
            o.fitBox = from.fitBox;
            o.boxCorners = from.boxCorners;
          }));
  add(flag("--closed", &Options::closed, "close the surface at the walls of the fixed box too")
          .suits(kExactOnly)
          .session("closed"));

  section = "Sampling";
  // culled is word 1 of the list, which is what the setter compares with.
  add(value(K::Choice, "--sampling", "full|culled",
            "culled: only where the surface may pass; full: every point (default {default})")
          .byDefault("culled")
          .suits(kExactOnly)
          .applies([](Options& o, const OptionEntry& s, const std::string& v,
                      const OptionContext&) { o.culled = choiceValue(s, v) == 1; }));
  add(flag("--timings", &Options::timings,
           "after each extraction, each stage's time and the points sampled, on stderr"));

  section = "Live surface";
  add(value(K::Whole, "--live-smoothing", "N",
            "smoothing passes of each live surface, {range} (default {default})")
          .range(0, 100)
          .byDefault("0")
          .suits(kWindowsOnly)
          .into(&Options::liveSmoothing, wholeValue));

  section = "Fountain";
  add(value(K::Whole, "--rate", "N", "particles emitted per step, {range} (default {default})")
          .range(1, 100000)
          .byDefault(std::to_string(kStartRate))
          .suits(kFountainOnly)
          .into(&Options::rate, wholeValue)
          .session("rate", &Options::rate));
  add(value(K::Whole, "--life", "N", "life of a particle in steps, {range} (default {default})")
          .range(1, 10000)
          .byDefault(std::to_string(kStartLife))
          .suits(kFountainOnly)
          .into(&Options::life, wholeValue)
          .session("life", &Options::life));

  section = "Field";
  // Stands before --tolerance, whose setter looks at the member set here.
  add(value(K::Choice, "--field", "exact|tree",
            "field sampled: exact, or tree, faster within --tolerance (default {default})")
          .byDefault("exact")
          .suits(kExactOnly)
          .applies([](Options& o, const OptionEntry& s, const std::string& v,
                      const OptionContext&) { o.field.tree = choiceValue(s, v) == 1; })
          .session("field",
                   [](Options& o, const Options& from) { o.field.tree = from.field.tree; }));
  add(value(K::Decimal, "--tolerance", "E",
            "relative error of the tree field, {range} (default {default})")
          .range(1e-6, 0.1)
          .byDefault("0.001")
          .suits(kExactOnly)
          .applies(applyTolerance)
          .session("tolerance", [](Options& o, const Options& from) {
            // A member inside Options::field, out of reach of the session() overload that takes a
            // direct member.
            o.field.tolerance = from.field.tolerance;
          }));

  section = "Options";
  add(flag("--no-fly", &Options::noFly, "start with \"fly camera while animating\" off")
          .suits(kWindowsOnly)
          .sessionOpposite("fly"));
  add(flag("--animate", &Options::animate, "start with \"Animate\" down").suits(kWindowsOnly));
  add(flag("--live", &Options::live, "extract the surface in every animated frame")
          .suits(kWindowsOnly)
          .session("live"));
  add(flag("--clean-translucency", &Options::cleanTranslucency,
           "blend only the surface's front-most layer")
          .suits(kWindowsOnly | kAlsoDrawn)
          .session("clean-translucency"));
  add(flag("--batch", &Options::batch, "no windows, no display: step, extract, --export"));
  add(value(K::Whole, "--steps", "N", "steps before extracting, {range} (default {default})")
          .range(0, 10000000)
          .byDefault("0")
          .suits(kBatchOnly | kFountainOnly)
          .into(&Options::steps, wholeValue)
          .session("steps", &Options::steps));
  // The extension is judged when the option is applied, so a wrong name is refused then and not
  // when the surface is written.
  add(value(K::Text, "--export", "FILE",
            std::string("write the surface: ") + kSurfaceFileExtensions)
          .suits(kBatchOnly)
          .applies(
              [](Options& o, const OptionEntry& s, const std::string& v, const OptionContext&) {
                o.exportPath = fileName(s, v, isSurfaceFileName,
                                        std::string(" is not one of ") + kSurfaceFileExtensions);
              }));
  add(flag("--quiet", &Options::quiet, "no console output; errors still go to stderr"));

  section = "Looks and console";
  add(value(K::Color, "--background", "COLOR", "the view's background: a name or #rrggbb")
          .suits(kWindowsOnly | kAlsoDrawn)
          .applies([](Options& o, const OptionEntry& s, const std::string& v,
                      const OptionContext&) { o.background = colorValue(s.name, v); }));
  add(value(K::Color, "--surface-color", "COLOR", "the surface's colour: a name or #rrggbb")
          .suits(kWindowsOnly | kAlsoDrawn)
          .applies([](Options& o, const OptionEntry& s, const std::string& v,
                      const OptionContext&) { o.surfaceColor = colorValue(s.name, v); }));
  add(value(K::Decimal, "--opacity", "A",
            "the surface's opacity, {range} (default {default}); 1: opaque, hiding what is behind")
          .range(0, 1)
          .byDefault("0.5")
          .suits(kWindowsOnly | kAlsoDrawn)
          .into(&Options::opacity, decimalValue));
  // The default is words because the fly-around then turns by frame, not by time, and no number of
  // degrees a second says that.
  add(value(K::Decimal, "--fly-speed", "DEG",
            "fly-around by time, {range} degrees a second (default {default})")
          .range(0, 3600)
          .byDefault("1 a frame")
          .suits(kWindowsOnly)
          .into(&Options::flySpeed, decimalValue));
  add(flag("--no-log", &Options::noLog,
           "no line per frame, no extraction blocks (--quiet: nothing)"));

  section = "Showcase";
  // The flag sets its own bool and nothing else; the options it stands for are listed in this
  // text, which has to change along with them.
  add(flag("--showcase", &Options::showcase,
           "start as a first look should: a flowing fountain, framed, its surface live;\n"
           "the same as --vector 0.5,-0.3,0.2 --acceleration 0,4,0 --variation 1.5\n"
           "--animate --no-fly --box fit --live --grid 64 --clean-translucency --no-log,\n"
           "a hint in the view and `f` once it flows. An option after --showcase\n"
           "overrides its part.")
          .suits(kWindowsOnly));
  // This and the next four flags, down to --log, undo a flag or a part of --showcase. With a null
  // member, setting them takes more than writing true to `flag`.
  add(flag("--no-animate", nullptr, "start with \"Animate\" up (takes back --animate)")
          .suits(kWindowsOnly));
  add(flag("--fly", nullptr, "start with fly-around on (takes back --no-fly)").suits(kWindowsOnly));
  add(flag("--no-live", nullptr, "no live surface (takes back --live)").suits(kWindowsOnly));
  add(flag("--plain-translucency", nullptr, "blend every layer (takes back --clean-translucency)")
          .suits(kWindowsOnly | kAlsoDrawn));
  add(flag("--log", nullptr, "print per frame and per extraction (takes back --no-log)"));

  section = "Pictures and video";
  add(value(K::Text, "--picture", "FILE", "with --batch: draw the scene into a PNG picture")
          .suits(kBatchOnly)
          .applies(
              [](Options& o, const OptionEntry& s, const std::string& v, const OptionContext&) {
                o.picturePath = fileName(s, v, isPngFileName, " does not end in .png");
              }));
  add(value(K::Text, "--video", "FILE", "with --batch: encode the pictures into an MP4 video")
          .suits(kBatchOnly)
          .applies(
              [](Options& o, const OptionEntry& s, const std::string& v, const OptionContext&) {
                o.videoPath = fileName(s, v, isVideoFileName, " does not end in .mp4");
              }));
  add(value(K::WholePair, "--size", "WxH", "pictures of W x H pixels, {range} (default {default})")
          .range(16, 8192)
          .joinedBy('x')
          .byDefault("600x600")
          .suits(kDrawingOnly)
          .applies(
              [](Options& o, const OptionEntry& s, const std::string& v, const OptionContext&) {
                // Both numbers are converted before either member is set, so a bad height does not
                // leave a new width behind: "800x5" is refused, since 5 is below 16, and changes
                // nothing.
                const auto size = pairValue<int>(s, v, wholeValue);
                o.pictureWidth = size[0];
                o.pictureHeight = size[1];
              }));
  add(value(K::Whole, "--fps", "N", "frames a second of the video, {range} (default {default})")
          .range(1, 240)
          .byDefault("30")
          .suits(kVideoOnly)
          .into(&Options::fps, wholeValue));
  add(value(K::DecimalPair, "--orbit", "AZ,EL",
            "turn the camera: degrees right and up about the start view, {range}")
          .range(-360, 360)
          .suits(kDrawingOnly)
          .applies([](Options& o, const OptionEntry& s, const std::string& v,
                      const OptionContext&) { o.orbit = pairValue<double>(s, v, decimalValue); }));
  add(flag("--frame", &Options::frame, "point the camera at the particles and the surface (as f)")
          .suits(kDrawingOnly));
  add(value(K::Text, "--color-by", "NAME",
            "colour the surface, in the windows and the pictures, by this point\n"
            "array of --particles (as --surface-attribute carries it), or by the\n"
            "fountain's particles' speed (NAME speed), its minimum blue to its\n"
            "maximum red")
          .suits(kCompactOnly));
  // The range stops short of 0, where the factor would bring the camera's distance to nothing.
  add(value(K::Decimal, "--dolly", "F", "the camera's distance times F, {range} (after --frame)")
          .range(0.01, 100)
          .suits(kDrawingOnly)
          .into(&Options::dolly, decimalValue));
  add(value(K::Text, "--record", "FILE",
            "in the windows: record the view into FILE (.mp4, or .png for numbered pictures) "
            "from the start, until Ctrl+R or Quit")
          .suits(kWindowsOnly)
          .applies([](Options& o, const OptionEntry& s, const std::string& v,
                      const OptionContext&) {
            // `allowed` is passed as a plain function pointer, so it has to remain a static member
            // taking one string.
            o.recordPath = fileName(s, v, ViewRecording::allowed, " ends in neither .mp4 nor .png");
          }));

  section = "Particle files";
  add(value(K::Text, "--particles", "FILE",
            std::string("the particles of a file (") + kParticleInputExtensions +
                "),\n'{}' for a frame's number; without --batch shown in the windows")
          .applies([](Options& o, const OptionEntry&, const std::string& v, const OptionContext&) {
            // Both members are written each time, so a later --particles without '{}' also ends
            // the series that an earlier one started.
            o.particleInput = v;
            o.series = v.find("{}") != std::string::npos;
          }));
  // The name is taken as typed: there is no list here to check it against, so the converter
  // ignores the entry and returns the text.
  add(value(K::Text, "--strength-array", "NAME",
            "each particle's strength from this point array or column")
          .suits(kFilesOnly)
          .into(&Options::strengthArray,
                [](const OptionEntry&, const std::string& v) { return v; }));
  add(value(K::Whole, "--first", "N", "first frame of a '{}' series")
          .range(0, 999999999)
          .suits(kFilesOnly));
  // The digits as typed matter, since they pad the file numbers: 010 and 10 are the same number
  // but not the same padding. A conversion to a number alone would lose that.
  add(value(K::Whole, "--last", "M", "last frame; its digits pad the numbers of the files")
          .range(0, 999999999)
          .suits(kFilesOnly));

  section = "Sessions";
  add(value(K::Text, "--session", "FILE", "start from the settings in FILE; options given win")
          .suits(kFountainOnly));
  add(value(K::Text, "--save-session", "FILE",
            "with --batch: write every setting of the run to FILE")
          .suits(kFountainOnly | kExactOnly));
  // The upper limit is 2^32 - 1, the largest uint32_t, so the setter's cast cannot wrap. A double
  // holds it exactly.
  add(value(K::Whole, "--seed", "N", "seed of the particles' random stream, {range}")
          .range(0, 4294967295.0)
          .suits(kFountainOnly)
          .applies([](Options& o, const OptionEntry& s, const std::string& v,
                      const OptionContext&) { o.seed = static_cast<uint32_t>(wholeValue(s, v)); })
          .session("seed", &Options::seed));

  section = "Series";
  // Starts at 1, as an interval of 0 steps would never move on.
  add(value(K::Whole, "--every", "N",
            "with --batch: files every N steps, '{}' in their names the step")
          .range(1, 10000000)
          .suits(kBatchOnly | kFountainOnly)
          .into(&Options::every, wholeValue));
  add(value(K::Text, "--export-particles", "FILE",
            "with --batch: write the live particles (.vtp or .csv)")
          .suits(kBatchOnly | kFountainOnly)
          .applies([](Options& o, const OptionEntry& s, const std::string& v,
                      const OptionContext&) {
            o.particlesPath = fileName(s, v, isParticleFileName,
                                       std::string(" is not one of ") + kParticleFileExtensions);
          }));
  add(flag("--progress", &Options::progress, "a progress bar on stderr, even off a terminal")
          .suits(kBatchOnly));

  section = "Meshes";
  add(value(K::OptionalText, "--check", "[=FILE]",
            "check the --export file, or FILE alone: closed, manifold, oriented"));
  // The upper limit comes from the decimation's own header, so the help and the check follow it
  // when it changes.
  add(value(K::Decimal, "--decimate", "F",
            "with --batch: remove this fraction of the triangles, {range}, by a fast\n"
            "threaded decimation that keeps a closed surface closed")
          .range(0, kMostDecimation)
          .suits(kBatchOnly)
          .into(&Options::decimate, decimalValue));

  // The camera of a session: keys of a session file, no options.
  section = "";
  // The empty section is not among optionSections(), so these four belong to no heading.
  // findOption still finds them under their dashed names, so a caller that wants real options has
  // to tell them apart.
  add(cameraKey(K::Three, "camera-target").range(kAnyLow, kAnyHigh));
  add(cameraKey(K::Three, "camera-direction").range({-1, -1, -1}, {1, 1, 1}));
  add(cameraKey(K::Three, "camera-up").range({-1, -1, -1}, {1, 1, 1}));
  add(cameraKey(K::Decimal, "camera-distance").range(2, 5000));
  return table;
}

// "X 0 to 5, Y and Z -5 to 5": the components of one range together, in
// their order; "each -1 to 1" when all share one.
std::string tripleRange(const OptionEntry& s) {
  const char* const names[3] = {"X", "Y", "Z"};
  // Exact comparison of doubles is right here: the limits are constants from the table, never
  // computed.
  auto same = [&](int a, int b) { return s.low[a] == s.low[b] && s.high[a] == s.high[b]; };
  if (same(0, 1) && same(1, 2)) return "each " + rangeText(s.low[0], s.high[0]);
  std::string text;
  bool done[3] = {false, false, false};
  for (int c = 0; c < 3; c++) {
    if (done[c]) continue;
    std::string together = names[c];
    // Gathers the later axes with the same range and marks them as done. For --acceleration, X
    // matches neither other axis and stands alone; Y takes Z with it, and Z is then skipped,
    // giving "X 0 to 5, Y and Z -5 to 5".
    for (int d = c + 1; d < 3; d++)
      if (!done[d] && same(c, d)) {
        together += std::string(" and ") + names[d];
        done[d] = true;
      }
    text += (text.empty() ? "" : ", ") + together + " " + rangeText(s.low[c], s.high[c]);
  }
  return text;
}

void replaceAll(std::string& text, const std::string& mark, const std::string& by) {
  // The search resumes after the inserted text, so a replacement that contains the mark is not
  // expanded again. The mark must not be empty: an empty one is found at every position and the
  // loop would not end.
  for (std::string::size_type at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
}

}  // namespace

const std::vector<std::string>& optionSections() {
  // The order of the headings, which differs from the order in the table. Each section named in
  // buildTable has to appear here with the same spelling, or its entries belong to no heading.
  static const std::vector<std::string> sections = {"Options",
                                                    "Looks and console",
                                                    "Showcase",
                                                    "Sampling",
                                                    "Live surface",
                                                    "Fountain",
                                                    "Field",
                                                    "Series",
                                                    "Sessions",
                                                    "Meshes",
                                                    "Pictures and video",
                                                    "Particle files",
                                                    "Compact kernels"};
  return sections;
}

const std::vector<OptionEntry>& optionTable() {
  // Built on the first call and never changed afterwards, so references and pointers into it hold
  // for the rest of the run. Initialising a function's static is safe from several threads.
  static const std::vector<OptionEntry> table = buildTable();
  return table;
}

const OptionEntry* findOption(const std::string& name) {
  // Compares the full name, dashes included: "--grid" is found, while "grid" and the short "-h"
  // are not. The result is null for an unknown name, and the caller must test for it.
  for (const OptionEntry& item : optionTable())
    if (item.name == name) return &item;
  return nullptr;
}

const OptionEntry* findSessionKey(const std::string& key) {
  // Options without a session key hold an empty one. The first test passes over them, so an empty
  // key finds nothing instead of the first such option.
  for (const OptionEntry& item : optionTable())
    if (!item.sessionKey.empty() && item.sessionKey == key) return &item;
  return nullptr;
}

std::string optionRange(const OptionEntry& s) {
  // Pairs show one range, as both of their numbers are held to component 0.
  switch (s.kind) {
    case OptionKind::Decimal:
    case OptionKind::DecimalPair:
      return rangeText(s.low[0], s.high[0]);
    case OptionKind::Whole:
    case OptionKind::WholePair:
      // Through long, because to_string of a double would write "1.000000"; --fps gives "1 to
      // 240".
      return std::to_string(static_cast<long>(s.low[0])) + " to " +
             std::to_string(static_cast<long>(s.high[0]));
    case OptionKind::Three:
      return tripleRange(s);
    // Flags, texts, choices and colours have no numeric range, so a {range} in their help would
    // simply vanish.
    default:
      return "";
  }
}

std::string optionHelp(const OptionEntry& s) {
  // Works on a copy, so the table keeps its placeholders. For --fps the text becomes "frames a
  // second of the video, 1 to 240 (default 30)".
  std::string text = s.help;
  replaceAll(text, "{range}", optionRange(s));
  replaceAll(text, "{default}", s.defaultText);
  return text;
}

double decimalValue(const OptionEntry& s, const std::string& value) {
  // The empty second argument is the place for a label such as "percentile ", which a lone number
  // does not need.
  return number(s.name, "", value, s.low[0], s.high[0]);
}

long wholeValue(const OptionEntry& s, const std::string& value) {
  // The limits are stored as doubles and cast back to long. The whole limits in the table are far
  // below 2^53, so none is rounded on the way.
  return wholeNumber(s.name, value, static_cast<long>(s.low[0]), static_cast<long>(s.high[0]));
}
