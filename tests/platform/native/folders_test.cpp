// Where the program looks for its tunes and where F12 saves: the current
// folder when the tunes are there, else the installed ones; a screenshot in a
// folder the user can write that is not the installed one. A screenshot holds
// the frame's colours at its scale, and one that cannot be written says why
// and leaves nothing behind.

#include "platform/native/folders.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/native/screenshot.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using platform::native::pictures_folder;
using platform::native::screenshot_folder;
using platform::native::tune_folder;
using test_support::TempDir;

const std::vector<std::string> kTunes = {"tezo01.dat", "tezo02.dat", "tezo03.dat", "tezo04.dat",
                                         "tezo05.dat"};

// Runs in `folder` for its lifetime.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

// Sets (or, with nullopt, unsets) environment variables for its lifetime.
class Environment {
 public:
  explicit Environment(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

void touch(const std::string& path) {
  std::ofstream(path).put('x');
}

TEST(Folders, TheTunesAreLookedForWhereTheyAre) {
  struct Case {
    const char* name;
    const char* dir;  // --dir
    bool current_has_one, installed_has_one, is_installed;
    const char* expected;  // "installed" for the installed folder
  };
  const Case cases[] = {
      {"--dir wins", "/srv/mods", false, true, true, "/srv/mods"},
      {"a program from its build stays in the current folder", "", false, true, false, ""},
      {"started where the tunes are", "", true, true, true, ""},
      {"started elsewhere: the installed tunes", "", false, true, true, "installed"},
      {"none anywhere: the current folder, whose error says so", "", false, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir current, installed;
    if (c.current_has_one) touch(current.file("tezo04.dat"));
    if (c.installed_has_one) touch(installed.file("tezo02.dat"));
    InFolder in(current.path());
    std::string expected = std::string(c.expected) == "installed" ? installed.path() : c.expected;
    EXPECT_EQ(tune_folder(c.dir, c.is_installed ? installed.path() : "", kTunes), expected);
  }
}

TEST(Folders, ThePicturesFolderComesFromTheEnvironmentOrUserDirs) {
  TempDir home;
  fs::create_directories(home.file(".config"));
  std::ofstream(home.file(".config/user-dirs.dirs")) << "# written by xdg-user-dirs-update\n"
                                                        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  TempDir config;
  std::ofstream(config.file("user-dirs.dirs")) << "XDG_PICTURES_DIR=\"/srv/shots\"\n";
  TempDir bare;  // a home without user-dirs.dirs
  struct Case {
    const char* name;
    std::optional<std::string> pictures, config_home, home;
    std::string expected;
  };
  const Case cases[] = {
      {"named", "/data/pics", std::nullopt, home.path(), "/data/pics"},
      {"from ~/.config, under $HOME", std::nullopt, std::nullopt, home.path(),
       home.path() + "/Bilder"},
      {"a relative name is no folder", "pics", std::nullopt, home.path(), home.path() + "/Bilder"},
      {"from $XDG_CONFIG_HOME", std::nullopt, config.path(), home.path(), "/srv/shots"},
      {"nowhere", std::nullopt, std::nullopt, bare.path(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env(
        {{"XDG_PICTURES_DIR", c.pictures}, {"XDG_CONFIG_HOME", c.config_home}, {"HOME", c.home}});
    EXPECT_EQ(pictures_folder(), c.expected);
  }
}

TEST(Folders, AScreenshotGoesWhereItCanBeWrittenAndNeverAmongTheInstalledTunes) {
  TempDir current, tunes, pictures;
  const std::string missing = pictures.file("gone");
  struct Case {
    const char* name;
    std::string tunes;     // as --dir takes it
    bool tunes_installed;  // the tunes' folder is the installed one
    std::string pictures;  // XDG_PICTURES_DIR; "" unset
    std::string expected;  // "" for the current folder
  };
  const Case cases[] = {
      {"started in the tunes' folder", "", false, pictures.path(), ""},
      {"--dir that can be written", tunes.path(), false, pictures.path(), tunes.path()},
      {"the installed tunes: the pictures folder", tunes.path(), true, pictures.path(),
       pictures.path()},
      {"the installed tunes, no pictures folder: the current one", tunes.path(), true, "", ""},
      {"the installed tunes, a pictures folder that is not there", tunes.path(), true, missing, ""},
      {"started among the installed tunes", "", true, pictures.path(), pictures.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InFolder in(current.path());
    Environment env(
        {{"XDG_PICTURES_DIR", c.pictures.empty() ? std::nullopt : std::optional(c.pictures)},
         {"XDG_CONFIG_HOME", current.path()}});
    std::string installed = c.tunes_installed ? (c.tunes.empty() ? current.path() : c.tunes) : "";
    EXPECT_EQ(screenshot_folder(c.tunes, installed), c.expected);
  }
  // A folder the user cannot write (root can write any).
  if (geteuid() != 0) {
    fs::permissions(tunes.path(), fs::perms::owner_write, fs::perm_options::remove);
    Environment env({{"XDG_PICTURES_DIR", pictures.path()}});
    EXPECT_EQ(screenshot_folder(tunes.path(), ""), pictures.path());
    fs::permissions(tunes.path(), fs::perms::owner_write, fs::perm_options::add);
  }
}

// save_screenshot with files limited to `bytes`, as a full disk or a quota
// would stop it; the limit and SIGXFSZ are restored before it returns.
platform::native::ScreenshotResult screenshot_under_size_limit(
    rlim_t bytes, const TempDir& folder, const std::vector<std::uint8_t>& frame,
    const platform::Palette& dac, bool four_by_three) {
  rlimit before{};
  if (getrlimit(RLIMIT_FSIZE, &before) != 0) {
    ADD_FAILURE() << "getrlimit";
    return {};
  }
  rlimit limit = before;
  limit.rlim_cur = bytes;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  platform::native::ScreenshotResult shot;
  if (setrlimit(RLIMIT_FSIZE, &limit) == 0) {
    shot = platform::native::save_screenshot(folder.path(), frame.data(), dac, four_by_three);
    setrlimit(RLIMIT_FSIZE, &before);
  } else {
    ADD_FAILURE() << "setrlimit";
  }
  std::signal(SIGXFSZ, old_handler);
  return shot;
}

// A saved screenshot read back as RGB: every pixel is its frame pixel's DAC
// entry, each gun widened from six bits to eight, and 1600x1200 repeats each
// column five times and each row six. The frame's neighbours all differ and
// the DAC's guns differ from each other and between entries, so a swapped
// gun, a grey palette, a wrong factor or a shifted row shows.
TEST(Screenshot, HoldsTheDacColoursOfEveryPixelAtItsScale) {
  TempDir folder;
  std::vector<std::uint8_t> frame(platform::kFrameBytes);
  for (int y = 0; y < platform::kScreenHeight; ++y)
    for (int x = 0; x < platform::kScreenWidth; ++x)
      frame[y * platform::kScreenWidth + x] = static_cast<std::uint8_t>(x * 3 + y * 7 + x / 16);
  platform::Palette dac{};
  for (int i = 0; i < 256; ++i) {
    dac[i * 3] = static_cast<std::uint8_t>(i & 0x3F);
    dac[i * 3 + 1] = static_cast<std::uint8_t>((i >> 6) * 21);
    dac[i * 3 + 2] = static_cast<std::uint8_t>(0x40 | ((i * 37) & 0x3F));  // a bit the DAC ignores
  }
  // Six bits to eight with the top two repeated below, so 0 stays 0 and 63 is 255.
  auto widened = [](std::uint8_t level) {
    int v = level & 0x3F;
    return static_cast<std::uint8_t>(v * 4 + v / 16);
  };
  struct Case {
    bool four_by_three;
    int sx, sy;
  };
  for (const Case& c : {Case{false, 1, 1}, Case{true, 5, 6}}) {
    SCOPED_TRACE(c.four_by_three ? "1600x1200" : "320x200");
    platform::native::ScreenshotResult shot =
        platform::native::save_screenshot(folder.path(), frame.data(), dac, c.four_by_three);
    ASSERT_TRUE(shot.ok) << shot.error;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.path.c_str())) << image.message;
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, static_cast<png_uint_32>(platform::kScreenWidth * c.sx));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(platform::kScreenHeight * c.sy));
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    int wrong = 0;
    for (png_uint_32 y = 0; y < image.height; ++y) {
      for (png_uint_32 x = 0; x < image.width; ++x) {
        const std::uint8_t* entry = &dac[frame[(y / c.sy) * platform::kScreenWidth + x / c.sx] * 3];
        const std::uint8_t* got = &rgb[(y * image.width + x) * 3];
        for (int gun = 0; gun < 3; ++gun)
          if (got[gun] != widened(entry[gun]) && ++wrong < 4)
            ADD_FAILURE() << "pixel " << x << "," << y << " gun " << gun << ": " << int(got[gun])
                          << ", not " << int(widened(entry[gun]));
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Past `ulimit -f` (with SIGXFSZ ignored, as the program has it) the write
// fails: the message gives the reason and no part of the file stays.
TEST(Screenshot, AWriteThatFailsSaysWhyAndLeavesNothing) {
  TempDir folder;
  std::vector<std::uint8_t> frame(platform::kFrameBytes);
  std::uint32_t noise = 1;  // many colours, so that the picture does not shrink to nothing
  for (std::uint8_t& pixel : frame) {
    noise = noise * 1664525u + 1013904223u;
    pixel = static_cast<std::uint8_t>(noise >> 24);
  }
  platform::Palette dac{};
  for (bool four_by_three : {false, true}) {
    SCOPED_TRACE(four_by_three ? "1600x1200" : "320x200");
    // The header fits, the pixels do not.
    platform::native::ScreenshotResult shot =
        screenshot_under_size_limit(1000, folder, frame, dac, four_by_three);
    EXPECT_FALSE(shot.ok);
    EXPECT_EQ(shot.error, "cannot write " + folder.file("musicdisk-0001.png") + ": File too large");
    EXPECT_FALSE(fs::exists(folder.file("musicdisk-0001.png")));
  }
  // Without the limit the same frame is saved, under the first free number.
  platform::native::ScreenshotResult shot =
      platform::native::save_screenshot(folder.path(), frame.data(), dac, false);
  EXPECT_TRUE(shot.ok) << shot.error;
  EXPECT_EQ(shot.path, folder.file("musicdisk-0001.png"));
  EXPECT_GT(fs::file_size(shot.path), 1000u);
}

// A picture small enough to stay in stdio's buffer until the close: only the
// close writes it, and a close that fails is a failure too, not "saved".
TEST(Screenshot, ACloseThatFailsIsReportedAndLeavesNothing) {
  TempDir folder;
  std::vector<std::uint8_t> frame(platform::kFrameBytes, 3);  // one colour: about 900 bytes
  platform::Palette dac{};
  platform::native::ScreenshotResult shot =
      screenshot_under_size_limit(100, folder, frame, dac, false);
  EXPECT_FALSE(shot.ok);
  EXPECT_EQ(shot.error, "cannot write " + folder.file("musicdisk-0001.png") + ": File too large");
  EXPECT_FALSE(fs::exists(folder.file("musicdisk-0001.png")));

  shot = platform::native::save_screenshot(folder.path(), frame.data(), dac, false);
  ASSERT_TRUE(shot.ok) << shot.error;
  EXPECT_LT(fs::file_size(shot.path), 4096u);  // within one buffer, as the case above needs
}

}  // namespace
