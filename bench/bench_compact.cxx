// Compact kernels on the sparse grid against the peer surfacer, side by side
// in one run, each goal beside its figure: a fluid-like body of a million
// particles at a voxel of a quarter of the spacing (time and peak memory of
// each, in a process of its own), thirteen million particles into about six
// million triangles, a ball's radius and spread, and the same bytes on one
// thread and on all; and real fluid frames from an SPH solver, surfaced by
// the program with the command a user types, judged against their particles.
// ISOFOUNTAIN_BENCH_FULL=1 runs the thirteen million; by default that body
// has a tenth of them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPoints.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compact_ball.h"
#include "field/compactField.h"
#include "field/fieldSampler.h"
#include "files/surfaceFile.h"
#include "fluid_frames.h"
#include "mesh/meshCheck.h"
#include "openvdb_peer.h"
#include "surface/blockSurface.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A pool at rest with a drop falling into it, as a solver leaves them: a
// slab L x L x 0.11 L and a ball of radius 0.15 L above its middle, on a
// lattice of unit spacing jittered by a tenth of it, about n particles.
std::vector<float> fluidBody(double n, unsigned seed) {
  const double side = std::cbrt(n / 0.1241);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
  std::vector<float> xyz;
  const int l = static_cast<int>(side), depth = static_cast<int>(0.11 * side);
  for (int i = 0; i < depth; i++)
    for (int j = 0; j < l; j++)
      for (int k = 0; k < l; k++)
        xyz.insert(xyz.end(),
                   {static_cast<float>(k) + jitter(random), static_cast<float>(j) + jitter(random),
                    static_cast<float>(i) + jitter(random)});
  const double r = 0.15 * side, centre[3] = {side / 2, side / 2, depth + 0.3 * side};
  const int reach = static_cast<int>(r) + 1;
  for (int i = -reach; i <= reach; i++)
    for (int j = -reach; j <= reach; j++)
      for (int k = -reach; k <= reach; k++)
        if (double(i) * i + double(j) * j + double(k) * k <= r * r)
          xyz.insert(xyz.end(),
                     {float(centre[0] + k) + jitter(random), float(centre[1] + j) + jitter(random),
                      float(centre[2] + i) + jitter(random)});
  return xyz;
}

CompactParticles compactOf(const std::vector<float>& xyz) {
  CompactParticles p;
  const size_t n = xyz.size() / 3;
  p.x.resize(n);
  p.y.resize(n);
  p.z.resize(n);
  p.s.assign(n, 1);
  for (size_t i = 0; i < n; i++) {
    p.x[i] = xyz[3 * i];
    p.y[i] = xyz[3 * i + 1];
    p.z[i] = xyz[3 * i + 2];
  }
  return p;
}

// The kernel of the runs: cubic, radius half the spacing, the default
// smoothing length.
CompactKernel benchKernel() {
  return CompactKernel(KernelKind::cubic, 0.5, 0.5 * kCompactSmoothingLength);
}

// The compact surface of `xyz` at the default isovalue.
vtkSmartPointer<vtkPolyData> oursOf(const std::vector<float>& xyz, double cell, int threads = 0) {
  const CompactField field(compactOf(xyz), benchKernel(), cell);
  return blockSurface(field, float(kCompactIsovalue), threads);
}

struct Measured {
  double seconds = 0;
  long long triangles = 0;
  double peakMB = 0;
  double cpuSeconds = 0;  // user and system time of every thread
};

// Runs `work` in a child process and hands back what it returned (plain
// data, through a pipe), and the child's resource use; false where the child
// failed.
template <class Result>
bool runInChild(const std::function<Result()>& work, Result& result, rusage& usage) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const Result made = work();
    _exit(write(ends[1], &made, sizeof made) == sizeof made ? 0 : 1);
  }
  close(ends[1]);
  const bool whole = read(ends[0], &result, sizeof result) == sizeof result;
  close(ends[0]);
  int status = 0;
  wait4(child, &status, 0, &usage);
  return whole && status == 0;
}

// Runs `work` (which returns the triangles it made) in a child process:
// its wall time and its peak resident memory.
Measured inChild(const std::function<long long()>& work) {
  struct Run {
    double seconds;
    long long triangles;
  } run{};
  rusage usage{};
  const bool ran = runInChild<Run>(
      [&] {
        const Clock::time_point t0 = Clock::now();
        const long long triangles = work();
        return Run{secondsSince(t0), triangles};
      },
      run, usage);
  Measured m;
  if (!ran) return m;
  m.seconds = run.seconds;
  m.triangles = run.triangles;
  m.peakMB = double(usage.ru_maxrss) / 1024;
  m.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return m;
}

Measured median(std::vector<Measured> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

// The points, normals and triangles as bytes, hashed.
uint64_t surfaceHash(vtkPolyData* surface) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&](const void* data, size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; i++) h = (h ^ b[i]) * 1099511628211ull;
  };
  add(surface->GetPoints()->GetData()->GetVoidPointer(0),
      12 * static_cast<size_t>(surface->GetNumberOfPoints()));
  vtkDataArray* ids = surface->GetPolys()->GetConnectivityArray();
  add(ids->GetVoidPointer(0),
      static_cast<size_t>(ids->GetDataSize()) * static_cast<size_t>(ids->GetDataTypeSize()));
  return h;
}

// The compact kernel's surface of `body` (particles of unit spacing) and the
// peer's, at `voxel`: each the median of 3 runs in a process of its own.
struct SideBySide {
  Measured ours, peer;
};

SideBySide sideBySide(const std::vector<float>& body, double voxel) {
  std::vector<Measured> ours, peer;
  for (int run = 0; run < 3; run++) {
    ours.push_back(inChild([&] { return oursOf(body, voxel)->GetNumberOfPolys(); }));
    if (peerBuilt()) peer.push_back(inChild([&] { return peerSurface(body, 1.25, voxel); }));
  }
  return {median(ours), peerBuilt() ? median(peer) : Measured{}};
}

void printSideBySide(const SideBySide& s, const char* indent) {
  printf("%scompact kernel  %7.3f s  %9lld triangles  peak %6.0f MB  CPU %6.2f s\n", indent,
         s.ours.seconds, s.ours.triangles, s.ours.peakMB, s.ours.cpuSeconds);
  if (peerBuilt())
    printf("%sOpenVDB         %7.3f s  %9lld triangles  peak %6.0f MB  CPU %6.2f s\n", indent,
           s.peer.seconds, s.peer.triangles, s.peer.peakMB, s.peer.cpuSeconds);
}

// A surface judged against its particles. The judging runs VTK's threaded
// filters, whose thread pool would not survive into the processes forked
// after it: the peer's runs there would go on one thread. So it runs in a
// child of its own, and the figures come back through a pipe.
struct Judged {
  bool closedManifold = false;
  long long triangles = 0;
  SurfaceFit fit;
};

Judged judgedInChild(vtkPolyData* surface, vtkPolyData* particles, double spacing) {
  Judged judged;
  rusage usage{};
  const bool ran = runInChild<Judged>(
      [&] {
        const MeshReport mesh = checkMesh(surface);
        return Judged{mesh.closed() && mesh.manifold(), mesh.triangles,
                      surfaceFit(surface, particles, spacing)};
      },
      judged, usage);
  return ran ? judged : Judged{};
}

// The program's run with `words`, its standard output dropped: wall time and
// peak memory, or a negative time when it failed.
Measured programRun(const std::vector<std::string>& words) {
  std::vector<char*> argv = {const_cast<char*>(ISOFOUNTAIN_BINARY)};
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  fflush(stdout);
  const Clock::time_point t0 = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Measured m;
  m.seconds = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? secondsSince(t0) : -1;
  m.peakMB = double(usage.ru_maxrss) / 1024;
  return m;
}

std::vector<float> scaled(std::vector<float> xyz, double by) {
  for (float& c : xyz) c = static_cast<float>(c * by);
  return xyz;
}

// A real frame surfaced by the program with `words` (the command a user
// types), the surface judged against the particles; `goals` says whether
// the compact goals apply.
void judgeRun(const FluidFrame& frame, vtkPolyData* particles, const std::string& label,
              const std::vector<std::string>& words, bool goals) {
  char dir[] = "/tmp/bench_compact_XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  const std::string surfacePath = std::string(dir) + "/surface.vtp";
  std::vector<std::string> command = {"--batch", "--particles", frame.path(), "--export",
                                      surfacePath};
  command.insert(command.end(), words.begin(), words.end());
  const Measured run = programRun(command);
  std::string failure;
  const vtkSmartPointer<vtkPolyData> surface =
      run.seconds < 0 ? nullptr : readSurfaceFile(surfacePath, failure);
  unlink(surfacePath.c_str());
  rmdir(dir);
  if (surface == nullptr) {
    printf("  %s: the run failed%s%s\n", label.c_str(), failure.empty() ? "" : ": ",
           failure.c_str());
    if (goals) printf("    goals: %s\n", verdict(false));
    return;
  }
  const Judged judged = judgedInChild(surface, particles, frame.spacing);
  const SurfaceFit& fit = judged.fit;
  printf("  %s: %.2f s, %lld triangles, peak %.0f MB\n", label.c_str(), run.seconds,
         judged.triangles, run.peakMB);
  if (!goals) {
    printf("    %s; %.4f of the particles enclosed, median distance %.3f spacings\n",
           judged.closedManifold ? "closed and manifold" : "not closed and manifold",
           fit.enclosedShare, fit.medianDistance);
    return;
  }
  printf("    goal: closed and manifold: %s\n", verdict(judged.closedManifold));
  printf("    goal: at least %.0f %% of the particles enclosed: %.2f %%, %s\n",
         100 * kLeastEnclosedShare, 100 * fit.enclosedShare,
         verdict(fit.enclosedShare >= kLeastEnclosedShare));
  printf(
      "    goal: a median of at most %.0f spacing from the surface's points to the nearest "
      "particle: %.3f, %s\n",
      kMostMedianDistance, fit.medianDistance, verdict(fit.medianDistance <= kMostMedianDistance));
}

// A real frame: the compact surface with the radius given and measured, the
// inverse-square field's for contrast, and the compact kernel's surfacing
// beside the peer's on the same particles (in units of the spacing: R half
// of it, voxel a quarter).
void realFrame(const FluidFrame& frame) {
  const vtkSmartPointer<vtkPolyData> particles = fluidFrameParticles(frame);
  const std::vector<float> xyz = positionsOf(particles);
  if (xyz.empty()) {
    printf("\n%s: not readable\n", frame.path().c_str());
    return;
  }
  char radius[32], measured[32];
  snprintf(radius, sizeof radius, "%g", frame.radius());
  snprintf(measured, sizeof measured, "%.5f", measuredParticleRadius(xyz));
  printf("\n%s: %zu particles of a dam break (SPH), spacing %g\n", frame.file, xyz.size() / 3,
         frame.spacing);
  judgeRun(frame, particles, std::string("--kernel cubic --particle-radius ") + radius,
           {"--kernel", "cubic", "--particle-radius", radius}, true);
  judgeRun(frame, particles, std::string("--kernel cubic (radius measured, ") + measured + ")",
           {"--kernel", "cubic"}, true);
  judgeRun(frame, particles, "--grid 160 (the inverse-square field, for contrast)",
           {"--grid", "160"}, false);
  printf("  surfacing alone at a voxel of a quarter spacing, median of 3:\n");
  printSideBySide(sideBySide(scaled(xyz, 1 / frame.spacing), 0.25), "    ");
}

}  // namespace

// The real fluid frames' rows (alone: bench_compact frames).
int realFrames() {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  printf(
      "\nReal fluid frames (fixtures/, tools/fluid-frames.sh), surfaced by the program, judged "
      "against their particles (load average %.1f):\n",
      load[0]);
  for (const FluidFrame& frame : {kSmallFluidFrame, kLargeFluidFrame}) realFrame(frame);
  return 0;
}

// The large body alone, in this process, its stages' times: what a profiler
// is pointed at (bench_compact stages [particles]).
int stagesOnly(double n) {
  const std::vector<float> large = fluidBody(n, 2);
  const double side = std::cbrt(n / 0.1241);
  const double cell = std::sqrt(2.1 * 2.72 * side * side / (6.07e6 * n / 13.35e6));
  for (int run = 0; run < 3; run++) {
    const Clock::time_point t0 = Clock::now();
    const CompactField field(compactOf(large), benchKernel(), cell);
    const double cells = secondsSince(t0);
    BlockSurfaceReport r;
    const vtkSmartPointer<vtkPolyData> s = blockSurface(field, float(kCompactIsovalue), 0, &r);
    printf(
        "%zu particles, cell %.3f: %.3f s (cells %.3f, blocks %.3f, merge %.3f), %lld of %lld "
        "blocks sampled, %lld crossed, %lld triangles, hash %016llx\n",
        large.size() / 3, cell, secondsSince(t0), cells, r.blockSeconds, r.mergeSeconds,
        r.sampledBlocks, r.reachedBlocks, r.crossedBlocks, s->GetNumberOfPolys(),
        static_cast<unsigned long long>(surfaceHash(s)));
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "stages") == 0)
    return stagesOnly(argc > 2 ? atof(argv[2]) : 13.35e6);
  if (argc > 1 && strcmp(argv[1], "frames") == 0) return realFrames();
  const bool full = getenv("ISOFOUNTAIN_BENCH_FULL") != nullptr;
  const int cores = usableCpuCount();
  printf(
      "Compact kernels against %s, %d threads (cubic kernel, R = spacing / 2, h = %g R, isovalue "
      "%g: the defaults)\n",
      peerBuilt() ? "OpenVDB 10 (ParticlesToLevelSet spheres of 1.25 spacings, volumeToMesh)"
                  : "no peer (OpenVDB was not found when this was configured)",
      cores, kCompactSmoothingLength, kCompactIsovalue);

  // The real frames first, while this process is small: a child's peak
  // memory starts from what its parent held when it was forked.
  realFrames();

  // A million particles at a quarter of the spacing.
  const std::vector<float> body = fluidBody(1.09e6, 1);
  const double voxel = 0.25;
  const SideBySide million = sideBySide(body, voxel);
  const Measured& o = million.ours;
  printf(
      "\n%zu particles, voxel 0.25 spacing (%d points a side): median of 3, each in a process of "
      "its own\n",
      body.size() / 3, static_cast<int>(std::cbrt(1.09e6 / 0.1241) / voxel));
  printSideBySide(million, "  ");
  if (peerBuilt()) {
    printf("  goal: at least 1.5x faster than OpenVDB: %.2fx, %s\n",
           million.peer.seconds / o.seconds, verdict(million.peer.seconds >= 1.5 * o.seconds));
  }
  printf("  goal: at most 2 GB of peak memory: %.0f MB, %s\n", o.peakMB, verdict(o.peakMB <= 2048));

  // Thirteen million particles into about six million triangles.
  const double big = full ? 13.35e6 : 1.335e6;
  const std::vector<float> large = fluidBody(big, 2);
  // The cell that gives about six million triangles (0.6 million for the
  // tenth), from the body's area: about 2.1 triangles a square cell.
  const double side = std::cbrt(big / 0.1241);
  const double area = 2.72 * side * side;
  const double cell = std::sqrt(2.1 * area / (full ? 6.07e6 : 6.07e5));
  const Measured l = inChild([&] { return oursOf(large, cell)->GetNumberOfPolys(); });
  printf(
      "\n%zu particles, cell %.3f spacing:\n  compact kernel  %7.3f s  %9lld triangles  peak %6.0f "
      "MB  CPU %6.2f s\n",
      large.size() / 3, cell, l.seconds, l.triangles, l.peakMB, l.cpuSeconds);
  if (full)
    printf(
        "  goal: at most 3 s on this machine's %d threads: %s (CPU time over the threads: %.2f "
        "s)\n",
        cores, verdict(l.seconds <= 3), l.cpuSeconds / cores);
  else
    printf(
        "  goal (13 million in at most 3 s) needs ISOFOUNTAIN_BENCH_FULL=1; this tenth took %.3f "
        "s\n",
        l.seconds);
  // The same body with the kernel and threshold of the published record's
  // tool (h = 2 R, 0.6), for comparison.
  const Measured shorter = inChild([&] {
    const CompactField field(compactOf(large), CompactKernel(KernelKind::cubic, 0.5, 1.0), cell);
    return blockSurface(field, 0.6f)->GetNumberOfPolys();
  });
  printf("  with h = 2 R, isovalue 0.6: %7.3f s  %9lld triangles  peak %6.0f MB  CPU %6.2f s\n",
         shorter.seconds, shorter.triangles, shorter.peakMB, shorter.cpuSeconds);

  // The ball against its own radius.
  const ParticleSet ball = jitteredBall();
  std::vector<float> ballXyz = ball.positions;
  const double radius = measuredParticleRadius(ballXyz);
  printf("\nA ball of radius 1, %zu particles 0.04 apart (jittered lattice), R measured %.5f:\n",
         ball.size(), radius);
  for (double f : {2.0, kCompactSmoothingLength}) {
    const CompactField field(compactOf(ballXyz),
                             CompactKernel(KernelKind::cubic, radius, f * radius), radius / 2);
    const vtkSmartPointer<vtkPolyData> s = blockSurface(field, float(kCompactIsovalue));
    const RadialSpread r =
        radialSpread(s->GetNumberOfPoints(), [&](long long i, double* p) { s->GetPoint(i, p); });
    printf(
        "  h = %.0f R%s: mean radius %.4f (goal 0.98 to 1.04: %s), spread %.3f spacings (goal at "
        "most 0.1: %s)\n",
        f, f == kCompactSmoothingLength ? " (the default)" : "", r.mean,
        verdict(r.mean >= 0.98 && r.mean <= 1.04), r.deviation / kBallSpacing,
        verdict(r.deviation <= 0.1 * kBallSpacing));
  }

  // One thread and all.
  const std::vector<float> small = fluidBody(2e5, 3);
  const Clock::time_point t1 = Clock::now();
  const uint64_t one = surfaceHash(oursOf(small, voxel, 1));
  const double oneSeconds = secondsSince(t1);
  const Clock::time_point t2 = Clock::now();
  const uint64_t all = surfaceHash(oursOf(small, voxel, cores));
  const double allSeconds = secondsSince(t2);
  printf(
      "\n%zu particles, voxel 0.25: 1 thread %.3f s, %d threads %.3f s\n  goal: the same bytes: "
      "%s\n",
      small.size() / 3, oneSeconds, cores, allSeconds, verdict(one == all));
  return 0;
}
