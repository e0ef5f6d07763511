// The volume marching cubes reads: the field sampled over a box, placed where
// the view draws its surfaces, and padded with zeros when the surface is to
// be closed at the box walls.
#ifndef FIELDVOLUME_H
#define FIELDVOLUME_H

#include <vtkImageData.h>
#include <vtkSmartPointer.h>

#include "field/fieldBounds.h"
#include "field/fieldSampler.h"
#include "field/particleTree.h"
#include "fountain/partSys.h"

// The field of `p` at every point of `box`, as a float volume whose points lie
// at their world positions shifted by (0, +20, +20): the view draws every
// surface shifted back by (0, -20, -20). With `closed`, one more layer of
// zeros on every side makes every surface close where it meets a wall. With
// `log`, prints the "o at" line (the sampled points' origin) and one "value at
// is" line per z layer once the sampling is done; a sampling that fails
// prints nothing and throws what the sampler threw.
vtkSmartPointer<vtkImageData> sampledVolume(partSys& p, const SamplingBox& box, bool closed,
                                            bool log, const FieldChoice& field = FieldChoice());

// One sampling for a surface at `isovalue`. Culled, only the points of the
// blocks that may hold a cell the surface crosses are sampled; every other
// point gets a value on its true side of the isovalue (0 below, the
// isovalue itself at or above), so marching cubes at `isovalue` makes the
// very triangles it makes from the full volume. The layer lines' points are
// always sampled.
struct SamplingRequest {
  SamplingBox box;
  float isovalue = 1;
  bool closed = false;
  bool log = false;
  bool culled = true;
  // Exact values wherever a gradient at a crossing cell's corner reads them
  // (the central differences of a contour filter's normals), not only at
  // the corners themselves.
  bool gradients = false;
  FieldChoice field;                        // the exact field, or the tree's (sampled everywhere)
  BoundsFrom bounds = BoundsFrom::cheaper;  // where the culling's block bounds come from
  // With bounds from the cheaper source, the blocks are classified one by
  // one only where that is estimated to save more than it costs (blockSides
  // weighed), and the box sampled in full elsewhere: the same values.
  bool estimate = true;
  Crew crew;  // the threads that share the work, and their priority
};

// What one sampling took: seconds spent bounding and classifying the blocks
// and sampling, and how many points were sampled of how many in the box.
struct SamplingReport {
  double bounds = 0, sample = 0;
  long long sampled = 0, points = 0;
  bool treeBounds = false;      // the blocks bounded from a tree over the records
  bool fullByEstimate = false;  // culling asked, the box sampled in full: see BlockSides::costly
};

vtkSmartPointer<vtkImageData> sampledVolume(partSys& p, const SamplingRequest& request,
                                            SamplingReport* report = nullptr);

// How a culled sampling samples the points it needs, by the pool's records:
// range by range below kMarksFromRecords (sampleRanges: a table of each
// range's layer terms is small and every range fills its vectors), marked
// and gathered from anywhere in the box from there on (sampleMarked: a pass
// over the whole box's marks, but no table the size of the pool per layer).
// The same values either way, bit for bit. Measured at grids 40 to 160: the
// example fountain's 230 records take half the time or less by ranges, the
// spread pool's 10,150 as long or longer.
enum class PointSampling { byRanges, byMarks };
constexpr int kMarksFromRecords = 4096;
PointSampling culledPointSampling(int records);

// One "value at is" line per z layer of `values` (sampled over `box`, in
// storage order), each the layer's last value.
void printLayerLines(const float* values, const SamplingBox& box);

#endif
