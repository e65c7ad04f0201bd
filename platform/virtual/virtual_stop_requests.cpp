/*
 * Stop requests made by hand: Request writes one byte to a nonblocking pipe whose read end is the
 * watched descriptor. Take drains it and gives the first signal once.
 */
#include "platform/virtual/virtual_stop_requests.h"

#include <fcntl.h>
#include <unistd.h>

namespace tunefold::platform {

VirtualStopRequests::VirtualStopRequests() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        readEnd_ = fds[0];
        writeEnd_ = fds[1];
    }
}

VirtualStopRequests::~VirtualStopRequests() {
    if (readEnd_ >= 0) {
        ::close(readEnd_);
        ::close(writeEnd_);
    }
}

void VirtualStopRequests::Request(int signal) {
    if (requested_ != 0) {
        return;
    }
    requested_ = signal;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(writeEnd_, &byte, 1);
}

int VirtualStopRequests::Take() {
    char bytes[16];
    // The pipe is drained on every call, so the descriptor stops reading as ready even after the
    // answer was taken.
    while (readEnd_ >= 0 && ::read(readEnd_, bytes, sizeof bytes) > 0) {
    }
    if (requested_ == 0 || taken_) {
        return 0;
    }
    taken_ = true;
    return requested_;
}

} // namespace tunefold::platform
