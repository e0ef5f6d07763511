// Hostile particle files: a seeded generator of mutations of a small valid
// file of every format and encoding (cuts at every region, hostile counts,
// swapped keywords, flipped bytes, splices), each read in process and, for
// a sample, by the built program; and the reproductions of crashes, hangs
// and slow reads that were found, each refused with one line naming the
// file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vtkPLYWriter.h>
#include <vtkXMLPolyDataWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "files/isolatedRead.h"
#include "files/particleFiles.h"
#include "particle_writers.h"
#include "test_process.h"
#include "test_scratch.h"

namespace {

// Twelve points, each coordinate 0.1 * (i + c): point 0 is (0, 0.1, 0.2), point 11 is (1.1, 1.2,
// 1.3), and the strengths run from 0.5 to 0.61. The count matters beyond this function: several
// reproductions search for "POINTS 12" or NumberOfPoints="12" in files written from this set, so
// another size would leave those edits without a match.
ParticleSet smallSet() {
  ParticleSet set;
  for (int i = 0; i < 12; i++) {
    for (int c = 0; c < 3; c++) set.positions.push_back(0.1f * static_cast<float>(i + c));
    set.strengths.push_back(0.5f + 0.01f * static_cast<float>(i));
  }
  return set;
}

// One template for the PolyData and UnstructuredGrid writers, which share these setters. A
// compressor is the writer's default, so an uncompressed file has to switch it off.
template <class Writer>
void writeXml(vtkDataObject* data, const std::string& path, int mode, bool compressed,
              bool wideHeaders = false) {
  vtkNew<Writer> writer;
  // Makes the length words ahead of each binary block 8 bytes wide. The reproduction with 4 GiB
  // blocks overwrites such words as uint64_t and so depends on this setting.
  if (wideHeaders) writer->SetHeaderTypeToUInt64();
  writer->SetInputData(data);
  writer->SetDataMode(mode);
  if (!compressed) writer->SetCompressorTypeToNone();
  // Appended data is written as raw bytes instead of base64, so bytes after the '_' marker can be
  // patched in place.
  if (mode == vtkXMLWriter::Appended) writer->EncodeAppendedDataOff();
  writer->SetFileName(path.c_str());
  writer->Write();
}

// Without the big-endian switch the writer keeps its little-endian default, which is how one
// function serves both binary PLY seeds.
void writePly(const ParticleSet& set, const std::string& path, bool bigEndian) {
  vtkNew<vtkPLYWriter> writer;
  writer->SetInputData(particlePolyData(set));
  writer->SetFileTypeToBinary();
  if (bigEndian) writer->SetDataByteOrderToBigEndian();
  writer->SetFileName(path.c_str());
  writer->Write();
}

// The name is also the key by which edited() and the mutation test find a seed again, so it must
// be unique. It needs a dot, because the test takes everything from the last one on as the
// extension.
struct Seed {
  const char* name;  // also the file's extension
  std::function<void(const ParticleSet&, const std::string&)> write;
};

// The order is part of the tests: a seed's index picks its splice donor and starts its random
// generator. Inserting an entry in the middle therefore changes the mutations of the seeds after
// it.
const Seed kSeeds[] = {
    {"binary.vtk", writeBinaryVtk},
    {"ascii.vtk",
     [](const ParticleSet& s, const std::string& p) { writeText(p, asciiVtkGridText(s)); }},
    {"ascii.vtp",
     [](const ParticleSet& s, const std::string& p) {
       writeXml<vtkXMLPolyDataWriter>(particlePolyData(s), p, vtkXMLWriter::Ascii, false);
     }},
    {"binary.vtp",
     [](const ParticleSet& s, const std::string& p) {
       writeXml<vtkXMLPolyDataWriter>(particlePolyData(s), p, vtkXMLWriter::Binary, false);
     }},
    {"appended.vtp", writeRawVtp},
    {"compressed.vtp", writeVtp},
    {"compressed_raw.vtp",
     [](const ParticleSet& s, const std::string& p) {
       writeXml<vtkXMLPolyDataWriter>(particlePolyData(s), p, vtkXMLWriter::Appended, true);
     }},
    {"compressed_wide.vtp",
     [](const ParticleSet& s, const std::string& p) {
       writeXml<vtkXMLPolyDataWriter>(particlePolyData(s), p, vtkXMLWriter::Appended, true, true);
     }},
    {"ascii.vtu", writeAsciiVtu},
    {"appended.vtu",
     [](const ParticleSet& s, const std::string& p) {
       writeXml<vtkXMLUnstructuredGridWriter>(particleGrid(s), p, vtkXMLWriter::Appended, false);
     }},
    {"ascii.ply",
     [](const ParticleSet& s, const std::string& p) { writeText(p, asciiPlyText(s)); }},
    {"little.ply", [](const ParticleSet& s, const std::string& p) { writePly(s, p, false); }},
    {"big.ply", [](const ParticleSet& s, const std::string& p) { writePly(s, p, true); }},
    {"table.csv", [](const ParticleSet& s, const std::string& p) { writeText(p, csvText(s)); }},
    {"points.xyz", [](const ParticleSet& s, const std::string& p) { writeText(p, xyzText(s)); }},
};

// Values a count or a type may be swapped for.
const char* const kHostileCounts[] = {"-1",
                                      "0",
                                      "2147483647",
                                      "4294967296",
                                      "6148914691236517206",
                                      "9223372036854775807",
                                      "18446744073709551615",
                                      "18446744073709551616",
                                      "1e30",
                                      "nan"};
// Pairs are drawn without regard to the format, so many draws find nothing to swap and leave the
// file valid. Only the first match is replaced: "float" to "double" in a PLY header changes one
// property and leaves the following ones as they were.
const std::pair<const char*, const char*> kKeywordSwaps[] = {
    {"UInt64", "UInt32"},   {"Float32", "String"}, {"Float32", "Float64"}, {"Int64", "Int8"},
    {"appended", "binary"}, {"raw", "base64"},     {"binary", "ascii"},    {"ascii", "binary"},
    {"float", "double"},    {"vertex", "face"},    {"POINTS", "CELLS"},    {"end_header", "end"},
    {"little", "big"},      {"zlib", "lz4"},       {"x,", "w,"},           {"NumberOfPoints", "N"}};

// One mutation of `valid`, chosen and placed by `random`.
std::string mutated(const std::string& valid, const std::string& other, std::mt19937& random) {
  // Works on a copy, since the caller reuses the valid bytes for each following mutation.
  std::string bytes = valid;
  // Draws an index from 0 to size - 1. Size 0 gives 0, because size - 1 would wrap to the largest
  // size_t; that 0 is no valid index into an empty string, so code that subscripts with it has to
  // check for emptiness itself.
  auto at = [&](size_t size) {
    return std::uniform_int_distribution<size_t>(0, size == 0 ? 0 : size - 1)(random);
  };
  switch (random() % 6) {
    case 0:  // cut anywhere, the header's regions as likely as the data's
      // Half of the cuts fall within the first 600 bytes, however long the data is. As the drawn
      // length is at most size - 1, a non-empty file always loses at least one byte.
      bytes.resize(random() % 2 ? at(std::min<size_t>(bytes.size(), 600)) : at(bytes.size()));
      break;
    case 1: {  // a count (a run of digits) made hostile
      std::vector<size_t> runs;
      // Collects where each run of digits starts: a digit at the beginning or after a non-digit.
      // "1.0" gives two runs, and the 32 in "Float32" is one as well, so type names and versions
      // get damaged along with counts.
      for (size_t i = 0; i < bytes.size(); i++)
        if (isdigit(static_cast<unsigned char>(bytes[i])) &&
            (i == 0 || !isdigit(static_cast<unsigned char>(bytes[i - 1]))))
          runs.push_back(i);
      if (runs.empty()) break;
      // Only the first 40 runs are candidates. In a text file with hundreds of coordinates the
      // choice would otherwise almost always hit a data value instead of a header count.
      const size_t start = runs[at(std::min<size_t>(runs.size(), 40))];
      size_t end = start;
      while (end < bytes.size() && isdigit(static_cast<unsigned char>(bytes[end]))) end++;
      // The new value may be longer or shorter than the old one, so everything behind it moves and
      // offsets stated elsewhere in the file may no longer fit.
      bytes.replace(start, end - start, kHostileCounts[at(std::size(kHostileCounts))]);
      break;
    }
    case 2: {  // a keyword swapped
      const auto& swap = kKeywordSwaps[at(std::size(kKeywordSwaps))];
      const size_t found = bytes.find(swap.first);
      // A keyword the file does not contain leaves the bytes unchanged; the test accepts a
      // successful read too.
      if (found != std::string::npos) bytes.replace(found, strlen(swap.first), swap.second);
      break;
    }
    case 3:  // bytes flipped
      // One to four rounds, each flipping a single bit of a random byte. Two rounds may hit the
      // same bit and undo each other.
      for (int n = 1 + static_cast<int>(random() % 4); n > 0 && !bytes.empty(); n--)
        bytes[at(bytes.size())] ^= static_cast<char>(1 << (random() % 8));
      break;
    case 4: {  // a piece of another file spliced in
      // The piece is at most 299 bytes long, and substr shortens it further where it would run
      // past the donor's end.
      const size_t from = at(other.size()), length = at(std::min<size_t>(other.size(), 300));
      // The + 1 makes the position just after the last byte a possible place, so a piece can also
      // be appended.
      bytes.insert(at(bytes.size() + 1), other.substr(from, length));
      break;
    }
    default: {  // a region repeated or removed
      const size_t from = at(bytes.size()), length = at(std::min<size_t>(bytes.size(), 200));
      // Repeating inserts the copy right before the original: "abcdef" with from 2 and length 2
      // becomes "abcdcdef". Removing would give "abef". Both stop at the end of the string when
      // the length reaches past it.
      if (random() % 2)
        bytes.insert(from, bytes.substr(from, length));
      else
        bytes.erase(from, length);
    }
  }
  return bytes;
}

// A refusal is one line naming the file by the name given.
void expectOneLineNaming(const std::string& failure, const std::string& path) {
  // The message carries no line break of its own, because the program adds the final one when it
  // prints the line.
  EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
  // A /proc/self path would mean nothing to the user, who gave another name.
  EXPECT_EQ(failure.find("/proc/self"), std::string::npos) << failure;
  EXPECT_NE(failure.find("'" + path + "'"), std::string::npos) << failure;
}

struct RunOutcome {
  int status, signal;
  std::string err;
};

// Runs the program inside the scratch directory, so the words can name files without their path
// and refusals show that short name. The status is asked for first, then the signal and the error
// text of the finished run.
RunOutcome runProgram(const ScratchDir& dir, const std::vector<std::string>& words) {
  Launch launch;
  launch.words = {"--batch", "--no-log"};
  launch.words.insert(launch.words.end(), words.begin(), words.end());
  launch.dir = dir.path();
  launch.display = "";
  Program program(launch);
  const int status = program.exitStatus(120);
  return {status, program.termSignal(), program.errors()};
}

// GoogleTest finds this overload by the argument's type and shows the name for a failing
// parameter; otherwise it would dump the bytes of the struct.
void PrintTo(const Seed& seed, std::ostream* os) { *os << seed.name; }

class HostileMutations : public ::testing::TestWithParam<Seed> {};

// 70 mutations of each seed (ISOFOUNTAIN_HOSTILE=full: 700) read in process
// (a crash ends the test program), one in 25 by the built program as well:
// status 0, 1 or 2, no signal, one line on refusal.
TEST_P(HostileMutations, AreReadOrRefusedWithOneLine) {
  const Seed& seed = GetParam();
  ScratchDir dir;
  const std::string valid = dir / (std::string("valid_") + seed.name);
  // The unmutated file must be accepted with all its points first. If the reader refused the seed
  // itself, every mutation would be refused as well and the test would pass without reaching the
  // deeper reading code.
  seed.write(smallSet(), valid);
  const std::string validBytes = fileContents(valid);
  ASSERT_FALSE(validBytes.empty());
  // "ascii.vtp" gives ".vtp". The mutated files keep this extension, so a mutation changes the
  // content but not the format the name announces.
  const std::string extension = strrchr(seed.name, '.');
  const char* seedStrength = extension == ".ply" ? "" : "strength";  // PLY seeds have none
  ParticleSet set;
  ASSERT_EQ(readParticleFile(valid, seedStrength, set), "");
  ASSERT_EQ(set.size(), smallSet().size());
  // Splices take their pieces from a file of another format.
  const auto index = static_cast<size_t>(
      std::find_if(std::begin(kSeeds), std::end(kSeeds),
                   [&](const Seed& s) { return strcmp(s.name, seed.name) == 0; }) -
      std::begin(kSeeds));
  // The donor is five places further on, wrapping at the end of the table: big.ply at index 12
  // takes (12 + 5) % 15 = 2, which is ascii.vtp.
  const Seed& donor = kSeeds[(index + 5) % std::size(kSeeds)];
  donor.write(smallSet(), dir / (std::string("donor_") + donor.name));
  const std::string other = fileContents(dir / (std::string("donor_") + donor.name));
  // A fixed start value per seed makes a failing mutation number come back on the next run with
  // the same standard library. The full run draws from the same sequence, so its first 70 files
  // equal those of the short run.
  std::mt19937 random(static_cast<unsigned>(index) + 27);
  const char* full = getenv("ISOFOUNTAIN_HOSTILE");
  const int mutations = full != nullptr && strcmp(full, "full") == 0 ? 700 : 70;
  for (int m = 0; m < mutations; m++) {
    const std::string name = "m" + std::to_string(m) + extension;
    writeText(dir / name, mutated(validBytes, other, random));
    SCOPED_TRACE(name);
    // Each file is read without and with a strength array, since damage to that array may only
    // show when it is asked for. The same set is passed to every read, so a reader also meets one
    // that holds earlier records.
    for (const char* strength : {"", "strength"}) {
      const std::string failure = readParticleFile(dir / name, strength, set);
      if (!failure.empty()) expectOneLineNaming(failure, dir / name);
    }
    // Selects m = 7, 32 and 57 in the short run and 28 files in the full one, as starting a
    // process costs far more than a read in process.
    if (m % 25 != 7) continue;
    const RunOutcome run =
        runProgram(dir, {"--particles", name, "--grid", "16", "--export", "out.vtp"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 2) << run.status;
    if (run.status == 2) {
      // Exactly one line break here, against none in the in-process message: the program ends its
      // line. Statuses 0 and 1 put no condition on the error text.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_NE(run.err.find("'" + name + "'"), std::string::npos) << run.err;
    }
  }
}

// GoogleTest allows only letters, digits and underscores in these names, so "ascii.vtp" becomes
// "ascii_vtp".
INSTANTIATE_TEST_SUITE_P(Files, HostileMutations, ::testing::ValuesIn(kSeeds), [](const auto& row) {
  std::string name = row.param.name;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
});

// ---------------------------------------------------------------------------
// The reproductions

std::string plyHeader(const std::string& format, const std::string& count) {
  // The count is text so that it can hold values no integer type does, or a negative one. Each
  // vertex is three floats, 12 bytes in the binary formats.
  return "ply\nformat " + format + " 1.0\nelement vertex " + count +
         "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
}

// The 256 data bytes hold 21 whole vertices, far fewer than the counts passed in. Those counts are
// chosen for 64-bit overflow: 6148914691236517206 * 3 is 2^64 + 2 and wraps to 2, and 2^62 * 12
// bytes wraps to 0, so a size check done after multiplying would be satisfied.
std::string wrappedPly(const std::string& count) {
  return plyHeader("binary_little_endian", count) + std::string(256, '\x01');
}

// A small valid file of the seed `name`, with `from` replaced by `to`.
std::string edited(const char* name, const std::string& from, const std::string& to) {
  ScratchDir dir;
  // The result is used without a check, so the name has to be one in kSeeds.
  const Seed* seed = std::find_if(std::begin(kSeeds), std::end(kSeeds),
                                  [&](const Seed& s) { return std::string(s.name) == name; });
  seed->write(smallSet(), dir / name);
  std::string bytes = fileContents(dir / name);
  const size_t at = bytes.find(from);
  // Replaces the first occurrence only. Text that is not found leaves a valid file, which shows up
  // as a missing refusal in the reproduction that asked for the edit.
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

// Opens elements and closes none. The expected refusal speaks of the nesting, so the reader has to
// stop at its depth limit before it meets the unfinished end of the text.
std::string nestedXml(size_t depth) {
  std::string text = "<?xml version=\"1.0\"?>\n<VTKFile type=\"PolyData\">";
  text.reserve(depth * 7 + 64);
  for (size_t i = 0; i < depth; i++) text += "<a>";
  return text;
}

// The numbered names keep the attributes distinct, since a repeated name is an XML error of its
// own and would hide the limit being tested. The two parameters test separate limits: the number
// of attributes and the length of one value.
std::string withAttributes(size_t count, size_t valueBytes) {
  std::string text = "<?xml version=\"1.0\"?>\n<VTKFile type=\"PolyData\" ";
  for (size_t i = 0; i < count; i++) text += "a" + std::to_string(i) + "=\"1\" ";
  text += "b=\"" + std::string(valueBytes, 'x') + "\">\n</VTKFile>\n";
  return text;
}

// The bytes come from a function, so a text of 200 MB is built only while its own test runs and
// not when the table is initialised.
struct Reproduction {
  const char* label;
  const char* file;
  std::function<std::string()> bytes;
  std::string strengthArray;
  // Searched for anywhere in the message, so limits and names around it may change freely.
  std::string refusal;  // a part of the line
};

// The labels become test names with every other character turned into an underscore, so they must
// still differ after that.
const Reproduction kReproductions[] = {
    {"ply count wrapping 3n", "wrap.ply", [] { return wrappedPly("6148914691236517206"); }, "",
     "the file ends there"},
    {"ply count 2^62", "a.ply", [] { return wrappedPly("4611686018427387904"); }, "", "cut short"},
    {"ply count 2^63-1", "a.ply", [] { return wrappedPly("9223372036854775807"); }, "",
     "cut short"},
    {"ply count 2^64-1", "a.ply", [] { return wrappedPly("18446744073709551615"); }, "",
     "a count of 0 or more"},
    {"ply count -1", "a.ply", [] { return wrappedPly("-1"); }, "", "a count of 0 or more"},
    {"ply ascii count -1", "a.ply", [] { return plyHeader("ascii", "-1") + "1 2 3\n"; }, "",
     "a count of 0 or more"},
    {"ply without end_header", "a.ply",
     [] { return edited("little.ply", "end_header", "end_headed"); }, "", "no end_header"},
    {"ascii ply cut short", "a.ply", [] { return plyHeader("ascii", "2") + "1 2 3\n4 5"; }, "",
     "vertex 1 of 2: the file ends there"},
    {"empty ply", "a.ply", [] { return std::string(); }, "", "not a PLY file"},
    {"legacy POINTS -1", "a.vtk", [] { return edited("binary.vtk", "POINTS 12", "POINTS -1"); }, "",
     "POINTS: '-1' is not a count"},
    {"legacy cells of another version", "a.vtk",
     [] { return edited("binary.vtk", "Version 5.1", "Version 3.0"); }, "",
     "VERTICES in the layout of another version"},
    {"legacy DIMENSIONS", "a.vtk",
     [] {
       // A header alone, with no point data: it claims 100000^3 = 10^15 points in a file of a few
       // lines, so the refusal has to come from the dimensions.
       return std::string(
           "# vtk DataFile Version 3.0\nt\nBINARY\nDATASET STRUCTURED_POINTS\n"
           "DIMENSIONS 100000 100000 100000\nORIGIN 0 0 0\nSPACING 1 1 1\n");
     },
     "", "more points than a pool holds"},
    {"xml NumberOfPoints -1 binary", "a.vtp",
     [] { return edited("binary.vtp", "NumberOfPoints=\"12\"", "NumberOfPoints=\"-1\""); }, "",
     "NumberOfPoints='-1' is not a whole number"},
    {"xml NumberOfPoints -1 appended", "a.vtp",
     [] { return edited("appended.vtp", "NumberOfPoints=\"12\"", "NumberOfPoints=\"-1\""); }, "",
     "NumberOfPoints='-1' is not a whole number"},
    {"xml NumberOfPoints INT_MAX", "a.vtp",
     [] {
       return edited("appended.vtp", "NumberOfPoints=\"12\"", "NumberOfPoints=\"2147483647\"");
     },
     "", "NumberOfPoints=2147483647, more than the file's"},
    {"xml strength of type String", "a.vtp",
     [] {
       // Both attributes are matched together so that the strength array changes its type and the
       // coordinates, also Float32, keep theirs.
       return edited("appended.vtp", "type=\"Float32\" Name=\"strength\"",
                     "type=\"String\" Name=\"strength\"");
     },
     "strength", "not a number type"},
    {"xml header_type swapped", "a.vtp",
     [] { return edited("compressed_wide.vtp", "UInt64", "UInt32"); }, "",
     "compressed blocks of 0 bytes"},
    {"xml zlib blocks of 4 GiB", "a.vtp",
     [] {
       std::string bytes = edited("compressed_wide.vtp", "", "");
       // The first array's header: 1 block of 2^32 bytes.
       const size_t data = bytes.find('_', bytes.find("<AppendedData")) + 1;
       // The header of a compressed array starts with the number of blocks, the size of a full
       // block and the size of the last partial one, all before compression. 2^32 does not fit a
       // 4-byte word, hence the seed with wide headers.
       const uint64_t words[3] = {1, 1ull << 32, 1ull << 32};
       // Overwrites 24 bytes with 24 others, so the offsets of the arrays that follow stay right
       // and only the block sizes are wrong.
       bytes.replace(data, sizeof words, reinterpret_cast<const char*>(words), sizeof words);
       return bytes;
     },
     "", "compressed"},
    {"xml NumberOfComponents -1", "a.vtp",
     [] {
       return edited("appended.vtp", "Name=\"strength\"",
                     "Name=\"strength\" NumberOfComponents=\"-1\"");
     },
     "strength", "NumberOfComponents='-1'"},
    {"xml NumberOfComponents 2^64", "a.vtp",
     [] {
       // 2^64 is one more than the largest unsigned 64-bit number; a conversion that wraps would
       // take it for 0. The refusal must quote the digits as written in the file.
       return edited("appended.vtp", "Name=\"strength\"",
                     "Name=\"strength\" NumberOfComponents=\"18446744073709551616\"");
     },
     "strength", "NumberOfComponents='18446744073709551616'"},
    {"xml nested a million deep", "a.vtp", [] { return nestedXml(1000000); }, "",
     "nested more than"},
    {"xml attribute of 200 MB", "a.vtp", [] { return withAttributes(1, 200u << 20); }, "",
     "longer than"},
    {"xml 200000 attributes", "a.vtp", [] { return withAttributes(200000, 1); }, "",
     "attributes on the XML element"},
};

void PrintTo(const Reproduction& r, std::ostream* os) { *os << r.label; }

class Reproductions : public ::testing::TestWithParam<Reproduction> {};

// Reads the same file twice, in process and through the built program, and requires both to refuse
// it with the same words.
TEST_P(Reproductions, AreRefusedWithOneLineAndStatusTwo) {
  const Reproduction& r = GetParam();
  ScratchDir dir;
  writeText(dir / r.file, r.bytes());
  ParticleSet set;
  const std::string failure = readParticleFile(dir / r.file, r.strengthArray, set);
  EXPECT_NE(failure.find(r.refusal), std::string::npos) << failure;
  expectOneLineNaming(failure, dir / r.file);
  std::vector<std::string> words = {"--particles", r.file, "--export", "out.vtp"};
  // The option is passed only for a named array, which matches the in-process read above.
  if (!r.strengthArray.empty()) words.insert(words.end(), {"--strength-array", r.strengthArray});
  const RunOutcome run = runProgram(dir, words);
  EXPECT_EQ(run.status, 2);
  // The same line, the file named as it was given.
  std::string expected = failure;
  // The / of the scratch directory binds tighter than +, so this is the full path in quotes. It is
  // replaced by the short name, because the program was given that one.
  const std::string full = "'" + dir / r.file + "'";
  if (expected.find(full) != std::string::npos)
    expected.replace(expected.find(full), full.size(), std::string("'") + r.file + "'");
  // Compares the whole error output, so a library's own warning next to the refusal fails the test
  // too.
  EXPECT_EQ(run.err, "isofountain: " + expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(Files, Reproductions, ::testing::ValuesIn(kReproductions),
                         [](const auto& row) {
                           // "ply count -1" becomes "ply_count__1", a name GoogleTest accepts.
                           std::string name = row.param.label;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// What is not a regular file is refused at once: a FIFO without a writer
// (whose open would wait for one), a directory, a device.
TEST(NotRegularFiles, AreRefusedWithoutWaiting) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "folder.xyz").c_str(), 0700), 0);
  // The link checks that the file it leads to decides, not the link or the extension. Reading
  // /dev/zero would never reach an end.
  ASSERT_EQ(symlink("/dev/zero", (dir / "device.ply").c_str()), 0);
  const struct {
    const char* file;
    const char* refusal;
  } kCases[] = {{"fifo.csv", "not a regular file (a FIFO)"},
                {"folder.xyz", "Is a directory"},
                {"device.ply", "not a regular file (a device)"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    ParticleSet set;
    // The whole message is compared here, not a part of it, and the program must print the same
    // with its prefix and the short name.
    EXPECT_EQ(readParticleFile(dir / c.file, "", set),
              "cannot read '" + dir / c.file + "': " + c.refusal);
    const RunOutcome run = runProgram(dir, {"--particles", c.file, "--export", "out.vtp"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              std::string("isofountain: cannot read '") + c.file + "': " + c.refusal + "\n");
  }
}

// What the readers take that they refused before: an ASCII PLY's own vertex
// property as the strength, and a table after a byte-order mark.
TEST(OddButValidFiles, AreRead) {
  ScratchDir dir;
  // The face element with its list follows the vertices, so the reader must cope with data it has
  // no use for. 0.25 and 0.5 are exact in binary, which allows comparing floats for equality.
  writeText(dir / "mass.ply",
            "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
            "property float z\nproperty float mass\nelement face 1\n"
            "property list uchar int vertex_indices\nend_header\n0 1 2 0.25\n3 4 5 0.5\n"
            "2 0 1\n");
  // The mark is three bytes directly before the first column name; left in place it would make
  // that name something other than "x". The points equal those of the PLY file, so one expectation
  // serves both.
  writeText(dir / "mark.csv", "\xEF\xBB\xBFx,y,z\n0,1,2\n3,4,5\n");
  for (const auto& [file, strength] :
       {std::pair<const char*, const char*>{"mass.ply", "mass"}, {"mark.csv", ""}}) {
    SCOPED_TRACE(file);
    ParticleSet set;
    ASSERT_EQ(readParticleFile(dir / file, strength, set), "");
    EXPECT_EQ(set.positions, (std::vector<float>{0, 1, 2, 3, 4, 5}));
    // With no array asked for, the strengths must stay empty instead of being filled with a
    // default.
    const std::vector<float> strengths =
        *strength != '\0' ? std::vector<float>{0.25f, 0.5f} : std::vector<float>();
    EXPECT_EQ(set.strengths, strengths);
  }
}

// The child process a library's reader runs in: what it read comes back
// whole, its own failure as it said it, and its death as what ended it,
// with this process going on.
TEST(IsolatedRead, HandsBackRecordsOrSaysWhatEndedIt) {
  const ParticleSet expected = smallSet();
  // "failure" is the expected start of the message. "ended" tells a reader that died or had to be
  // given up from one that replied, even if its reply was an error.
  const struct {
    const char* label;
    std::function<std::string(ParticleSet&)> read;
    std::string failure;
    bool ended;
  } kCases[] = {
      {"records",
       [&](ParticleSet& set) {
         // Runs in the child, so this assignment alone changes nothing here; the records must
         // travel back through readIsolated.
         set = expected;
         return std::string();
       },
       "", false},
      {"its failure", [](ParticleSet&) { return std::string("bad\nline"); }, "bad\\nline", false},
      {"an exception", [](ParticleSet&) -> std::string { throw std::length_error("too long"); },
       "too long", false},
      {"out of memory", [](ParticleSet&) -> std::string { throw std::bad_alloc(); },
       "out of memory", true},
      {"a crash",
       [](ParticleSet&) -> std::string {
         raise(SIGSEGV);
         return "";
       },
       "killed by signal SIGSEGV", true},
      {"stuck (asleep, as on a lock no thread will give back)",
       [](ParticleSet&) -> std::string {
         // Sleeps without using the processor and never returns by itself, so the test finishes
         // only if readIsolated gives up on the child.
         pause();
         return "";
       },
       "its reader stopped making progress", true},
      {"an exit",
       [](ParticleSet&) -> std::string {
         // Status 0 looks like success, but no reply was sent, so it must still be reported as an
         // end of the reader.
         exit(0);  // a library that gives up on the process
       },
       "the reader ended without a reply", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ParticleSet set;
    // Starts as true so that the cases expecting false prove that readIsolated sets it.
    bool ended = true;
    const std::string failure = readIsolated(c.read, 1000, set, ended);
    EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
    EXPECT_EQ(ended, c.ended);
    // After a failure the set must be empty, so a caller never sees part of the records.
    EXPECT_EQ(set.positions, c.failure.empty() ? expected.positions : std::vector<float>());
    EXPECT_EQ(set.strengths, c.failure.empty() ? expected.strengths : std::vector<float>());
  }
}

}  // namespace
