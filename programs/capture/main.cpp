// musicdisk-capture: the program on the headless machine (run), or the kit on
// its own (tune).

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/files/output_file.h"
#include "tools/capture/run.h"
#include "tools/capture/tune.h"
#ifdef MUSICDISK_HAVE_VERSION
#include "version.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: musicdisk-capture run [--dir DIR] [--keys SCRIPT] [--max-frames N] [--trace FILE]\n"
    "                             [--shots LIST] [--out DIR] [--wav FILE]\n"
    "                             [--video FILE] [--video-codec ffv1|h264]\n"
    "       musicdisk-capture tune FILE [--device speaker|sb|sbpro] [--seconds S] [--wav OUT]\n"
#ifdef MUSICDISK_HAVE_VERSION
    "       musicdisk-capture --help | --version\n"
#else
    "       musicdisk-capture --help\n"
#endif
    "  run: the program on a machine without screen or clock, frame for frame;\n"
    "  tune: one module rendered by the player alone.\n"
    "  musicdisk-capture run --help and tune --help tell more.\n";

int run_command(int argc, char** argv) {
  // A held tune key loads a module in every frame. With nothing else left on
  // the heap, each free would hand the top back to the system and the next
  // load ask for it again: keep a few megabytes instead.
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0)
    return capture::capture_run(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "tune") == 0)
    return capture::capture_tune(argc - 1, argv + 1);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
#ifdef MUSICDISK_HAVE_VERSION
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("musicdisk-capture %s\n", kVersion);
    return 0;
  }
#endif
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Past the file size limit a write fails with EFBIG, and is reported.
  platform::files::report_file_size_limit();
  try {
    return run_command(argc, argv);
  } catch (const std::bad_alloc&) {
    // The outputs were abandoned on the way here.
    std::fputs("musicdisk-capture: out of memory\n", stderr);
    return 1;
  }
}
