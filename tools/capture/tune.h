#pragma once

namespace capture {

// musicdisk-capture tune FILE [--device speaker|sb|sbpro] [--seconds S] [--wav OUT] [--help]
// argv[0] is "tune". Returns the exit code.
int capture_tune(int argc, char** argv);

}  // namespace capture
