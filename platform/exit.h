#pragma once

// How a program run that ended by throwing becomes the process's exit code,
// the same on every machine: a ProgramExit carries its code, a closed window
// is a normal end, anything else is a failure (1) worth a message.

#include <exception>
#include <string>

#include "platform/machine.h"

namespace platform {

// Call from a catch block with std::current_exception(). `failure` gets what
// went wrong when it was not one of the program's own ways out.
inline int exit_code_of(std::exception_ptr thrown, std::string& failure) {
  try {
    std::rethrow_exception(thrown);
  } catch (const ProgramExit& exit) {
    return exit.code;
  } catch (const CloseRequested&) {
    return 0;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unexpected failure";
  }
  return 1;
}

}  // namespace platform
