#include "kit/kit.h"

#include <cstring>
#include <utility>

#include "kit/file_reader.h"
#include "kit/module.h"
#include "kit/player.h"

namespace kit {
namespace {

constexpr std::uint16_t kDefaultDivisor = kit::kProgramTimerDivisor;

OutputKind output_for(std::uint16_t device) {
  switch (device) {
    case kit::kDeviceSoundBlasterPro:
    case 5:  // a DAC on each of LPT1 and LPT2
    case 7:  // stereo DAC on LPT1
    case 8:  // stereo DAC on LPT2
      return OutputKind::kStereo;
    case kit::kDeviceSpeaker:
      return OutputKind::kSpeaker;
    default:  // 1, 2: a DAC on LPT1 or LPT2; 3: Sound Blaster
      return OutputKind::kMono;
  }
}

}  // namespace

Kit::Kit() : player_(std::make_unique<Player>()) {
  rate_ = kit::kPitClock / kDefaultDivisor;
  OutputFormat f;
  f.rate = rate_;
  player_->configure(f);
}

Kit::~Kit() = default;

void Kit::gp_select_device() {
  // Divisor 0 would be the PIT's 18.2 Hz; take it as "not configured".
  std::uint16_t divisor = settings.gp_timer_divisor ? settings.gp_timer_divisor : kDefaultDivisor;
  OutputFormat f;
  f.kind = output_for(settings.gp_device);
  f.rate = kit::kPitClock / divisor;
  // The speaker is pulsed once per timer interrupt for 0..divisor-1 counts.
  f.speaker_levels = divisor < 2 ? 2 : divisor;
  std::lock_guard<std::mutex> hold(lock_);
  player_->configure(f);
  rate_ = f.rate;
  channels_ = f.channels();
}

bool Kit::gp_load_module(const char* name) {
  // The file is read without the lock; only the hand-over takes it.
  std::unique_ptr<Song> song = load_song_file(name, cancel_, report_);
  if (!song) return false;
  take(std::move(song));
  return true;
}

bool Kit::gp_load_module_bytes(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<Song> song = load_song(bytes, report_);
  if (!song) return false;
  take(std::move(song));
  return true;
}

void Kit::take(std::unique_ptr<Song> song) {
  std::unique_ptr<Song> old;
  {
    std::lock_guard<std::mutex> hold(lock_);
    playing_ = false;  // the player must not keep a song that goes away
    player_->start(nullptr);
    old = std::exchange(song_, std::move(song));
  }
}

void Kit::gp_start() {
  std::lock_guard<std::mutex> hold(lock_);
  player_->start(song_.get());
  playing_ = song_ != nullptr;
}

void Kit::gp_stop() {
  std::lock_guard<std::mutex> hold(lock_);
  playing_ = false;
}

void Kit::gp_free_module() {
  std::unique_ptr<Song> old;
  {
    std::lock_guard<std::mutex> hold(lock_);
    playing_ = false;
    player_->start(nullptr);
    old = std::move(song_);
  }
}

bool Kit::playing() const {
  std::lock_guard<std::mutex> hold(lock_);
  return playing_;
}

std::string Kit::song_name() const {
  std::lock_guard<std::mutex> hold(lock_);
  return song_ ? std::string(song_->name()) : std::string();
}

void Kit::render(std::uint8_t* out, std::size_t frames) {
  std::lock_guard<std::mutex> hold(lock_);
  if (playing_) {
    player_->render(out, frames);
  } else {
    std::memset(out, 0x80, frames * static_cast<std::size_t>(player_->format().channels()));
  }
}

}  // namespace kit
