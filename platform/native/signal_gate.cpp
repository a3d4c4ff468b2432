/*
 * Throws ProgramExit for a pending signal, SIGINT (2) giving 130, else redraws when asked.
 */
#include "platform/native/signal_gate.h"

#include "platform/native/signals.h"

namespace platform::native {

void SignalGate::check() {
  if (int sig = pending_signal(); sig != 0) throw ProgramExit{128 + sig};
  if (take_redraw_request()) redraw_();
}

}  // namespace platform::native
