// Requests from outside to end the program: SIGTERM (a desktop logout, `systemctl --user stop`,
// `kill`), SIGHUP (the terminal went away) and SIGINT (Ctrl+C in the terminal). The player closes
// for the first one as its own Exit closes it, with its settings saved; nothing of that may run
// inside a signal handler, so the handler only notes the signal and makes a descriptor readable,
// which the program's event loop watches. Any of the signals after the first ends the process at
// once, as the signal does without us: a player that hangs while closing can still be ended.
#pragma once

#include <memory>

namespace tunefold::platform {

class StopRequests {
public:
    virtual ~StopRequests() = default;
    // Turns readable when a request has come: watch it for reading.
    virtual int Descriptor() const = 0;
    // The signal that asked (SIGTERM, SIGHUP or SIGINT), once; 0 when no request is waiting. Empties
    // the descriptor.
    virtual int Take() = 0;
};

// The real backend: catches the three signals for as long as the object lives and gives the
// process's earlier handling back when it goes. A signal the process was started to ignore (`nohup`
// ignores SIGHUP, a shell's background job SIGINT) stays ignored. Only one may live at a time; null while
// another does, or when no descriptor could be made.
std::unique_ptr<StopRequests> CatchStopSignals();

} // namespace tunefold::platform
