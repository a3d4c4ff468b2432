/*
 * Keeps the parts of the title separately and joins them anew on each text() call, so a part can
 * change or run out without touching the others.
 */
#include "platform/native/window_title.h"

#include "platform/pc/tune_title.h"

namespace platform::native {

void WindowTitle::set_tune(const std::string& song_name, const std::string& file) {
  tune_ = pc::tune_label(song_name, file);
}

void WindowTitle::set_notice(std::string notice, std::int64_t until_ns) {
  notice_ = std::move(notice);
  notice_until_ns_ = until_ns;
}

bool WindowTitle::expire(std::int64_t now_ns) {
  // 0 means no deadline is set; a notice ends at its deadline exactly, not after it.
  if (notice_until_ns_ == 0 || now_ns < notice_until_ns_) return false;
  notice_until_ns_ = 0;
  notice_.clear();
  return true;
}

// "Stardust Memories - NEON HORIZON (tezo02.dat)", with what else there is to say.
std::string WindowTitle::text() const {
  std::string title = pc::disk_title(tune_);
  // A notice hides the doubt only while it lasts; once expired, the doubt shows again.
  if (!notice_.empty()) {
    title += " - " + notice_;
  } else if (!doubt_.empty()) {
    title += " - " + doubt_;
  }
  if (no_sound_) title += " - no sound device";
  return title;
}

}  // namespace platform::native
