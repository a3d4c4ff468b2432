/*
 * Turns the fields of a load report into English phrases, without changing the report. message()
 * is the outermost step: a failed load takes its words from reason(), a loaded one from doubt(),
 * and the file name goes in front. reason() borrows found() when the channel count is wrong, so
 * both use the same wording. File names and tag bytes pass through printable() first.
 */
#include "kit/load_report.h"

#include <cstdio>
#include <cstring>

namespace kit {

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5c, so a literal "\x1b" in a name cannot be mistaken for
    // an escaped control byte.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

std::string printable_tag(const std::array<char, 4>& tag) {
  // The tag has no terminating zero, so its size is passed along; zero bytes inside it are kept
  // and escaped.
  return printable(std::string_view(tag.data(), tag.size()));
}

namespace {

std::string bytes(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string tagged(const LoadReport& r) {
  return r.has_tag ? " (" + printable_tag(r.tag) + ")" : " (no tag)";
}

}  // namespace

std::string LoadReport::reason() const {
  switch (status) {
    case LoadStatus::kNone:
      return "nothing was loaded";
    case LoadStatus::kLoaded:
      return "";
    case LoadStatus::kNotRegularFile:
      return is_folder ? "it is a folder" : "it is not a regular file";
    case LoadStatus::kCannotOpen:
      return std::strerror(error);
    case LoadStatus::kCannotRead:
      return std::string("it could not be read: ") + std::strerror(error);
    case LoadStatus::kEmpty:
      return "it is empty";
    case LoadStatus::kTooShort:
      return "it is too short for a module (" + bytes(size) + ")";
    case LoadStatus::kOtherChannels:
      return "it is " + found() + ", not a four-channel one";
    case LoadStatus::kOtherFormat:
      return std::string("it is ") + (format ? format : "another tracker's module") +
             ", not a four-channel MOD";
    case LoadStatus::kCancelled:
      return "the load was interrupted";
    case LoadStatus::kOutOfMemory:
      return "there was not enough memory for it";
  }
  return "";
}

std::string LoadReport::found() const {
  switch (status) {
    case LoadStatus::kLoaded:
      return layout == Layout::kProTracker ? "a 31-sample four-channel module" + tagged(*this)
                                           : "a 15-sample four-channel module (no tag)";
    case LoadStatus::kOtherChannels:
      return std::string(channels == 8 || channels == 11 || channels == 18 ? "an " : "a ") +
             std::to_string(channels) + "-channel module" + tagged(*this);
    case LoadStatus::kOtherFormat:
      // A null pointer must not reach the std::string constructor.
      return format ? format : "";
    default:
      return "";
  }
}

std::string LoadReport::doubt() const {
  if (status != LoadStatus::kLoaded) return "";
  // Checked first, so an implausible header hides a missing tail.
  if (layout == Layout::kSoundTracker && !plausible)
    return "it has no tag and no plausible 15-sample header";
  // The comparison also keeps the unsigned subtraction from wrapping: needed 3000 and size 2999
  // give "1 byte", while a longer file raises no doubt.
  if (needed > size) return "it ends " + bytes(needed - size) + " early";
  return "";
}

}  // namespace kit

namespace kit {

std::string LoadReport::message(std::string_view file) const {
  if (!ok()) return "cannot load " + printable(file) + ": " + reason();
  std::string why = doubt();
  return why.empty() ? "" : printable(file) + ": " + why + "; it plays what could be read";
}

}  // namespace kit
