// A recording of the view's frames (Ctrl+R): into an MP4 video, or into a
// series of PNG pictures NAME_00001.png, NAME_00002.png, ... beside the name
// chosen. Every picture is written whole as it comes, and the video once
// the recording stops, so whatever a failure leaves is valid. The video
// keeps the clock: its frames come at its own rate, each the view's latest
// frame at its time (frames drawn faster are dropped, a frame shown longer
// is repeated), so that it plays as long as it was recorded.
#ifndef VIEW_VIEWRECORDING_H
#define VIEW_VIEWRECORDING_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class VideoFile;

class ViewRecording {
public:
  using Clock = std::chrono::steady_clock;
  // Frames a second of a recorded video.
  static constexpr int kFps = 30;

  // Frames go to `path`, which ends in .mp4 or .png.
  explicit ViewRecording(const std::string& path);
  ~ViewRecording();
  ViewRecording(const ViewRecording&) = delete;
  ViewRecording& operator=(const ViewRecording&) = delete;

  // Whether `path` names a recording: it ends in .mp4 or .png.
  static bool allowed(const std::string& path);
  // The picture of frame `number` (from 1) of a PNG recording to `path`.
  static std::string pictureName(const std::string& path, long number);

  // Adds a frame of RGB rows from top to bottom, shown from `at` on; the
  // first frame starts the clock. A video keeps the size of its first frame,
  // less a row or column to make both even. Returns "" or one line naming
  // the file and the reason.
  std::string add(const std::vector<unsigned char>& rgb, int width, int height,
                  Clock::time_point at = Clock::now());
  // Ends the recording at `at`, the last frame shown until then: the video
  // is written. Returns "" or the reason.
  std::string finish(Clock::time_point at = Clock::now());
  const std::string& path() const { return path_; }
  long frames() const { return frames_; }

private:
  std::string path_;
  std::unique_ptr<VideoFile> video_;
  // The video's frames due by `at`: one for each period begun since the first.
  long videoFramesDue(Clock::time_point at) const;
  std::string addVideoFrames(const std::vector<unsigned char>& frame, long until);

  int width_ = 0, height_ = 0;  // of the video, once it has a frame
  long frames_ = 0;
  Clock::time_point start_;
  std::vector<unsigned char> last_;  // the video's latest frame, cropped
};

// The view's recording, if one is in progress: started and stopped by the
// view's owner, fed every frame the view draws, and ended at once by a write
// that fails.
class ViewRecorder {
public:
  // From now on every frame added goes to `path`. "" or why not.
  std::string start(const std::string& path);
  // Ends the recording in progress, if any, and writes what is left of it;
  // "" or why not.
  std::string stop();
  // Adds a frame, as ViewRecording::add. A failed write ends the recording,
  // keeping what it wrote: false then, and failure() says why.
  bool add(const std::vector<unsigned char>& rgb, int width, int height);

  bool active() const { return recording_ != nullptr; }
  const ViewRecording* inProgress() const { return recording_.get(); }
  // Frames the last recording stopped wrote, the video's last ones included.
  long recordedFrames() const { return recorded_frames_; }
  // Why the last failed write stopped a recording.
  const std::string& failure() const { return failure_; }

private:
  std::unique_ptr<ViewRecording> recording_;
  std::string failure_;
  long recorded_frames_ = 0;
};

#endif
