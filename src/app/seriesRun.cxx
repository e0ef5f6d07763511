#include "app/seriesRun.h"

#include <unistd.h>

#include <cstdio>

#include "app/pictureRun.h"
#include "app/surfaceExport.h"
#include "app/batchRun.h"
#include "files/particleExport.h"
#include "files/seriesCollection.h"
#include "fountain/particleSeed.h"
#include "fountain/fountainModel.h"
#include "base/consoleLines.h"

std::vector<long> seriesSteps(const Options& options) {
  if (options.every <= 0) return {options.steps};
  std::vector<long> steps;
  for (long step = options.every; step <= options.steps; step += options.every)
    steps.push_back(step);
  return steps;
}

std::string stepFileName(const std::string& pattern, long step, int width) {
  const std::string::size_type mark = pattern.find("{}");
  if (mark == std::string::npos) return pattern;
  char digits[32];
  snprintf(digits, sizeof digits, "%0*ld", width, step);
  return pattern.substr(0, mark) + digits + pattern.substr(mark + 2);
}

std::string collectionName(const std::string& pattern) {
  std::string name = pattern;
  const std::string::size_type mark = name.find("{}");
  if (mark != std::string::npos) name.erase(mark, 2);
  const std::string::size_type dot = name.rfind('.');
  return name.substr(0, dot) + ".pvd";
}

bool listedInCollection(const Options& options, const std::string& pattern) {
  return options.every > 0 && pattern.size() > 4 &&
         (pattern.compare(pattern.size() - 4, 4, ".vtp") == 0 ||
          pattern.compare(pattern.size() - 4, 4, ".VTP") == 0);
}

namespace {

// A bar on standard error, redrawn in place when the run has gone a
// thousandth further or written a file, and cleared before the console
// lines of a step so that they do not run into it.
class ProgressBar {
public:
  ProgressBar(bool shown, long steps, size_t files) : shown_(shown), steps_(steps), files_(files) {}
  void stepped(long step) {
    step_ = step;
    const long permille = steps_ > 0 ? step * 1000 / steps_ : 1000;
    if (permille != drawnPermille_) draw(permille);
  }
  void wrote() {
    written_++;
    draw(steps_ > 0 ? step_ * 1000 / steps_ : 1000);
  }
  void clear() {
    if (shown_ && drawnPermille_ >= 0) fprintf(stderr, "\r\033[K");
    drawnPermille_ = -1;
  }
  void finish() {
    if (shown_ && drawnPermille_ >= 0) fprintf(stderr, "\n");
    drawnPermille_ = -1;
  }

private:
  void draw(long permille) {
    drawnPermille_ = permille;
    if (!shown_) return;
    const int width = 30, filled = static_cast<int>(permille * width / 1000);
    fprintf(stderr, "\r[%s%s] step %ld of %ld, %zu of %zu files", std::string(filled, '#').c_str(),
            std::string(width - filled, '.').c_str(), step_, steps_, written_, files_);
    fflush(stderr);
  }
  bool shown_;
  long steps_;
  size_t files_;
  long step_ = 0;
  size_t written_ = 0;
  long drawnPermille_ = -1;
};

// The files of one step, and the collections that list them.
class SeriesWriter {
public:
  SeriesWriter(const Options& options, int width, PictureRun& pictures, FrameShare* share)
      : options_(options), width_(width), pictures_(pictures), share_(share) {}

  // The files of frame `frame`, at step `step`. Returns 0, 1 (a file left
  // out, the run goes on) or -1 (stop).
  int write(partSys& particles, long step, size_t frame) {
    frame_ = frame;
    int status = 0;
    vtkSmartPointer<vtkPolyData> surface;
    ExtractionReport report;
    if (!options_.exportPath.empty() || pictures_.wanted()) {
      const Options* settings = isovalue_.frameOptions(particles, options_, "the fountain");
      if (settings != nullptr) surface = extractSurface(particles, *settings, &report);
    }
    if (!options_.exportPath.empty()) status = writeSurface(surface, report, step);
    if (status >= 0 && pictures_.wanted() &&
        pictures_.add(particles, surface, stepFileName(options_.picturePath, step, width_)) != 0)
      status = -1;
    if (status >= 0 && !options_.particlesPath.empty()) {
      const int particleStatus = writeParticles(particles, step);
      status = particleStatus < 0 ? -1 : std::max(status, particleStatus);
    }
    return status;
  }

private:
  int writeSurface(vtkPolyData* surface, const ExtractionReport& report, long step) {
    SurfaceExport what;
    what.path = stepFileName(options_.exportPath, step, width_);
    what.box = report.box;
    what.closed = options_.fitBox || options_.closed;
    what.check = options_.check;
    what.field = report.field;
    what.world = options_.kernel.compact();
    switch (exportSurface(surface, what)) {
      case SurfaceExported::failed:
        return -1;
      case SurfaceExported::refused:
        return 1;
      case SurfaceExported::written:
        break;
    }
    return listed(options_.exportPath, surfaces_, {step, what.path}, surfaceListed);
  }

  int writeParticles(const partSys& particles, long step) {
    const std::string path = stepFileName(options_.particlesPath, step, width_);
    const std::string failure = writeParticleFile(particles, path);
    if (!failure.empty()) {
      printError(failure);
      return -1;
    }
    printf("wrote %s: %d particles\n", path.c_str(), particles.num_alive);
    return listed(options_.particlesPath, particles_, {step, path}, particlesListed);
  }

  // Adds the file to the collection of a .vtp series and rewrites the
  // collection, so that it lists every file written so far. A shared run
  // only notes that the frame's file belongs in it.
  int listed(const std::string& pattern, std::vector<SeriesEntry>& entries,
             const SeriesEntry& entry, FrameMade kind) {
    if (!listedInCollection(options_, pattern)) return 0;
    if (share_ != nullptr) {
      share_->made[frame_] |= kind;
      return 0;
    }
    entries.push_back(entry);
    const std::string failure = writeSeriesCollection(collectionName(pattern), entries);
    if (failure.empty()) return 0;
    printError(failure);
    return -1;
  }

  const Options& options_;
  int width_;
  PictureRun& pictures_;
  SeriesIsovalue isovalue_;
  FrameShare* share_;
  size_t frame_ = 0;
  std::vector<SeriesEntry> surfaces_, particles_;
};

// The digits of the step in the series' names: those of its last step.
int stepWidth(const std::vector<long>& steps) {
  return static_cast<int>(std::to_string(steps.back()).size());
}

}  // namespace

int runSeries(const Options& options, FrameShare* share) {
  const std::vector<long> steps = seriesSteps(options);
  const int width = stepWidth(steps);
  const bool barShown =
      share == nullptr && !options.quiet && (options.progress || isatty(STDERR_FILENO));
  ProgressBar progress(barShown, options.steps, steps.size());
  const size_t end = share != nullptr ? share->end(steps.size()) : steps.size();
  PictureRun pictures(options);
  if (end > 0 && pictures.wanted() && pictures.start() != 0) return 1;
  SeriesWriter writer(options, width, pictures, share);

  chooseParticleSeed(options.seed);
  partSys* particles = newFountain(options.rate, options.life);
  applyModelOptions(*particles, options);
  int status = 0;
  long done = 0;
  for (size_t frame = 0; frame < end; frame++) {
    const long target = steps[frame];
    for (; done < target; done++) {
      particles->update();
      progress.stepped(done + 1);
    }
    if (share != nullptr && !share->owns(frame)) continue;
    progress.clear();
    const int wrote = writer.write(*particles, target, frame);
    if (wrote < 0) {
      status = 1;
      if (share == nullptr) break;
    }
    if (wrote > 0) status = 1;
    progress.wrote();
  }
  progress.finish();
  // A run stopped by a failure still leaves a video of the frames drawn.
  if (pictures.finish() != 0) status = 1;
  releaseRecords(*particles);
  delete particles;
  return status;
}

int writeSharedCollections(const Options& options, const std::vector<unsigned char>& made) {
  const std::vector<long> steps = seriesSteps(options);
  const int width = stepWidth(steps);
  for (const auto& [pattern, kind] :
       {std::pair<const std::string&, FrameMade>{options.exportPath, surfaceListed},
        {options.particlesPath, particlesListed}}) {
    if (pattern.empty() || !listedInCollection(options, pattern)) continue;
    std::vector<SeriesEntry> entries;
    for (size_t frame = 0; frame < steps.size() && frame < made.size(); frame++)
      if ((made[frame] & kind) != 0)
        entries.push_back({steps[frame], stepFileName(pattern, steps[frame], width)});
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
