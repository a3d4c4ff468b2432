#include "tools/capture/video.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace capture {

namespace {

constexpr int kScaleX = kVideoWidth / platform::kScreenWidth;    // 5
constexpr int kScaleY = kVideoHeight / platform::kScreenHeight;  // 6
static_assert(kScaleX * platform::kScreenWidth == kVideoWidth);
static_assert(kScaleY * platform::kScreenHeight == kVideoHeight);

using platform::kRetracesPerSecond;
constexpr int kSharedSoundRate = 48000;  // what AAC players expect

std::string av_message(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// 6-bit DAC level to 8 bits, as the screenshots store it.
std::uint32_t level(std::uint8_t v) {
  return platform::dac_level_8bit(v);
}

bool supports(const AVCodec* codec, AVPixelFormat format) {
  for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
    if (*f == format) return true;
  return false;
}

int worker_threads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

}  // namespace

struct VideoEncoder::State {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* sound = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* sound_stream = nullptr;
  AVFrame* rgb = nullptr;      // bgr0 at the video's size
  AVFrame* picture = nullptr;  // in the encoder's format: rgb itself, or converted by sws
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;  // only when the sound's rate or format changes
  AVAudioFifo* fifo = nullptr;
  AVFrame* block = nullptr;  // one encoder frame of sound
  AVPacket* packet = nullptr;
  int channels = 1;
  std::vector<std::int16_t> s16;
  std::int64_t video_pts = 0;
  std::int64_t sound_pts = 0;
  bool header_written = false;

  ~State() {
    if (format && format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    avcodec_free_context(&video);
    avcodec_free_context(&sound);
    if (picture != rgb) av_frame_free(&picture);
    av_frame_free(&rgb);
    sws_freeContext(sws);
    swr_free(&swr);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&block);
    av_packet_free(&packet);
  }

  bool fail(std::string& error, const std::string& what, int code = 0) {
    error = path + ": " + what + (code ? ": " + av_message(code) : "");
    return false;
  }

  // Sends `frame` (null: drain) and writes every packet the encoder gives back.
  bool encode(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame, std::string& error) {
    int r = avcodec_send_frame(ctx, frame);
    if (r < 0) return fail(error, "encoding failed", r);
    for (;;) {
      r = avcodec_receive_packet(ctx, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return fail(error, "encoding failed", r);
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(format, packet);
      if (r < 0) return fail(error, "cannot write", r);
    }
  }

  // Encodes the sound waiting in the FIFO in whole encoder frames, and at the
  // end (`last`) what is left, padded with silence when the encoder takes
  // only whole frames.
  bool encode_sound(bool last, std::string& error) {
    const int size = sound->frame_size > 0 ? sound->frame_size : 4096;
    const bool short_ok = sound->frame_size == 0 ||
                          (sound->codec->capabilities &
                           (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    while (av_audio_fifo_size(fifo) >= size || (last && av_audio_fifo_size(fifo) > 0)) {
      int n = std::min(av_audio_fifo_size(fifo), size);
      block->nb_samples = size;  // a copy made writable has room for a whole frame
      int r = av_frame_make_writable(block);
      if (r < 0) return fail(error, "out of memory", r);
      block->nb_samples = short_ok ? n : size;
      if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(block->data), n) != n)
        return fail(error, "sound buffer underrun");
      if (n < block->nb_samples)
        av_samples_set_silence(block->data, n, block->nb_samples - n, channels,
                               static_cast<AVSampleFormat>(block->format));
      block->pts = sound_pts;
      sound_pts += block->nb_samples;
      if (!encode(sound, sound_stream, block, error)) return false;
    }
    return true;
  }

  // Puts `n` samples (in the encoder's format and rate unless swr is set) into
  // the FIFO, converted by swr when it is.
  bool queue_sound(const std::uint8_t* const* data, int n, std::string& error) {
    if (!swr) {
      // The FIFO only reads the samples; its signature is not const.
      auto* samples = const_cast<std::uint8_t**>(data);
      if (av_audio_fifo_write(fifo, reinterpret_cast<void**>(samples), n) < n)
        return fail(error, "out of memory");
      return true;
    }
    int room = swr_get_out_samples(swr, n);
    if (room <= 0) return true;
    std::uint8_t** out = nullptr;
    int r = av_samples_alloc_array_and_samples(&out, nullptr, channels, room, sound->sample_fmt, 0);
    if (r < 0) return fail(error, "out of memory", r);
    int got = swr_convert(swr, out, room, const_cast<const std::uint8_t**>(data), n);
    bool ok = got >= 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), got) == got;
    av_freep(&out[0]);
    av_freep(&out);
    return ok ? true : fail(error, "cannot convert the sound", got < 0 ? got : 0);
  }
};

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() = default;

std::uint64_t VideoEncoder::frames() const {
  return state_ ? static_cast<std::uint64_t>(state_->video_pts) : 0;
}

bool VideoEncoder::open(const std::string& path, VideoCodec codec, std::uint32_t rate, int channels,
                        std::string& error) {
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.path = path;
  s.channels = channels;
  const bool lossless = codec == VideoCodec::kLossless;
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not ours to print

  int r = avformat_alloc_output_context2(&s.format, nullptr, lossless ? "matroska" : "mp4",
                                         path.c_str());
  if (r < 0 || !s.format) return s.fail(error, "no muxer", r);
  const bool global_header = (s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

  // The picture.
  const AVCodec* vcodec =
      lossless ? avcodec_find_encoder(AV_CODEC_ID_FFV1) : avcodec_find_encoder_by_name("libx264");
  if (!vcodec) return s.fail(error, lossless ? "no FFV1 encoder" : "no libx264 encoder");
  s.video = avcodec_alloc_context3(vcodec);
  if (!s.video) return s.fail(error, "out of memory");
  s.video->width = kVideoWidth;
  s.video->height = kVideoHeight;
  s.video->sample_aspect_ratio = {1, 1};
  s.video->time_base = {1, kRetracesPerSecond};
  s.video->framerate = {kRetracesPerSecond, 1};
  s.video->thread_count = worker_threads();
  if (lossless) {
    // RGB as it is, so decoding gives back the screenshots' colours exactly.
    s.video->pix_fmt = supports(vcodec, AV_PIX_FMT_BGR0) ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_GBRP;
    s.video->level = 3;  // FFV1 version 3: slices, coded in parallel
    s.video->slices = 16;
    s.video->gop_size = kRetracesPerSecond;  // a key frame a second, to seek by
    // Golomb-Rice coding: a quarter faster than the range coder, the file
    // barely larger.
    av_opt_set(s.video->priv_data, "coder", "rice", 0);
  } else {
    s.video->pix_fmt = AV_PIX_FMT_YUV420P;
    s.video->colorspace = AVCOL_SPC_BT709;
    s.video->color_primaries = AVCOL_PRI_BT709;
    s.video->color_trc = AVCOL_TRC_BT709;
    s.video->color_range = AVCOL_RANGE_MPEG;
    av_opt_set(s.video->priv_data, "preset", "veryfast", 0);
    av_opt_set(s.video->priv_data, "crf", "18", 0);
  }
  if (global_header) s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(s.video, vcodec, nullptr);
  if (r < 0) return s.fail(error, "cannot open the video encoder", r);

  // The sound.
  const AVCodec* acodec = avcodec_find_encoder(lossless ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
  if (!acodec) return s.fail(error, lossless ? "no FLAC encoder" : "no AAC encoder");
  s.sound = avcodec_alloc_context3(acodec);
  if (!s.sound) return s.fail(error, "out of memory");
  const int out_rate = lossless ? static_cast<int>(rate) : kSharedSoundRate;
  s.sound->sample_rate = out_rate;
  s.sound->sample_fmt = lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&s.sound->ch_layout, channels);
  s.sound->time_base = {1, out_rate};
  if (!lossless) s.sound->bit_rate = 96000 * channels;
  if (global_header) s.sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(s.sound, acodec, nullptr);
  if (r < 0) return s.fail(error, "cannot open the sound encoder", r);

  if (!lossless) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    r = swr_alloc_set_opts2(&s.swr, &s.sound->ch_layout, s.sound->sample_fmt, out_rate, &layout,
                            AV_SAMPLE_FMT_S16, static_cast<int>(rate), 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (r < 0 || (r = swr_init(s.swr)) < 0) return s.fail(error, "cannot resample", r);
  }
  s.fifo = av_audio_fifo_alloc(s.sound->sample_fmt, channels, 1);
  s.block = av_frame_alloc();
  s.packet = av_packet_alloc();
  s.rgb = av_frame_alloc();
  if (!s.fifo || !s.block || !s.packet || !s.rgb) return s.fail(error, "out of memory");
  s.block->format = s.sound->sample_fmt;
  s.block->sample_rate = out_rate;
  s.block->nb_samples = s.sound->frame_size > 0 ? s.sound->frame_size : 4096;
  if ((r = av_channel_layout_copy(&s.block->ch_layout, &s.sound->ch_layout)) < 0 ||
      (r = av_frame_get_buffer(s.block, 0)) < 0)
    return s.fail(error, "out of memory", r);

  s.rgb->format = AV_PIX_FMT_BGR0;
  s.rgb->width = kVideoWidth;
  s.rgb->height = kVideoHeight;
  if ((r = av_frame_get_buffer(s.rgb, 0)) < 0) return s.fail(error, "out of memory", r);
  if (s.video->pix_fmt == AV_PIX_FMT_BGR0) {
    s.picture = s.rgb;
  } else {
    s.picture = av_frame_alloc();
    if (!s.picture) return s.fail(error, "out of memory");
    s.picture->format = s.video->pix_fmt;
    s.picture->width = kVideoWidth;
    s.picture->height = kVideoHeight;
    if ((r = av_frame_get_buffer(s.picture, 0)) < 0) return s.fail(error, "out of memory", r);
    // Same size: a conversion of colours only, pixel for pixel.
    s.sws = sws_getContext(kVideoWidth, kVideoHeight, AV_PIX_FMT_BGR0, kVideoWidth, kVideoHeight,
                           s.video->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
    if (!s.sws) return s.fail(error, "cannot convert the picture");
    if (s.video->colorspace == AVCOL_SPC_BT709)
      sws_setColorspaceDetails(s.sws, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                               sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  }

  s.video_stream = avformat_new_stream(s.format, nullptr);
  s.sound_stream = avformat_new_stream(s.format, nullptr);
  if (!s.video_stream || !s.sound_stream) return s.fail(error, "out of memory");
  s.video_stream->time_base = s.video->time_base;
  s.video_stream->avg_frame_rate = s.video->framerate;
  s.sound_stream->time_base = s.sound->time_base;
  if ((r = avcodec_parameters_from_context(s.video_stream->codecpar, s.video)) < 0 ||
      (r = avcodec_parameters_from_context(s.sound_stream->codecpar, s.sound)) < 0)
    return s.fail(error, "cannot set up the streams", r);

  r = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return s.fail(error, "cannot create", r);
  AVDictionary* options = nullptr;
  if (!lossless) av_dict_set(&options, "movflags", "+faststart", 0);
  r = avformat_write_header(s.format, &options);
  av_dict_free(&options);
  if (r < 0) return s.fail(error, "cannot write", r);
  s.header_written = true;
  return true;
}

bool VideoEncoder::add_frame(std::span<const std::uint8_t, platform::kFrameBytes> pixels,
                             const platform::Palette& dac, std::string& error) {
  State& s = *state_;
  // bgr0 in memory order: blue, green, red, unused.
  std::uint32_t colour[256];
  for (int i = 0; i < 256; ++i)
    colour[i] = level(dac[i * 3 + 2]) | level(dac[i * 3 + 1]) << 8 | level(dac[i * 3]) << 16;

  int r = av_frame_make_writable(s.rgb);
  if (r < 0) return s.fail(error, "out of memory", r);
  std::uint32_t row[kVideoWidth];
  for (int y = 0; y < platform::kScreenHeight; ++y) {
    const std::uint8_t* in = pixels.data() + y * platform::kScreenWidth;
    for (int x = 0; x < platform::kScreenWidth; ++x)
      std::fill_n(row + x * kScaleX, kScaleX, colour[in[x]]);
    for (int k = 0; k < kScaleY; ++k)
      std::memcpy(
          s.rgb->data[0] + static_cast<std::ptrdiff_t>(y * kScaleY + k) * s.rgb->linesize[0], row,
          sizeof row);
  }
  if (s.picture != s.rgb) {
    if ((r = av_frame_make_writable(s.picture)) < 0) return s.fail(error, "out of memory", r);
    sws_scale(s.sws, s.rgb->data, s.rgb->linesize, 0, kVideoHeight, s.picture->data,
              s.picture->linesize);
  }
  s.picture->pts = s.video_pts++;
  return s.encode(s.video, s.video_stream, s.picture, error);
}

bool VideoEncoder::add_sound(std::span<const std::uint8_t> samples, std::string& error) {
  State& s = *state_;
  if (samples.empty()) return true;
  // Unsigned 8-bit to signed 16-bit, losslessly.
  s.s16.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    s.s16[i] = static_cast<std::int16_t>((samples[i] - 128) * 256);
  const auto* data = reinterpret_cast<const std::uint8_t*>(s.s16.data());
  int n = static_cast<int>(samples.size() / static_cast<std::size_t>(s.channels));
  return s.queue_sound(&data, n, error) && s.encode_sound(false, error);
}

bool VideoEncoder::finish(std::string& error) {
  State& s = *state_;
  if (s.swr && !s.queue_sound(nullptr, 0, error)) return false;  // what the resampler holds
  if (!s.encode_sound(true, error) || !s.encode(s.video, s.video_stream, nullptr, error) ||
      !s.encode(s.sound, s.sound_stream, nullptr, error))
    return false;
  int r = av_write_trailer(s.format);
  if (r < 0) return s.fail(error, "cannot write", r);
  r = avio_closep(&s.format->pb);
  if (r < 0) return s.fail(error, "cannot write", r);
  return true;
}

}  // namespace capture
