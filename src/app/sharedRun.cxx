/*
 * Splits a batch series into the stages a parallel run needs: refuse or prepare, count the frames,
 * make one rank's frames, then finish. An empty particleInput selects the fountain's series and
 * anything else the particle files, and the stages must agree on that choice. A refusal gives
 * status 2, while a failure in making frames gives 1.
 */
#include "app/sharedRun.h"

#include <csignal>
#include <cstdio>

#include "app/batchRun.h"
#include "app/particleRun.h"
#include "app/runFiles.h"
#include "app/seriesRun.h"
#include "app/standardStreams.h"

namespace {

// Whether the run writes a series: particle files with "{}", or the
// fountain's every --every steps.
bool isSeries(const Options& options) {
  return options.particleInput.empty() ? options.every > 0 : options.series;
}

}  // namespace

// The first reason that applies is returned, so later tests can take a batch series for granted.
// The search for the particle files comes last, after the tests that need only the options.
std::string unsharedReason(const Options& options) {
  if (!options.batch) return usageLine("--batch", "a run shared among ranks is a batch run");
  if (!isSeries(options))
    return usageLine("",
                     "one frame is not shared among ranks: give a series, "
                     "--every N or --particles NAME{} with --first and --last");
  if (!options.videoPath.empty())
    return usageLine("--video",
                     "one video holds every frame in order and is not shared among "
                     "ranks; write --picture NAME{}.png and encode those");
  if (options.progress)
    return usageLine("--progress", "not with a run shared among ranks: a bar each would mix");
  if (options.autoFirst)
    return usageLine("--isovalue",
                     "auto-first takes the first frame's value, made by another rank: "
                     "give --isovalue auto, or the first frame's value as a number");
  if (!options.picturePath.empty() && options.frameFirst)
    return usageLine("--picture",
                     "each picture takes the camera that frames the first frame, "
                     "made by another rank: give --frame to frame each by itself");
  if (options.particleInput.empty()) return "";
  std::string missing;
  if (particleFrames(options, missing).empty()) return "isofountain: " + missing + "\n";
  return "";
}

int prepareSharedRun(const Options& options) {
  const std::string reason = unsharedReason(options);
  if (reason.empty()) return prepareRunFiles(options);
  // Flushed first, so that earlier console lines come before the refusal when both streams go to
  // one place.
  fflush(stdout);
  fputs(reason.c_str(), stderr);
  return 2;
}

size_t sharedFrameCount(const Options& options) {
  if (options.particleInput.empty()) return seriesSteps(options).size();
  // Both ends count: first 3 and last 7 make 5 frames.
  return static_cast<size_t>(options.last - options.first + 1);
}

int runSharedFrames(const Options& options, FrameShare& share) {
  // As in a single run: a reader of the console that goes away does not end
  // the run before its files are written.
  signal(SIGPIPE, SIG_IGN);
  const int status = options.particleInput.empty() ? runSeries(options, &share)
                                                   : runParticleFiles(options, &share);
  return status == 0 && standardOutputWritten() ? 0 : 1;
}

int finishSharedRun(const Options& options, const std::vector<unsigned char>& made, int status) {
  // The collections are written even when status is already nonzero, but the session only after
  // full success. Standard output is checked last, to cover what these two steps print.
  if (writeSharedCollections(options, made) != 0) status = 1;
  if (status == 0) status = saveBatchSession(options);
  return standardOutputWritten() ? status : 1;
}
