// The pictures and the video of a batch run: the scene the view would show
// of each state written, drawn off screen, to a PNG picture (--picture),
// and added as a frame to an MP4 video (--video), at --size, with the
// camera and colours the options give.
#ifndef APP_PICTURERUN_H
#define APP_PICTURERUN_H

#include <vtkPolyData.h>

#include <memory>
#include <string>

#include "app/commandLine.h"
#include "fountain/partSys.h"
#include "view/scenePicture.h"

class VideoFile;

// The look of the run's pictures as the options give it.
PictureLook pictureLook(const Options& options);

class PictureRun {
public:
  explicit PictureRun(const Options& options);
  ~PictureRun();
  PictureRun(const PictureRun&) = delete;
  PictureRun& operator=(const PictureRun&) = delete;

  // Whether the run draws anything: --picture or --video given.
  bool wanted() const;
  // Makes the off-screen context and starts the video. Returns 0, or 1 with
  // the reason on standard error.
  int start();
  // The picture of `particles` and `surface` (may be null), written to
  // `picturePath` when it is not empty and added to the video when there is
  // one. Returns 0, or 1 with the reason on standard error.
  int add(partSys& particles, vtkPolyData* surface, const std::string& picturePath);
  // Writes the video, if a frame was added. Returns 0, or 1 with the reason
  // on standard error.
  int finish();

private:
  const Options& options_;
  std::unique_ptr<ScenePicture> picture_;
  std::unique_ptr<VideoFile> video_;
};

#endif
