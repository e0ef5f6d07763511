/*
 * Lists every file a run reads or writes, one Files entry an option, and looks for two entries
 * that lead to one file. runFiles builds the list from the options; firstClash compares its files
 * first by device and inode, then by resolved name, keeping a series as a pattern to look numbers
 * up in. clashingFiles only returns the message, while prepareRunFiles prints it and, when nothing
 * clashes, makes the directories of a series. Named and SeriesNames point into the list, so it
 * must outlive them and not grow while they are in use.
 */
#include "app/runFiles.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/runDescription.h"
#include "base/consoleLines.h"
#include "files/filePlaces.h"
#include "base/quoted.h"
#include "files/safeFile.h"

namespace {

// The files one option names: `name`, or with "{}" in it the files of
// `numbers` at `width` digits; or the names of `given` (a series of inputs,
// as found).
struct Files {
  std::string option;
  bool output = true;
  std::string name;
  std::vector<long> numbers;  // in order
  int width = 0;
  std::vector<std::string> given;

  bool series() const { return given.empty() && name.find("{}") != std::string::npos; }
  // Names in `given` come before the pattern, so a list of inputs is never a series; a plain name
  // counts as one file.
  size_t count() const { return !given.empty() ? given.size() : series() ? numbers.size() : 1; }
  std::string member(size_t i) const {
    if (!given.empty()) return given[i];
    return series() ? stepFileName(name, numbers[i], width) : name;
  }
};

// One file of the run, as a message names it.
struct Named {
  const Files* files;
  std::string name;
  std::string label() const { return files->option + " " + quoted(name); }
};

// Names an output first. The callers ask `replaces` beforehand, so when `a` is an input, `b` is an
// output.
std::string clash(const Named& a, const Named& b) {
  const bool outputFirst = a.files->output;
  const Named& first = outputFirst ? a : b;
  const Named& second = outputFirst ? b : a;
  return first.label() + " and " + second.label() + " are the same file; nothing is written";
}

// Two inputs may be one file, since reading it twice changes nothing; a pair matters once either
// side is written.
bool replaces(const Named& a, const Named& b) { return a.files->output || b.files->output; }

void addOutput(std::vector<Files>& all, const std::string& option, const std::string& name,
               const std::vector<long>& numbers, int width) {
  if (name.empty()) return;
  Files files;
  files.option = option;
  files.name = name;
  files.numbers = numbers;
  files.width = width;
  all.push_back(files);
}

void addInput(std::vector<Files>& all, const char* option, std::vector<std::string> names) {
  // The session path comes as a list of one even when it is empty, hence the look at the first
  // name.
  if (names.empty() || names.front().empty()) return;
  Files files;
  files.option = option;
  files.output = false;
  files.given = std::move(names);
  all.push_back(files);
}

// Every file the run reads or writes, each option's files together. False
// when a frame of a series is missing: the run itself says so, and writes
// nothing.
bool runFiles(const Options& o, std::vector<Files>& all) {
  std::vector<long> numbers;
  int width = 0;
  if (!o.particleInput.empty()) {
    std::string missing;
    const std::vector<std::string> frames = particleFrames(o, missing);
    if (frames.empty()) return false;
    addInput(all, "--particles", frames);
    for (long n = o.first; n <= o.last; n++) numbers.push_back(n);
    width = o.lastWidth;
  } else {
    numbers = seriesSteps(o);
    // The last step sets the width: with steps 50 and 100 it is 3, so the first file takes "050".
    width = static_cast<int>(std::to_string(numbers.back()).size());
  }
  addInput(all, "--session", {o.sessionPath});
  for (const auto& [option, name] :
       {std::pair<const char*, const std::string&>{"--export", o.exportPath},
        {"--export-particles", o.particlesPath}}) {
    addOutput(all, option, name, numbers, width);
    // The collection takes no number, so it goes in as a plain name of its own and is compared
    // like any other output.
    if (listedInCollection(o, name))
      addOutput(all, std::string("the collection of ") + option, collectionName(name), {}, 0);
  }
  addOutput(all, "--picture", o.picturePath, numbers, width);
  addOutput(all, "--video", o.videoPath, {}, 0);
  addOutput(all, "--save-session", o.saveSessionPath, {}, 0);
  return true;
}

// A series' names in its resolved directory, by their numbers.
class SeriesNames {
public:
  // Resolves the directory once for the whole series and splits the last name around its mark:
  // "s{}.vtp" gives the prefix "s" and the suffix ".vtp".
  SeriesNames(const Files& files, FilePlaces& places)
      : files_(files), directory_(places.directory(directoryOf(files.name))) {
    const std::string last = lastNameOf(files.name);
    const std::string::size_type mark = last.find("{}");
    prefix_ = last.substr(0, mark);
    suffix_ = last.substr(mark + 2);
  }
  const std::string& directory() const { return directory_; }

  // The member whose name, in the directory resolved, is `name`; or none.
  std::optional<size_t> find(const std::string& directory, const std::string& name) const {
    // The length test leaves at least one character for the number and keeps prefix and suffix
    // from overlapping in a short name.
    if (directory != directory_ || name.size() <= prefix_.size() + suffix_.size() ||
        name.compare(0, prefix_.size(), prefix_) != 0 ||
        name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
      return std::nullopt;
    const std::string digits =
        name.substr(prefix_.size(), name.size() - prefix_.size() - suffix_.size());
    // Eighteen digits fit a 64-bit long, so stol cannot run out of range there; a sign or a letter
    // is no member either.
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    const long number = std::stol(digits);
    // The binary search relies on `numbers` ascending.
    const auto at = std::lower_bound(files_.numbers.begin(), files_.numbers.end(), number);
    if (at == files_.numbers.end() || *at != number) return std::nullopt;
    const auto index = static_cast<size_t>(at - files_.numbers.begin());
    // Building the name again rejects other paddings: at width 3, "s5.vtp" reads as 5, but the
    // member is "s005.vtp".
    if (lastNameOf(files_.member(index)) != name) return std::nullopt;
    return index;
  }
  const Files& files() const { return files_; }

private:
  const Files& files_;
  std::string directory_, prefix_, suffix_;
};

// The first two names that lead to one file: by the files that exist, then
// by the names, each resolved once.
std::string firstClash(const std::vector<Files>& all) {
  FilePlaces places;
  std::map<std::pair<dev_t, ino_t>, Named> existing;
  // The names not in a series (or in one, but a link to elsewhere), resolved.
  std::vector<std::pair<std::string, Named>> singles;
  std::vector<SeriesNames> series;
  for (const Files& files : all) {
    if (files.series()) series.emplace_back(files, places);
    for (size_t i = 0; i < files.count(); i++) {
      const Named named{&files, files.member(i)};
      const FilePlace place = places.of(named.name);
      if (place.exists) {
        // The first name met for a file stays in the map. If that was an input, a second input
        // passes, and a later output is still caught against the first.
        const auto [at, added] = existing.emplace(std::make_pair(place.device, place.inode), named);
        if (!added && replaces(at->second, named)) return clash(named, at->second);
      }
      // A plain member of a series is left out here, because SeriesNames finds it by its number; a
      // linked one resolves to a name the pattern may not match.
      if (!files.series() || place.linked) singles.emplace_back(place.resolved, named);
    }
  }
  for (const SeriesNames& names : series) {
    for (const auto& [resolved, named] : singles) {
      // For the steps 10, 20 and 30 at width 2, a single file "s20.vtp" in the directory of
      // "s{}.vtp" gives member 1.
      const std::optional<size_t> member = names.find(directoryOf(resolved), lastNameOf(resolved));
      if (!member) continue;
      const Named other{&names.files(), names.files().member(*member)};
      // A link in a series to elsewhere is found by its own name only there.
      if (other.files == named.files && other.name == named.name) continue;
      if (replaces(other, named)) return clash(named, other);
    }
  }
  for (size_t a = 0; a < series.size(); a++)
    for (size_t b = a + 1; b < series.size(); b++) {
      // Members that are not links can share a name only within one directory; the linked ones
      // were compared among the singles.
      if (series[a].directory() != series[b].directory()) continue;
      // Walks the shorter series and searches the longer: 10 files against 1000 take 10 searches.
      const bool aSmaller = series[a].files().count() <= series[b].files().count();
      const SeriesNames& small = aSmaller ? series[a] : series[b];
      const SeriesNames& large = aSmaller ? series[b] : series[a];
      for (size_t i = 0; i < small.files().count(); i++) {
        const Named named{&small.files(), small.files().member(i)};
        const std::optional<size_t> member = large.find(small.directory(), lastNameOf(named.name));
        if (!member) continue;
        const Named other{&large.files(), large.files().member(*member)};
        if (replaces(other, named)) return clash(named, other);
      }
    }
  // Last come the single names among themselves, which catches two outputs that do not exist yet
  // and so have no inode to compare.
  std::unordered_map<std::string, Named> single;
  for (const auto& [resolved, named] : singles) {
    const auto [at, added] = single.emplace(resolved, named);
    if (!added && replaces(at->second, named)) return clash(named, at->second);
  }
  return "";
}

// The directories of the outputs, as named, each once; the working
// directory left out.
std::vector<std::string> outputDirectories(const std::vector<Files>& all) {
  std::vector<std::string> directories;
  std::set<std::string> seen;
  for (const Files& files : all) {
    if (!files.output) continue;
    const std::string directory = directoryOf(files.name);
    // The set drops repeats while the vector keeps the order of the options: "run/a{}.vtp" and
    // "run/a.pvd" give "run" once.
    if (!directory.empty() && seen.insert(directory).second) directories.push_back(directory);
  }
  return directories;
}

}  // namespace

std::string clashingFiles(const Options& options) {
  std::vector<Files> all;
  return runFiles(options, all) ? firstClash(all) : "";
}

int prepareRunFiles(const Options& options) {
  std::vector<Files> all;
  // A missing frame returns 0 here, leaving the run to report it with its own status.
  if (!runFiles(options, all)) return 0;
  const std::string clashing = firstClash(all);
  if (!clashing.empty()) {
    printError(clashing);
    return 2;
  }
  // Past this point only a run with --every or a series goes on; others get no directories made.
  if (options.every <= 0 && !options.series) return 0;
  for (const std::string& directory : outputDirectories(all)) {
    bool made = false;
    // Directories are made only after the clash test, so a refused run leaves none behind. The
    // first failure ends the loop, and those made before it stay.
    const std::string failure = makeDirectories(directory, made);
    if (!failure.empty()) {
      printError(failure);
      return 1;
    }
    if (made) printf("made directory %s\n", quoted(directory + "/").c_str());
  }
  return 0;
}
