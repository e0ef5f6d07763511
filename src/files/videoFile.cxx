/*
 * Encodes RGB frames into an MP4 held in memory and writes it to disk in one go at the end. The
 * calls run open, addFrame for each picture, then finish; headerWritten guards this order, as the
 * latter two refuse to work without it. A frame is converted to YUV, stamped with its number and
 * sent to the encoder, whose packets go through the muxer and the I/O callbacks into MemoryOutput.
 * A failed open leaves a Codec without a header, which the next open or the destructor releases.
 */
#include "files/videoFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "files/safeFile.h"

namespace {

// The container is written into memory through callbacks that let the MP4
// muxer seek back to its header.
struct MemoryOutput {
  std::string bytes;
  size_t position = 0;

  // Overwrites at the current position and grows the string only past its end. With 100 bytes
  // held, 8 bytes at position 40 leave the size at 100, while 8 bytes at 96 make it 104.
  static int write(void* opaque, uint8_t* data, int size) {
    auto* out = static_cast<MemoryOutput*>(opaque);
    const size_t end = out->position + static_cast<size_t>(size);
    if (end > out->bytes.size()) out->bytes.resize(end);
    memcpy(&out->bytes[out->position], data, static_cast<size_t>(size));
    out->position = end;
    return size;
  }
  // A position past the end is accepted; the next write then fills the gap with zeros through
  // resize. Positions before the start are refused.
  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<MemoryOutput*>(opaque);
    whence &= ~AVSEEK_FORCE;
    // This is a question about the size, not a move, so the position stays where it is.
    if (whence == AVSEEK_SIZE) return static_cast<int64_t>(out->bytes.size());
    int64_t to = offset;
    if (whence == SEEK_CUR) to += static_cast<int64_t>(out->position);
    if (whence == SEEK_END) to += static_cast<int64_t>(out->bytes.size());
    if (to < 0) return AVERROR(EINVAL);
    out->position = static_cast<size_t>(to);
    return to;
  }
};

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// H.264 where the library has an encoder for it, else MPEG-4 part 2, which
// every build of the library has.
const AVCodec* chooseEncoder() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  return codec;
}

// H.264's largest frame, in blocks of 16 x 16 pixels (level 6.2's MaxFS).
const long kMostH264Blocks = 139264;
// MPEG-4 part 2 stores each side in 13 bits.
const int kMostMpeg4Side = 8190;

}  // namespace

std::string videoSizeProblem(int width, int height) {
  const AVCodec* codec = chooseEncoder();
  // Having no encoder is not a matter of size; open reports it.
  if (codec == nullptr) return "";
  if (codec->id == AV_CODEC_ID_MPEG4) {
    if (width <= kMostMpeg4Side && height <= kMostMpeg4Side) return "";
    return "an MPEG-4 video takes at most " + std::to_string(kMostMpeg4Side) + " pixels a side";
  }
  // Sides are rounded up to whole blocks: 1920x1080 takes 120 * 68 = 8160, since 1080 / 16 is
  // 67.5. 8192x4352 takes 512 * 272 = 139264, exactly the limit.
  const long blocks = static_cast<long>((width + 15) / 16) * ((height + 15) / 16);
  if (blocks <= kMostH264Blocks) return "";
  return "an H.264 video takes at most " + std::to_string(kMostH264Blocks) +
         " blocks of 16x16 pixels a frame (8192x4352), not " + std::to_string(blocks);
}

// Owns every library object of one video, so that open can return at any step and leave the
// release to the destructor.
struct VideoFile::Codec {
  MemoryOutput output;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  bool headerWritten = false;

  // The format context goes before the I/O context it points to. The buffer is freed through
  // io->buffer because the library may have replaced the one open allocated, and avio_context_free
  // does not free it.
  ~Codec() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (format != nullptr) avformat_free_context(format);
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
  }

  // Sends `input` (null: the end) to the encoder and muxes every packet it
  // gives back. Returns 0 or a negative library code.
  int encode(AVFrame* input) {
    int result = avcodec_send_frame(encoder, input);
    // One frame in may give no packet or several, as encoders hold frames back. EAGAIN means more
    // input is wanted and EOF that everything has been drained; both are normal ends.
    while (result >= 0) {
      result = avcodec_receive_packet(encoder, packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
      if (result < 0) return result;
      // Each frame lasts one tick of the encoder's clock; without it the
      // container's length would end at the last frame's start.
      if (packet->duration == 0) packet->duration = 1;
      // The encoder counts in frames, the stream in the muxer's own units: at 25 frames a second
      // and a stream clock of 1/12800, time 3 becomes 1536.
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      result = av_interleaved_write_frame(format, packet);
    }
    return result;
  }
};

// Defined here because destroying codec_ needs the complete Codec, which the header only declares.
VideoFile::VideoFile() = default;
VideoFile::~VideoFile() = default;

// A bare ".mp4" is refused, as at least one character must precede the extension.
bool isVideoFileName(const std::string& path) {
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".mp4") == 0;
}

std::string VideoFile::open(const std::string& path, int width, int height, int fps) {
  path_ = path;
  frames_ = 0;
  // Opening again drops an unfinished video and its bytes.
  codec_.reset(new Codec);
  Codec& c = *codec_;
  // YUV420P stores colour at half the width and height, hence the even sides.
  if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
    return writeFailure(path, "a video's width and height must be even");
  // The library's own messages would go to standard error; failures are
  // reported here instead, each in one line.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = chooseEncoder();
  if (codec == nullptr) return writeFailure(path, "no H.264 or MPEG-4 encoder");
  encoder_ = codec->name;
  if (avformat_alloc_output_context2(&c.format, nullptr, "mp4", nullptr) < 0)
    return writeFailure(path, "no MP4 container");
  const int bufferSize = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
  // The callbacks receive the address of c.output, which stays valid because the Codec lives on
  // the heap and is not moved.
  c.io = avio_alloc_context(buffer, bufferSize, 1, &c.output, nullptr, MemoryOutput::write,
                            MemoryOutput::seek);
  if (c.io == nullptr) {
    av_free(buffer);
    return writeFailure(path, "out of memory");
  }
  c.format->pb = c.io;
  c.format->flags |= AVFMT_FLAG_CUSTOM_IO;

  c.encoder = avcodec_alloc_context3(codec);
  c.stream = avformat_new_stream(c.format, nullptr);
  c.frame = av_frame_alloc();
  c.packet = av_packet_alloc();
  if (c.encoder == nullptr || c.stream == nullptr || c.frame == nullptr || c.packet == nullptr)
    return writeFailure(path, "out of memory");
  c.encoder->width = width;
  c.encoder->height = height;
  // One tick per frame lets the frame number serve as its time.
  c.encoder->time_base = AVRational{1, fps};
  c.encoder->framerate = AVRational{fps, 1};
  c.encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  c.encoder->gop_size = 12;
  // MPEG-4 part 2 at its default rate blurs the particles away.
  if (codec->id == AV_CODEC_ID_MPEG4) c.encoder->bit_rate = 4000000;
  // MP4 keeps the codec's parameters in its own header, so the encoder must supply them
  // separately; the flag only works if set before avcodec_open2.
  if (c.format->oformat->flags & AVFMT_GLOBALHEADER)
    c.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = avcodec_open2(c.encoder, codec, nullptr);
  if (result < 0) return writeFailure(path, "cannot start the encoder: " + errorText(result));
  c.stream->time_base = c.encoder->time_base;
  // Copied after the encoder is opened, when its parameters are final, and before the header that
  // records them is written.
  avcodec_parameters_from_context(c.stream->codecpar, c.encoder);

  c.frame->format = AV_PIX_FMT_YUV420P;
  c.frame->width = width;
  c.frame->height = height;
  if (av_frame_get_buffer(c.frame, 0) < 0) return writeFailure(path, "out of memory");
  c.scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                            SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (c.scaler == nullptr) return writeFailure(path, "cannot convert the frames' colours");
  result = avformat_write_header(c.format, nullptr);
  if (result < 0) return writeFailure(path, "cannot start the MP4 container: " + errorText(result));
  c.headerWritten = true;
  return "";
}

std::string VideoFile::addFrame(const std::vector<unsigned char>& rgb) {
  if (codec_ == nullptr || !codec_->headerWritten)
    return writeFailure(path_, "the video is not open");
  Codec& c = *codec_;
  const int width = c.encoder->width, height = c.encoder->height;
  // Rows are packed without padding, so 640x480 needs exactly 921600 bytes. The cast makes the
  // product size_t, beyond the range of int.
  if (rgb.size() != 3 * static_cast<size_t>(width) * height)
    return writeFailure(path_, "a frame's size does not match the video's");
  // The encoder may still hold the previous picture's buffer; the frame then gets a new one
  // instead of changing a picture waiting to be encoded.
  if (av_frame_make_writable(c.frame) < 0) return writeFailure(path_, "out of memory");
  const uint8_t* planes[1] = {rgb.data()};
  const int strides[1] = {3 * width};
  sws_scale(c.scaler, planes, strides, 0, height, c.frame->data, c.frame->linesize);
  c.frame->pts = frames_;
  const int result = c.encode(c.frame);
  if (result < 0) return writeFailure(path_, "cannot encode a frame: " + errorText(result));
  // Counted only after success, so frames() leaves out a frame that failed.
  frames_++;
  return "";
}

std::string VideoFile::finish() {
  if (codec_ == nullptr || !codec_->headerWritten)
    return writeFailure(path_, "the video is not open");
  Codec& c = *codec_;
  // The order matters: held-back frames are drained first, the trailer then completes the
  // container, and the flush moves buffered bytes into MemoryOutput.
  int result = c.encode(nullptr);
  if (result >= 0) result = av_write_trailer(c.format);
  if (result >= 0) avio_flush(c.io);
  // Cleared even on failure, so neither a frame nor a second finish can follow.
  c.headerWritten = false;
  if (result < 0) return writeFailure(path_, "cannot finish the video: " + errorText(result));
  // The bytes are moved out before the reset destroys their owner, which also frees the encoder's
  // memory before the file is written.
  const std::string bytes = std::move(c.output.bytes);
  codec_.reset();
  return writeFileSafely(path_, bytes);
}
