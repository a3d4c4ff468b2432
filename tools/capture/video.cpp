#include "tools/capture/video.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "tools/capture/bounded_queue.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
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

constexpr int kSharedSoundRate = 48000;  // what AAC players expect

// How far each stage may run ahead of the next: a few screens (65 KB each)
// and a few pictures (7.7 MB each), however long the run.
constexpr std::size_t kScreensQueued = 8;
constexpr std::size_t kPicturesQueued = 3;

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

// FFV1 (version 3) cuts the picture into v rows of h slices with
// v <= h < 2v, at most 256 in all: the smallest such count of at least
// `want`.
int ffv1_slices(int want) {
  int best = 0, largest = 1;
  for (int v = 1; v <= 16; ++v)
    for (int h = v; h < 2 * v; ++h) {
      int n = v * h;
      if (n > 256) continue;
      largest = std::max(largest, n);
      if (n >= want && (best == 0 || n < best)) best = n;
    }
  return best ? best : largest;
}

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// Pictures of one format at the video's size whose memory is reused: a
// fresh 7.7 MB buffer a frame would cost more in page faults than the
// scaling itself. A buffer goes back when the last frame holding it goes,
// so an encoder may keep a reference as long as it likes.
class PicturePool {
 public:
  PicturePool() = default;
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;
  ~PicturePool() { av_buffer_pool_uninit(&pool_); }

  bool init(AVPixelFormat format) {
    format_ = format;
    if (av_image_fill_linesizes(linesize_, format, kVideoWidth) < 0) return false;
    for (int& l : linesize_) l = (l + 63) & ~63;  // every row aligned for SIMD
    std::ptrdiff_t lines[4];
    std::copy(std::begin(linesize_), std::end(linesize_), lines);
    std::size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, kVideoHeight, lines) < 0) return false;
    std::size_t total = 0;
    for (int i = 0; i < 4; ++i) {
      offset_[i] = total;
      total += sizes[i];
    }
    pool_ = av_buffer_pool_init(total, nullptr);
    return pool_ != nullptr;
  }

  FramePtr get() {
    FramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->buf[0] = av_buffer_pool_get(pool_);
    if (!frame->buf[0]) return nullptr;
    frame->format = format_;
    frame->width = kVideoWidth;
    frame->height = kVideoHeight;
    for (int i = 0; i < 4; ++i) {
      frame->linesize[i] = linesize_[i];
      frame->data[i] = linesize_[i] ? frame->buf[0]->data + offset_[i] : nullptr;
    }
    return frame;
  }

 private:
  AVBufferPool* pool_ = nullptr;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int linesize_[4] = {};
  std::size_t offset_[4] = {};
};

// From the caller's thread to the converter: a screen, or a retrace's sound.
struct ShowItem {
  std::vector<std::uint8_t> bytes;
  platform::Palette dac{};
  bool screen = false;
};

// From the converter to the writer: a picture ready to encode, or sound.
struct CodedItem {
  FramePtr picture;
  std::vector<std::uint8_t> sound;
};

}  // namespace

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

EncoderThreads encoder_threads(VideoCodec codec, int cores) {
  EncoderThreads t;
  t.threads = std::max(1, cores);
  if (codec == VideoCodec::kLossless) t.slices = ffv1_slices(2 * t.threads);
  return t;
}

void expand_screen(std::span<const std::uint8_t, platform::kFrameBytes> pixels,
                   const platform::Palette& dac, std::uint8_t* out, std::ptrdiff_t stride) {
  // bgr0 in memory order: blue, green, red, unused.
  std::uint32_t colour[256];
  for (int i = 0; i < 256; ++i)
    colour[i] = level(dac[i * 3 + 2]) | level(dac[i * 3 + 1]) << 8 | level(dac[i * 3]) << 16;
  std::uint32_t row[kVideoWidth];
  for (int y = 0; y < platform::kScreenHeight; ++y) {
    const std::uint8_t* in = pixels.data() + y * platform::kScreenWidth;
    for (int x = 0; x < platform::kScreenWidth; ++x)
      std::fill_n(row + x * kScaleX, kScaleX, colour[in[x]]);
    for (int k = 0; k < kScaleY; ++k)
      std::memcpy(out + static_cast<std::ptrdiff_t>(y * kScaleY + k) * stride, row, sizeof row);
  }
}

namespace {

// The muxer's bytes go to the output file through these.
int write_output(void* opaque, std::uint8_t* bytes, int size) {
  auto* out = static_cast<platform::files::OutputFile*>(opaque);
  return out->write(bytes, static_cast<std::size_t>(size)) ? size : AVERROR(EIO);
}

std::int64_t seek_output(void* opaque, std::int64_t offset, int whence) {
  auto* out = static_cast<platform::files::OutputFile*>(opaque);
  if (!out->seekable()) return AVERROR(ESPIPE);
  const int fd = out->fd();
  if (whence == AVSEEK_SIZE) {
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (here < 0 || end < 0 || ::lseek(fd, here, SEEK_SET) < 0) return AVERROR(errno);
    return end;
  }
  whence &= ~AVSEEK_FORCE;
  std::int64_t target = offset;
  if (whence == SEEK_CUR || whence == SEEK_END) {
    const off_t base = ::lseek(fd, 0, whence);
    if (base < 0) return AVERROR(errno);
    target = base + offset;
  } else if (whence != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  return out->seek(target) ? target : AVERROR(EIO);
}

}  // namespace

struct VideoEncoder::State {
  std::string path;  // printable, for messages
  platform::files::OutputFile* out = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* sound = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* sound_stream = nullptr;
  PicturePool rgb;            // bgr0, as expand_screen makes it
  PicturePool picture;        // in the encoder's format, when that is not bgr0
  SwsContext* sws = nullptr;  // bgr0 to the encoder's format
  SwrContext* swr = nullptr;  // only when the sound's rate or format changes
  AVAudioFifo* fifo = nullptr;
  AVFrame* block = nullptr;  // one encoder frame of sound
  AVPacket* packet = nullptr;
  int channels = 1;
  std::vector<std::int16_t> s16;
  std::int64_t video_pts = 0;
  std::int64_t sound_pts = 0;
  bool out_of_memory = false;  // the failure was an allocation's

  // The stages after the caller's: they own everything above while they run.
  BoundedQueue<ShowItem> screens{kScreensQueued};
  BoundedQueue<CodedItem> pictures{kPicturesQueued};
  std::thread converter, writer;
  std::atomic<std::uint64_t> encoded{0};
  std::mutex failure_mutex;
  std::string failure;  // the first stage's reason for stopping

  ~State() {
    stop();
    if (format && format->pb) {
      // Ours, around the caller's output, which the caller closes.
      av_freep(&format->pb->buffer);
      avio_context_free(&format->pb);
    }
    avformat_free_context(format);
    avcodec_free_context(&video);
    avcodec_free_context(&sound);
    sws_freeContext(sws);
    swr_free(&swr);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&block);
    av_packet_free(&packet);
  }

  // Ends both stages at once, whatever they hold.
  void stop() {
    screens.cancel();
    pictures.cancel();
    if (converter.joinable()) converter.join();
    if (writer.joinable()) writer.join();
  }

  // The output's own reason when the output failed ("cannot write x.mkv:
  // No space left on device"), else FFmpeg's.
  bool fail(std::string& error, const std::string& what, int code = 0) {
    if (out && !out->error().empty()) {
      error = out->error();
      return false;
    }
    if (code == AVERROR(ENOMEM) || what == "out of memory") {
      std::lock_guard lock(failure_mutex);
      out_of_memory = true;
    }
    error = path + ": " + what + (code ? ": " + av_message(code) : "");
    return false;
  }

  void memory_failed() {
    {
      std::lock_guard lock(failure_mutex);
      out_of_memory = true;
    }
    stage_failed(path + ": out of memory");
  }

  // A stage stops the run: the reason is kept for the caller, and the other
  // stages are told to end.
  void stage_failed(const std::string& error) {
    {
      std::lock_guard lock(failure_mutex);
      if (failure.empty()) failure = error;
    }
    screens.cancel();
    pictures.cancel();
  }

  bool stage_failure(std::string& error) {
    std::lock_guard lock(failure_mutex);
    error = failure.empty() ? path + ": the encoder stopped" : failure;
    return false;
  }

  // The stages' threads: an exception must not leave them (it would end the
  // process), and the only one they can meet is an allocation's.
  void run_converter() {
    try {
      convert();
    } catch (const std::bad_alloc&) {
      memory_failed();
    }
  }
  void run_writer() {
    try {
      write();
    } catch (const std::bad_alloc&) {
      memory_failed();
    }
  }

  // The converter: screens to pictures in the encoder's format.
  void convert() {
    std::string error;
    while (auto item = screens.pop()) {
      CodedItem out;
      if (!item->screen) {
        out.sound = std::move(item->bytes);
      } else {
        FramePtr frame = rgb.get();
        if (!frame) return memory_failed();
        expand_screen(std::span<const std::uint8_t, platform::kFrameBytes>(item->bytes.data(),
                                                                           platform::kFrameBytes),
                      item->dac, frame->data[0], frame->linesize[0]);
        if (sws) {
          FramePtr converted = picture.get();
          if (!converted) return memory_failed();
          int r = sws_scale_frame(sws, converted.get(), frame.get());
          if (r < 0) {
            fail(error, "cannot convert the picture", r);
            return stage_failed(error);
          }
          frame = std::move(converted);
        }
        out.picture = std::move(frame);
      }
      if (!pictures.push(std::move(out))) return;
    }
    pictures.close();
  }

  // The writer: the encoders and the muxer, in the order the run made them.
  void write() {
    std::string error;
    while (auto item = pictures.pop()) {
      bool ok;
      if (item->picture) {
        item->picture->pts = video_pts++;
        ok = encode(video, video_stream, item->picture.get(), error);
        encoded.store(static_cast<std::uint64_t>(video_pts), std::memory_order_relaxed);
      } else {
        ok = add_sound(item->sound, error);
      }
      if (!ok) return stage_failed(error);
    }
  }

  bool add_sound(const std::vector<std::uint8_t>& samples, std::string& error) {
    // Unsigned 8-bit to signed 16-bit, losslessly.
    s16.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
      s16[i] = static_cast<std::int16_t>((samples[i] - 128) * 256);
    const auto* data = reinterpret_cast<const std::uint8_t*>(s16.data());
    int n = static_cast<int>(samples.size() / static_cast<std::size_t>(channels));
    return queue_sound(&data, n, error) && encode_sound(false, error);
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
  return state_ ? state_->encoded.load(std::memory_order_relaxed) : 0;
}

bool VideoEncoder::out_of_memory() const {
  if (!state_) return false;
  std::lock_guard lock(state_->failure_mutex);
  return state_->out_of_memory;
}

bool VideoEncoder::open(platform::files::OutputFile& out, VideoCodec codec, std::uint32_t rate,
                        int channels, std::string& error, int cores) {
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.path = platform::files::printable(out.path());
  s.channels = channels;
  const bool lossless = codec == VideoCodec::kLossless;
  const EncoderThreads threads = encoder_threads(codec, cores > 0 ? cores : usable_cores());
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not ours to print

  int r =
      avformat_alloc_output_context2(&s.format, nullptr, lossless ? "matroska" : "mp4", nullptr);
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
  s.video->time_base = {1, kVideoRate};
  s.video->framerate = {kVideoRate, 1};
  s.video->thread_count = threads.threads;
  if (lossless) {
    // RGB as it is, so decoding gives back the screenshots' colours exactly.
    s.video->pix_fmt = supports(vcodec, AV_PIX_FMT_BGR0) ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_GBRP;
    s.video->level = 3;  // FFV1 version 3: slices, coded in parallel
    s.video->slices = threads.slices;
    s.video->gop_size = kKeyFrameInterval;
    // Golomb-Rice coding: a quarter faster than the range coder, the file
    // barely larger.
    av_opt_set(s.video->priv_data, "coder", "rice", 0);
  } else {
    s.video->pix_fmt = AV_PIX_FMT_YUV420P;
    s.video->colorspace = AVCOL_SPC_BT709;
    s.video->color_primaries = AVCOL_PRI_BT709;
    s.video->color_trc = AVCOL_TRC_BT709;
    s.video->color_range = AVCOL_RANGE_MPEG;
    av_opt_set(s.video->priv_data, "preset", kH264Preset, 0);
    av_opt_set(s.video->priv_data, "crf", kH264Crf, 0);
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
  if (!s.fifo || !s.block || !s.packet) return s.fail(error, "out of memory");
  s.block->format = s.sound->sample_fmt;
  s.block->sample_rate = out_rate;
  s.block->nb_samples = s.sound->frame_size > 0 ? s.sound->frame_size : 4096;
  if ((r = av_channel_layout_copy(&s.block->ch_layout, &s.sound->ch_layout)) < 0 ||
      (r = av_frame_get_buffer(s.block, 0)) < 0)
    return s.fail(error, "out of memory", r);

  if (!s.rgb.init(AV_PIX_FMT_BGR0)) return s.fail(error, "out of memory");
  if (s.video->pix_fmt != AV_PIX_FMT_BGR0) {
    if (!s.picture.init(s.video->pix_fmt)) return s.fail(error, "out of memory");
    // Same size: a conversion of colours only, pixel for pixel, in slices
    // on as many threads as the encoder has.
    s.sws = sws_alloc_context();
    if (!s.sws) return s.fail(error, "out of memory");
    av_opt_set_int(s.sws, "srcw", kVideoWidth, 0);
    av_opt_set_int(s.sws, "srch", kVideoHeight, 0);
    av_opt_set_int(s.sws, "src_format", AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(s.sws, "dstw", kVideoWidth, 0);
    av_opt_set_int(s.sws, "dsth", kVideoHeight, 0);
    av_opt_set_int(s.sws, "dst_format", s.video->pix_fmt, 0);
    av_opt_set_int(s.sws, "sws_flags", SWS_POINT, 0);
    av_opt_set_int(s.sws, "threads", threads.threads, 0);
    if ((r = sws_init_context(s.sws, nullptr, nullptr)) < 0)
      return s.fail(error, "cannot convert the picture", r);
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

  // The muxer writes through our output, so a regular file is made under a
  // temporary name and a device or a pipe is written where it is.
  constexpr int kIoBuffer = 1 << 16;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
  if (!buffer) return s.fail(error, "out of memory");
  s.format->pb = avio_alloc_context(buffer, kIoBuffer, 1, &out, nullptr, write_output,
                                    out.seekable() ? seek_output : nullptr);
  if (!s.format->pb) {
    av_free(buffer);
    return s.fail(error, "out of memory");
  }
  s.out = &out;
  s.format->pb->seekable = out.seekable() ? AVIO_SEEKABLE_NORMAL : 0;
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  if (!lossless) {
    // MP4 moves its index to the front at the end, reading the file back by
    // name: our temporary file, by its descriptor. A device written in place
    // keeps the index at the end; on a pipe the film is cut into fragments
    // that each carry their own.
    const char* flags = "+frag_keyframe+empty_moov+default_base_moof";
    if (out.seekable() && out.in_place()) {
      flags = "";
    } else if (out.seekable()) {
      flags = "+faststart";
      av_freep(&s.format->url);
      s.format->url = av_strdup(("/proc/self/fd/" + std::to_string(out.fd())).c_str());
      if (!s.format->url) return s.fail(error, "out of memory");
    }
    if (*flags) av_dict_set(&options, "movflags", flags, 0);
  }
  r = avformat_write_header(s.format, &options);
  av_dict_free(&options);
  if (r < 0) return s.fail(error, "cannot write", r);
  s.converter = std::thread([&s] { s.run_converter(); });
  s.writer = std::thread([&s] { s.run_writer(); });
  return true;
}

bool VideoEncoder::add_frame(std::span<const std::uint8_t, platform::kFrameBytes> pixels,
                             const platform::Palette& dac, std::string& error) {
  State& s = *state_;
  ShowItem item;
  item.bytes.assign(pixels.begin(), pixels.end());
  item.dac = dac;
  item.screen = true;
  return s.screens.push(std::move(item)) || s.stage_failure(error);
}

bool VideoEncoder::add_sound(std::span<const std::uint8_t> samples, std::string& error) {
  State& s = *state_;
  if (samples.empty()) return true;
  ShowItem item;
  item.bytes.assign(samples.begin(), samples.end());
  return s.screens.push(std::move(item)) || s.stage_failure(error);
}

bool VideoEncoder::finish(std::string& error) {
  State& s = *state_;
  // The end of the run: the stages take what is queued and end.
  s.screens.close();
  s.converter.join();
  s.writer.join();
  {
    std::lock_guard lock(s.failure_mutex);
    if (!s.failure.empty()) {
      error = s.failure;
      return false;
    }
  }
  if (s.swr && !s.queue_sound(nullptr, 0, error)) return false;  // what the resampler holds
  if (!s.encode_sound(true, error) || !s.encode(s.video, s.video_stream, nullptr, error) ||
      !s.encode(s.sound, s.sound_stream, nullptr, error))
    return false;
  int r = av_write_trailer(s.format);
  if (r < 0) return s.fail(error, "cannot write", r);
  avio_flush(s.format->pb);
  if (s.format->pb->error < 0) return s.fail(error, "cannot write", s.format->pb->error);
  return true;
}

}  // namespace capture
