// musicdisk-capture: the program on the headless machine (run), or the kit on
// its own (tune).

#include <cstdio>
#include <cstring>

#include "tools/capture/run.h"
#include "tools/capture/tune.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0)
    return capture::capture_run(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "tune") == 0)
    return capture::capture_tune(argc - 1, argv + 1);
  std::fprintf(
      stderr,
      "usage: musicdisk-capture run [--dir DIR] [--keys SCRIPT] [--max-frames N]\n"
      "                             [--trace FILE] [--shots LIST] [--out DIR] [--wav FILE]\n"
      "       musicdisk-capture tune FILE ...\n");
  return 2;
}
