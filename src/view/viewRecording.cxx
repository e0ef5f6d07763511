/*
 * Writes view frames as numbered PNG pictures or as one video, chosen by the ending of the path.
 * The first video frame opens the file and fixes its size, later ones are cropped to it, and
 * finish() closes it. An empty string means success throughout.
 */
#include "view/viewRecording.h"

#include <cstdio>
#include <cstring>

#include "files/pictureFile.h"
#include "files/safeFile.h"
#include "files/videoFile.h"

namespace {

const int kRecordingFps = 30;

// The top-left `width` x `height` of a picture `from_width` pixels wide.
std::vector<unsigned char> cropped(const std::vector<unsigned char>& rgb, int from_width, int width,
                                   int height) {
  // With equal widths the rows are already contiguous, so cutting off the bottom ones is a single
  // copy.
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
// Defined here because the unique_ptr needs the complete VideoFile to delete it, and the header
// only declares that class.
ViewRecording::~ViewRecording() = default;

bool ViewRecording::allowed(const std::string& path) {
  return isVideoFileName(path) || isPngFileName(path);
}

// Inserts the number before the four-character extension: `a.png` with 7 gives `a_00007.png`.
std::string ViewRecording::pictureName(const std::string& path, long number) {
  char digits[32];
  snprintf(digits, sizeof digits, "_%05ld", number);
  return path.substr(0, path.size() - 4) + digits + path.substr(path.size() - 4);
}

std::string ViewRecording::add(const std::vector<unsigned char>& rgb, int width, int height) {
  if (isPngFileName(path_)) {
    std::string failure = writePngFile(rgb, width, height, pictureName(path_, frames_ + 1));
    // Counted only on success, so after a failure the next frame reuses the same number.
    if (failure.empty()) frames_++;
    return failure;
  }
  if (video_ == nullptr) {
    video_.reset(new VideoFile);
    // Clearing the lowest bit rounds down to even: 641 becomes 640.
    width_ = width & ~1;
    height_ = height & ~1;
    std::string failure = video_->open(path_, width_, height_, kRecordingFps);
    if (!failure.empty()) return failure;
  }
  if (width < width_ || height < height_)
    return writeFailure(path_, "the view became smaller than the video");
  std::string failure = video_->addFrame(cropped(rgb, width, width_, height_));
  if (failure.empty()) frames_++;
  return failure;
}

std::string ViewRecording::finish() {
  if (video_ == nullptr || video_->frames() == 0) return "";
  std::string failure = video_->finish();
  video_.reset();
  return failure;
}
