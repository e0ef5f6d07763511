// isofountain-mpi under a real mpirun with four ranks on this machine: the
// files of a shared series against those of a single isofountain --batch run,
// byte for byte; a frame that fails, said by its rank while the others are
// written; and the runs that cannot be shared, refused in one line. One big
// frame cut into bricks: its pieces welded by position against the single
// run's surface, triangle for triangle, and checked closed on their own; the
// merged file against the single run's, byte for byte; the pieces' index
// read by VTK's parallel reader.
#include <gtest/gtest.h>
#include <unistd.h>
#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkXMLPPolyDataReader.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "compact_ball.h"
#include "files/surfaceFile.h"
#include "particle_writers.h"
#include "test_scratch.h"

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

// `command` run by the shell in `dir`, its output kept beside the directory
// so that the directory holds only what the run wrote.
Outcome runIn(const ScratchDir& dir, const std::string& command) {
  const std::string out = dir.path() + ".out", err = dir.path() + ".err";
  const int status =
      std::system(("cd " + dir.path() + " && " + command + " >" + out + " 2>" + err).c_str());
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileContents(out),
                  fileContents(err)};
  unlink(out.c_str());
  unlink(err.c_str());
  return outcome;
}

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += " '" + w + "'";
  return line;
}

Outcome single(const ScratchDir& dir, const std::vector<std::string>& words) {
  return runIn(dir, std::string(ISOFOUNTAIN_BINARY) + joined(words));
}

// mpirun refuses root without being told, and more ranks than cores without
// --oversubscribe; --quiet leaves out its banner after a rank's status 1.
// Under the sanitizers the ranks look for no leaks: OpenMPI keeps what it
// allocated to the end, in libraries without frame pointers, so its blocks
// cannot be told apart by library, and whole stacks (fast_unwind_on_malloc=0)
// deadlock in Mesa's JIT. Address and undefined-behaviour checks stay on.
// No display: the ranks draw off screen without one. And hwloc's GL
// component off: Open MPI's look at the machine's devices would otherwise
// connect to every X server here, other tests' too, and die with the first
// of them that stops.
Outcome shared(const ScratchDir& dir, const std::vector<std::string>& words, int ranks = 4) {
  const std::string root = geteuid() == 0 ? " --allow-run-as-root" : "";
  return runIn(
      dir, "env -u DISPLAY HWLOC_COMPONENTS=-gl ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " +
               std::string(MPIEXEC) + root + " --quiet --oversubscribe -n " +
               std::to_string(ranks) + " " + ISOFOUNTAIN_MPI_BINARY + joined(words));
}

// A ball of `n` particles around `centre`, as XYZ text, different for each
// seed.
std::string ballText(int n, float centre, unsigned seed) {
  std::string text;
  unsigned state = seed * 2654435761u + 1;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  };
  for (int i = 0; i < n; i++)
    text += std::to_string(centre + next()) + " " + std::to_string(next()) + " " +
            std::to_string(next()) + "\n";
  return text;
}

// Frames 1 to `frames` of "frame_{}.xyz".
void writeFrames(const ScratchDir& dir, int frames) {
  for (int f = 1; f <= frames; f++)
    writeText(dir / ("frame_" + std::to_string(f) + ".xyz"),
              ballText(200 + 40 * f, 0.1f * static_cast<float>(f), static_cast<unsigned>(f)));
}

const std::vector<std::string> kFountain = {"--vector",       "0.5,-0.3,0.2", "--variation", "1.5",
                                            "--acceleration", "1,-2,0.5",     "--batch"};

std::vector<std::string> fountainWith(const std::vector<std::string>& extra) {
  std::vector<std::string> words = kFountain;
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

const std::vector<std::string> kParticleSeries = {
    "--batch", "--particles", "frame_{}.xyz", "--first", "1", "--last", "6"};

std::vector<std::string> particlesWith(const std::vector<std::string>& extra) {
  std::vector<std::string> words = kParticleSeries;
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

struct SeriesCase {
  const char* name;
  int frames;  // particle files written first; 0 for the fountain
  std::vector<std::string> words;
  size_t files;  // what the run writes
};

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

class SharedSeries : public ::testing::TestWithParam<SeriesCase> {};

// Six frames on four ranks (two of them make two) and three frames on four
// (one rank makes none): the same files as the single run, and no others.
TEST_P(SharedSeries, WritesTheSingleRunsFilesByteForByte) {
  const SeriesCase& c = GetParam();
  ScratchDir alone, ranked;
  writeFrames(alone, c.frames);
  writeFrames(ranked, c.frames);
  const std::vector<std::string> inputs = alone.names();
  const Outcome one = single(alone, c.words);
  ASSERT_EQ(one.status, 0) << one.err;
  const Outcome four = shared(ranked, c.words);
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(four.err, "");
  const std::vector<std::string> names = alone.names();
  ASSERT_EQ(names.size(), inputs.size() + c.files);
  EXPECT_EQ(ranked.names(), names);
  for (const std::string& name : names)
    EXPECT_TRUE(fileContents(ranked / name) == fileContents(alone / name)) << name << " differs";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SharedSeries,
    ::testing::Values(SeriesCase{"particle_files_with_pictures", 6,
                                 particlesWith({"--export", "s_{}.vtp", "--picture", "p_{}.png",
                                                "--frame", "--size", "48x48"}),
                                 12},
                      SeriesCase{
                          "fountain_every_with_particles_and_session", 0,
                          fountainWith({"--steps", "12", "--every", "4", "--export", "s_{}.vtp",
                                        "--export-particles", "p_{}.vtp", "--picture", "f_{}.png",
                                        "--size", "48x48", "--save-session", "run.ifs"}),
                          3 + 1 + 3 + 1 + 3 + 1}),
    [](const ::testing::TestParamInfo<SeriesCase>& row) { return row.param.name; });

// Frame 2 of six cannot be read: rank 1, which has it, says so in one line
// and goes on to its frame 6; the other frames are all written and the run
// ends with status 1.
TEST(SharedSeriesFailure, TheFramesRankSaysSoAndTheOthersAreWritten) {
  ScratchDir dir;
  writeFrames(dir, 6);
  writeText(dir / "frame_2.xyz", "1 2 3\n1 2 3x\n");
  const Outcome run = shared(dir, particlesWith({"--export", "s_{}.stl"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("rank 1: isofountain: 'frame_2.xyz': line 2", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  for (int f = 1; f <= 6; f++)
    EXPECT_EQ(exists(dir / ("s_" + std::to_string(f) + ".stl")), f != 2) << "frame " << f;
}

struct Refused {
  const char* name;
  std::vector<std::string> words;
  const char* line;
};

// Each of `cases`, run shared in a directory `fill` has written, exits with
// status 2 and its one line, the directory as it was.
template <size_t N>
void expectRefusedLeavingFilesAlone(const Refused (&cases)[N],
                                    const std::function<void(ScratchDir&)>& fill) {
  for (const Refused& c : cases) {
    ScratchDir dir;
    fill(dir);
    const std::vector<std::string> before = dir.names();
    const Outcome run = shared(dir, c.words, 2);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.err, c.line) << c.name;
    EXPECT_EQ(dir.names(), before) << c.name;
  }
}

// What cannot be shared is refused by rank 0 alone, in one line, before
// anything is written.
TEST(SharedSeriesRefusal, OneLineAndNothingWritten) {
  const Refused cases[] = {
      {"one frame", fountainWith({"--steps", "4", "--export", "s.vtp"}),
       "isofountain: one frame is not shared among ranks: give a series, --every N or "
       "--particles NAME{} with --first and --last (see 'isofountain --help')\n"},
      {"a video", fountainWith({"--steps", "4", "--every", "2", "--video", "v.mp4"}),
       "isofountain: --video: one video holds every frame in order and is not shared among "
       "ranks; write --picture NAME{}.png and encode those (see 'isofountain --help')\n"},
      {"pictures framed as the first frame", particlesWith({"--picture", "p_{}.png"}),
       "isofountain: --picture: each picture takes the camera that frames the first frame, made "
       "by another rank: give --frame to frame each by itself (see 'isofountain --help')\n"},
      {"the first frame's isovalue",
       particlesWith({"--isovalue", "auto-first", "--export", "s_{}.vtp"}),
       "isofountain: --isovalue: auto-first takes the first frame's value, made by another rank: "
       "give --isovalue auto, or the first frame's value as a number (see 'isofountain --help')\n"},
      {"a missing frame",
       {"--batch", "--particles", "frame_{}.xyz", "--first", "1", "--last", "9", "--export",
        "s_{}.stl"},
       "isofountain: frame 7 is missing: no file 'frame_7.xyz'\n"},
      {"two outputs in one file",
       fountainWith({"--steps", "4", "--every", "2", "--export", "s_{}.vtp", "--export-particles",
                     "s_{}.vtp"}),
       "isofountain: --export 's_2.vtp' and --export-particles 's_2.vtp' are the same file; "
       "nothing is written\n"},
      {"a bad option", fountainWith({"--steps", "x"}),
       "isofountain: --steps: 'x' is not a whole number (see 'isofountain --help')\n"},
  };
  expectRefusedLeavingFilesAlone(cases, [](ScratchDir& dir) { writeFrames(dir, 6); });
}

// One frame of two balls of particles, the smaller one touching the larger,
// big enough for the bricks' seams to cut both surfaces many times over: as
// XYZ text, which rank 0 reads and passes on, and as binary PLY, which each
// rank reads a range of.
ParticleSet bigFrame() {
  ParticleSet frame = jitteredBall(0.6, 5);
  const ParticleSet small = jitteredBall(0.35, 6);
  for (size_t i = 0; i < small.size(); i++) {
    for (int a = 0; a < 3; a++)
      frame.positions.push_back(small.positions[3 * i + a] + (a == 0 ? 0.85f : 0.2f));
    frame.strengths.push_back(small.strengths[i]);
  }
  return frame;
}

void writeBigFrame(const ScratchDir& dir) {
  const ParticleSet frame = bigFrame();
  writeText(dir / "frame.xyz", xyzText(frame));
  writeBinaryPly(frame, dir / "frame.ply");
}

const std::vector<std::string> kBigFrame = {"--batch",  "--particles", "frame.xyz",
                                            "--kernel", "cubic",       "--particle-radius",
                                            "0.02",     "--export"};

std::vector<std::string> bigFrameWith(const std::string& exportName,
                                      const std::vector<std::string>& extra,
                                      const std::string& input = "frame.xyz") {
  std::vector<std::string> words = kBigFrame;
  words[2] = input;
  words.push_back(exportName);
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

// A point as the bits of its coordinates: equal only when bit for bit.
using Position = std::array<uint32_t, 3>;
// A triangle by its corners' positions, turned to start at the least: the
// same triangle wound the same way compares equal.
using Triangle = std::array<Position, 3>;

Position positionOf(vtkPolyData* mesh, vtkIdType id) {
  float p[3];
  double d[3];
  mesh->GetPoint(id, d);
  Position bits;
  for (int a = 0; a < 3; a++) {
    p[a] = static_cast<float>(d[a]);
    std::memcpy(&bits[a], &p[a], sizeof(float));
  }
  return bits;
}

void addTriangles(vtkPolyData* mesh, std::vector<Triangle>& triangles) {
  vtkCellArray* polys = mesh->GetPolys();
  polys->InitTraversal();
  vtkNew<vtkIdList> ids;
  while (polys->GetNextCell(ids)) {
    ASSERT_EQ(ids->GetNumberOfIds(), 3);
    Triangle t = {positionOf(mesh, ids->GetId(0)), positionOf(mesh, ids->GetId(1)),
                  positionOf(mesh, ids->GetId(2))};
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    triangles.push_back(t);
  }
}

std::vector<Triangle> trianglesOfFiles(const std::vector<std::string>& paths) {
  std::vector<Triangle> triangles;
  for (const std::string& path : paths) {
    std::string failure;
    const vtkSmartPointer<vtkPolyData> mesh = readSurfaceFile(path, failure);
    EXPECT_NE(mesh, nullptr) << failure;
    if (mesh != nullptr) addTriangles(mesh, triangles);
  }
  std::sort(triangles.begin(), triangles.end());
  return triangles;
}

// Whether every edge, joined by position, is shared by exactly two
// triangles that run along it in opposite directions: closed, manifold and
// consistently wound.
bool closedAndWound(const std::vector<Triangle>& triangles) {
  std::map<std::pair<Position, Position>, int> directed;
  for (const Triangle& t : triangles)
    for (int v = 0; v < 3; v++) directed[{t[v], t[(v + 1) % 3]}]++;
  for (const auto& [edge, count] : directed) {
    const auto back = directed.find({edge.second, edge.first});
    if (count != 1 || back == directed.end() || back->second != 1) return false;
  }
  return true;
}

struct BrickCase {
  const char* name;
  int bricks;
  const char* input;
};

void PrintTo(const BrickCase& c, std::ostream* os) { *os << c.name; }

class BrickedFrame : public ::testing::TestWithParam<BrickCase> {};

// The pieces of four ranks, welded by position, are the single run's
// surface triangle for triangle, bit for bit, and closed and wound
// consistently on their own, every seam included; the index lists each
// piece once.
TEST_P(BrickedFrame, PiecesWeldedAreTheSingleRunsSurface) {
  const BrickCase& c = GetParam();
  ScratchDir dir;
  writeBigFrame(dir);
  const Outcome one = single(dir, bigFrameWith("single.vtp", {}, c.input));
  ASSERT_EQ(one.status, 0) << one.err;
  const Outcome four =
      shared(dir, bigFrameWith("out.vtp", {"--bricks", std::to_string(c.bricks)}, c.input));
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(four.err, "");
  // Binary PLY: each rank read a quarter of the vertices, and no more.
  const size_t n = bigFrame().size();
  for (size_t r = 0; r < 4 && std::string(c.input) == "frame.ply"; r++)
    EXPECT_NE(four.out.find("read vertices " + std::to_string(n * r / 4) + " to " +
                            std::to_string(n * (r + 1) / 4 - 1) + " of 'frame.ply'\n"),
              std::string::npos)
        << four.out;
  std::vector<std::string> pieces;
  std::string index = fileContents(dir / "out.pvtp");
  for (int b = 0; b < c.bricks; b++) {
    const std::string name = "out_" + std::to_string(b) + ".vtp";
    pieces.push_back(dir / name);
    EXPECT_NE(index.find("<Piece Source=\"" + name + "\"/>"), std::string::npos) << name;
  }
  EXPECT_EQ(dir.names().size(), 4 + pieces.size());  // two frames, single.vtp, out.pvtp
  const std::vector<Triangle> whole = trianglesOfFiles({dir / "single.vtp"});
  const std::vector<Triangle> welded = trianglesOfFiles(pieces);
  ASSERT_GT(whole.size(), 100000u);
  EXPECT_EQ(welded.size(), whole.size());
  EXPECT_TRUE(welded == whole);
  EXPECT_TRUE(closedAndWound(welded));
}

// Four bricks, one a rank; seven, so that three ranks make two each and the
// frame is cut along one axis only; sixteen, cut along every axis; and four
// from ranges of a binary PLY file.
INSTANTIATE_TEST_SUITE_P(Cuts, BrickedFrame,
                         ::testing::Values(BrickCase{"one_a_rank", 4, "frame.xyz"},
                                           BrickCase{"seven", 7, "frame.xyz"},
                                           BrickCase{"sixteen", 16, "frame.xyz"},
                                           BrickCase{"ranges_of_binary_ply", 4, "frame.ply"}),
                         [](const ::testing::TestParamInfo<BrickCase>& row) {
                           return row.param.name;
                         });

// --merge gathers the pieces into the very bytes a single run writes, in
// any format, checked as the single run checks it.
TEST(BrickedFrameMerge, WritesTheSingleRunsFileByteForByte) {
  ScratchDir dir;
  writeBigFrame(dir);
  for (const char* name : {"m.vtp", "m.ply"}) {
    const std::string alone = std::string("single_") + name;
    const Outcome one = single(dir, bigFrameWith(alone, {"--check"}));
    ASSERT_EQ(one.status, 0) << one.err;
    const Outcome four = shared(dir, bigFrameWith(name, {"--bricks", "6", "--merge", "--check"}));
    ASSERT_EQ(four.status, 0) << four.err;
    EXPECT_NE(four.out.find(std::string("check ") + name + ": "), std::string::npos) << four.out;
    EXPECT_TRUE(fileContents(dir / name) == fileContents(dir / alone)) << name << " differs";
  }
}

// The index opens in VTK's reader of parallel PolyData as the pieces
// together: every point and triangle of them, the single run's bounds.
TEST(BrickedFrameIndex, OpensInVtksParallelReader) {
  ScratchDir dir;
  writeBigFrame(dir);
  ASSERT_EQ(single(dir, bigFrameWith("single.vtp", {})).status, 0);
  ASSERT_EQ(shared(dir, bigFrameWith("out.vtp", {"--bricks", "5"})).status, 0);
  vtkNew<vtkXMLPPolyDataReader> reader;
  reader->SetFileName((dir / "out.pvtp").c_str());
  reader->Update();
  vtkPolyData* read = reader->GetOutput();
  long long points = 0, triangles = 0;
  for (int b = 0; b < 5; b++) {
    std::string failure;
    const auto piece = readSurfaceFile(dir / ("out_" + std::to_string(b) + ".vtp"), failure);
    ASSERT_NE(piece, nullptr) << failure;
    points += piece->GetNumberOfPoints();
    triangles += piece->GetNumberOfPolys();
  }
  EXPECT_EQ(reader->GetNumberOfPieces(), 5);
  EXPECT_EQ(read->GetNumberOfPoints(), points);
  EXPECT_EQ(read->GetNumberOfPolys(), triangles);
  ASSERT_NE(read->GetPointData()->GetNormals(), nullptr);
  std::string failure;
  const auto whole = readSurfaceFile(dir / "single.vtp", failure);
  ASSERT_NE(whole, nullptr) << failure;
  double readBounds[6], wholeBounds[6];
  read->GetBounds(readBounds);
  whole->GetBounds(wholeBounds);
  for (int k = 0; k < 6; k++) EXPECT_EQ(readBounds[k], wholeBounds[k]) << k;
}

// A vertex that is not a number, in the third quarter of a binary PLY
// file: the rank that read it says so, in one line, and nothing is written.
TEST(BrickedFrameFailure, TheRankReadingABadVertexSaysSo) {
  ScratchDir dir;
  ParticleSet frame = jitteredBall(0.3, 7);
  const size_t bad = frame.size() * 5 / 8;
  frame.positions[3 * bad + 1] = std::numeric_limits<float>::quiet_NaN();
  writeBinaryPly(frame, dir / "frame.ply");
  const Outcome run = shared(dir, bigFrameWith("out.vtp", {"--bricks", "4"}, "frame.ply"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "rank 2: isofountain: 'frame.ply': vertex " + std::to_string(bad) +
                         ": y is not a finite number\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"frame.ply"});
}

// An isovalue no point reaches: the pieces are empty and, as a single run
// writes no file then, rank 0 writes no index and says so; status 1.
TEST(BrickedFrameFailure, AnEmptySurfaceHasNoIndex) {
  ScratchDir dir;
  writeBinaryPly(jitteredBall(0.3, 7), dir / "frame.ply");
  const Outcome run =
      shared(dir, bigFrameWith("out.vtp", {"--bricks", "3", "--isovalue", "50"}, "frame.ply"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "rank 0: isofountain: warning: the surface is empty (no sample reaches the "
            "isovalue); out.pvtp not written\n");
  EXPECT_FALSE(exists(dir / "out.pvtp"));
}

// What a frame in bricks cannot do is refused by rank 0 alone, in one line,
// before anything is written.
TEST(BrickedFrameRefusal, OneLineAndNothingWritten) {
  auto withKernel = [](const std::vector<std::string>& extra) {
    std::vector<std::string> words = {"--batch", "--particles", "frame.xyz", "--kernel", "cubic"};
    words.insert(words.end(), extra.begin(), extra.end());
    return words;
  };
  const Refused cases[] = {
      {"the inverse-square field",
       {"--batch", "--particles", "frame.xyz", "--export", "o.vtp", "--bricks", "4"},
       "isofountain: --bricks: needs --kernel cubic or wendland: the inverse-square field "
       "reaches every point from every particle, so each brick would need the whole frame (see "
       "'isofountain --help')\n"},
      {"a measured radius", withKernel({"--export", "o.vtp", "--bricks", "4"}),
       "isofountain: --bricks: needs --particle-radius: a radius measured from the data needs "
       "every particle in one place (see 'isofountain --help')\n"},
      {"pieces not in XML PolyData", bigFrameWith("o.stl", {"--bricks", "4"}),
       "isofountain: --export: 'o.stl' is not a .vtp name: the pieces of a bricked run are XML "
       "PolyData (or give --merge for one file of any format) (see 'isofountain --help')\n"},
      {"smoothing across seams", bigFrameWith("o.vtp", {"--bricks", "4", "--smooth", "5"}),
       "isofountain: --smooth: not with --bricks: smoothing joins points across the seams (see "
       "'isofountain --help')\n"},
      {"a series",
       particlesWith({"--kernel", "cubic", "--particle-radius", "0.02", "--export", "s_{}.vtp",
                      "--bricks", "4"}),
       "isofountain: --bricks: cuts one frame of a particle file: give --particles FILE (see "
       "'isofountain --help')\n"},
      {"no bricks", bigFrameWith("o.vtp", {"--bricks", "0"}),
       "isofountain: --bricks: '0' is not a whole number from 1 to 4096 (see 'isofountain "
       "--help')\n"},
      {"merge alone", bigFrameWith("o.vtp", {"--merge"}),
       "isofountain: --merge: needs --bricks N (see 'isofountain --help')\n"},
      {"a piece over the input",
       {"--batch", "--particles", "o_1.vtp", "--kernel", "cubic", "--particle-radius", "0.02",
        "--export", "o.vtp", "--bricks", "4"},
       "isofountain: --export: 'o_1.vtp' is the particle file 'o_1.vtp' (see 'isofountain "
       "--help')\n"},
  };
  expectRefusedLeavingFilesAlone(cases, [](ScratchDir& dir) {
    writeText(dir / "frame.xyz", ballText(300, 0, 1));
    writeText(dir / "o_1.vtp", "");
    writeFrames(dir, 6);
  });
}

}  // namespace
