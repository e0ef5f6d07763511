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

// What keeps the encoder chosen from taking frames of `width` x `height`
// pixels (both even), or "" when it takes them. H.264 takes a frame of at
// most 139264 blocks of 16 x 16 pixels (8192 x 4352: its highest level, 6.2;
// a larger frame belongs to no level, and the encoder's buffers, made when
// it starts, grow with it); MPEG-4 part 2 at most 8190 pixels a side (it
// stores each in 13 bits).
std::string videoSizeProblem(int width, int height);

// Whether `path` ends in ".mp4" (any case).
bool isVideoFileName(const std::string& path);

#endif
