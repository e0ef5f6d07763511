/*
 * Runs the fountain's series through the shared runner and, when ranks divided its frames, writes
 * the collections from their records. Both functions describe the run from the options alike, so
 * an index into `made` means the same step in each.
 */
#include "app/seriesRun.h"

#include <utility>

#include "app/frameRunner.h"
#include "base/consoleLines.h"
#include "files/seriesCollection.h"

int runSeries(const Options& options, FrameShare* share) {
  return runDescribed(describeFountainRun(options, true), share);
}

int writeSharedCollections(const Options& options, const std::vector<unsigned char>& made) {
  const RunDescription run = describeFountainRun(options, true);
  for (const auto& [pattern, kind] :
       {std::pair<const std::string&, FrameMade>{options.exportPath, surfaceListed},
        {options.particlesPath, particlesListed}}) {
    if (pattern.empty() || !listedInCollection(options, pattern)) continue;
    std::vector<SeriesEntry> entries;
    // A frame past the end of `made` counts as not written; the bit of `kind` picks this
    // collection's files.
    for (size_t frame = 0; frame < run.steps.size() && frame < made.size(); frame++)
      if ((made[frame] & kind) != 0)
        entries.push_back({run.steps[frame], run.frameName(pattern, run.steps[frame])});
    // A series with no file written has no collection, as in a single run.
    if (entries.empty()) continue;
    const std::string failure = writeSeriesCollection(collectionName(pattern), entries);
    if (!failure.empty()) {
      printError(failure);
      return 1;
    }
  }
  return 0;
}
