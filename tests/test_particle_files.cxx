// Particle files: every format read back into the records it was written
// from, a surface from a file the same as the fountain's from the same
// records, the isovalue chosen from the particles, and the batch run over a
// file or a numbered series, with every kind of bad input refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "field/autoIsovalue.h"
#include "files/particleFiles.h"
#include "fountain/fountainModel.h"
#include "particle_writers.h"
#include "surface/vtkExtract.h"
#include "test_pool.h"
#include "test_process.h"
#include "test_scratch.h"
#include "test_surface.h"
#include "test_text.h"

namespace {

// Every record of a fountain that has flowed for 30 steps, live and free (the
// never-used ones at the origin with strength 0 among them).
OwnedPool flowedFountain() {
  // Nothing is drawn from outside here, so a test that calls this gets a fountain of its own; the
  // pool is handed back in its owner, not as a raw pointer.
  OwnedPool p(newFountain());
  startFountain(*p);
  for (int i = 0; i < 30; i++) p->update();
  return p;
}

// Flattens the pool into the layout of a ParticleSet: three floats a record in positions, one in
// strengths, so record i has its x, y and z at 3i, 3i + 1 and 3i + 2. The loop runs to num_part,
// not num_alive, which keeps free records in and lets index i mean the same record in the pool,
// the set and a pool made from the set.
ParticleSet recordsOf(const partSys& p) {
  ParticleSet set;
  for (int i = 0; i < p.num_part; i++) {
    set.positions.insert(set.positions.end(), p.Plist[i]->pos, p.Plist[i]->pos + 3);
    set.strengths.push_back(p.Plist[i]->strength);
  }
  return set;
}

// Compares bytes, not values: 0 and -0 differ, and a NaN equals a NaN of the same bits. The sizes
// must be compared first, since memcmp reads as many bytes of b as a holds.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// One row of the round trip below: how a file is written and what can be expected back from it.
// The name matters beyond the label, because the program tells formats apart by extension.
struct Format {
  const char* name;  // also the file's name
  std::function<void(const ParticleSet&, const std::string&)> write;
  bool strengths;  // whether the format carries them
};

// The text formats have functions that return the contents, so small lambdas put them into a file
// and give them the signature of the binary writers. Names must stay distinct even after their
// dots become underscores, as they also name the test cases.
const Format kFormats[] = {
    {"binary.vtp", writeVtp, true},
    {"raw.vtp", writeRawVtp, true},
    {"among_other_arrays.vtp", writeVtpAmongOtherArrays, true},
    {"ascii.vtu", writeAsciiVtu, true},
    {"binary.vtk", writeBinaryVtk, true},
    {"grid_ascii.vtk",
     [](const ParticleSet& s, const std::string& p) { writeText(p, asciiVtkGridText(s)); }, true},
    {"binary.ply", writeBinaryPly, false},
    {"ascii.ply", [](const ParticleSet& s, const std::string& p) { writeText(p, asciiPlyText(s)); },
     false},
    {"table.csv", [](const ParticleSet& s, const std::string& p) { writeText(p, csvText(s)); },
     true},
    {"points.xyz", [](const ParticleSet& s, const std::string& p) { writeText(p, xyzText(s)); },
     true},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Format. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Format& format, std::ostream* os) { *os << format.name; }

class EveryFormat : public ::testing::TestWithParam<Format> {};

// Runs once for each row of kFormats: fountain to set, set to file, file to a second set, and that
// set to a pool. Positions have to come back bit for bit, which a text format achieves only if it
// is written with enough digits, up to nine significant ones for a float.
TEST_P(EveryFormat, ReadsBackTheRecordsItWasWrittenFrom) {
  const Format& format = GetParam();
  const OwnedPool fountain = flowedFountain();
  const ParticleSet written = recordsOf(*fountain);
  ScratchDir dir;
  format.write(written, dir / format.name);
  ParticleSet read;
  ASSERT_EQ(readParticleFile(dir / format.name, format.strengths ? "strength" : "", read), "");
  EXPECT_TRUE(sameBits(read.positions, written.positions)) << read.size() << " read";
  if (format.strengths) {
    EXPECT_TRUE(sameBits(read.strengths, written.strengths));
  }

  // The pool holds them as live records with that strength, or the one given.
  const OwnedPool pool(newParticlePool(read, 0.5f));
  // This has to stop the test on failure, because the loop below uses the pool's index to look
  // into the strengths that were written.
  ASSERT_EQ(pool->num_part, fountain->num_part);
  EXPECT_EQ(pool->num_alive, pool->num_part);
  for (int i = 0; i < pool->num_part; i++) {
    EXPECT_EQ(pool->Plist[i]->dead, 0);
    EXPECT_EQ(pool->Plist[i]->strength, format.strengths ? written.strengths[i] : 0.5f);
  }
}

// GoogleTest accepts only letters, digits and underscores in a case name, so "binary.vtp" becomes
// "binary_vtp".
INSTANTIATE_TEST_SUITE_P(Files, EveryFormat, ::testing::ValuesIn(kFormats), [](const auto& row) {
  std::string name = row.param.name;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
});

// Every record byte for byte what a record of its own, made and set field by
// field, would hold, whether the set brings strengths or not; released, the
// pool is empty.
TEST(ParticlePool, RecordsAreEachParticleWithNothingElseSet) {
  const OwnedPool fountain = flowedFountain();
  for (const bool withStrengths : {true, false}) {
    ParticleSet set = recordsOf(*fountain);
    // With no strengths in the set, the 0.75 passed to newParticlePool has to reach each record
    // instead.
    if (!withStrengths) set.strengths.clear();
    // Held by a raw pointer because the test releases the records itself and then looks at the
    // emptied pool.
    partSys* pool = newParticlePool(set, 0.75f);
    ASSERT_EQ(pool->num_part, static_cast<int>(set.size()));
    for (int i = 0; i < pool->num_part; i++) {
      // Fields not set below keep what a freshly made Particle has, and those are the bytes that
      // memcmp expects in the pool's record too. A field added to Particle is thereby covered
      // without a change here.
      Particle alone;
      for (int c = 0; c < 3; c++) alone.pos[c] = set.positions[3 * static_cast<size_t>(i) + c];
      alone.strength = withStrengths ? set.strengths[i] : 0.75f;
      alone.dead = 0;
      ASSERT_EQ(memcmp(pool->Plist[i], &alone, sizeof alone), 0) << "record " << i;
    }
    // Gives up the records but not the partSys itself, which is why its members can still be read
    // and why the delete follows.
    releaseRecords(*pool);
    EXPECT_EQ(pool->num_part, 0);
    EXPECT_EQ(pool->Plist, nullptr);
    EXPECT_EQ(pool->record_block, nullptr);
    delete pool;
  }
}

// Takes the same records along two ways, straight from the fountain and through a file, and
// extracts both at isovalue 0.5 with the same settings. Records that are free in the fountain are
// live in the pool from the file, so equal surfaces also mean that this difference does not show.
TEST(ParticleFile, SurfaceIsTheFountainsBitForBit) {
  const OwnedPool fountain = flowedFountain();
  ScratchDir dir;
  writeVtp(recordsOf(*fountain), dir / "records.vtp");
  ParticleSet read;
  ASSERT_EQ(readParticleFile(dir / "records.vtp", "strength", read), "");
  const OwnedPool fromFile(newParticlePool(read, 1));
  ExtractionSettings quiet;
  quiet.log = false;
  const vtkSmartPointer<vtkPolyData> expected = loadHuman(*fountain, 0.5f, quiet);
  // Two empty surfaces would compare equal, so the expected one must first prove to have some
  // substance.
  ASSERT_GT(expected->GetNumberOfPoints(), 100);
  EXPECT_TRUE(sameSurface(loadHuman(*fromFile, 0.5f, quiet), expected));
}

// The field at each particle without its own term, summed in double, and its
// percentile between the nearest ranks: computed apart from the program's.
double exactPercentile(const ParticleSet& set, double percentile) {
  // Needs at least one particle, and no two at the same place, where 1 / d2 would be infinite.
  // Strengths are not looked at, so the result can be compared only with a pool whose strengths
  // are all 1. The work grows with the square of n: 21000 particles make about 441 million terms.
  const size_t n = set.size();
  std::vector<double> values(n);
  for (size_t i = 0; i < n; i++) {
    double sum = 0;
    for (size_t j = 0; j < n; j++) {
      if (j == i) continue;
      double d2 = 0;
      for (int c = 0; c < 3; c++) {
        const double d = set.positions[3 * i + c] - set.positions[3 * j + c];
        d2 += d * d;
      }
      sum += 1 / d2;
    }
    values[i] = sum;
  }
  std::sort(values.begin(), values.end());
  // For 300 particles and percentile 5 the rank is 0.05 * 299 = 14.95, so the result lies 0.95 of
  // the way from values[14] to values[15]. Percentile 0 gives the smallest value.
  const double rank = percentile / 100 * static_cast<double>(n - 1);
  const auto low = static_cast<size_t>(rank);
  // At percentile 100 low is already the last index, and the limit keeps high from passing the
  // end.
  const size_t high = std::min(low + 1, n - 1);
  return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

// Points in the unit cube, the same ones for the same n and seed. The strengths stay empty, which
// leaves them to whoever makes the pool or the file.
ParticleSet randomCloud(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0, 1);
  ParticleSet set;
  for (size_t i = 0; i < 3 * n; i++) set.positions.push_back(unit(random));
  return set;
}

// The three cases of 300 particles are evaluated in full and have to agree with the sum above
// almost exactly. The one of 21000 is estimated from a drawn subset, so it is allowed 5 percent.
TEST(AutoIsovalue, IsThePercentileOfTheFieldAtTheParticles) {
  const struct {
    size_t particles;
    double percentile, tolerance;
    bool subset;
  } kCases[] = {
      {300, 5, 1e-5, false}, {300, 50, 1e-5, false}, {300, 0, 1e-5, false}, {21000, 5, 0.05, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.particles) + " particles, percentile " +
                 std::to_string(c.percentile));
    const ParticleSet cloud = randomCloud(c.particles, 7);
    const OwnedPool pool(newParticlePool(cloud, 1));
    const IsovalueChoice choice = isovalueAtParticles(*pool, c.percentile);
    const double exact = exactPercentile(cloud, c.percentile);
    // The tolerance is relative: 0.05 allows a twentieth of the exact value to either side.
    EXPECT_NEAR(choice.value, exact, c.tolerance * exact);
    EXPECT_EQ(choice.particles, static_cast<long long>(c.particles));
    EXPECT_EQ(choice.evaluated, c.subset ? kIsovalueSubset : choice.particles);
    // Checks both directions: the line mentions the seed when a subset was drawn and must not
    // mention it when all particles were evaluated.
    EXPECT_EQ(isovalueLine(choice).find("drawn with seed 1") != std::string::npos, c.subset)
        << isovalueLine(choice);
  }
}

// ---------------------------------------------------------------------------
// The batch run, end to end.

struct RunOutcome {
  int status;
  std::string out, err;
};

// Runs the program in the scratch directory, so the words can name files without a path. The two
// options common to these runs go in front of the caller's words. The status is taken first, and
// output and errors are collected after it.
RunOutcome runIn(const ScratchDir& dir, std::vector<std::string> words) {
  Launch launch;
  words.insert(words.begin(), {"--batch", "--no-log"});
  launch.words = words;
  launch.dir = dir.path();
  launch.display = "";
  Program program(launch);
  const int status = program.exitStatus(120);
  return {status, program.output(), program.errors()};
}

TEST(ParticleSeries, OneSurfaceAFrameEachAsItsOwnRunWritesIt) {
  ScratchDir dir;
  // Frame 1 under its plain number, 2 and 3 padded to the digits of --last.
  const char* const names[] = {"frame_1.csv", "frame_02.csv", "frame_03.csv"};
  // The clouds have 400, 500 and 600 particles, so the count in an output line shows which frame
  // it belongs to.
  for (int f = 0; f < 3; f++) writeText(dir / names[f], csvText(randomCloud(400 + 100 * f, f)));
  const RunOutcome series =
      runIn(dir, {"--particles", "frame_{}.csv", "--first", "1", "--last", "03", "--isovalue",
                  "auto", "--grid", "48", "--export", "surf_{}.vtp"});
  ASSERT_EQ(series.status, 0) << series.err;
  for (int f = 0; f < 3; f++) {
    // The two digits of "03" set the width of the output names: the second pass, f = 1, reads
    // frame_02.csv with 500 particles and expects surf_02.vtp.
    const std::string output = "surf_0" + std::to_string(f + 1) + ".vtp";
    ASSERT_TRUE(exists(dir / output)) << output;
    EXPECT_NE(series.out.find("of the field at " + std::to_string(400 + 100 * f) +
                              " particles of '" + names[f] + "'"),
              std::string::npos)
        << series.out;
    // The same file run alone with the same options must give the same bytes, so nothing may carry
    // over from one frame to the next. Each pass overwrites one.vtp, which is compared before the
    // next pass.
    const RunOutcome single = runIn(dir, {"--particles", names[f], "--isovalue", "auto", "--grid",
                                          "48", "--export", "one.vtp"});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(fileContents(dir / "one.vtp"), fileContents(dir / output)) << output;
  }
}

TEST(ParticleSeries, FountainTakesTheAutoIsovalueToo) {
  ScratchDir dir;
  const RunOutcome run = runIn(dir, {"--vector", "0.5,-0.3,0.2", "--variation", "1.5", "--steps",
                                     "40", "--isovalue", "auto:20", "--export", "f.vtp"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The number after the colon in auto:20 has to come back as the percentile in the line, with the
  // fountain named as the source instead of a file.
  EXPECT_NE(run.out.find("percentile 20 of the field at 190 particles of the fountain"),
            std::string::npos)
      << run.out;
}

// The isovalue a run chose, read off its line.
double chosenIsovalue(const std::string& out) {
  // The text "isovalue " is 9 characters long, and stod stops by itself at the colon after the
  // number. Without such a line the result is -1, which the caller's check for a positive value
  // catches.
  const std::string::size_type at = out.find("isovalue ");
  return at == std::string::npos ? -1 : std::stod(out.substr(at + 9));
}

// --isovalue auto-first: the first frame's percentile, stated once, is the
// isovalue of every frame (the second frame's surface is the one a run at
// that value writes), where --isovalue auto takes each frame's own. Of a
// fountain series too.
TEST(ParticleSeries, AutoFirstTakesTheFirstFramesIsovalueForAll) {
  ScratchDir dir;
  writeText(dir / "f_1.csv", csvText(randomCloud(400, 1)));
  writeText(dir / "f_2.csv", csvText(randomCloud(900, 2)));
  const std::vector<std::string> frames = {"--particles", "f_{}.csv", "--first", "1",
                                           "--last",      "2",        "--grid",  "32"};
  // Both calls write s_1.vtp and s_2.vtp into the same directory, so the second run replaces the
  // surfaces of the first.
  const auto series = [&](const char* isovalue) {
    std::vector<std::string> words = frames;
    words.insert(words.end(), {"--isovalue", isovalue, "--export", "s_{}.vtp"});
    return runIn(dir, words);
  };
  const RunOutcome each = series("auto:20");
  ASSERT_EQ(each.status, 0) << each.err;
  EXPECT_EQ(countLinesStartingWith(each.out, "isovalue "), 2);
  const RunOutcome first = series("auto-first:20");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(countLinesStartingWith(first.out, "isovalue "), 1);
  EXPECT_EQ(first.out.rfind("isovalue ", 0), 0u) << first.out;
  // The first frame's own percentile is the same in both modes, so the first lines must agree to
  // the letter.
  EXPECT_EQ(first.out.substr(0, first.out.find('\n')), each.out.substr(0, each.out.find('\n')));
  // Cuts out the number between the 9 characters of "isovalue " and the colon. In a line starting
  // "isovalue 12.5:" the colon is at 13, and 13 - 9 = 4 characters give "12.5". It is passed on as
  // text, so the byte comparison below also needs the printed number to read back as the value
  // that was used.
  const std::string value = first.out.substr(9, first.out.find(':') - 9);
  // Has to be read after the auto-first run, because before it s_2.vtp holds the surface at the
  // second frame's own isovalue.
  const std::string second = fileContents(dir / "s_2.vtp");
  const RunOutcome fixed = runIn(
      dir, {"--particles", "f_2.csv", "--grid", "32", "--isovalue", value, "--export", "one.vtp"});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(fileContents(dir / "one.vtp"), second);

  // 40 steps with a surface every 20 make two frames, hence two "wrote" lines but a single
  // isovalue.
  const RunOutcome fountain =
      runIn(dir, {"--vector", "0.5,-0.3,0.2", "--variation", "1.5", "--steps", "40", "--every",
                  "20", "--isovalue", "auto-first", "--export", "g_{}.vtp"});
  ASSERT_EQ(fountain.status, 0) << fountain.err;
  EXPECT_EQ(countLinesStartingWith(fountain.out, "isovalue "), 1) << fountain.out;
  EXPECT_EQ(countLinesStartingWith(fountain.out, "wrote g_"), 2) << fountain.out;
}

// The field's terms scale with the square of the strength, so strength 2 must make the chosen
// isovalue 2 * 2 = 4 times as large, whether it comes from --strength or from a column. The last
// run shows that a column in the file counts only when it is named.
TEST(ParticleSeries, StrengthSquaredEntersTheField) {
  ScratchDir dir;
  ParticleSet cloud = randomCloud(500, 9);
  writeText(dir / "ones.csv", csvText(cloud));
  cloud.strengths.assign(cloud.size(), 2.0f);
  writeText(dir / "twos.csv", csvText(cloud));
  const std::vector<std::string> common = {"--isovalue", "auto", "--export", "o.vtp"};
  // Takes the words by value, as it appends the common ones to them. A failed run is reported here
  // and the test goes on with whatever number the output holds.
  auto chosen = [&](std::vector<std::string> words) {
    words.insert(words.end(), common.begin(), common.end());
    const RunOutcome run = runIn(dir, words);
    EXPECT_EQ(run.status, 0) << run.err;
    return chosenIsovalue(run.out);
  };
  const double one = chosen({"--particles", "ones.csv"});
  // Stops the test if no isovalue was found, since the later tolerances are multiples of this
  // value.
  ASSERT_GT(one, 0);
  // Strength 2 for all, or from a column: every term four times as large
  // (the percentile's interpolation rounds once more).
  EXPECT_NEAR(chosen({"--particles", "ones.csv", "--strength", "2"}), 4 * one, 1e-6 * one);
  EXPECT_NEAR(chosen({"--particles", "twos.csv", "--strength-array", "strength"}), 4 * one,
              1e-6 * one);
  EXPECT_EQ(chosen({"--particles", "twos.csv"}), one);  // no array named: strength 1
}

// One refused input: how to lay out the files, the command to run on them and the message to
// expect. An empty make means that no file is created, as for the missing file.
struct BadInput {
  const char* label;
  std::function<void(const ScratchDir&)> make;  // the input files
  std::vector<std::string> words;               // after --batch --no-log
  std::string message;                          // the whole line on stderr
};

// The first `keep` bytes of the file; a negative `keep`: all but the last -keep.
std::string cutShort(const std::string& path, long keep) {
  // The length is held between 0 and the file's size. Of 5000 bytes, keep 3000 leaves 3000, keep
  // -100 leaves 4900, keep 9000 leaves all 5000 and keep -6000 leaves none.
  std::string bytes = fileContents(path);
  const long size = static_cast<long>(bytes.size());
  bytes.resize(static_cast<size_t>(std::max(0L, std::min(size, keep < 0 ? size + keep : keep))));
  return bytes;
}

void text(const ScratchDir& dir, const char* name, const char* contents) {
  writeText(dir / name, contents);
}

// Built on the first call and shared by the rows after that, so a row that needs other strengths
// changes a copy. Strengths are filled in so that the writers have an array to store.
const ParticleSet& smallCloud() {
  static const ParticleSet cloud = [] {
    ParticleSet set = randomCloud(1000, 3);
    set.strengths.assign(set.size(), 1.0f);
    return set;
  }();
  return cloud;
}

// A binary file written whole, then cut to `keep` bytes.
std::function<void(const ScratchDir&)> truncated(
    const char* name, void (*write)(const ParticleSet&, const std::string&), long keep) {
  // The returned function runs only when its test does, long after this call has ended, so it
  // captures by value. Of the name only the pointer is copied, and it must point to something
  // lasting such as a string literal.
  return [=](const ScratchDir& dir) {
    // The extension too: the PLY writer adds its own to any other.
    const std::string whole = dir / (std::string("whole_") + name);
    write(smallCloud(), whole);
    writeText(dir / name, cutShort(whole, keep));
    // Leaves the cut file as the only input in the directory; the whole one has been read by now.
    unlink(whole.c_str());
  };
}

// Must be defined above kBadInputs, whose initializer reads it through with(): objects in one
// source file are initialized in the order of their definitions.
const std::vector<std::string> kOut = {"--export", "out.vtp"};

std::vector<std::string> with(std::vector<std::string> words) {
  words.insert(words.end(), kOut.begin(), kOut.end());
  return words;
}

const BadInput kBadInputs[] = {
    {"missing file", nullptr, with({"--particles", "none.csv"}),
     "cannot read 'none.csv': No such file or directory"},
    {"unknown extension", [](const ScratchDir& d) { text(d, "a.dat", "1 2 3\n"); },
     with({"--particles", "a.dat"}),
     "--particles: 'a.dat' is not one of .vtk .vtp .vtu .ply .csv .xyz (see 'isofountain --help')"},
    {"truncated vtp", truncated("cut.vtp", writeVtp, 3000), with({"--particles", "cut.vtp"}),
     "'cut.vtp': Cannot read points array from Points in piece 0.  The data array in the "
     "element may be too short."},
    {"truncated vtk", truncated("cut.vtk", writeBinaryVtk, 4000), with({"--particles", "cut.vtk"}),
     "'cut.vtk': Error reading binary data!"},
    {"truncated ply", truncated("cut.ply", writeBinaryPly, 5000), with({"--particles", "cut.ply"}),
     "'cut.ply': vertex 395 of 1000: the file ends there (cut short)"},
    {"csv without z", [](const ScratchDir& d) { text(d, "a.csv", "x,y,w\n1,2,3\n"); },
     with({"--particles", "a.csv"}),
     "'a.csv': line 1: the header names no column z (it needs x, y and z)"},
    {"non-numeric csv", [](const ScratchDir& d) { text(d, "a.csv", "x,y,z\n1,2,3\n\n1,abc,3\n"); },
     with({"--particles", "a.csv"}), "'a.csv': line 4: 'abc' in column 'y' is not a number"},
    {"non-numeric xyz", [](const ScratchDir& d) { text(d, "a.xyz", "1 2 3\n1 2 3x\n"); },
     with({"--particles", "a.xyz"}), "'a.xyz': line 2: '3x' is not a number"},
    {"nan coordinate", [](const ScratchDir& d) { text(d, "a.csv", "x,y,z\n1,2,3\n1,nan,3\n"); },
     with({"--particles", "a.csv"}), "'a.csv': line 3: y is not a finite number"},
    {"inf coordinate", [](const ScratchDir& d) { text(d, "a.xyz", "# c\n1 2 3\n1 2 -inf\n"); },
     with({"--particles", "a.xyz"}), "'a.xyz': line 3: z is not a finite number"},
    {"empty set", [](const ScratchDir& d) { text(d, "a.csv", "x,y,z\n"); },
     with({"--particles", "a.csv"}), "'a.csv': no particles in it"},
    {"missing strength array", [](const ScratchDir& d) { writeVtp(smallCloud(), d / "a.vtp"); },
     with({"--particles", "a.vtp", "--strength-array", "mass"}),
     "'a.vtp': no point array 'mass' (point arrays: 'strength')"},
    {"missing strength array among others",
     [](const ScratchDir& d) { writeVtpAmongOtherArrays(smallCloud(), d / "a.vtp"); },
     with({"--particles", "a.vtp", "--strength-array", "mass"}),
     "'a.vtp': no point array 'mass' (point arrays: 'velocity', 'strength', 'id')"},
    {"missing strength column", [](const ScratchDir& d) { text(d, "a.csv", "x,y,z\n1,2,3\n"); },
     with({"--particles", "a.csv", "--strength-array", "mass"}),
     "'a.csv': line 1: the header names no column 'mass'"},
    {"negative strength",
     [](const ScratchDir& d) { text(d, "a.csv", "x,y,z,s\n1,2,3,1\n1,2,4,-2\n"); },
     with({"--particles", "a.csv", "--strength-array", "s"}),
     "'a.csv': line 3: the strength -2 is negative"},
    {"non-finite strength",
     [](const ScratchDir& d) {
       ParticleSet set = smallCloud();
       // Points are counted from 0, so index 17 is the "point 17" of the message.
       set.strengths[17] = INFINITY;
       writeVtp(set, d / "a.vtp");
     },
     with({"--particles", "a.vtp", "--strength-array", "strength"}),
     "'a.vtp': point 17: the strength is not a finite number"},
    {"missing frame",
     [](const ScratchDir& d) {
       // Both ends of the series exist and only frame 9 is absent. As the directory must stay
       // unchanged, the gap has to be noticed before the surface of frame 8 is written.
       text(d, "f_8.xyz", "1 2 3\n2 3 4\n");
       text(d, "f_10.xyz", "1 2 3\n2 3 4\n");
     },
     {"--particles", "f_{}.xyz", "--first", "8", "--last", "10", "--export", "s_{}.vtp"},
     "frame 9 is missing: no file 'f_9.xyz' or 'f_09.xyz'"},
    {"bigger than memory",
     [](const ScratchDir& d) {
       const int fd = open((d / "huge.xyz").c_str(), O_CREAT | O_WRONLY, 0644);
       // Physical pages times the page size gives the machine's memory in bytes. The cast comes
       // first so that the product is computed in the type of a file size.
       const off_t memory = static_cast<off_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
       // Sets the length to one byte more than the memory without writing any data; on a file
       // system with sparse files this takes hardly any disk space.
       if (ftruncate(fd, memory + 1) != 0) perror("ftruncate");
       close(fd);
     },
     with({"--particles", "huge.xyz"}),
     "cannot read 'huge.xyz': larger than this machine's memory"},
};

void PrintTo(const BadInput& bad, std::ostream* os) { *os << bad.label; }

class BadParticleInput : public ::testing::TestWithParam<BadInput> {};

// Each row must be refused in the same way: status 2, one line on stderr and the directory as it
// was.
TEST_P(BadParticleInput, OneLineNamingTheFileStatusTwoAndNoOutput) {
  const BadInput& bad = GetParam();
  ScratchDir dir;
  // Calling an empty std::function would throw, and the missing-file row has one.
  if (bad.make) bad.make(dir);
  // Taken after the inputs are made and before the run, so any difference at the end is the
  // program's doing.
  const std::vector<std::string> before = dir.names();
  const RunOutcome run = runIn(dir, bad.words);
  EXPECT_EQ(run.status, 2);
  // Compares the beginning of stderr only; the newline count below makes sure that no second line
  // follows.
  EXPECT_EQ(run.err.rfind("isofountain: " + bad.message, 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(dir.names(), before);
}

INSTANTIATE_TEST_SUITE_P(Files, BadParticleInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& row) {
                           std::string name = row.param.label;
                           // Labels contain spaces and hyphens, neither of which is allowed in a
                           // case name: "non-numeric csv" becomes "non_numeric_csv".
                           std::replace(name.begin(), name.end(), ' ', '_');
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
