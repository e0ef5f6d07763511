// Reading particle files: a million particles from .vtp (raw binary, and
// compressed as their own lines), binary .ply, binary legacy .vtk and .csv
// into a pool's records (VTK's formats through the checked, isolated
// reader: a child process of its own),
// megabytes of file per second beside the goal for binary files;
// and a 100,000-particle file through the isovalue chosen from its particles
// and a fitted-box surface at grid 96 (exact values, culled), stage by stage.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "particle_writers.h"
#include "test_pool.h"
#include "test_scratch.h"
#include "bench_particle_files.h"
#include "field/autoIsovalue.h"
#include "files/particleFiles.h"
#include "surface/vtkExtract.h"

namespace {

constexpr double kBinaryGoalMBs = 200;

using Clock = std::chrono::steady_clock;

// A blob of particles as a solver leaves them: a jittered lattice in a unit
// cube, with a strength each.
ParticleSet lattice(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  const auto side = static_cast<size_t>(std::ceil(std::cbrt(static_cast<double>(n))));
  const float h = 1.0f / static_cast<float>(side);
  ParticleSet set;
  for (size_t i = 0; i < n; i++) {
    const size_t at[3] = {i % side, i / side % side, i / side / side};
    for (int c = 0; c < 3; c++)
      set.positions.push_back(h * (static_cast<float>(at[c]) + 0.5f + jitter(random)));
    set.strengths.push_back(1.0f);
  }
  return set;
}

const ScratchDir& scratch() {
  static const ScratchDir dir;
  return dir;
}

// The file of `name` holding `n` particles, written once by `write`.
std::string fileOf(const std::string& name, size_t n,
                   void (*write)(const ParticleSet&, const std::string&)) {
  const std::string path = scratch() / name;
  if (!exists(path)) write(lattice(n, 11), path);
  return path;
}

double fileBytes(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 ? static_cast<double>(s.st_size) : 0;
}

// One file to read: how it holds its numbers, as the output states it, and
// whether the goal for binary files applies (bytes read as they lie: not
// base64 text to decode nor zlib blocks to inflate).
struct ReadCase {
  const char* file;
  const char* layout;
  void (*write)(const ParticleSet&, const std::string&);
  const char* strengthArray;
  bool binaryGoal;
};

const ReadCase kReadCases[] = {
    {"raw.vtp", ".vtp appended raw binary, uncompressed", writeRawVtp, "strength", true},
    {"raw_zlib.vtp", ".vtp appended raw binary, zlib (compressed)",
     [](const ParticleSet& set, const std::string& path) {
       writeVtpData(particlePolyData(set), path, XmlArrays::rawZlib);
     },
     "strength", false},
    {"solver_zlib.vtp", ".vtp as above, with velocity and id arrays besides",
     [](const ParticleSet& set, const std::string& path) {
       const vtkSmartPointer<vtkPolyData> data = particlePolyData(set);
       addSolverArrays(data);
       writeVtpData(data, path, XmlArrays::rawZlib);
     },
     "strength", false},
    {"default.vtp", ".vtp VTK writer's default: appended base64, zlib", writeVtp, "strength",
     false},
    {"binary.ply", ".ply binary little endian", writeBinaryPly, "", true},
    {"binary.vtk", ".vtk legacy binary", writeBinaryVtk, "strength", true},
    {"table.csv", ".csv text",
     [](const ParticleSet& set, const std::string& path) { writeText(path, csvText(set)); },
     "strength", false},
};

// What each read measured, for the summary after the table.
struct ReadFigures {
  double bytes = 0, megabytesPerSecond = NAN, fileShare = NAN;
};
ReadFigures readFigures[sizeof kReadCases / sizeof kReadCases[0]];

// "412 MB/s", and beside it the goal where there is one.
std::string rateAgainstGoal(const ReadCase& c, double megabytesPerSecond) {
  char text[96];
  snprintf(text, sizeof text, "%.0f MB/s", megabytesPerSecond);
  if (!c.binaryGoal) return text;
  return text + std::string(" (goal >= ") + std::to_string(static_cast<int>(kBinaryGoalMBs)) +
         " MB/s): " + (megabytesPerSecond >= kBinaryGoalMBs ? "met" : "NOT met");
}

// A million particles from the file into the records of a pool: the whole
// read, file and records, timed; the pool freed after the clock stops.
void BM_ReadParticles(benchmark::State& state, size_t which) {
  const ReadCase& c = kReadCases[which];
  const std::string path = fileOf(c.file, 1000000, c.write);
  ParticleSet set;
  double fileSeconds = 0, recordSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const std::string failure = readParticleFile(path, c.strengthArray, set);
    const Clock::time_point read = Clock::now();
    const OwnedPool pool = newParticlePool(set, 1);
    const Clock::time_point made = Clock::now();
    fileSeconds += std::chrono::duration<double>(read - start).count();
    recordSeconds += std::chrono::duration<double>(made - read).count();
    if (!failure.empty()) state.SkipWithError(failure.c_str());
  }
  const double n = static_cast<double>(state.iterations());
  ReadFigures& f = readFigures[which];
  f.bytes = fileBytes(path);
  f.megabytesPerSecond = f.bytes / 1e6 * n / (fileSeconds + recordSeconds);
  f.fileShare = fileSeconds / (fileSeconds + recordSeconds);
  state.counters["MB_per_s"] = f.megabytesPerSecond;
  state.counters["file_ms"] = 1e3 * fileSeconds / n;
  state.counters["records_ms"] = 1e3 * recordSeconds / n;
  state.SetLabel(std::string(c.layout) + ": " + rateAgainstGoal(c, f.megabytesPerSecond));
}

BENCHMARK_CAPTURE(BM_ReadParticles, vtp_raw, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadParticles, vtp_raw_zlib, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadParticles, vtp_solver_zlib, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadParticles, vtp_default, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadParticles, ply_binary, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadParticles, vtk_binary, 5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadParticles, csv, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file, its isovalue and its surface, as the batch run makes them.
void BM_ParticleFileSurface(benchmark::State& state) {
  const std::string path = fileOf("hundred_thousand.vtp", 100000, writeVtp);
  ExtractionSettings settings;
  settings.grid = 96;
  settings.fitBox = true;
  settings.fitMargin = 0;
  settings.log = false;
  double read = 0, isovalue = 0;
  ExtractionReport last;  // one iteration: its stages are the figures
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    ParticleSet set;
    readParticleFile(path, "", set);
    const OwnedPool pool(newParticlePool(set, 1));
    const Clock::time_point chosen = Clock::now();
    const IsovalueChoice choice = isovalueAtParticles(*pool, 5);
    const Clock::time_point extracting = Clock::now();
    benchmark::DoNotOptimize(loadHuman(*pool, choice.value, settings, &last).GetPointer());
    read += std::chrono::duration<double>(chosen - start).count();
    isovalue += std::chrono::duration<double>(extracting - chosen).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = 1e3 * read / n;
  state.counters["isovalue_ms"] = 1e3 * isovalue / n;
  state.counters["bounds_ms"] = 1e3 * last.bounds;
  state.counters["sampling_ms"] = 1e3 * last.sampling;
  state.counters["mcubes_ms"] = 1e3 * last.mcubes;
  state.counters["decimation_ms"] = 1e3 * last.decimator;
  state.counters["normals_ms"] = 1e3 * last.normals;
  state.counters["strips_ms"] = 1e3 * last.stripper;
  char label[96];
  snprintf(label, sizeof label, "sampled %lld of %lld points", last.sampledPoints, last.boxPoints);
  state.SetLabel(label);
}

BENCHMARK(BM_ParticleFileSurface)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

void printParticleFileGoals() {
  bool measured = false;
  for (const ReadFigures& f : readFigures) measured = measured || !std::isnan(f.megabytesPerSecond);
  if (!measured) return;
  printf(
      "\nReading 1,000,000 particles into a pool's records (file bytes / wall time of the whole "
      "read;\n the goal is for binary files; compressed and text files have none):\n");
  for (size_t i = 0; i < sizeof kReadCases / sizeof kReadCases[0]; i++) {
    const ReadCase& c = kReadCases[i];
    const ReadFigures& f = readFigures[i];
    if (std::isnan(f.megabytesPerSecond)) continue;
    printf("  %-52s %5.1f MB %s; %.0f%% of the time in the file, the rest making records\n",
           c.layout, f.bytes / 1e6, rateAgainstGoal(c, f.megabytesPerSecond).c_str(),
           100 * f.fileShare);
  }
}
