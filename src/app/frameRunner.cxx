#include "app/frameRunner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/frameSurface.h"
#include "app/pictureRun.h"
#include "app/standardStreams.h"
#include "base/consoleLines.h"
#include "base/quoted.h"
#include "field/particleSpeed.h"
#include "files/particleExport.h"
#include "files/particleFiles.h"
#include "files/seriesCollection.h"
#include "fountain/fountainModel.h"
#include "fountain/particleSeed.h"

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

// The files of one frame, and the collections that list them.
class FrameFiles {
public:
  FrameFiles(const RunDescription& run, PictureRun& pictures, FrameShare* share)
      : run_(run), options_(*run.options), pictures_(pictures), share_(share) {}

  // The files of frame `frame`, numbered `number` (the fountain's step, or
  // the particle file's number), its particles `pool` from `source`. Returns
  // 0, 1 (a file left out, the run goes on) or -1 (stop).
  // A compact kernel's surface carries `attribute` (the pool's, in its
  // order) as a point array of its name.
  int write(partSys& pool, long number, size_t frame, const std::string& source,
            const ParticleAttribute* attribute = nullptr) {
    frame_ = frame;
    int status = 0;
    vtkSmartPointer<vtkPolyData> surface;
    ExtractionReport report;
    if (!run_.surfaces.empty() || pictures_.wanted()) {
      const Options* options = isovalue_.frameOptions(pool, options_, source);
      if (options != nullptr)
        surface = extractSurface(pool, *options, run_.sampling, &report, source, attribute);
    }
    if (!run_.surfaces.empty()) status = writeSurface(surface, report, number);
    if ((status >= 0 || run_.everyFailureStops) && pictures_.wanted() &&
        pictures_.add(pool, surface, run_.frameName(run_.pictures, number)) != 0)
      status = -1;
    if (status >= 0 && !run_.particles.empty()) {
      const int particleStatus = writeParticles(pool, number);
      status = particleStatus < 0 ? -1 : std::max(status, particleStatus);
    }
    return status;
  }

private:
  int writeSurface(vtkPolyData* surface, const ExtractionReport& report, long number) {
    SurfaceExport what = run_.surfaceFile;
    what.path = run_.frameName(run_.surfaces, number);
    what.box = report.box;
    what.field = report.field;
    switch (exportSurface(surface, what)) {
      case SurfaceExported::failed:
        return -1;
      case SurfaceExported::refused:
        return 1;
      case SurfaceExported::written:
        break;
    }
    return listed(run_.surfaces, surfaces_, {number, what.path}, surfaceListed);
  }

  int writeParticles(const partSys& particles, long step) {
    const std::string path = run_.frameName(run_.particles, step);
    const std::string failure = writeParticleFile(particles, path);
    if (!failure.empty()) {
      printError(failure);
      return -1;
    }
    printf("wrote %s: %d particles\n", path.c_str(), particles.num_alive);
    return listed(run_.particles, particles_, {step, path}, particlesListed);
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

  const RunDescription& run_;
  const Options& options_;
  PictureRun& pictures_;
  SeriesIsovalue isovalue_;
  FrameShare* share_;
  size_t frame_ = 0;
  std::vector<SeriesEntry> surfaces_, particles_;
};

// The fountain stepped to each frame's step.
int runFountain(const RunDescription& run, FrameShare* share, PictureRun& pictures, size_t end) {
  const Options& options = *run.options;
  const bool barShown = run.progressBar && share == nullptr && !options.quiet &&
                        (options.progress || isatty(STDERR_FILENO));
  ProgressBar progress(barShown, options.steps, run.steps.size());
  FrameFiles files(run, pictures, share);
  chooseParticleSeed(options.seed);
  const OwnedPool particles = newFountain(options.rate, options.life);
  applyModelOptions(*particles, options);
  int status = 0;
  long done = 0;
  for (size_t frame = 0; frame < end; frame++) {
    const long target = run.steps[frame];
    for (; done < target; done++) {
      particles->update();
      progress.stepped(done + 1);
    }
    if (share != nullptr && !share->owns(frame)) continue;
    progress.clear();
    // The fountain's particles carry their speed, when the pictures are
    // coloured by it.
    const bool speed = options.colorBy == kSpeedAttribute;
    const ParticleAttribute speeds = speed ? recordSpeeds(*particles) : ParticleAttribute();
    const int wrote =
        files.write(*particles, target, frame, "the fountain", speed ? &speeds : nullptr);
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
  return status;
}

// The array carried to the surface: the one named, or else the one the
// pictures are coloured by.
std::string carriedAttribute(const Options& options) {
  return options.surfaceAttribute.empty() ? options.colorBy : options.surfaceAttribute;
}

// One particle file's frame: its pool, then its files. Returns 0, 1 (a file
// not written) or 2 (the file cannot be read).
int particleFrame(const RunDescription& run, FrameFiles& files, size_t frame) {
  const std::string& input = run.files[frame];
  ParticleSet set;
  const std::string name = carriedAttribute(*run.options);
  const std::string failure =
      readParticleFile(input, ParticleArrays{run.options->strengthArray, name}, set);
  if (!failure.empty()) {
    printError(failure);
    return 2;
  }
  const float strength = run.options->strength ? static_cast<float>(*run.options->strength) : 1.0f;
  const OwnedPool pool = newParticlePool(set, strength);
  const ParticleAttribute attribute{name, set.attributeComponents, std::move(set.attribute)};
  set = ParticleSet();
  const long number = run.firstNumber + static_cast<long>(frame);
  return files.write(*pool, number, frame, ::quoted(input), name.empty() ? nullptr : &attribute) ==
                 0
             ? 0
             : 1;
}

// Each particle file in turn, a pool of its own.
int runParticleFrames(const RunDescription& run, FrameShare* share, PictureRun& pictures,
                      size_t end) {
  FrameFiles files(run, pictures, share);
  int failed = 0;
  for (size_t f = 0; f < end; f++) {
    if (share != nullptr && !share->owns(f)) continue;
    const int status = particleFrame(run, files, f);
    if (status == 0) continue;
    if (share == nullptr) return status;
    failed = 1;
  }
  if (pictures.finish() != 0 || failed != 0) return 1;
  return standardOutputWritten() ? 0 : 1;
}

}  // namespace

int runDescribed(const RunDescription& run, FrameShare* share) {
  const bool fountain = run.reads == RunDescription::Reads::fountain;
  const size_t frames = fountain ? run.steps.size() : run.files.size();
  const size_t end = share != nullptr ? share->end(frames) : frames;
  PictureRun pictures(*run.options);
  if (end > 0 && pictures.wanted() && pictures.start() != 0) return 1;
  return fountain ? runFountain(run, share, pictures, end)
                  : runParticleFrames(run, share, pictures, end);
}
