// Culled sampling against full sampling: the same surface bit for bit
// (points, normals, strips) and the same layer lines, over pools, grids,
// isovalues and boxes chosen to reach every side of the bounds: no field at
// all, one particle, the flowing fountain, the large spread pool, coincident
// records, records on grid points and block corners, one far outside, large
// strengths, and isovalues one float step from a sampled value.
#include <gtest/gtest.h>

#include <vtkImageData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "field_reference.h"
#include "field/fieldBounds.h"
#include "field/fieldVolume.h"
#include "field/fittedBox.h"
#include "fountain/fountainModel.h"
#include "test_support.h"
#include "test_surface.h"
#include "surface/liveChain.h"
#include "surface/vtkExtract.h"

namespace {

OwnedPool noneAlive() { return makePool(10, 20); }

OwnedPool oneParticle() {
  OwnedPool p = makePool(10, 20);
  bringToLife(*p, 0, 17.3f, 2.6f, -4.1f, 1);
  return p;
}

// A fountain after 40 steps.
OwnedPool flowingOf(int rate, int life) {
  OwnedPool p(newFountain(rate, life));
  startFountain(*p);
  StdoutTo quiet(nullOut());
  for (int n = 0; n < 40; n++) p->update();
  return p;
}

OwnedPool flowingFountain() { return flowingOf(kStartRate, kStartLife); }

OwnedPool largeSpread() { return spreadPool(50, 200); }

// 10,000 records flowing from the emitter: their field is above 1 over the
// whole of their fitted box, so that the surface lies along its walls.
OwnedPool denseFountain() { return flowingOf(500, 17); }

// Fountains of kMarksFromRecords records and one fewer, sampled the two
// ways culled sampling chooses between by the pool's records.
OwnedPool justBelowMarks() { return flowingOf(195, 18); }  // 195 * 21 = 4095 records
OwnedPool fromMarks() { return flowingOf(256, 13); }       // 256 * 16 = 4096

// Particles all over the fixed box: at isovalue 3 the surface passes through
// every large block, so that culling could spare little.
OwnedPool everywhere() {
  OwnedPool p = makePool(20, 20);
  for (int m = 0; m < p->num_part; m++)
    bringToLife(*p, m, static_cast<float>((m * 37) % 40), static_cast<float>((m * 53) % 40 - 20),
                static_cast<float>((m * 71) % 40 - 20), 1);
  return p;
}

OwnedPool coincident() {
  OwnedPool p = makePool(10, 20);
  for (int m = 0; m < 12; m++) bringToLife(*p, m, 21.25f, -3.5f, 5.75f, 0.8f);
  return p;
}

// On integer points, which are grid points of the fixed box at grid 40 and,
// at multiples of 4, corners of its blocks; one on the box's corner.
OwnedPool onGridPoints() {
  OwnedPool p = makePool(10, 20);
  bringToLife(*p, 0, 8, -12, -8, 1);
  bringToLife(*p, 1, 9, -11, -7, 0.7f);
  bringToLife(*p, 2, 24, 0, 4, 1);
  bringToLife(*p, 3, 0, -20, -20, 1);
  bringToLife(*p, 4, 13, 5, -2, 0.9f);
  return p;
}

// One record far outside every box, strong enough to reach into it, and two
// of strength 100 and 0 inside.
OwnedPool farAndStrong() {
  OwnedPool p = makePool(10, 20);
  bringToLife(*p, 0, 2.5e4f, 3e3f, -1e4f, 3e4f);
  bringToLife(*p, 1, 30.5f, 10.25f, 12.125f, 100);
  bringToLife(*p, 2, 10.5f, -10.25f, 0.125f, 0);
  bringToLife(*p, 3, 15.5f, -5.25f, 2.125f, 1);
  return p;
}

enum Box { fixedBox, fittedBox, closedBox };

struct Case {
  const char* name;
  OwnedPool (*pool)();
  int grid;
  float isovalue;
  Box box;
};

const Case kCases[] = {
    {"none_alive_40", noneAlive, 40, 0.05f, fixedBox},
    {"none_alive_closed_24", noneAlive, 24, 1, closedBox},
    {"one_particle_10", oneParticle, 10, 0.3f, fixedBox},
    {"one_particle_97_fitted", oneParticle, 97, 1, fittedBox},
    {"one_particle_160_closed", oneParticle, 160, 0.05f, closedBox},
    {"fountain_24", flowingFountain, 24, 3, fixedBox},
    {"fountain_40", flowingFountain, 40, 1, fixedBox},
    {"fountain_97_closed", flowingFountain, 97, 0.3f, closedBox},
    {"fountain_160", flowingFountain, 160, 1, fixedBox},
    {"fountain_160_fitted", flowingFountain, 160, 0.05f, fittedBox},
    {"spread_10150_40", largeSpread, 40, 1, fixedBox},
    {"spread_10150_24_fitted", largeSpread, 24, 3, fittedBox},
    {"dense_10000_40_fitted", denseFountain, 40, 1, fittedBox},
    {"dense_10000_24_closed", denseFountain, 24, 0.3f, closedBox},
    {"records_4095_40_closed", justBelowMarks, 40, 1, closedBox},
    {"records_4096_40_closed", fromMarks, 40, 1, closedBox},
    {"records_4096_97_fitted", fromMarks, 97, 3, fittedBox},
    {"coincident_40_closed", coincident, 40, 3, closedBox},
    {"coincident_97", coincident, 97, 0.3f, fixedBox},
    {"grid_points_40", onGridPoints, 40, 0.3f, fixedBox},
    {"grid_points_40_closed", onGridPoints, 40, 1, closedBox},
    {"grid_points_97_fitted", onGridPoints, 97, 3, fittedBox},
    {"far_strong_40", farAndStrong, 40, 1, fixedBox},
    {"far_strong_97_closed", farAndStrong, 97, 3, closedBox},
    {"far_strong_24_fitted", farAndStrong, 24, 0.05f, fittedBox},
    {"everywhere_40", everywhere, 40, 3, fixedBox},
    {"everywhere_40_closed", everywhere, 40, 3, closedBox},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Extraction {
  vtkSmartPointer<vtkPolyData> surface;
  std::vector<std::string> layerLines;  // "o at" and "value at is", in order
  ExtractionReport report;
};

Extraction extract(const partSys& p, int grid, float isovalue, Box box, bool culled) {
  ExtractionSettings settings;
  settings.grid = grid;
  settings.fitBox = box == fittedBox;
  settings.closed = box == closedBox;
  settings.culled = culled;
  Extraction e;
  CaptureStdout console;
  e.surface = loadHuman(p, isovalue, settings, &e.report);
  std::istringstream text(console.text());
  for (std::string line; std::getline(text, line);)
    if (line.rfind("o at", 0) == 0 || line.rfind("value at is", 0) == 0)
      e.layerLines.push_back(line);
  return e;
}

class CulledAgainstFull : public ::testing::TestWithParam<Case> {};

TEST_P(CulledAgainstFull, SameSurfaceAndLayerLines) {
  const Case& c = GetParam();
  const OwnedPool pool = c.pool();
  const Extraction full = extract(*pool, c.grid, c.isovalue, c.box, false);
  const Extraction culled = extract(*pool, c.grid, c.isovalue, c.box, true);
  EXPECT_TRUE(sameSurface(culled.surface, full.surface));
  EXPECT_EQ(culled.layerLines, full.layerLines);
  EXPECT_EQ(full.layerLines.size(), static_cast<size_t>(full.report.box.counts[2]) + 1);
  EXPECT_EQ(full.report.sampledPoints, full.report.box.points());
  EXPECT_LE(culled.report.sampledPoints, culled.report.box.points());
}

// Where the surface passes through every large block, classifying the
// blocks one by one would cost more than it can spare: the box is sampled in
// full, and the timings say so. Elsewhere culling stands.
TEST(CulledAgainstFull, InFullWhereCullingCostsMoreThanItSaves) {
  const struct {
    OwnedPool (*pool)();
    float isovalue;
    bool costly;
  } kChoices[] = {{everywhere, 3, true}, {flowingFountain, 1, false}, {largeSpread, 1, false}};
  for (const auto& c : kChoices) {
    const OwnedPool pool = c.pool();
    const Extraction culled = extract(*pool, 40, c.isovalue, fixedBox, true);
    SCOPED_TRACE(std::to_string(pool->num_part) + " records");
    EXPECT_EQ(culled.report.fullByEstimate, c.costly);
    EXPECT_EQ(culled.report.sampledPoints == culled.report.boxPoints, c.costly);
    const std::string lines = timingLines(culled.report);
    EXPECT_EQ(
        lines.find("points, in full: culling would cost more than it saves\n") != std::string::npos,
        c.costly)
        << lines;
  }
  // Asked for bounds from every record, culling is done as asked.
  const OwnedPool pool = everywhere();
  SamplingRequest request;
  request.box = fixedSamplingBox(40);
  request.isovalue = 3;
  request.bounds = BoundsFrom::records;
  SamplingReport report;
  sampledVolume(*pool, request, &report);
  EXPECT_FALSE(report.fullByEstimate);
  EXPECT_LT(report.sampled, report.points);
}

// The cases sample their points both ways, by ranges and by marks, the
// rows at kMarksFromRecords on either side of it.
TEST(CulledAgainstFull, CasesSampleByRangesAndByMarks) {
  EXPECT_EQ(justBelowMarks()->num_part, kMarksFromRecords - 1);
  EXPECT_EQ(fromMarks()->num_part, kMarksFromRecords);
  int byRanges = 0, byMarks = 0;
  for (const Case& c : kCases)
    (culledPointSampling(c.pool()->num_part) == PointSampling::byRanges ? byRanges : byMarks)++;
  EXPECT_GE(byRanges, 10);
  EXPECT_GE(byMarks, 5);
}

// The live chain's normals are the field's gradients, read one point beyond
// each crossing cell: culled, those points are exact too, so its surfaces
// match full sampling's bit for bit as well.
TEST_P(CulledAgainstFull, SameLiveSurface) {
  const Case& c = GetParam();
  const OwnedPool pool = c.pool();
  vtkSmartPointer<vtkPolyData> surfaces[2];
  for (bool culled : {false, true}) {
    ExtractionSettings settings;
    settings.grid = c.grid;
    settings.fitBox = c.box == fittedBox;
    settings.closed = c.box == closedBox;
    settings.culled = culled;
    surfaces[culled] = liveSurface(*pool, c.isovalue, settings, 0);
  }
  EXPECT_TRUE(sameSurface(surfaces[1], surfaces[0]));
}

INSTANTIATE_TEST_SUITE_P(Pools, CulledAgainstFull, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                           return std::string(row.param.name);
                         });

// The value sampleBox stores at point (k, j, i) of `box`.
float sampledAt(partSys& p, const SamplingBox& box, int k, int j, int i) {
  std::vector<float> v(static_cast<size_t>(box.points()));
  sampleBox(p, box, v.data());
  return v[k + static_cast<size_t>(box.counts[0]) * (j + static_cast<size_t>(box.counts[1]) * i)];
}

// How many points of two volumes of the same box lie on different sides of
// `iso` (inside where the value is at least `iso`).
long long sidesApart(vtkImageData* a, vtkImageData* b, float iso) {
  const float* u = static_cast<const float*>(a->GetScalarPointer());
  const float* v = static_cast<const float*>(b->GetScalarPointer());
  long long apart = 0;
  for (vtkIdType i = 0; i < a->GetNumberOfPoints(); i++) apart += (u[i] >= iso) != (v[i] >= iso);
  return apart;
}

// Isovalues at a sampled value and one float step either side of it, at the
// grid point nearest to records just outside the box, where the upper bound
// of every block around that point is closest to the value sampled there:
// every point of the culled volume on the side of its sampled value, and the
// same surface.
TEST(CulledOnTheEdge, IsovaluesOneFloatStepFromASampledValue) {
  struct Near {
    float dx;  // the records' distance from grid point (0, -12, -12), outside the box
    int records;
  };
  for (const Near n : {Near{0.3f, 1}, Near{0.7f, 1}, Near{0.1f, 3}, Near{0.45f, 7}, Near{0.2f, 2},
                       Near{0.9f, 5}, Near{0.35f, 1}, Near{0.55f, 1}}) {
    OwnedPool pool = makePool(10, 20);
    for (int m = 0; m < n.records; m++) bringToLife(*pool, m, -n.dx, -12, -12, 0.6f);
    const float v = sampledAt(*pool, fixedSamplingBox(40), 0, 8, 8);
    for (const float iso : {v, std::nextafter(v, 0.0f), std::nextafter(v, 4.0f)}) {
      SCOPED_TRACE(testing::Message() << "dx " << n.dx << ", isovalue " << iso);
      SamplingRequest request;
      request.box = fixedSamplingBox(40);
      request.isovalue = iso;
      request.culled = false;
      const vtkSmartPointer<vtkImageData> full = sampledVolume(*pool, request);
      request.culled = true;
      const vtkSmartPointer<vtkImageData> culled = sampledVolume(*pool, request);
      EXPECT_EQ(sidesApart(full, culled, iso), 0);
      EXPECT_TRUE(sameSurface(extract(*pool, 40, iso, fixedBox, true).surface,
                              extract(*pool, 40, iso, fixedBox, false).surface));
    }
  }
}

// Boxes down to one or two points on a side, with blocks cut short at their
// far walls, inside the fitted box of the flowing fountain (sampled by
// ranges) and of the large spread pool (by marks): every point of the
// culled volume lies on the side of the isovalue the full volume's does, and
// wherever marching cubes reads values exactly (the corners of a cell the
// surface crosses, and with gradients the points one step beyond them) they
// are the full volume's bits.
TEST(CulledThinBoxes, SameSidesAndTheSameBitsWhereTheSurfaceNeedsThem) {
  const int counts[][3] = {{1, 1, 1},  {1, 6, 9},    {2, 2, 2},  {2, 17, 3},  {13, 1, 2},
                           {9, 10, 2}, {21, 18, 23}, {6, 40, 1}, {40, 2, 40}, {17, 17, 17}};
  for (OwnedPool (*make)() : {flowingFountain, largeSpread}) {
    const OwnedPool pool = make();
    const SamplingBox fitted = fittedSamplingBox(*pool, 40);
    long long crossed = 0, above = 0;  // over every case, so that the cases show something
    for (const auto& n : counts)
      for (const float iso : {0.02f, 0.1f, 0.5f, 1.0f, 4.0f})
        for (const bool closed : {false, true})
          for (const bool gradients : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << n[0] << "x" << n[1] << "x" << n[2] << ", isovalue " << iso
                         << (closed ? ", closed" : "") << (gradients ? ", gradients" : ""));
            SamplingRequest request;
            // From the fitted box's middle, so that the surface passes through most of them.
            request.box = SamplingBox(fitted.at(0, 10), fitted.at(1, 8), fitted.at(2, 12),
                                      fitted.spacing, n[0], n[1], n[2]);
            request.isovalue = iso;
            request.closed = closed;
            request.gradients = gradients;
            request.culled = false;
            const vtkSmartPointer<vtkImageData> full = sampledVolume(*pool, request);
            request.culled = true;
            const vtkSmartPointer<vtkImageData> culled = sampledVolume(*pool, request);
            ASSERT_EQ(culled->GetNumberOfPoints(), full->GetNumberOfPoints());
            EXPECT_EQ(sidesApart(full, culled, iso), 0);
            int dims[3];
            full->GetDimensions(dims);
            const float* f = static_cast<const float*>(full->GetScalarPointer());
            const float* c = static_cast<const float*>(culled->GetScalarPointer());
            const auto at = [&](int k, int j, int i) {
              return k +
                     static_cast<long long>(dims[0]) * (j + static_cast<long long>(dims[1]) * i);
            };
            const int reach = gradients ? 1 : 0;
            long long wrong = 0;
            for (int i = 0; i + 1 < dims[2]; i++)
              for (int j = 0; j + 1 < dims[1]; j++)
                for (int k = 0; k + 1 < dims[0]; k++) {
                  int inside = 0;
                  for (int corner = 0; corner < 8; corner++)
                    inside +=
                        f[at(k + (corner & 1), j + (corner >> 1 & 1), i + (corner >> 2))] >= iso;
                  if (inside == 0 || inside == 8) continue;
                  crossed++;
                  for (int di = -reach; di <= 1 + reach; di++)
                    for (int dj = -reach; dj <= 1 + reach; dj++)
                      for (int dk = -reach; dk <= 1 + reach; dk++) {
                        const int kk = k + dk, jj = j + dj, ii = i + di;
                        if (kk < 0 || jj < 0 || ii < 0 || kk >= dims[0] || jj >= dims[1] ||
                            ii >= dims[2])
                          continue;
                        const long long q = at(kk, jj, ii);
                        wrong += std::memcmp(&f[q], &c[q], sizeof(float)) != 0 ? 1 : 0;
                      }
                }
            EXPECT_EQ(wrong, 0);
            for (vtkIdType q = 0; q < culled->GetNumberOfPoints(); q++)
              above += c[q] == iso && f[q] != iso ? 1 : 0;
          }
    EXPECT_GT(crossed, 1000);
    EXPECT_GT(above, 1000);
  }
}

// The bounds hold for every sampled value, block by block, and prove most
// blocks of the fountain's box one side or the other.
TEST(FieldBounds, HoldForEverySampledValue) {
  const OwnedPool pool = flowingFountain();
  for (const int grid : {10, 40, 97}) {
    const SamplingBox box = fixedSamplingBox(grid);
    const FieldBounds bounds = fieldBounds(*pool, box);
    ASSERT_TRUE(bounds.proved);
    std::vector<float> v(static_cast<size_t>(box.points()));
    sampleBox(*pool, box, v.data());
    const BlockGrid& g = bounds.grid;
    long long outside = 0;
    for (int c = 0; c < g.counts[2]; c++)
      for (int b = 0; b < g.counts[1]; b++)
        for (int a = 0; a < g.counts[0]; a++) {
          const long long block = g.index(a, b, c);
          for (int i = g.firstPoint(c); i <= g.lastPoint(2, c); i++)
            for (int j = g.firstPoint(b); j <= g.lastPoint(1, b); j++)
              for (int k = g.firstPoint(a); k <= g.lastPoint(0, a); k++) {
                const double value = v[k + static_cast<size_t>(grid) * (j + grid * i)];
                if (value < bounds.lower[block] || value > bounds.upper[block]) outside++;
              }
        }
    EXPECT_EQ(outside, 0) << "grid " << grid;
    const BlockSides sides = blockSides(*pool, box, 1, false);
    long long crossing = 0;
    for (long long i = 0; i < g.blocks(); i++) {
      const BlockSide s = sides.sides[i];
      crossing += s == BlockSide::crossing ? 1 : 0;
      if (s == BlockSide::below) {
        EXPECT_LT(bounds.upper[i], 1);
      }
      if (s == BlockSide::above) {
        EXPECT_GE(bounds.lower[i], 1);
      }
    }
    EXPECT_LT(crossing * 4, g.blocks()) << "grid " << grid;
  }
}

// What cannot be proved is sampled: a coordinate that is not finite leaves
// the whole pool unbounded.
TEST(FieldBounds, NotFiniteRecordsProveNothing) {
  OwnedPool pool = oneParticle();
  bringToLife(*pool, 1, NAN, 0, 0, 1);
  EXPECT_FALSE(fieldBounds(*pool, fixedSamplingBox(40)).proved);
  bringToLife(*pool, 1, 1, 2, 3, INFINITY);
  EXPECT_FALSE(fieldBounds(*pool, fixedSamplingBox(40)).proved);
  const Extraction full = extract(*pool, 40, 1, fixedBox, false);
  const Extraction culled = extract(*pool, 40, 1, fixedBox, true);
  EXPECT_TRUE(sameSurface(culled.surface, full.surface));
  EXPECT_EQ(culled.report.sampledPoints, culled.report.box.points());
}

}  // namespace
