// musicdisk-capture run --video: the file decoded back with FFmpeg's
// libraries, against the screenshots and the WAV of the same run.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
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

TEST(CaptureVideo, ForSharingIsH264AndAacInMp4) {
  mod_file::TuneDir dir;
  const std::string video = dir.path() + "/run.mp4";
  ASSERT_EQ(0, capture("run --dir " + dir.path() + " --keys " + kKeys + " --video " + video +
                       " --video-codec h264"));
  Decoded d = decode(video);
  ASSERT_EQ("", d.error);
  EXPECT_EQ(AV_CODEC_ID_H264, d.video.codec);
  EXPECT_EQ(AV_CODEC_ID_AAC, d.sound.codec);
  EXPECT_EQ(kWidth, d.video.width);
  EXPECT_EQ(kHeight, d.video.height);
  EXPECT_EQ(kRetraces, d.frame_count);
  EXPECT_EQ(48000, d.sound.sample_rate);
  EXPECT_EQ(2, d.sound.channels);
  // The run's length in sound, to within one AAC frame.
  const double seconds = static_cast<double>(kRetraces) / 70;
  EXPECT_NEAR(seconds * 48000, static_cast<double>(d.sample_frames), 1024);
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
