#pragma once

namespace capture {

// musicdisk-capture run [--dir DIR] [--keys SCRIPT] [--max-frames N] [--trace FILE]
//                       [--shots LIST] [--out DIR] [--wav FILE]
//                       [--video FILE] [--video-codec ffv1|h264] [--help]
// argv[0] is "run". Returns the program's exit code, 0 after --help, or 2 for
// a bad argument or an output that could not be written.
int capture_run(int argc, char** argv);

}  // namespace capture
