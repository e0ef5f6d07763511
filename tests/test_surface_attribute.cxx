// --surface-attribute: a particle array whose values are a linear function of
// position comes onto the compact surface's points as that function, within
// the kernel's averaging (its support times the gradient), from each format
// that holds one and into each that keeps it; the Shepard average is the
// same on any number of threads; bad names and files are refused in one line.
#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkImageData.h>
#include <vtkPNGReader.h>
#include <vtkPoints.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "compact_ball.h"
#include "field/surfaceAttribute.h"
#include "files/particleFiles.h"
#include "files/surfaceFile.h"
#include "hue_pixels.h"
#include "mesh/meshCheck.h"
#include "particle_writers.h"
#include "test_process.h"
#include "test_scratch.h"
#include "view/attributeColors.h"

namespace {

// The attributes: a temperature and a velocity, each linear in position.
double temperature(const double p[3]) { return 1 + 2 * p[0] - p[1] + 3 * p[2]; }
void velocity(const double p[3], double v[3]) {
  v[0] = p[1];
  v[1] = -2 * p[2];
  v[2] = 0.5 + p[0];
}
// Their gradients' largest length: the temperature's, sqrt(14).
const double kSteepest = std::sqrt(14.0);

const ParticleSet& ball() {
  static const ParticleSet set = jitteredBall(0.5, 9);
  return set;
}

void at(const ParticleSet& set, size_t i, double p[3]) {
  for (int a = 0; a < 3; a++) p[a] = set.positions[3 * i + size_t(a)];
}

void writeAttributedVtp(const std::string& path) {
  vtkSmartPointer<vtkPolyData> data = particlePolyData(ball());
  vtkNew<vtkFloatArray> t, v, height;
  t->SetName("temperature");
  height->SetName("height");
  v->SetName("velocity");
  v->SetNumberOfComponents(3);
  for (size_t i = 0; i < ball().size(); i++) {
    double p[3], w[3];
    at(ball(), i, p);
    velocity(p, w);
    t->InsertNextValue(static_cast<float>(temperature(p)));
    height->InsertNextValue(static_cast<float>(p[1]));
    v->InsertNextTuple(w);
  }
  data->GetPointData()->AddArray(t);
  data->GetPointData()->AddArray(v);
  data->GetPointData()->AddArray(height);
  writeVtpData(data, path, XmlArrays::raw);
}

// The same as a CSV table or an ASCII PLY file, the velocity in columns or
// properties velocity_x, velocity_y, velocity_z.
void writeAttributedText(const std::string& path, bool ply) {
  std::ofstream out(path);
  out.precision(9);
  if (ply) {
    out << "ply\nformat ascii 1.0\nelement vertex " << ball().size() << "\n";
    for (const char* name :
         {"x", "y", "z", "temperature", "velocity_x", "velocity_y", "velocity_z"})
      out << "property float " << name << "\n";
    out << "end_header\n";
  } else {
    out << "x,y,z,temperature,velocity_x,velocity_y,velocity_z\n";
  }
  const char* gap = ply ? " " : ",";
  for (size_t i = 0; i < ball().size(); i++) {
    double p[3], w[3];
    at(ball(), i, p);
    velocity(p, w);
    out << float(p[0]) << gap << float(p[1]) << gap << float(p[2]) << gap << float(temperature(p))
        << gap << float(w[0]) << gap << float(w[1]) << gap << float(w[2]) << "\n";
  }
}

// How far the array `name` of `surface` is from the function at its points.
struct Misfit {
  double largest = 0, mean = 0;
  long long points = 0;
};

Misfit misfit(vtkPolyData* surface, vtkDataArray* values) {
  Misfit m;
  m.points = surface->GetNumberOfPoints();
  for (vtkIdType i = 0; i < m.points; i++) {
    double p[3], want[3];
    surface->GetPoint(i, p);
    const int k = values->GetNumberOfComponents();
    if (k == 1)
      want[0] = temperature(p);
    else
      velocity(p, want);
    for (int c = 0; c < k; c++) {
      const double off = std::fabs(values->GetComponent(i, c) - want[c]);
      m.largest = std::max(m.largest, off);
      m.mean += off / double(k * m.points);
    }
  }
  return m;
}

TEST(SurfaceAttribute, ALinearFieldComesOntoTheSurfaceFromEachFormat) {
  const ScratchDir dir;
  writeAttributedVtp(dir / "ball.vtp");
  writeAttributedText(dir / "ball.csv", false);
  writeAttributedText(dir / "ball.ply", true);
  // The particle radius is half the spacing; the kernel reaches 2h, h the
  // default smoothing length in radii.
  const double support = 2 * kCompactSmoothingLength * kBallSpacing / 2;
  const struct {
    const char* input;
    const char* output;
    const char* name;
    int components;
  } cases[] = {
      {"ball.vtp", "t.vtp", "temperature", 1}, {"ball.vtp", "v.vtk", "velocity", 3},
      {"ball.csv", "t.ply", "temperature", 1}, {"ball.csv", "v.vtp", "velocity", 3},
      {"ball.ply", "v.ply", "velocity", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " -> " + c.output + ", " + c.name);
    const ProgramRun r = runProgram({"--batch", "--particles", dir / c.input, "--kernel", "cubic",
                                     "--particle-radius", "0.02", "--surface-attribute", c.name,
                                     "--export", dir / c.output, "--check"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(": closed, manifold, oriented outwards, 1 part"), std::string::npos)
        << r.out;
    // The file read back: VTK's readers, and for PLY the program's own
    // particle reader, which takes the properties as they were written.
    vtkSmartPointer<vtkPolyData> surface;
    vtkDataArray* values = nullptr;
    std::string failure;
    ParticleSet read;
    vtkNew<vtkFloatArray> plyValues;
    if (std::string(c.output).find(".ply") != std::string::npos) {
      ASSERT_EQ(readParticleFile(dir / c.output, ParticleArrays{"", c.name}, read), "");
      surface = vtkSmartPointer<vtkPolyData>::New();
      vtkNew<vtkPoints> points;
      for (size_t i = 0; i < read.size(); i++) points->InsertNextPoint(&read.positions[3 * i]);
      surface->SetPoints(points);
      plyValues->SetNumberOfComponents(read.attributeComponents);
      for (float v : read.attribute) plyValues->InsertNextValue(v);
      values = plyValues;
    } else {
      surface = readSurfaceFile(dir / c.output, failure);
      ASSERT_NE(surface, nullptr) << failure;
      values = surface->GetPointData()->GetArray(c.name);
    }
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->GetNumberOfComponents(), c.components);
    ASSERT_EQ(values->GetNumberOfTuples(), surface->GetNumberOfPoints());
    const Misfit m = misfit(surface, values);
    EXPECT_GT(m.points, 1000);
    // The average over a neighbourhood cut off by the surface sits inwards
    // of the point, by less than the kernel's reach.
    EXPECT_LT(m.largest, kSteepest * support / 4);
    EXPECT_LT(m.mean, kSteepest * support / 8);
    printf("%s -> %s %s: largest misfit %.4f, mean %.4f (gradient x support %.3f)\n", c.input,
           c.output, c.name, m.largest, m.mean, kSteepest * support);
  }
}

TEST(SurfaceAttribute, TheAverageIsTheSameOnAnyNumberOfThreads) {
  CompactParticles particles = compactParticles(ball());
  ParticleAttribute attribute{"velocity", 3, {}};
  for (size_t i = 0; i < ball().size(); i++) {
    double p[3], v[3];
    at(ball(), i, p);
    velocity(p, v);
    attribute.values.insert(attribute.values.end(), {float(v[0]), float(v[1]), float(v[2])});
  }
  std::vector<float> points;
  for (int i = 0; i < 20000; i++)
    for (int a = 0; a < 3; a++) points.push_back(0.6f * std::sin(0.37f * float(i) + float(a)));
  const CompactKernel kernel(KernelKind::wendland, 0.02, 0.04);
  const std::vector<float> one = shepardAverage(particles, attribute, kernel, points, 1);
  for (int threads : {3, 16})
    EXPECT_EQ(shepardAverage(particles, attribute, kernel, points, threads), one);
  // A point no particle reaches takes its nearest neighbour's value, or 0
  // when none is near at all.
  const std::vector<float> far = shepardAverage(particles, attribute, kernel, {0, 0, 5}, 1);
  EXPECT_EQ(far, std::vector<float>({0, 0, 0}));
}

TEST(SurfaceAttribute, RefusesWhatCannotCarryItInOneLine) {
  const ScratchDir dir;
  writeAttributedVtp(dir / "ball.vtp");
  const std::vector<std::string> file = {"--batch", "--particles", dir / "ball.vtp"};
  const struct {
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {{"--kernel", "cubic", "--surface-attribute", "pressure", "--export", dir / "s.vtp"},
       "ball.vtp': no point array 'pressure' (point arrays: 'strength', 'temperature', "
       "'velocity', 'height')"},
      {{"--surface-attribute", "temperature", "--export", dir / "s.vtp"},
       "--surface-attribute: needs --kernel cubic or wendland"},
      {{"--kernel", "cubic", "--surface-attribute", "temperature", "--export", dir / "s.stl"},
       "s.stl' holds no point arrays: write .vtp, .vtk or .ply"},
      {{"--kernel", "cubic", "--surface-attribute", "", "--export", dir / "s.vtp"},
       "--surface-attribute: needs a value"},
      {{"--kernel", "cubic", "--color-by", "temperature", "--export", dir / "s.vtp"},
       "--color-by: colours the pictures of --picture or --video"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = file;
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ProgramRun r = runProgram(words);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  const ProgramRun fountain = runProgram({"--batch", "--kernel", "cubic", "--surface-attribute",
                                          "temperature", "--export", dir / "s.vtp"});
  EXPECT_EQ(fountain.status, 2);
  EXPECT_NE(fountain.err.find("--surface-attribute: needs --particles FILE"), std::string::npos)
      << fountain.err;
}

Hue hueIn(const std::string& png, int dominant) {
  vtkNew<vtkPNGReader> reader;
  reader->SetFileName(png.c_str());
  reader->Update();
  vtkImageData* image = reader->GetOutput();
  return hueOfPixels(static_cast<const unsigned char*>(image->GetScalarPointer()),
                     image->GetDimensions()[0], image->GetDimensions()[1],
                     image->GetNumberOfScalarComponents(), dominant);
}

TEST(ColorBy, TheHotAndTheColdSidesOfTheBallInColoursOfTheirOwn) {
  const ScratchDir dir;
  writeAttributedVtp(dir / "ball.vtp");
  const std::vector<std::string> words = {
      "--batch", "--particles", dir / "ball.vtp", "--kernel", "cubic",  "--particle-radius",
      "0.02",    "--frame",     "--opacity",      "1",        "--size", "160x160"};
  auto with = [&](const std::vector<std::string>& more) { return runProgram(words, more); };
  const ProgramRun plain = with({"--picture", dir / "plain.png"});
  const ProgramRun colored = with({"--picture", dir / "colored.png", "--color-by", "height"});
  const ProgramRun vector = with({"--picture", dir / "vector.png", "--color-by", "velocity"});
  for (const ProgramRun* r : {&plain, &colored, &vector}) ASSERT_EQ(r->status, 0) << r->err;
  // The one material colour is blue: no red anywhere.
  EXPECT_EQ(hueIn(dir / "plain.png", 0).count, 0);
  // Coloured by height (up the screen at the start camera), its top red and
  // its bottom blue, in places of their own.
  const Hue hot = hueIn(dir / "colored.png", 0), cold = hueIn(dir / "colored.png", 2);
  EXPECT_GT(hot.count, 50);
  EXPECT_GT(cold.count, 50);
  EXPECT_GT(std::fabs(hot.y - cold.y), 20) << hot.y << " against " << cold.y;
  // A vector by its length; a picture of its own.
  EXPECT_NE(fileContents(dir / "vector.png"), fileContents(dir / "colored.png"));
  EXPECT_NE(fileContents(dir / "vector.png"), fileContents(dir / "plain.png"));
  // The scale's ends as documented.
  EXPECT_EQ(attributeColor(0), (std::array<unsigned char, 3>{0, 0, 255}));
  EXPECT_EQ(attributeColor(0.5), (std::array<unsigned char, 3>{0, 255, 0}));
  EXPECT_EQ(attributeColor(1), (std::array<unsigned char, 3>{255, 0, 0}));
}

// `--color-by speed` on the fountain's pictures: launched up and slowed
// down, its young particles by the emitter are the fast ones, red, and the
// trail of the older ones blue, in a place of its own; without the option
// no red at all.
TEST(ColorBy, TheFountainsPicturesByItsParticlesSpeed) {
  const ScratchDir dir;
  const std::vector<std::string> words = {"--batch",  "--kernel",    "cubic",     "--rate",
                                          "100",      "--vector",    "0,1,0",     "--acceleration",
                                          "0,-0.1,0", "--variation", "1",         "--steps",
                                          "19",       "--frame",     "--opacity", "1"};
  auto with = [&](const std::vector<std::string>& more) { return runProgram(words, more); };
  const ProgramRun plain = with({"--picture", dir / "plain.png"});
  const ProgramRun colored = with({"--picture", dir / "speed.png", "--color-by", "speed"});
  for (const ProgramRun* r : {&plain, &colored}) ASSERT_EQ(r->status, 0) << r->err;
  EXPECT_EQ(hueIn(dir / "plain.png", 0).count, 0);
  const Hue hot = hueIn(dir / "speed.png", 0), cold = hueIn(dir / "speed.png", 2);
  EXPECT_GT(hot.count, 20);
  EXPECT_GT(cold.count, 20);
  EXPECT_GT(std::fabs(hot.y - cold.y), 60) << hot.y << " against " << cold.y;
}

}  // namespace
