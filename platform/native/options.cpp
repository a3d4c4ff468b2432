/*
 * Walks the argument list once, left to right, and folds it into a single ParsedOptions, keeping
 * nothing between calls. The first bad argument ends the walk with a fresh error result, so
 * options read before it are dropped; help and version end it too, so what follows them goes
 * unchecked. A repeated option overwrites its earlier value.
 */
#include "platform/native/options.h"

#include <charconv>

namespace platform::native {

namespace {

// The help text spells this limit out as 16, so the two must change together; the error message
// takes it from here.
constexpr int kMaxScale = 16;  // 5120x3840: beyond any screen there is

ParsedOptions error(std::string message) {
  ParsedOptions out;
  out.action = ParsedOptions::Action::kError;
  out.error = std::move(message);
  return out;
}

}  // namespace

std::string usage_synopsis() {
  return "usage: musicdisk [--dir DIR] [--card 1|2|3] [--fullscreen] [--scale N]\n"
         "                 [--help] [--version]\n";
}

std::string usage_text() {
  return usage_synopsis() +
         "Stardust Memories: five tunes, a picture menu, a scroller and a starfield.\n"
         "\n"
         "  --dir DIR       look for the tunes (tezo01.dat to tezo05.dat) in DIR,\n"
         "                  as if started there; screenshots are saved there too\n"
         "                  when it can be written\n"
         "  --card 1|2|3    answer the sound card screen: 1 PC speaker, 2 Sound\n"
         "                  Blaster, 3 Sound Blaster Pro (stereo)\n"
         "  --fullscreen    start with the window fullscreen\n"
         "  --scale N       open the window at N times 320x240 (1 to 16)\n"
         "  -h, --help      show this text and exit\n"
         "  --version       show the version and exit\n"
         "\n"
         "In the window: 1 to 5 play a tune, Esc leaves, Alt+Enter toggles\n"
         "fullscreen, F12 saves a screenshot (Shift+F12: 1600x1200).\n"
         "Exit status: 0 after Esc, 36 when a tune cannot be opened, 1 when no\n"
         "window or no key can come, 2 for a bad option, 128+N after signal N.\n";
}

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions out;
  NativeOptions& o = out.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inline_value = false;
    // --name=value as well as --name value, as getopt_long takes them.
    if (std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      // The split is at the first '=', so a value may hold more of them: --dir=a=b gives --dir and
      // a=b. The value must be copied before resize cuts it off.
      value = name.substr(eq + 1);
      name.resize(eq);
      inline_value = true;
    }
    // Moves i past the argument it takes, so the loop won't read it as an option. That argument is
    // taken whatever it looks like: --dir --fullscreen names a folder called --fullscreen.
    auto take_value = [&]() -> bool {
      if (inline_value) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    if (name == "-h" || name == "--help") {
      if (inline_value) return error("option " + name + " takes no value");
      out.action = ParsedOptions::Action::kHelp;
      return out;  // as soon as it is seen, whatever follows
    }
    if (name == "--version") {
      if (inline_value) return error("option " + name + " takes no value");
      out.action = ParsedOptions::Action::kVersion;
      return out;
    }
    if (name == "--fullscreen") {
      if (inline_value) return error("option " + name + " takes no value");
      o.fullscreen = true;
    } else if (name == "--dir") {
      if (!take_value()) return error("option --dir needs a folder");
      // Catches --dir= and --dir "", which would otherwise pass for the current folder.
      if (value.empty()) return error("option --dir needs a folder");
      o.dir = value;
    } else if (name == "--card") {
      if (!take_value()) return error("option --card needs 1, 2 or 3");
      if (value != "1" && value != "2" && value != "3")
        return error("option --card takes 1, 2 or 3, not '" + value + "'");
      // Kept as the character, '2' and not 2, because 0 means ask.
      o.card = value[0];
    } else if (name == "--scale") {
      if (!take_value()) return error("option --scale needs a number");
      int n = 0;
      // Parsing stops at the first character that doesn't fit, hence the test of end: 4x gives n =
      // 4 but is refused. Empty or overflowing text sets ec, and -2 parses but falls below 1.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > kMaxScale)
        return error("option --scale takes a whole number from 1 to " + std::to_string(kMaxScale) +
                     ", not '" + value + "'");
      o.scale = n;
    } else if (name.starts_with("-")) {
      // -h=1 ends here as well, since only names starting with two dashes are split.
      return error("unknown option " + name);
    } else {
      return error("unexpected argument '" + name + "'");
    }
  }
  return out;
}

}  // namespace platform::native
