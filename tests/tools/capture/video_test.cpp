// musicdisk-capture run --video: the file decoded back with FFmpeg's
// libraries, against the screenshots and the WAV of the same run.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/tune_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int kWidth = 1600, kHeight = 1200;

int capture(const std::string& args) {
  std::string command = std::string(MUSICDISK_CAPTURE) + " " + args + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A screenshot as 320x200 RGB.
std::vector<std::uint8_t> read_png_rgb(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

// Every frame and sample of a file, as its decoders give them.
struct Decoded {
  struct Stream {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0, sample_rate = 0, channels = 0;
    AVPixelFormat pixels = AV_PIX_FMT_NONE;
  } video, sound;
  std::size_t frame_count = 0;
  std::vector<std::int16_t> samples;  // interleaved, when the decoder gives S16
  std::vector<float> levels;          // interleaved, when it gives planar float (AAC)
  std::size_t sample_frames = 0;
  std::string error;
};

// `on_frame` sees each picture as it is decoded (1,600 x 1,200 of them are
// too many to keep).
Decoded decode(const std::string& path,
               const std::function<void(std::size_t n, const AVFrame&)>& on_frame = {}) {
  Decoded out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    out.error = "cannot open " + path;
    return out;
  }
  avformat_find_stream_info(format, nullptr);
  AVCodecContext* decoders[2] = {};
  int index[2] = {av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                  av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
  for (int k = 0; k < 2; ++k) {
    if (index[k] < 0) {
      out.error = "a stream is missing";
      avformat_close_input(&format);
      return out;
    }
    const AVCodecParameters* par = format->streams[index[k]]->codecpar;
    decoders[k] = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
    avcodec_parameters_to_context(decoders[k], par);
    avcodec_open2(decoders[k], nullptr, nullptr);
    Decoded::Stream& s = k == 0 ? out.video : out.sound;
    s.codec = par->codec_id;
    s.width = par->width;
    s.height = par->height;
    s.sample_rate = par->sample_rate;
    s.channels = par->ch_layout.nb_channels;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&](int k) {
    while (avcodec_receive_frame(decoders[k], frame) == 0) {
      if (k == 0) {
        out.video.pixels = static_cast<AVPixelFormat>(frame->format);
        if (on_frame) on_frame(out.frame_count, *frame);
        ++out.frame_count;
      } else {
        out.sample_frames += static_cast<std::size_t>(frame->nb_samples);
        if (frame->format == AV_SAMPLE_FMT_S16) {
          const auto* s = reinterpret_cast<const std::int16_t*>(frame->data[0]);
          out.samples.insert(
              out.samples.end(), s,
              s + static_cast<std::ptrdiff_t>(frame->nb_samples) * frame->ch_layout.nb_channels);
        } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
          for (int i = 0; i < frame->nb_samples; ++i)
            for (int c = 0; c < frame->ch_layout.nb_channels; ++c)
              out.levels.push_back(reinterpret_cast<const float*>(frame->extended_data[c])[i]);
        }
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    for (int k = 0; k < 2; ++k)
      if (packet->stream_index == index[k]) {
        avcodec_send_packet(decoders[k], packet);
        drain(k);
      }
    av_packet_unref(packet);
  }
  for (int k = 0; k < 2; ++k) {
    avcodec_send_packet(decoders[k], nullptr);
    drain(k);
    avcodec_free_context(&decoders[k]);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return out;
}

// Tune 1 on the Sound Blaster Pro (stereo), Esc 61 frames into the frame
// loop: the title, the menu and the fade out, 463 retraces in all.
const std::string kKeys = "'3 @400:esc'";
constexpr std::size_t kRetraces = 463;

TEST(CaptureVideo, LosslessIsTheScreenshotsAndTheWav) {
  mod_file::TuneDir dir;
  const std::string shots = dir.path() + "/shots", video = dir.path() + "/run.mkv",
                    wav = dir.path() + "/run.wav";
  ASSERT_EQ(0, capture("run --dir " + dir.path() + " --keys " + kKeys + " --video " + video +
                       " --wav " + wav + " --shots 1-100000 --out " + shots));
  // Every retrace is a frame, and each is its screenshot, 5 by 6 times.
  std::size_t unequal_frames = 0;
  Decoded d = decode(video, [&](std::size_t n, const AVFrame& frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06zu.png", n + 1);
    std::vector<std::uint8_t> shot = read_png_rgb(shots + name);
    if (frame.format != AV_PIX_FMT_BGR0 || shot.size() != 320u * 200 * 3) {
      ++unequal_frames;
      return;
    }
    std::size_t differing = 0;
    for (int y = 0; y < kHeight; ++y) {
      const std::uint8_t* row = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
      for (int x = 0; x < kWidth; ++x) {
        const std::uint8_t* v = row + x * 4;  // blue, green, red, unused
        const std::uint8_t* p = &shot[(std::size_t{320} * (y / 6) + x / 5) * 3];
        differing += v[2] != p[0] || v[1] != p[1] || v[0] != p[2];
      }
    }
    unequal_frames += differing != 0;
    EXPECT_EQ(0u, differing) << "frame " << n + 1;
  });
  ASSERT_EQ("", d.error);
  EXPECT_EQ(AV_CODEC_ID_FFV1, d.video.codec);
  EXPECT_EQ(AV_CODEC_ID_FLAC, d.sound.codec);
  EXPECT_EQ(kWidth, d.video.width);
  EXPECT_EQ(kHeight, d.video.height);
  EXPECT_EQ(AV_PIX_FMT_BGR0, d.video.pixels);
  EXPECT_EQ(kRetraces, d.frame_count);
  EXPECT_EQ(0u, unequal_frames);
  EXPECT_FALSE(std::filesystem::exists(shots + "/frame_000464.png"));

  // The sound is the WAV's, sample for sample.
  std::vector<std::uint8_t> w = test_support::read_file(wav);
  ASSERT_GT(w.size(), 44u);
  EXPECT_EQ(24350, d.sound.sample_rate);
  EXPECT_EQ(2, d.sound.channels);
  ASSERT_EQ(w.size() - 44, d.samples.size());
  std::size_t differing = 0, loud = 0;
  for (std::size_t i = 0; i < d.samples.size(); ++i) {
    differing += d.samples[i] != (w[44 + i] - 128) * 256;
    loud += w[44 + i] != 0x80;
  }
  EXPECT_EQ(0u, differing);
  EXPECT_GT(loud, d.samples.size() / 10) << "the tune was not heard";
}

// A YUV pixel of a decoded frame as RGB 0..255, by the matrix and range the
// stream is tagged with (untagged: BT.601, as most players take it).
struct Rgb {
  double red, green, blue;
};
Rgb to_rgb(const AVFrame& f, int x, int y) {
  const bool bt709 = f.colorspace == AVCOL_SPC_BT709;
  const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
  const bool full = f.color_range == AVCOL_RANGE_JPEG;
  double luma = f.data[0][static_cast<std::ptrdiff_t>(y) * f.linesize[0] + x];
  double u = f.data[1][static_cast<std::ptrdiff_t>(y / 2) * f.linesize[1] + x / 2];
  double v = f.data[2][static_cast<std::ptrdiff_t>(y / 2) * f.linesize[2] + x / 2];
  double e = full ? luma / 255 : (luma - 16) / 219;
  double pb = (u - 128) / (full ? 255 : 224), pr = (v - 128) / (full ? 255 : 224);
  double r = e + 2 * (1 - kr) * pr, b = e + 2 * (1 - kb) * pb;
  double g = (e - kr * r - kb * b) / kg;
  return {r * 255, g * 255, b * 255};
}

// The shared file: H.264 and AAC in MP4. Its colours, turned back into RGB by
// the conversion the stream says it used, are the screenshots' within what
// the codec loses; and its sound ends as the WAV does, the last milliseconds
// included, within the codec's delay and loss.
TEST(CaptureVideo, ForSharingIsH264AndAacInMp4WithTheColoursAndTheEndOfTheSound) {
  mod_file::TuneDir dir;
  const std::string video = dir.path() + "/run.mp4", wav = dir.path() + "/run.wav",
                    shots = dir.path() + "/shots";
  ASSERT_EQ(0, capture("run --dir " + dir.path() + " --keys " + kKeys + " --video " + video +
                       " --video-codec h264 --wav " + wav + " --shots 1-100000 --out " + shots));
  // Only the inside of the screen's pixels: where all eight neighbours have the
  // same colour, so that neither 4:2:0 nor the codec's blocks blur an edge in.
  double error_sum = 0, coloured_error_sum = 0, worst = 0;
  std::size_t compared = 0, checked_frames = 0, coloured = 0;
  Decoded d = decode(video, [&](std::size_t n, const AVFrame& frame) {
    if (n % 25 != 24) return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06zu.png", n + 1);
    std::vector<std::uint8_t> shot = read_png_rgb(shots + name);
    ASSERT_EQ(shot.size(), 320u * 200 * 3) << name;
    ASSERT_EQ(frame.format, AV_PIX_FMT_YUV420P);
    ++checked_frames;
    auto at = [&](int x, int y) { return &shot[(std::size_t{320} * y + x) * 3]; };
    for (int y = 1; y < 199; ++y) {
      for (int x = 1; x < 319; ++x) {
        bool inside = true;
        for (int dy = -1; dy <= 1 && inside; ++dy)
          for (int dx = -1; dx <= 1 && inside; ++dx)
            inside = std::memcmp(at(x, y), at(x + dx, y + dy), 3) == 0;
        if (!inside) continue;
        const std::uint8_t* want = at(x, y);
        Rgb got = to_rgb(frame, x * 5 + 2, y * 6 + 3);
        double e = std::max({std::abs(got.red - want[0]), std::abs(got.green - want[1]),
                             std::abs(got.blue - want[2])});
        error_sum += e;
        worst = std::max(worst, e);
        ++compared;
        if (std::max({want[0], want[1], want[2]}) - std::min({want[0], want[1], want[2]}) > 64) {
          ++coloured;
          coloured_error_sum += e;
        }
      }
    }
  });
  ASSERT_EQ("", d.error);
  EXPECT_EQ(AV_CODEC_ID_H264, d.video.codec);
  EXPECT_EQ(AV_CODEC_ID_AAC, d.sound.codec);
  EXPECT_EQ(kWidth, d.video.width);
  EXPECT_EQ(kHeight, d.video.height);
  EXPECT_EQ(kRetraces, d.frame_count);
  EXPECT_EQ(48000, d.sound.sample_rate);
  EXPECT_EQ(2, d.sound.channels);
  ASSERT_GT(checked_frames, 15u);
  ASSERT_GT(coloured, 1000u) << "too few strong colours to tell the matrices apart";
  const double mean_error = error_sum / static_cast<double>(compared),
               coloured_error = coloured_error_sum / static_cast<double>(coloured);
  std::printf(
      "colours: %zu pixels in %zu frames, %zu of them strong; error (of 255) %.2f mean, "
      "%.2f mean of the strong ones, %.1f worst\n",
      compared, checked_frames, coloured, mean_error, coloured_error, worst);
  EXPECT_LT(mean_error, 2.0);
  EXPECT_LT(coloured_error, 4.0);  // 8 when the other matrix converts
  EXPECT_LT(worst, 40.0);

  // The WAV at 48 kHz (linear interpolation is enough for a tune this low),
  // against the AAC, aligned over the quarter second before its end.
  std::vector<std::uint8_t> w = test_support::read_file(wav);
  ASSERT_GT(w.size(), 44u + 48000);
  const std::size_t wav_frames = (w.size() - 44) / 2;
  auto wav_at = [&](std::size_t i, int c) {
    double t = static_cast<double>(i) * 24350 / 48000;
    std::size_t k = static_cast<std::size_t>(t);
    double a = w[44 + 2 * std::min(k, wav_frames - 1) + c] - 128.0;
    double b = w[44 + 2 * std::min(k + 1, wav_frames - 1) + c] - 128.0;
    return (a + (b - a) * (t - static_cast<double>(k))) / 128;
  };
  const std::size_t end = wav_frames * 48000 / 24350, aac_frames = d.levels.size() / 2;
  ASSERT_EQ(d.sample_frames, aac_frames);
  ASSERT_GT(end, 48000u);
  auto aac_at = [&](std::ptrdiff_t i, int c) {
    return i >= 0 && static_cast<std::size_t>(i) < aac_frames
               ? d.levels[static_cast<std::size_t>(i) * 2 + static_cast<std::size_t>(c)]
               : 0.0;
  };
  // The error left over `length` samples ending `before_end` before the end,
  // with the AAC `lag` samples later, as a share of the WAV's energy there.
  auto residue = [&](std::size_t length, std::size_t before_end, std::ptrdiff_t lag) {
    double signal = 0, error = 0;
    for (std::size_t i = end - before_end - length; i < end - before_end; ++i)
      for (int c = 0; c < 2; ++c) {
        double want = wav_at(i, c), got = aac_at(static_cast<std::ptrdiff_t>(i) + lag, c);
        signal += want * want;
        error += (got - want) * (got - want);
      }
    return std::make_pair(signal, error / std::max(signal, 1e-12));
  };
  std::ptrdiff_t lag = 0;
  double best = 1e9;
  for (std::ptrdiff_t l = -2048; l <= 2048; ++l) {
    double r = residue(12000, 0, l).second;
    if (r < best) best = r, lag = l;
  }
  auto [tail_energy, tail_residue] = residue(96, 0, lag);    // the last 2 ms
  auto [last_energy, last_residue] = residue(960, 96, lag);  // the 20 ms before them
  std::printf(
      "sound: %zu AAC frames for %zu at 48 kHz, lag %td; residue %.3f over the last "
      "quarter second, %.3f over 20 ms, %.3f over the last 2 ms\n",
      aac_frames, end, lag, best, last_residue, tail_residue);
  EXPECT_LE(std::abs(lag), 1024);
  EXPECT_GE(static_cast<std::ptrdiff_t>(aac_frames) + lag, static_cast<std::ptrdiff_t>(end))
      << "the sound stops before the WAV's end";
  EXPECT_LT(best, 0.1);
  ASSERT_GT(tail_energy, 96 * 2 * 1e-4) << "the tune is silent at the end: nothing to compare";
  EXPECT_LT(last_residue, 0.1);
  EXPECT_LT(tail_residue, 0.2);
}

TEST(CaptureVideo, BadRequestsAndFullDisks) {
  mod_file::TuneDir dir;
  EXPECT_EQ(2, capture("run --dir " + dir.path() + " --keys " + kKeys + " --video " + dir.path() +
                       "/v.mkv --video-codec vp9"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/v.mkv"));
  EXPECT_EQ(2, capture("run --dir " + dir.path() + " --keys " + kKeys + " --video " + dir.path() +
                       "/no/such/folder/v.mkv"));
  // A full disk stops the run.
  EXPECT_EQ(2, capture("run --dir " + dir.path() + " --keys " + kKeys + " --video /dev/full"));
}

// A write that fails in the middle of the run (the file may grow no further
// than 2 MB) stops the run with the reason, and no half-written file is left.
TEST(CaptureVideo, AFailedWriteLeavesNoFile) {
  mod_file::TuneDir dir;
  const std::string video = dir.path() + "/run.mkv", log = dir.path() + "/log.txt";
  // The tool ignores SIGXFSZ itself: the write past the limit fails with
  // EFBIG instead of ending the process.
  std::string command = "ulimit -f 2048; " + std::string(MUSICDISK_CAPTURE) + " run --dir " +
                        dir.path() + " --keys " + kKeys + " --video " + video + " >/dev/null 2>" +
                        log;
  int status = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(2, WEXITSTATUS(status));
  EXPECT_FALSE(std::filesystem::exists(video));
  std::vector<std::uint8_t> text = test_support::read_file(log);
  std::string message(text.begin(), text.end());
  EXPECT_NE(std::string::npos, message.find("cannot write " + video + ": File too large"))
      << message;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(".tmp", entry.path().extension()) << "left behind: " << entry.path();
}

}  // namespace
