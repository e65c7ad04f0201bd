// Hands the platform's stop requests (SIGTERM, SIGHUP, SIGINT) to the program on the GUI thread:
// Qt's event loop watches the requests' descriptor, and `onStop` runs with the signal's number when
// one came, from the loop, never from inside the signal handler.
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <utility>

#include "platform/stop_requests.h"

namespace tunefold::qt {

class StopRequestWatcher {
public:
    StopRequestWatcher(platform::StopRequests& requests, std::function<void(int signal)> onStop);
    StopRequestWatcher(const StopRequestWatcher&) = delete;
    StopRequestWatcher& operator=(const StopRequestWatcher&) = delete;

private:
    platform::StopRequests& requests_;
    std::function<void(int)> onStop_;
    QSocketNotifier notifier_;
};

} // namespace tunefold::qt
