#pragma once

// The module player kit: loads a four-channel MOD and mixes it at
// 1,193,180 / gp_timer_divisor samples a second into the chosen card's 8-bit
// format. It knows nothing of audio devices: whoever owns the output calls
// render() (the SDL audio callback, or the headless machine frame by frame).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "kit/load_report.h"
#include "kit/settings.h"

namespace kit {

struct Song;   // loaded module data (loader)
class Player;  // replayer + mixer state for one song

class Kit {
 public:
  Kit();
  ~Kit();
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  kit::KitSettings settings;

  // Fixes the output format from `settings`. Call once, after configuring.
  void gp_select_device();
  // Opens and loads the file; false when it cannot be opened or read (missing,
  // unreadable, not a regular file), is refused (empty, too short, another
  // channel count's tag, another tracker's format) or the cancel flag stopped
  // the reading. A failed load leaves the loaded song as it was.
  bool gp_load_module(const char* name);
  // Loads a module from bytes in memory, which may go away afterwards. False
  // when the bytes are refused or memory for the song ran out.
  bool gp_load_module_bytes(std::span<const std::uint8_t> bytes);
  // What the last load found, or why it failed. Read it on the thread that
  // loads.
  const kit::LoadReport& last_load() const { return report_; }
  // A flag (e.g. set by a signal handler) that ends a file load waiting in a
  // read: checked whenever a read is interrupted or comes up short. Null: none.
  void set_cancel_flag(const std::atomic<bool>* flag) { cancel_ = flag; }
  // Plays the loaded song from position 0, row 0, speed 6, 125 BPM.
  void gp_start();
  // When it returns, render() no longer touches the song.
  void gp_stop();
  void gp_free_module();

  std::uint32_t sample_rate() const { return rate_; }  // valid after gp_select_device
  int channels() const { return channels_; }           // 1 or 2
  bool playing() const;
  // The loaded module's song name (its first 20 bytes, printable); empty when
  // nothing is loaded or the module has no name.
  std::string song_name() const;

  // Writes `frames` output frames of unsigned 8-bit samples (interleaved L, R
  // when stereo). Silence (0x80) when nothing plays. Safe to call from the audio
  // thread while the main thread calls the entry points; never allocates.
  void render(std::uint8_t* out, std::size_t frames);

 private:
  void take(std::unique_ptr<Song> song);

  std::uint32_t rate_ = 0;
  const std::atomic<bool>* cancel_ = nullptr;
  kit::LoadReport report_;  // the loading thread's alone
  int channels_ = 1;
  std::unique_ptr<Song> song_;
  std::unique_ptr<Player> player_;
  mutable std::mutex lock_;  // guards the hand-over of player_ between threads
  bool playing_ = false;     // guarded by lock_
};

}  // namespace kit
