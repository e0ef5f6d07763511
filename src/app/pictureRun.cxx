/*
 * Draws each state of a run off screen and sends the same pixels to a PNG file, to a video, or to
 * both. The calls go in the order start, add for each state, finish: start makes the scene that
 * add draws with, and finish closes the video. Each step prints its own failure and returns 1, so
 * a caller has only the status to pass on.
 */
#include "app/pictureRun.h"

#include <cstdio>

#include "app/compactRun.h"
#include "files/pictureFile.h"
#include "files/safeFile.h"
#include "files/videoFile.h"
#include "view/attributeColors.h"
#include "view/scenePicture.h"
#include "base/consoleLines.h"

namespace {

int failed(const std::string& reason) {
  printError(reason);
  return 1;
}

}  // namespace

PictureLook pictureLook(const Options& options) {
  PictureLook look;
  look.width = options.pictureWidth;
  look.height = options.pictureHeight;
  // The optional settings are copied only when given; otherwise PictureLook's own defaults stand.
  if (options.background) look.background = *options.background;
  if (options.surfaceColor) look.surfaceColor = *options.surfaceColor;
  if (options.opacity) look.opacity = static_cast<float>(*options.opacity);
  look.cleanTranslucency = options.cleanTranslucency;
  look.orbit = options.orbit;
  look.frame = options.frame;
  look.dolly = options.dolly;
  look.frameFirst = options.frameFirst;
  return look;
}

// Only a reference is kept, so the options must outlive this object.
PictureRun::PictureRun(const Options& options) : options_(options) {}
// Defined here because the header only declares VideoFile, and unique_ptr needs the complete type
// to delete it.
PictureRun::~PictureRun() = default;

bool PictureRun::wanted() const {
  return !options_.picturePath.empty() || !options_.videoPath.empty();
}

int PictureRun::start() {
  picture_.reset(new ScenePicture(pictureLook(options_)));
  if (!picture_->failure().empty()) return failed(picture_->failure());
  // Without a video `video_` stays null, which is what add and finish test.
  if (options_.videoPath.empty()) return 0;
  video_.reset(new VideoFile);
  const std::string failure =
      video_->open(options_.videoPath, options_.pictureWidth, options_.pictureHeight, options_.fps);
  return failure.empty() ? 0 : failed(failure);
}

int PictureRun::add(partSys& particles, vtkPolyData* surface, const std::string& picturePath) {
  // A compact kernel's surface is in world coordinates; the scene draws the
  // view's.
  const vtkSmartPointer<vtkPolyData> drawn =
      options_.kernel.compact() ? viewSurface(surface) : vtkSmartPointer<vtkPolyData>(surface);
  // Except for a compact kernel, `drawn` is the caller's own surface and not a copy, so the
  // colouring is handed that very object.
  if (drawn != nullptr && !options_.colorBy.empty()) colorByAttribute(drawn, options_.colorBy);
  const std::vector<unsigned char> rgb = picture_->draw(particles, drawn);
  if (rgb.empty())
    return failed(writeFailure(picturePath.empty() ? options_.videoPath : picturePath,
                               "the picture could not be drawn off screen"));
  const int width = options_.pictureWidth, height = options_.pictureHeight;
  if (!picturePath.empty()) {
    const std::string failure = writePngFile(rgb, width, height, picturePath);
    if (!failure.empty()) return failed(failure);
    printf("wrote %s: %dx%d picture\n", picturePath.c_str(), width, height);
  }
  // The picture file comes first, so a state whose PNG fails returns above without adding its
  // frame to the video.
  if (video_ != nullptr) {
    const std::string failure = video_->addFrame(rgb);
    if (!failure.empty()) return failed(failure);
  }
  return 0;
}

int PictureRun::finish() {
  // A run that drew no frame leaves no video.
  if (video_ == nullptr || video_->frames() == 0) return 0;
  // The count and the encoder's name are read now because the video is gone by the time the line
  // is printed.
  const long frames = video_->frames();
  const std::string encoder = video_->encoderName();
  const std::string failure = video_->finish();
  // Released whether or not finishing worked, so a second call finds null and returns 0.
  video_.reset();
  if (!failure.empty()) return failed(failure);
  printf("wrote %s: %ld frames of %dx%d at %d a second, %s\n", options_.videoPath.c_str(), frames,
         options_.pictureWidth, options_.pictureHeight, options_.fps,
         encoder == "libx264" ? "H.264" : "MPEG-4");
  return 0;
}
