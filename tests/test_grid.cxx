// The grid size of an extraction. At 40 points per axis it is the program's
// standard extraction in every console line and every sample; other sizes
// sample the same box finer or coarser, print one layer line per z layer and
// give a surface in the same world box.
#include <gtest/gtest.h>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "field_reference.h"
#include "test_support.h"
#include "surface/vtkExtract.h"

namespace {

constexpr float kIsovalue = 0.5f;

// The fixed box as the program has always sampled it: point (k, j, i) at
// world (k, j - 20, i - 20), the differences taken in integers, and a layer
// line printed as each layer completes.
void sampleFieldPlain(partSys& p, float* ptr) {
  for (int i = 0; i < kGridSize; i++) {
    for (int j = 0; j < kGridSize; j++) {
      for (int k = 0; k < kGridSize; k++) {
        float l[3] = {static_cast<float>(k), static_cast<float>(j - 20),
                      static_cast<float>(i - 20)};
        *ptr++ = p.get_value_atv(l);
      }
    }
    printf("value at is %f\n", static_cast<double>(ptr[-1]));
  }
}

// The console text with every time text replaced, so that two extractions
// compare line by line.
std::string withoutTimes(const std::string& text) {
  static const std::regex time("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}");
  return std::regex_replace(text, time, "TIME");
}

struct Extracted {
  std::string text;
  vtkSmartPointer<vtkPolyData> surface;
};

// loadHuman with the given settings, or without any when `settings` is null.
Extracted extract(const partSys& p, const ExtractionSettings* settings) {
  Extracted r;
  CaptureStdout capture;
  r.surface = settings != nullptr ? loadHuman(p, kIsovalue, *settings) : loadHuman(p, kIsovalue);
  r.text = capture.text();
  return r;
}

ExtractionSettings grid(int n, bool log = true) {
  ExtractionSettings s;
  s.grid = n;
  s.log = log;
  return s;
}

TEST(Grid40, IsTheStandardExtractionInEveryLineAndSample) {
  const OwnedPool pool = spreadPool(10, 20);
  partSys& p = *pool;
  const ExtractionSettings forty = grid(40);
  const Extracted standard = extract(p, nullptr);
  const Extracted asked = extract(p, &forty);
  EXPECT_EQ(withoutTimes(asked.text), withoutTimes(standard.text));
  ASSERT_GT(standard.surface->GetNumberOfPoints(), 0);
  ASSERT_EQ(asked.surface->GetNumberOfPoints(), standard.surface->GetNumberOfPoints());
  for (vtkIdType n = 0; n < standard.surface->GetNumberOfPoints(); n++) {
    double a[3], b[3];
    asked.surface->GetPoint(n, a);
    standard.surface->GetPoint(n, b);
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "point " << n;
  }

  std::vector<float> want(kGridSize * kGridSize * kGridSize), got(want.size());
  CaptureStdout wantLines;
  sampleFieldPlain(p, want.data());
  const std::string plainLines = wantLines.text();
  CaptureStdout gotLines;
  sampleField(p, got.data());
  EXPECT_EQ(gotLines.text(), plainLines);
  EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0);
  EXPECT_EQ(linesStartingWith(standard.text, "value at is "), splitLines(plainLines));
}

// Lowest and highest surface coordinate along each axis.
struct Bounds {
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
};

Bounds boundsOf(vtkPolyData* surface) {
  Bounds b;
  for (vtkIdType n = 0; n < surface->GetNumberOfPoints(); n++) {
    double x[3];
    surface->GetPoint(n, x);
    for (int a = 0; a < 3; a++)
      b.lo[a] = std::min(b.lo[a], x[a]), b.hi[a] = std::max(b.hi[a], x[a]);
  }
  return b;
}

class OtherGrid : public testing::TestWithParam<int> {};

// One layer line per z layer with the layer's last value, the stage lines and
// "done" as always; the surface lies in the box the view draws, where the
// standard extraction puts it, within a cell or two.
TEST_P(OtherGrid, SamplesTheSameBoxAtItsOwnSpacing) {
  const int n = GetParam();
  const OwnedPool pool = spreadPool(10, 20);
  partSys& p = *pool;
  const ExtractionSettings settings = grid(n);
  const Extracted r = extract(p, &settings);

  const std::vector<std::string> lines = splitLines(r.text);
  ASSERT_GE(lines.size(), 1u + n);
  EXPECT_EQ(lines[0], "o at [0.000000,0.000000,0.000000] ");
  const SamplingBox box = fixedSamplingBox(n);
  for (int i = 0; i < n; i++) {
    float at[3] = {box.at(0, n - 1), box.at(1, n - 1), box.at(2, i)};
    EXPECT_EQ(lines[1 + i], valueLine(p.get_value_atv(at))) << "layer " << i;
  }
  EXPECT_EQ(countLinesStartingWith(r.text, "value at is "), n);
  const std::string after = withoutTimes(r.text.substr(r.text.find("mcubes start")));
  EXPECT_TRUE(std::regex_match(after, std::regex("mcubes start at TIME\n\n"
                                                 "mcubes end with [0-9]+ polygons at TIME\n\n"
                                                 "decimator start at TIME\n\n"
                                                 "tdecimator end with [0-9]+ polygons at TIME\n\n"
                                                 "smoother start at TIME\n\n"
                                                 "normals start at TIME\n\n"
                                                 "stripper start at TIME\n\n"
                                                 "done\n")))
      << after;

  ASSERT_GT(r.surface->GetNumberOfPoints(), 0);
  const Bounds b = boundsOf(r.surface);
  const Bounds standard = boundsOf(extract(p, nullptr).surface);
  const double cell = std::max(1.0, static_cast<double>(box.spacing));
  for (int a = 0; a < 3; a++) {
    EXPECT_GE(b.lo[a], 0.0) << "axis " << a;
    EXPECT_LE(b.hi[a], 39.0) << "axis " << a;
    EXPECT_NEAR(b.lo[a], standard.lo[a], 1.5 * cell) << "axis " << a;
    EXPECT_NEAR(b.hi[a], standard.hi[a], 1.5 * cell) << "axis " << a;
  }

  const ExtractionSettings quiet = grid(n, false);
  const Extracted silent = extract(p, &quiet);
  EXPECT_EQ(silent.text, "");
  EXPECT_EQ(silent.surface->GetNumberOfPoints(), r.surface->GetNumberOfPoints());
}

INSTANTIATE_TEST_SUITE_P(Sizes, OtherGrid, testing::Values(10, 24, 97),
                         [](const testing::TestParamInfo<int>& row) {
                           return "Grid" + std::to_string(row.param);
                         });

}  // namespace
