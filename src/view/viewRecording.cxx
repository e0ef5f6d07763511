/*
 * Writes the view's frames as numbered PNG files or as a constant-rate video. ViewRecorder owns at
 * most one ViewRecording and feeds it. For a video, the first add() opens the file and fixes size
 * and clock; later calls compare frames_ with the number due to drop or repeat pictures. finish()
 * has to come after the last add() to complete the video. Failures travel back as text, empty
 * meaning success.
 */
#include "view/viewRecording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/pictureFile.h"
#include "files/safeFile.h"
#include "files/videoFile.h"

namespace {

// The top-left `width` x `height` of a picture `from_width` pixels wide.
std::vector<unsigned char> cropped(const std::vector<unsigned char>& rgb, int from_width, int width,
                                   int height) {
  // At equal widths the wanted rows are one unbroken run. Otherwise each is copied alone: from 641
  // to 640 pixels, 1920 of every 1923 bytes.
  if (width == from_width)
    return std::vector<unsigned char>(rgb.begin(),
                                      rgb.begin() + 3 * static_cast<size_t>(width) * height);
  std::vector<unsigned char> out(3 * static_cast<size_t>(width) * height);
  for (int y = 0; y < height; y++)
    memcpy(&out[3 * static_cast<size_t>(width) * y], &rgb[3 * static_cast<size_t>(from_width) * y],
           3 * static_cast<size_t>(width));
  return out;
}

}  // namespace

ViewRecording::ViewRecording(const std::string& path) : path_(path) {}
// Defined here because destroying the unique_ptr needs the complete VideoFile, which the header
// only declares.
ViewRecording::~ViewRecording() = default;

bool ViewRecording::allowed(const std::string& path) {
  return isVideoFileName(path) || isPngFileName(path);
}

// Splits off the four-character extension: "view.png" and 1 give "view_00001.png".
std::string ViewRecording::pictureName(const std::string& path, long number) {
  char digits[32];
  snprintf(digits, sizeof digits, "_%05ld", number);
  return path.substr(0, path.size() - 4) + digits + path.substr(path.size() - 4);
}

std::string ViewRecording::add(const std::vector<unsigned char>& rgb, int width, int height,
                               Clock::time_point at) {
  if (isPngFileName(path_)) {
    std::string failure = writePngFile(rgb, width, height, pictureName(path_, frames_ + 1));
    if (failure.empty()) frames_++;
    return failure;
  }
  if (video_ == nullptr) {
    video_.reset(new VideoFile);
    // Clearing the lowest bit rounds down to even: 801 becomes 800.
    width_ = width & ~1;
    height_ = height & ~1;
    start_ = at;
    std::string failure = video_->open(path_, width_, height_, kFps);
    if (!failure.empty()) return failure;
  }
  // Cropping a smaller picture would read past its end; a larger one just loses its right and
  // bottom edges.
  if (width < width_ || height < height_)
    return writeFailure(path_, "the view became smaller than the video");
  const long due = videoFramesDue(at);
  if (frames_ >= due) return "";  // this period has its frame
  // The periods passed since the last frame showed it; this one shows the new.
  if (frames_ > 0) {
    // With one frame written and 8 due, the old picture fills frames 2 to 7 and the new one
    // becomes frame 8.
    std::string failure = addVideoFrames(last_, due - 1);
    if (!failure.empty()) return failure;
  }
  last_ = cropped(rgb, width, width_, height_);
  return addVideoFrames(last_, due);
}

// At 0.25 s, 7.5 periods have passed, so 8 frames are due; at 0 s, one is.
long ViewRecording::videoFramesDue(Clock::time_point at) const {
  const double seconds = std::chrono::duration<double>(at - start_).count();
  return static_cast<long>(std::floor(std::max(seconds, 0.0) * kFps)) + 1;
}

std::string ViewRecording::addVideoFrames(const std::vector<unsigned char>& frame, long until) {
  while (frames_ < until) {
    std::string failure = video_->addFrame(frame);
    if (!failure.empty()) return failure;
    frames_++;
  }
  return "";
}

// The last frame lasts until the end: the video is as long as the time from
// its first frame to `at`, to the nearest period.
std::string ViewRecording::finish(Clock::time_point at) {
  // A PNG recording has no video_, so there is nothing left to write.
  if (video_ == nullptr || video_->frames() == 0) return "";
  const double seconds = std::chrono::duration<double>(at - start_).count();
  // Rounds where videoFramesDue() counts begun periods: ending at 0.24 s (7.2 periods) asks for 7
  // frames. Frames already written stay, even if more than that.
  std::string failure = addVideoFrames(last_, std::lround(std::max(seconds, 0.0) * kFps));
  if (failure.empty()) failure = video_->finish();
  video_.reset();
  return failure;
}

std::string ViewRecorder::start(const std::string& path) {
  if (!ViewRecording::allowed(path)) return writeFailure(path, "the name must end in .mp4 or .png");
  recording_.reset(new ViewRecording(path));
  return "";
}

std::string ViewRecorder::stop() {
  if (recording_ == nullptr) return "";
  std::string failure = recording_->finish();
  // Read after finish(), which may add frames.
  recorded_frames_ = recording_->frames();
  recording_.reset();
  return failure;
}

// Call only while active(), as recording_ is used unchecked.
bool ViewRecorder::add(const std::vector<unsigned char>& rgb, int width, int height) {
  std::string failure = recording_->add(rgb, width, height);
  if (failure.empty()) return true;
  const std::string rest = recording_->finish();
  if (!rest.empty()) failure += "; " + rest;
  recording_.reset();
  failure_ = failure;
  return false;
}
