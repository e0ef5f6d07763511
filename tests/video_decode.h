// Videos read back by the library that wrote them, for the tests of what
// the program encodes.
#ifndef VIDEO_DECODE_H
#define VIDEO_DECODE_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>

// What a video file holds, read back by the library that wrote it.
struct DecodedVideo {
  int width = 0, height = 0, frames = 0;
  double fps = 0;  // the stream's frame rate
  std::string codec;
  double seconds() const { return fps > 0 ? frames / fps : 0; }
};

inline DecodedVideo decode(const std::string& path) {
  DecodedVideo v;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return v;
  avformat_find_stream_info(format, nullptr);
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream >= 0 && codec != nullptr) {
    v.codec = codec->name;
    v.fps = av_q2d(format->streams[stream]->avg_frame_rate);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&] {
      while (avcodec_receive_frame(decoder, frame) >= 0) {
        v.width = frame->width;
        v.height = frame->height;
        v.frames++;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0) take();
      av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
  }
  avformat_close_input(&format);
  return v;
}

#endif
