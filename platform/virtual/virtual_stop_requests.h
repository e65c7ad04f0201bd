// Stop requests a test makes itself, without signals: the same descriptor and the same once-only
// answer as the real catcher's, for the code that watches them.
#pragma once

#include "platform/stop_requests.h"

namespace tunefold::platform {

class VirtualStopRequests : public StopRequests {
public:
    VirtualStopRequests();
    ~VirtualStopRequests() override;
    VirtualStopRequests(const VirtualStopRequests&) = delete;
    VirtualStopRequests& operator=(const VirtualStopRequests&) = delete;

    // As if `signal` had come; only the first request counts, as with the real one.
    void Request(int signal);

    int Descriptor() const override { return readEnd_; }
    int Take() override;

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
    int requested_ = 0;
    bool taken_ = false;
};

} // namespace tunefold::platform
