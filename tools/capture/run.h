#pragma once

namespace capture {

// musicdisk-capture run [--dir DIR] [--keys SCRIPT] [--max-frames N] [--trace FILE]
//                       [--shots LIST] [--out DIR] [--wav FILE]
// argv[0] is "run". Returns the program's exit code, or 2 for a bad argument.
int capture_run(int argc, char** argv);

}  // namespace capture
