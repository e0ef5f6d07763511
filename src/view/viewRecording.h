// A recording of the view's frames (Ctrl+R): into an MP4 video, or into a
// series of PNG pictures NAME_00001.png, NAME_00002.png, ... beside the name
// chosen. Every picture is written whole as it comes, and the video once
// the recording stops, so whatever a failure leaves is valid.
#ifndef VIEW_VIEWRECORDING_H
#define VIEW_VIEWRECORDING_H

#include <memory>
#include <string>
#include <vector>

class VideoFile;

class ViewRecording {
public:
  // Frames go to `path`, which ends in .mp4 or .png.
  explicit ViewRecording(const std::string& path);
  ~ViewRecording();
  ViewRecording(const ViewRecording&) = delete;
  ViewRecording& operator=(const ViewRecording&) = delete;

  // Whether `path` names a recording: it ends in .mp4 or .png.
  static bool allowed(const std::string& path);
  // The picture of frame `number` (from 1) of a PNG recording to `path`.
  static std::string pictureName(const std::string& path, long number);

  // Adds a frame of RGB rows from top to bottom. A video keeps the size of
  // its first frame, less a row or column to make both even. Returns "" or
  // one line naming the file and the reason.
  std::string add(const std::vector<unsigned char>& rgb, int width, int height);
  // Ends the recording: the video is written. Returns "" or the reason.
  std::string finish();
  const std::string& path() const { return path_; }
  long frames() const { return frames_; }

private:
  std::string path_;
  std::unique_ptr<VideoFile> video_;
  int width_ = 0, height_ = 0;  // of the video, once it has a frame
  long frames_ = 0;
};

#endif
