// Reading particle files: a million particles from binary .vtp, binary .ply
// and .csv, megabytes of file per second beside the goal for binary formats;
// and a 100,000-particle file through the isovalue chosen from its particles
// and a fitted-box surface at grid 96 (exact values, culled), stage by stage.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "../tests/particle_writers.h"
#include "../tests/test_pool.h"
#include "../tests/test_scratch.h"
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

// The file of `name` holding `n` particles, written once.
std::string fileOf(const std::string& name, size_t n) {
  const std::string path = scratch() / name;
  if (exists(path)) return path;
  const ParticleSet set = lattice(n, 11);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vtp") == 0) writeVtp(set, path);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ply") == 0) writeBinaryPly(set, path);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0)
    writeText(path, csvText(set));
  return path;
}

double fileBytes(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 ? static_cast<double>(s.st_size) : 0;
}

void BM_ReadParticles(benchmark::State& state, const char* name, bool binary) {
  const std::string path = fileOf(name, 1000000);
  const std::string array = std::string(name).find(".ply") != std::string::npos ? "" : "strength";
  ParticleSet set;
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const std::string failure = readParticleFile(path, array, set);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    benchmark::DoNotOptimize(set.positions.data());
  }
  const double bytes = fileBytes(path);
  const double rate = bytes / 1e6 * static_cast<double>(state.iterations()) / seconds;
  state.counters["MB_per_s"] = rate;
  char label[160];
  if (binary)
    snprintf(label, sizeof label, "%zu particles, %.1f MB: %.0f MB/s (goal >= %.0f MB/s): %s",
             set.size(), bytes / 1e6, rate, kBinaryGoalMBs,
             rate >= kBinaryGoalMBs ? "met" : "NOT met");
  else
    snprintf(label, sizeof label, "%zu particles, %.1f MB: %.0f MB/s", set.size(), bytes / 1e6,
             rate);
  state.SetLabel(label);
}

BENCHMARK_CAPTURE(BM_ReadParticles, vtp_binary, "million.vtp", true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadParticles, ply_binary, "million.ply", true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadParticles, csv, "million.csv", false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The file, its isovalue and its surface, as the batch run makes them.
void BM_ParticleFileSurface(benchmark::State& state) {
  const std::string path = fileOf("hundred_thousand.vtp", 100000);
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
