// What a frame of the showcase costs beside what its triangles cost: the
// view as --showcase starts it (a live surface of the fitted box at grid 64,
// clean translucency, the hint in the corner), its frame drawn as the
// animated view draws it, with the parts taken away one at a time; and the
// same triangles drawn plainly, once, lit, from one array, as a plain
// marching-cubes program draws its surface. Side by side in one context.
#include "bench_frame.h"

#include <benchmark/benchmark.h>

#include <FL/gl.h>
#include <GL/glu.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "test_pool.h"
#include "bench_view.h"
#include "fountain/partSys.h"
#include "surface/liveChain.h"
#include "view/gl_window.h"
#include "view/sceneDraw.h"
#include "view/surfaceArrays.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kGrid = 64, kWarmUpSteps = 40;
// A frame may cost what drawing its triangles twice costs (the clean
// translucency's two passes) and a little more for the particles and the
// hint, no more.
constexpr double kFrameOverPlain = 2.5;

struct Figures {
  double frame = NAN, noHint = NAN, plainTranslucency = NAN, noSurface = NAN, swapped = NAN,
         newSurfaces = NAN, plain = NAN;
  long triangles = 0;
} figures;

// The showcase's view, shown, with the live surface of its particles.
GL_Window* showcaseView() {
  static GL_Window* view = [] {
    auto* v = new GL_Window(0, 0, 600, 600, "isofountain frame bench");
    startFountain(*v->particles);
    v->particles->ax = v->particles->ay = v->particles->az = 0;
    v->frame_log = false;
    v->extraction.grid = kGrid;
    v->extraction.fitBox = true;
    v->extraction.log = false;
    v->look.clean_translucency = true;
    v->look.show_hint = true;
    {
      StdoutTo quiet(nullOut());
      for (int s = 0; s < kWarmUpSteps; s++) v->particles->update();
    }
    v->skin_polydata = liveSurface(*v->particles, v->isoval, v->extraction, 0);
    if (showAndWait(v)) v->frameScene();
    return v;
  }();
  return view->valid() ? view : nullptr;
}

// The view's frame: a step, the particles, the surface, the overlays. The
// particles keep flowing from frame to frame; the surface stays.
void BM_ShowcaseFrame(benchmark::State& state, int variant) {
  GL_Window* view = viewOrSkip(state, showcaseView);
  if (view == nullptr) return;
  view->make_current();
  const vtkSmartPointer<vtkPolyData> surface = view->skin_polydata;
  view->look.show_hint = variant != 1;
  view->look.clean_translucency = variant != 2;
  if (variant == 3) view->skin_polydata = nullptr;
  // A live view shows a new surface in every frame: the same one, copied.
  std::vector<vtkSmartPointer<vtkPolyData>> copies;
  if (variant == 5)
    for (int i = 0; i < 2; i++) {
      copies.push_back(vtkSmartPointer<vtkPolyData>::New());
      copies.back()->DeepCopy(surface);
    }
  long frame = 0;
  const double seconds = secondsPerIteration(state, [&] {
    if (variant == 5) view->skin_polydata = copies[frame++ % 2];
    if (variant == 5) view->skin_polydata->Modified();
    view->display();
    if (variant == 4) view->swap_buffers();
  });
  view->look.show_hint = true;
  view->look.clean_translucency = true;
  view->skin_polydata = surface;
  double* into[] = {&figures.frame,     &figures.noHint,  &figures.plainTranslucency,
                    &figures.noSurface, &figures.swapped, &figures.newSurfaces};
  *into[variant] = seconds;
}

// The triangles of `surface` one after the other, points and normals.
void triangleSoup(vtkPolyData* surface, std::vector<float>& points, std::vector<float>& normals) {
  vtkDataArray* normalData = surface->GetPointData()->GetNormals();
  auto add = [&](vtkIdType id) {
    double p[3], n[3] = {0, 0, 1};
    surface->GetPoint(id, p);
    if (normalData != nullptr) normalData->GetTuple(id, n);
    for (int c = 0; c < 3; c++) {
      points.push_back(static_cast<float>(p[c]));
      normals.push_back(static_cast<float>(n[c]));
    }
  };
  vtkCellArray* polys = surface->GetPolys();
  for (vtkIdType i = 0; i < polys->GetNumberOfCells(); i++) {
    vtkIdType n;
    const vtkIdType* ids;
    polys->GetCellAtId(i, n, ids);
    if (n == 3)
      for (int j = 0; j < 3; j++) add(ids[j]);
  }
}

// Clear, a camera, one light, the triangles in one call, as a plain program
// draws a surface of that size.
void BM_PlainTriangles(benchmark::State& state) {
  GL_Window* view = viewOrSkip(state, showcaseView);
  if (view == nullptr) return;
  view->make_current();
  std::vector<float> points, normals;
  triangleSoup(view->skin_polydata, points, normals);
  figures.triangles = static_cast<long>(points.size() / 9);
  const Vec3 &eye = view->camera.eye(), &target = view->camera.target(), &up = view->camera.up();
  const double seconds = secondsPerIteration(state, [&] {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z);
    glTranslatef(0, -20, -20);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, points.data());
    glNormalPointer(GL_FLOAT, 0, normals.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(points.size() / 3));
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
  });
  figures.plain = seconds;
}

// What the view makes of each new surface before it draws it: float arrays
// and index lists (a live view does it in every frame).
void BM_PrepareNewSurface(benchmark::State& state) {
  GL_Window* view = viewOrSkip(state, showcaseView);
  if (view == nullptr) return;
  vtkSmartPointer<vtkPolyData> copies[2];
  for (auto& copy : copies) {
    copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(view->skin_polydata);
  }
  SurfaceArrays arrays;
  long n = 0;
  for (auto _ : state) {
    arrays.prepare(copies[n++ % 2]);
    benchmark::DoNotOptimize(arrays.average());
  }
}

BENCHMARK_CAPTURE(BM_ShowcaseFrame, showcase, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ShowcaseFrame, without_the_hint, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ShowcaseFrame, plain_translucency, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ShowcaseFrame, without_a_surface, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ShowcaseFrame, swapped_onto_the_screen, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ShowcaseFrame, a_new_surface_each_frame, 5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PrepareNewSurface)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void printFrameGoals() {
  const Figures& f = figures;
  if (std::isnan(f.frame) || std::isnan(f.plain)) return;
  printf("\nThe showcase's frame at grid %d (%ld triangles, 600 x 600):\n", kGrid, f.triangles);
  printf("  %-64s %8.2f ms (goal <= %.1fx the plain draw: %.2f ms)%s\n",
         "the frame as the view draws it", 1e3 * f.frame, kFrameOverPlain,
         1e3 * kFrameOverPlain * f.plain, f.frame <= kFrameOverPlain * f.plain ? "" : ": NOT met");
  printf("  %-64s %8.2f ms\n", "the same triangles drawn plainly, once", 1e3 * f.plain);
  printf("  %-64s %8.2f ms\n", "the hint in the corner", 1e3 * (f.frame - f.noHint));
  printf("  %-64s %8.2f ms\n", "the clean translucency's depth pass",
         1e3 * (f.frame - f.plainTranslucency));
  printf("  %-64s %8.2f ms\n", "the surface, both passes", 1e3 * (f.frame - f.noSurface));
  printf("  %-64s %8.2f ms\n", "the rest: clear, step, particles, hint", 1e3 * f.noSurface);
  printf("  %-64s %8.2f ms\n", "the swap onto the screen", 1e3 * (f.swapped - f.frame));
  printf("  %-64s %8.2f ms\n", "a new surface each frame, as live",
         1e3 * (f.newSurfaces - f.frame));
}
