/*
 * Chooses the folders for tunes and screenshots by probing the environment and the file system
 * afresh on each call, keeping no state between calls. An empty string stands for the current
 * folder in the choices made here, and as_path turns it into "." just before a system call needs a
 * real path. Failed lookups also come back empty, so callers fall through to the next candidate
 * instead of handling errors.
 */
#include "platform/native/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <string_view>
#include <vector>

namespace platform::native {

namespace {

std::string as_path(const std::string& folder) {
  return folder.empty() ? "." : folder;
}

// Device and inode decide, so symbolic links and different spellings of one folder match; a path
// that cannot be examined matches nothing.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool holds_a_tune(const std::string& folder, std::span<const std::string> tunes) {
  for (const std::string& name : tunes) {
    if (::access((as_path(folder) + "/" + name).c_str(), F_OK) == 0) return true;
  }
  return false;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The value of `XDG_PICTURES_DIR="$HOME/Pictures"` in user-dirs.dirs, which
// xdg-user-dirs writes: quoted, an absolute path or one under $HOME.
std::string pictures_from_user_dirs() {
  std::string config = env("XDG_CONFIG_HOME");
  std::string home = env("HOME");
  // A relative XDG_CONFIG_HOME is ignored, just like an unset one.
  if (config.empty() || config[0] != '/') {
    if (home.empty()) return "";
    config = home + "/.config";
  }
  std::ifstream file(config + "/user-dirs.dirs");
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with(kKey)) continue;
    std::string value = line.substr(kKey.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return "";
    value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) {
      if (home.empty()) return "";
      // Skips the five characters of $HOME: with HOME=/home/u, "$HOME/Pictures" becomes
      // "/home/u/Pictures".
      value = home + value.substr(5);
    }
    // The first matching line settles the result, even when its value is unusable.
    return value.starts_with("/") ? value : "";
  }
  return "";
}

}  // namespace

std::string installed_tune_folder() {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  // readlink adds no terminating zero, so the length must come from n.
  std::string program(self, static_cast<std::size_t>(n));
  std::size_t slash = program.rfind('/');
  if (slash == std::string::npos) return "";
  std::string folder = slash == 0 ? "/" : program.substr(0, slash);
  return same_file(folder, MUSICDISK_INSTALLED_BINDIR) ? MUSICDISK_INSTALLED_TUNE_DIR : "";
}

std::string tune_folder(const std::string& dir, const std::string& installed,
                        std::span<const std::string> tunes) {
  if (!dir.empty() || installed.empty()) return dir;
  // The installed folder wins only if the current one has none of the tunes.
  if (holds_a_tune("", tunes) || !holds_a_tune(installed, tunes)) return "";
  return installed;
}

std::string pictures_folder() {
  std::string named = env("XDG_PICTURES_DIR");
  if (named.starts_with("/")) return named;
  return pictures_from_user_dirs();
}

std::string screenshot_folder(const std::string& tunes, const std::string& installed) {
  std::vector<std::string> candidates = {tunes};
  if (std::string pictures = pictures_folder(); !pictures.empty()) candidates.push_back(pictures);
  candidates.push_back("");
  for (const std::string& folder : candidates) {
    std::string path = as_path(folder);
    if (!is_folder(path) || ::access(path.c_str(), W_OK) != 0) continue;
    // Checked even when writable, as it can be for root.
    if (!installed.empty() && same_file(path, installed)) continue;
    return folder;
  }
  return "";
}

}  // namespace platform::native
