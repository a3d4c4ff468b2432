/*
 * Turns the command line into one action: help and version text go to stdout with status 0, a
 * parse error goes to stderr with status 2, and a run settles the tune folder before handing the
 * music disk to the native machine, whose result becomes the exit status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/files/output_file.h"
#include "platform/native/folders.h"
#include "platform/native/native_machine.h"
#include "platform/native/options.h"
#include "version.h"

int main(int argc, char** argv) {
  using platform::native::ParsedOptions;
  // Skips the program name; with argc 0 the offset is 0 too, so the range is empty instead of
  // running backwards.
  ParsedOptions parsed =
      platform::native::parse_options(std::vector<std::string>(argv + (argc > 0), argv + argc));
  switch (parsed.action) {
    case ParsedOptions::Action::kHelp:
      std::fputs(platform::native::usage_text().c_str(), stdout);
      return 0;
    case ParsedOptions::Action::kVersion:
      std::printf("musicdisk %s\n", kVersion);
      return 0;
    case ParsedOptions::Action::kError:
      std::fprintf(stderr, "musicdisk: %s\n%s", platform::files::printable(parsed.error).c_str(),
                   platform::native::usage_synopsis().c_str());
      return 2;
    case ParsedOptions::Action::kRun:
      break;
  }
  // Without --dir, the installed program started where there are no tunes
  // plays the installed ones.
  parsed.options.dir = platform::native::tune_folder(
      parsed.options.dir, platform::native::installed_tune_folder(), driver::tune_file_names());
  return platform::native::run_on_native_machine(driver::run_music_disk, parsed.options);
}
