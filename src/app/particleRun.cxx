/*
 * Resolves the frames to files first, ending with status 2 if there are none, and otherwise runs
 * their description.
 */
#include "app/particleRun.h"

#include "app/frameRunner.h"
#include "base/consoleLines.h"

int runParticleFiles(const Options& options, FrameShare* share) {
  std::string failure;
  std::vector<std::string> frames = particleFrames(options, failure);
  if (frames.empty()) {
    printError(failure);
    return 2;
  }
  return runDescribed(describeParticleRun(options, std::move(frames)), share);
}
