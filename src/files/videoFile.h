// Videos to files: RGB frames encoded as H.264 (MPEG-4 part 2 where the
// codec library has no H.264 encoder) in an MP4 container. The video is
// made in memory and written whole by safeFile when it is finished, so a
// failed or unfinished video leaves no file and an older one as it was.
#ifndef FILES_VIDEOFILE_H
#define FILES_VIDEOFILE_H

#include <memory>
#include <string>
#include <vector>

class VideoFile {
public:
  VideoFile();
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // Starts a video of `width` x `height` pixels (both even) at `fps` frames
  // a second, to be written to `path`. Returns "" or one line naming the
  // file and the reason.
  std::string open(const std::string& path, int width, int height, int fps);
  // Adds one frame: 8-bit RGB rows from top to bottom, of the size opened.
  std::string addFrame(const std::vector<unsigned char>& rgb);
  // Encodes what is left, closes the container and writes the file.
  std::string finish();
  // The encoder chosen ("libx264", "mpeg4"); empty before open().
  const std::string& encoderName() const { return encoder_; }
  long frames() const { return frames_; }

private:
  struct Codec;
  std::unique_ptr<Codec> codec_;
  std::string path_, encoder_;
  long frames_ = 0;
};

// Whether `path` ends in ".mp4" (any case).
bool isVideoFileName(const std::string& path);

#endif
