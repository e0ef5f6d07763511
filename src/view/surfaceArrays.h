// A surface ready for drawing from arrays: its points and normals as floats,
// its strips and triangles as 32-bit index lists, and the mean of every
// vertex the drawing sends, made once per surface instead of once per frame.
#ifndef VIEW_SURFACEARRAYS_H
#define VIEW_SURFACEARRAYS_H

#include <vtkPolyData.h>
#include <vtkType.h>

#include <cstdint>
#include <vector>

class SurfaceArrays {
public:
  SurfaceArrays() = default;
  SurfaceArrays(const SurfaceArrays&) = delete;  // holds pointers into its own lists
  SurfaceArrays& operator=(const SurfaceArrays&) = delete;
  // Made again only when `surface` is another one, or was changed, since the
  // last call.
  void prepare(vtkPolyData* surface);
  // The strips, then the triangles, with the current material and matrices.
  // Leaves the current normal at the last one sent, as sending the vertices
  // one by one would, since the particles of the next frame are lit with it.
  void draw() const;
  // The same vertices sent one at a time (the drawing these arrays replace);
  // kept to show that both give the same pixels.
  void drawImmediately() const;
  // Mean of the vertices draw() sends (a point sent twice counts twice), in
  // single precision; the origin when there are none.
  const float* average() const { return average_; }
  // Whether the surface has colours of its own (attributeColors.h), and
  // their opacity, 0 to 1.
  bool hasColors() const { return !colors_.empty(); }
  void setColorAlpha(float alpha);

private:
  vtkPolyData* surface_ = nullptr;
  vtkMTimeType stamp_ = 0;
  std::vector<float> points_, normals_;
  bool has_normals_ = false;
  std::vector<unsigned char> colors_;  // RGBA a point, when it has colours
  std::vector<uint32_t> strip_ids_, triangle_ids_;
  std::vector<int> strip_counts_;          // vertices of each strip
  std::vector<const void*> strip_starts_;  // where each strip's ids start
  float average_[3] = {0, 0, 0};
  long last_sent_ = -1;  // point sent last, -1 for none
};

#endif
