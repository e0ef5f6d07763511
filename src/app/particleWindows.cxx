/*
 * Gathers the particle options into a source for the view, and turns the text of a failed opening
 * into status 2.
 */
#include "app/particleWindows.h"

#include "app/particleRun.h"
#include "base/consoleLines.h"

ParticleSource particleSourceOf(const Options& options, std::string& failure) {
  ParticleSource source;
  source.files = particleFrames(options, failure);
  if (source.files.empty()) return source;
  // Runs parallel to `files`, as particleFrames adds one file for each of these numbers; a single
  // file leaves `numbers` empty.
  if (options.series)
    for (long n = options.first; n <= options.last; n++) source.numbers.push_back(n);
  source.strengthArray = options.strengthArray;
  if (options.strength) source.strength = static_cast<float>(*options.strength);
  source.autoPercentile = options.autoPercentile;
  source.autoFirst = options.autoFirst;
  source.fitBox = options.fitBox;
  source.colorBy = options.colorBy;
  return source;
}

Options controlOptions(const Options& options) {
  Options controls = options;
  // Cleared in the copy only; particleSourceOf still reads the strength from the original.
  if (!options.particleInput.empty()) controls.strength.reset();
  return controls;
}

int startParticleView(ParticleFileView& files, const ParticleSource& source) {
  const std::string failure = files.open(source);
  if (failure.empty()) return 0;
  printError(failure);
  return 2;
}
