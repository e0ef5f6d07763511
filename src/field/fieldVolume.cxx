#include "field/fieldVolume.h"

#include "base/consoleLines.h"

#include <vtkFloatArray.h>
#include <vtkPointData.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "field/fieldBounds.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

PointLayout plainLayout(float* values, const SamplingBox& box) {
  return {values, box.counts[0], static_cast<long long>(box.counts[0]) * box.counts[1]};
}

// The box inside a volume one point larger on every side.
PointLayout paddedLayout(float* volume, const SamplingBox& box) {
  const long long px = box.counts[0] + 2, py = box.counts[1] + 2;
  return {volume + py * px + px + 1, px, px * py};
}

// Points a thread fills that are worth waking it for.
constexpr long long kFilledPerThread = 1 << 16;

// The runs along x of blocks at or above the isovalue in each row of blocks
// (b, c), as [first, end) point intervals: the points a culled volume holds
// other than its zeros and its sampled points.
struct AboveRuns {
  std::vector<int> rowFirst;  // by row b + counts[1] c: its first run, one past the last row
  std::vector<std::pair<int, int>> runs;  // [first point, end point) along x
  long long points = 0;                   // points of the box the runs cover
};

AboveRuns aboveRuns(const BlockGrid& grid, const std::vector<BlockSide>& sides, float isovalue) {
  AboveRuns r;
  const int nx = grid.pointCounts[0];
  const auto end = [&grid](int axis, int block, int points) {
    return block + 1 < grid.counts[axis] ? grid.firstPoint(block + 1) : points;
  };
  for (int c = 0; c < grid.counts[2]; c++)
    for (int b = 0; b < grid.counts[1]; b++) {
      r.rowFirst.push_back(static_cast<int>(r.runs.size()));
      const auto above = [&](int a) { return sideAbove(sides[grid.index(a, b, c)], isovalue); };
      const long long rows = end(1, b, grid.pointCounts[1]) - grid.firstPoint(b);
      const long long layers = end(2, c, grid.pointCounts[2]) - grid.firstPoint(c);
      for (int a = 0, run; a < grid.counts[0]; a = run) {
        const bool side = above(a);
        for (run = a + 1; run < grid.counts[0] && above(run) == side;) run++;
        if (!side) continue;
        r.runs.emplace_back(grid.firstPoint(a), end(0, run - 1, nx));
        r.points += (r.runs.back().second - r.runs.back().first) * rows * layers;
      }
    }
  r.rowFirst.push_back(static_cast<int>(r.runs.size()));
  return r;
}

// Every point of a volume that starts zeroed gets the value of its side of
// the isovalue in one block that holds it: 0 below the isovalue (which is
// then above 0, and the point is left as it is), the isovalue at or above
// it. Where that block may hold a crossing, the point is sampled afterwards.
// Only the points at or above are written, so that the pages of a volume
// fresh from the system that lie wholly below are never touched here; layers
// are filled in parallel, each by one thread.
void fillSides(const BlockGrid& grid, const std::vector<BlockSide>& sides, float isovalue,
               const PointLayout& out, const Crew& crew) {
  const AboveRuns above = aboveRuns(grid, sides, isovalue);
  if (above.runs.empty()) return;
  const int ny = grid.pointCounts[1];
  const auto fillLayer = [&](long long i) {
    const int c = std::min(static_cast<int>(i) / grid.cells, grid.counts[2] - 1);
    for (int j = 0; j < ny; j++) {
      const int b = std::min(j / grid.cells, grid.counts[1] - 1);
      const int row = b + grid.counts[1] * c;
      for (int n = above.rowFirst[row]; n < above.rowFirst[row + 1]; n++)
        std::fill(out.at(above.runs[n].first, j, i), out.at(above.runs[n].second, j, i), isovalue);
    }
  };
  const long long layers = grid.pointCounts[2];
  forEachOnSamplingThreads(layers, 1, fillLayer, crew.sizedFor(above.points, kFilledPerThread));
}

// One bit per point of a box, all clear at first: its pages are zeroed on
// demand, so only those of points marked are touched.
class PointBits {
public:
  explicit PointBits(long long points)
      : words_(static_cast<unsigned long long*>(
                   calloc(static_cast<size_t>(points / 64 + 1), sizeof(unsigned long long))),
               &free) {
    if (!words_) throw std::bad_alloc();
  }
  // Sets the bits of points first to first + count - 1; returns how many
  // were clear.
  long long set(long long first, long long count) {
    long long cleared = 0;
    for (long long k = first; k < first + count; k++) {
      unsigned long long& word = words_.get()[k >> 6];
      const unsigned long long bit = 1ULL << (k & 63);
      cleared += (word & bit) == 0 ? 1 : 0;
      word |= bit;
    }
    return cleared;
  }

private:
  std::unique_ptr<unsigned long long, decltype(&free)> words_;
};

// Points placed that are worth waking a thread for: placing writes pages of
// the volume for the first time, each a fault.
constexpr long long kPlacedPerThread = 1 << 10;

// Copies each range's samples (range after range in `from`) to its points in
// `out`, layer by layer in parallel, each layer by one thread; returns how
// many distinct points they cover.
long long placeRanges(const std::vector<PointRange>& ranges, const float* from,
                      const SamplingBox& box, const PointLayout& out, const Crew& crew) {
  const long long nx = box.counts[0], ny = box.counts[1];
  PointBits placed(box.points());
  long long distinct = 0, points = 0;
  std::vector<const float*> starts;  // by range: its first sample
  for (const PointRange& r : ranges) {
    starts.push_back(from + points);
    points += r.points();
    for (int i = r.first[2]; i < r.first[2] + r.count[2]; i++)
      for (int j = r.first[1]; j < r.first[1] + r.count[1]; j++)
        distinct += placed.set((i * ny + j) * nx + r.first[0], r.count[0]);
  }
  const auto placeLayer = [&](long long i) {
    for (size_t n = 0; n < ranges.size(); n++) {
      const PointRange& r = ranges[n];
      if (i < r.first[2] || i >= r.first[2] + r.count[2]) continue;
      const float* row = starts[n] + (i - r.first[2]) * r.count[1] * r.count[0];
      for (int j = r.first[1]; j < r.first[1] + r.count[1]; j++, row += r.count[0])
        std::copy(row, row + r.count[0], out.at(r.first[0], j, i));
    }
  };
  forEachOnSamplingThreads(box.counts[2], 1, placeLayer, crew.sizedFor(points, kPlacedPerThread));
  return distinct;
}

// Marks every point of every range in `marked` (one byte per point of `box`,
// in storage order).
void markRanges(const std::vector<PointRange>& ranges, const SamplingBox& box,
                unsigned char* marked) {
  const long long nx = box.counts[0], ny = box.counts[1];
  for (const PointRange& r : ranges)
    for (int i = r.first[2]; i < r.first[2] + r.count[2]; i++)
      for (int j = r.first[1]; j < r.first[1] + r.count[1]; j++) {
        unsigned char* row = marked + (i * ny + j) * nx + r.first[0];
        std::fill(row, row + r.count[0], 1);
      }
}

// The ranges' points of `box` sampled range by range into `out`; returns
// how many distinct points they cover.
long long sampleByRanges(const partSys& p, const SamplingBox& box,
                         const std::vector<PointRange>& ranges, const PointLayout& out,
                         const SamplerOptions& options) {
  size_t points = 0;
  for (const PointRange& r : ranges) points += static_cast<size_t>(r.points());
  std::vector<float> exact(points);
  sampleRanges(p, box, ranges, exact.data(), options);
  return placeRanges(ranges, exact.data(), box, out, Crew{options.threads, options.niceness});
}

// The same, the points marked and sampled wherever they lie in the box.
long long sampleByMarks(const partSys& p, const SamplingBox& box,
                        const std::vector<PointRange>& ranges, const PointLayout& out,
                        const SamplerOptions& options) {
  std::vector<unsigned char> marked(static_cast<size_t>(box.points()), 0);
  markRanges(ranges, box, marked.data());
  return sampleMarked(p, box, marked.data(), out, options);
}

SamplerOptions samplerOptions(const Crew& crew) {
  SamplerOptions options;
  options.threads = crew.threads;
  options.niceness = crew.niceness;
  return options;
}

// Copies `values` (the box in storage order) to `out`.
void copyBox(const float* values, const SamplingBox& box, const PointLayout& out) {
  for (int i = 0; i < box.counts[2]; i++)
    for (int j = 0; j < box.counts[1]; j++, values += box.counts[0])
      std::copy(values, values + box.counts[0], out.at(0, j, i));
}

// The culled sampling of `request` into `out`. Where nothing can be proved,
// every point is sampled.
void sampleCulled(const partSys& p, const SamplingRequest& request, const PointLayout& out,
                  SamplingReport& report) {
  const SamplingBox& box = request.box;
  const Clock::time_point started = Clock::now();
  const BlockSides bounds =
      blockSides(p, box, request.isovalue, request.closed, request.bounds,
                 request.estimate && request.bounds == BoundsFrom::cheaper, request.crew);
  const SamplerOptions options = samplerOptions(request.crew);
  report.treeBounds = bounds.fromTree;
  report.fullByEstimate = bounds.costly;
  if (!bounds.proved) {
    report.bounds = secondsSince(started);
    const Clock::time_point sampling = Clock::now();
    std::vector<float> values(static_cast<size_t>(box.points()));
    sampleBox(p, box, values.data(), options);
    copyBox(values.data(), box, out);
    report.sample = secondsSince(sampling);
    report.sampled = box.points();
    return;
  }
  const std::vector<BlockSide> sides =
      request.gradients ? withNeighboursCrossing(bounds.grid, bounds.sides) : bounds.sides;
  std::vector<PointRange> ranges = crossingRanges(bounds.grid, sides);
  // A gradient at a wall point reads the point inside it too.
  const std::vector<PointRange> walls = wallRanges(bounds.grid, sides, request.gradients ? 2 : 1);
  ranges.insert(ranges.end(), walls.begin(), walls.end());
  if (request.log) {
    PointRange layerEnds;  // the point each layer line prints
    layerEnds.first[0] = box.counts[0] - 1;
    layerEnds.first[1] = box.counts[1] - 1;
    layerEnds.count[0] = layerEnds.count[1] = 1;
    layerEnds.count[2] = box.counts[2];
    ranges.push_back(layerEnds);
  }
  report.bounds = secondsSince(started);

  const Clock::time_point sampling = Clock::now();
  fillSides(bounds.grid, sides, request.isovalue, out, request.crew);
  report.sampled = culledPointSampling(p.num_part) == PointSampling::byRanges
                       ? sampleByRanges(p, box, ranges, out, options)
                       : sampleByMarks(p, box, ranges, out, options);
  report.sample = secondsSince(sampling);
}

}  // namespace

PointSampling culledPointSampling(int records) {
  return records < kMarksFromRecords ? PointSampling::byRanges : PointSampling::byMarks;
}

// The layer lines of the box at `out`: each layer's last point.
static void printLayerEnds(const PointLayout& out, const SamplingBox& box) {
  for (int i = 0; i < box.counts[2]; i++)
    consolePrintf("value at is %f\n",
                  static_cast<double>(*out.at(box.counts[0] - 1, box.counts[1] - 1, i)));
}

void printLayerLines(const float* values, const SamplingBox& box) {
  printLayerEnds(plainLayout(const_cast<float*>(values), box), box);
}

// Copies the sampled values into the middle of `padded`, which is one point
// larger on every side and zero everywhere else.
static void placeInside(const std::vector<float>& values, const SamplingBox& box, float* padded) {
  const int nx = box.counts[0], ny = box.counts[1], nz = box.counts[2];
  const long long px = nx + 2, py = ny + 2;
  std::fill(padded, padded + px * py * (nz + 2), 0.0f);
  const float* from = values.data();
  for (int i = 0; i < nz; i++)
    for (int j = 0; j < ny; j++, from += nx)
      std::copy(from, from + nx, padded + ((i + 1) * py + (j + 1)) * px + 1);
}

// The image's float scalars, one a point, all zero, as AllocateScalars(VTK_FLOAT,
// 1) names them. Zeroed by calloc: memory fresh from the system is zero
// already and is not written, so that its pages are touched only where a
// value other than zero goes.
static void allocateZeroedScalars(vtkImageData* image) {
  const vtkIdType points = image->GetNumberOfPoints();
  float* values = static_cast<float*>(calloc(static_cast<size_t>(points), sizeof(float)));
  if (values == nullptr) throw std::bad_alloc();
  auto scalars = vtkSmartPointer<vtkFloatArray>::New();
  scalars->SetName("ImageScalars");
  scalars->SetNumberOfComponents(1);
  scalars->SetArray(values, points, 0, vtkFloatArray::VTK_DATA_ARRAY_FREE);
  image->GetPointData()->SetScalars(scalars);
}

// The exact field or the tree's at every point of `box`.
static void sampleField(const partSys& p, const SamplingBox& box, const FieldChoice& field,
                        const Crew& crew, float* out) {
  if (field.tree)
    sampleTreeField(p, box, field.tolerance, out, crew);
  else
    sampleBox(p, box, out, samplerOptions(crew));
}

vtkSmartPointer<vtkImageData> sampledVolume(partSys& p, const SamplingBox& box, bool closed,
                                            bool log, const FieldChoice& field) {
  SamplingRequest request;
  request.box = box;
  request.closed = closed;
  request.log = log;
  request.culled = false;
  request.field = field;
  return sampledVolume(p, request);
}

vtkSmartPointer<vtkImageData> sampledVolume(partSys& p, const SamplingRequest& request,
                                            SamplingReport* report) {
  const SamplingBox& box = request.box;
  const bool closed = request.closed, log = request.log;
  SamplingReport done;
  const int pad = closed ? 1 : 0;
  const double h = box.spacing;
  // Where the view draws the sampled points: the fixed box starts at 0, the
  // volume's default origin, with the default spacing 1 at grid 40.
  const double origin[3] = {box.origin[0], static_cast<double>(box.origin[1]) + 20,
                            static_cast<double>(box.origin[2]) + 20};

  // The bounds hold for the exact field only: the tree's is sampled whole.
  const bool culled = request.culled && !request.field.tree;
  // The helpers a sampling of every point would take, started while the
  // volume is made and the blocks are bounded.
  if (culled) {
    const Crew& crew = request.crew;
    warmCrew(crew.threads > 0 ? crew.threads
                              : samplerThreadCount(box.points() * std::max(p.num_part, 0)),
             crew.niceness);
  }

  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(box.counts[0] + 2 * pad, box.counts[1] + 2 * pad, box.counts[2] + 2 * pad);
  if (culled)
    allocateZeroedScalars(image);
  else
    image->AllocateScalars(VTK_FLOAT, 1);  // was SetScalarTypeToFloat() + AllocateScalars()
  image->SetSpacing(h, h, h);
  image->SetOrigin(origin[0] - pad * h, origin[1] - pad * h, origin[2] - pad * h);

  float* scalars = static_cast<float*>(image->GetScalarPointer());
  const PointLayout out = closed ? paddedLayout(scalars, box) : plainLayout(scalars, box);
  done.points = box.points();
  if (culled) {
    // Straight into the zeroed volume: the padding stays zero.
    sampleCulled(p, request, out, done);
  } else {
    const Clock::time_point started = Clock::now();
    if (!closed) {
      sampleField(p, box, request.field, request.crew, scalars);
    } else {
      std::vector<float> values(static_cast<size_t>(box.points()));
      sampleField(p, box, request.field, request.crew, values.data());
      placeInside(values, box, scalars);
    }
    done.sample = secondsSince(started);
    done.sampled = done.points;
  }
  // The "o at" line, then the layer lines: printed once the sampling is
  // done, so that one that fails prints nothing.
  if (log) {
    consolePrintf("o at [%2f,%2f,%2f] \n", static_cast<double>(static_cast<float>(origin[0])),
                  static_cast<double>(static_cast<float>(origin[1])),
                  static_cast<double>(static_cast<float>(origin[2])));
    printLayerEnds(out, box);
  }
  if (report != nullptr) *report = done;
  return image;
}
