/*
 * Prepares a run that cuts one particle frame into bricks, and writes its files. takeBrickOptions
 * strips the two brick options from argv, brickRefusal then tests how they go with the others, and
 * brickFrame relies on that test to work out one kernel, grid and isovalue for the bricks to
 * share. writePiece and writePieceIndex produce the output, under names that pieceName and
 * indexName derive from the export path. Failures travel as text, and an empty string means
 * success.
 */
#include "app/brickRun.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app/compactRun.h"
#include "base/quoted.h"
#include "files/safeFile.h"
#include "files/surfaceFile.h"

namespace {

// %g drops trailing zeros and keeps six significant digits: 0.05 prints as 0.05, where
// std::to_string would give 0.050000.
std::string number(double v) {
  char text[32];
  snprintf(text, sizeof text, "%g", v);
  return text;
}

// The ending has to be given in lower case, since only the letters of the name are lowered:
// OUT.VTP ends with .vtp.
bool endsWith(const std::string& s, const std::string& end) {
  if (s.size() < end.size()) return false;
  for (size_t k = 0; k < end.size(); k++)
    if (tolower(static_cast<unsigned char>(s[s.size() - end.size() + k])) != end[k]) return false;
  return true;
}

// The export name without its extension.
std::string stem(const std::string& path) {
  // A dot counts only after the last slash. In runs.v2/out the dot is at 4 and the slash at 7, so
  // the path is kept whole, while runs.v2/out.vtp becomes runs.v2/out.
  const size_t slash = path.rfind('/'), dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash)
             ? path.substr(0, dot)
             : path;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether two names lead to one existing file.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Device and inode are compared rather than the text, so a link or another spelling of the same
  // path is caught. A name that does not exist yet matches nothing.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// XML's five: a file's name in an attribute.
std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  return out;
}

}  // namespace

std::string brickRefusal(const Options& options, const BrickOptions& bricks) {
  auto refuse = [](const std::string& subject, const std::string& problem) {
    return usageLine(subject, problem);
  };
  if (!options.batch) return refuse("--bricks", "a bricked run is a batch run: give --batch");
  if (options.particleInput.empty() || options.series)
    return refuse("--bricks", "cuts one frame of a particle file: give --particles FILE");
  if (!options.kernel.compact())
    return refuse("--bricks",
                  "needs --kernel cubic or wendland: the inverse-square field reaches every "
                  "point from every particle, so each brick would need the whole frame");
  if (!options.kernel.particleRadius)
    return refuse("--bricks",
                  "needs --particle-radius: a radius measured from the data needs every "
                  "particle in one place");
  if (options.exportPath.empty()) return refuse("--bricks", "needs --export FILE");
  if (!bricks.merge && !endsWith(options.exportPath, ".vtp"))
    return refuse("--export", ::quoted(options.exportPath) +
                                  " is not a .vtp name: the pieces of a bricked run are "
                                  "XML PolyData (or give --merge for one file of any format)");
  if (options.smooth > 0)
    return refuse("--smooth", "not with --bricks: smoothing joins points across the seams");
  if (options.autoPercentile || options.autoFirst)
    return refuse("--isovalue", "auto takes every particle's field: give a number with --bricks");
  if (!options.picturePath.empty() || !options.videoPath.empty())
    return refuse("--bricks", "draws no pictures: the frame is in no one rank");
  if (!options.particlesPath.empty()) return refuse("--export-particles", "not with --bricks");
  if (!options.saveSessionPath.empty()) return refuse("--save-session", "not with --bricks");
  if (options.check && !bricks.merge)
    return refuse("--check", "checks one file: give --merge with --bricks");
  // A merged run writes no pieces and no index, so the names below do not concern it.
  if (bricks.merge) return "";
  // Each name the run would write is compared with the input, since writing over it would destroy
  // the particles. For out.vtp and 2 bricks these are out.pvtp, out_0.vtp and out_1.vtp.
  std::vector<std::string> names = {indexName(options.exportPath)};
  for (int b = 0; b < bricks.bricks; b++) names.push_back(pieceName(options.exportPath, b));
  for (const std::string& name : names)
    if (sameFile(name, options.particleInput))
      return refuse("--export",
                    ::quoted(name) + " is the particle file " + ::quoted(options.particleInput));
  return "";
}

BrickOptions takeBrickOptions(int& argc, char** argv, std::string& problem) {
  BrickOptions taken;
  bool given = false;
  // The next free slot, after the program's name. It never passes i, so words move down in place
  // without overwriting one still to be read.
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    const std::string word = argv[i];
    // From here on the words are copied as they are, the two dashes included, so a later --bricks
    // is not taken as an option.
    if (word == "--") {
      while (i < argc) argv[kept++] = argv[i++];
      break;
    }
    if (word == "--merge") {
      taken.merge = true;
      continue;
    }
    if (word != "--bricks" && word.compare(0, 9, "--bricks=") != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    // The number follows the equals sign, at index 9, or is the next word, which ++i consumes.
    // Both --bricks= and a --bricks at the very end leave the value empty, which is refused below.
    std::string value = word.size() > 8 ? word.substr(9) : i + 1 < argc ? argv[++i] : "";
    char* end = nullptr;
    const long n = strtol(value.c_str(), &end, 10);
    // strtol would accept leading blanks and a sign, hence the digit test; *end catches a tail, as
    // in 8x. A number too large for a long comes back as LONG_MAX and fails the upper bound.
    if (value.empty() || !isdigit(static_cast<unsigned char>(value[0])) || *end != 0 || n < 1 ||
        n > kMostBricks) {
      problem = usageLine("--bricks", (value.empty() ? std::string("needs a value")
                                                     : ::quoted(value) + " is not a whole number") +
                                          " from 1 to " + std::to_string(kMostBricks));
      // argc still has its old value here although words may have moved, so argv is fit for use
      // only when no problem is reported.
      return taken;
    }
    // When the option is repeated, the last count wins.
    taken.bricks = static_cast<int>(n);
    given = true;
  }
  argc = kept;
  // Keeps the null pointer that ends argv. The slot exists because words are only ever taken out.
  argv[argc] = nullptr;
  if (taken.merge && !given) problem = usageLine("--merge", "needs --bricks N");
  return taken;
}

std::string brickFrame(const double low[3], const double high[3], const Options& options,
                       const std::string& source, BrickFrame& frame) {
  // Dereferenced without a test: brickRefusal has to have passed first, as it turns away a run
  // without a given radius.
  const double radius = *options.kernel.particleRadius;
  frame.h = options.kernel.smoothingLength * radius;
  const double cell = compactCellSize(low, high, options, radius, 2 * frame.h);
  frame.kernel = CompactKernel(options.kernel.kind, radius, frame.h);
  frame.isovalue = static_cast<float>(options.isovalue.value_or(kCompactIsovalue));
  // Written as a negation so that a NaN is refused as well. With grid points further apart than
  // the kernel reaches, a particle between them could go unseen.
  if (!(cell > 0) || cell > double(frame.kernel.support()))
    return source + ": a cell of " + number(cell) + " is wider than the kernel's reach of " +
           number(frame.kernel.support());
  try {
    // A grid too large for the extent arrives as an exception and leaves as a one-line message.
    // The frame's h, kernel and isovalue are set by then, so the frame counts only when the result
    // is empty.
    frame.grid = CompactField::gridAround(low, high, frame.kernel, cell);
  } catch (const std::length_error& e) {
    return source + ": a cell of " + number(cell) + " is too fine for the particles' extent (" +
           e.what() + ")";
  }
  return "";
}

std::string pieceName(const std::string& exportPath, size_t brick) {
  return stem(exportPath) + "_" + std::to_string(brick) + ".vtp";
}

std::string indexName(const std::string& exportPath) { return stem(exportPath) + ".pvtp"; }

std::string writePiece(vtkPolyData* piece, const std::string& path) {
  std::string bytes;
  // Encoded in memory first, so a piece that cannot be encoded never touches the file at the path.
  const std::string failure = xmlPolyDataBytes(piece, bytes);
  if (!failure.empty()) return writeFailure(path, failure);
  return writeFileSafely(path, bytes);
}

std::string writePieceIndex(const std::string& path, const std::vector<std::string>& pieces) {
  // These declarations tell a reader which arrays to expect in the pieces, so a change to a
  // piece's arrays or their types has to be made here too.
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"PPolyData\" version=\"0.1\" byte_order=\"LittleEndian\" "
      "header_type=\"UInt64\">\n"
      "  <PPolyData GhostLevel=\"0\">\n"
      "    <PPointData Normals=\"Normals\">\n"
      "      <PDataArray type=\"Float32\" Name=\"Normals\" NumberOfComponents=\"3\"/>\n"
      "    </PPointData>\n"
      "    <PPoints>\n"
      "      <PDataArray type=\"Float32\" Name=\"Points\" NumberOfComponents=\"3\"/>\n"
      "    </PPoints>\n";
  // The directory is cut off before the name is escaped: runs/out_0.vtp is listed as out_0.vtp, so
  // index and pieces can be moved together.
  for (const std::string& piece : pieces)
    text += "    <Piece Source=\"" + xmlEscaped(baseName(piece)) + "\"/>\n";
  text += "  </PPolyData>\n</VTKFile>\n";
  return writeFileSafely(path, text);
}
