/*
 * Carries a batch job from its options to an exit status. runBatch readies the output files, hands
 * particle input to its own runner, sends the rest to the series or the single run, and saves the
 * session last. batchSurface steps a fountain itself and returns the surface without writing a
 * file.
 */
#include "app/batchRun.h"

#include <csignal>
#include <cstdio>

#include "app/frameRunner.h"
#include "app/particleRun.h"
#include "app/runFiles.h"
#include "app/seriesRun.h"
#include "app/sessionFile.h"
#include "app/standardStreams.h"
#include "base/consoleLines.h"
#include "fountain/fountainModel.h"
#include "fountain/particleSeed.h"

int saveBatchSession(const Options& options) {
  if (options.saveSessionPath.empty()) return 0;
  const std::string failure = writeSessionFile(options.saveSessionPath, batchSessionState(options));
  if (!failure.empty()) {
    printError(failure);
    return 1;
  }
  printf("wrote %s: the session of step %ld\n", options.saveSessionPath.c_str(), options.steps);
  return 0;
}

vtkSmartPointer<vtkPolyData> batchSurface(const Options& options, ExtractionReport* report) {
  chooseParticleSeed(options.seed);
  const OwnedPool particles = newFountain(options.rate, options.life);
  // Applied before the first step, so the settings govern the whole run; 0 steps gives the surface
  // of the pool as set up.
  applyModelOptions(*particles, options);
  for (long i = 0; i < options.steps; i++) particles->update();
  return extractSurface(*particles, options, report);
}

int runBatch(const Options& options) {
  // A reader of the console that goes away must not end the run before its
  // files are written: the failed write is seen, and reported at the end.
  signal(SIGPIPE, SIG_IGN);
  if (const int refused = prepareRunFiles(options)) return refused;
  if (!options.particleInput.empty()) return runParticleFiles(options);
  // One picture or one particle export goes through runSeries too, even without --every.
  const bool series = options.every > 0 || !options.particlesPath.empty() ||
                      !options.picturePath.empty() || !options.videoPath.empty();
  int status = series ? runSeries(options) : runSingle(options);
  // A session is saved only after a run that succeeded.
  if (status == 0) status = saveBatchSession(options);
  return standardOutputWritten() ? status : 1;
}

int runSingle(const Options& options) { return runDescribed(describeFountainRun(options, false)); }
