/*
 * Turns each readable signal on the stop requests' descriptor into a call of `onStop` on the event
 * loop; a `Take` that yields 0 calls nothing.
 */
#include "app/qt/stop_request_watcher.h"

namespace tunefold::qt {

StopRequestWatcher::StopRequestWatcher(platform::StopRequests& requests, std::function<void(int)> onStop)
    : requests_(requests), onStop_(std::move(onStop)),
      notifier_(static_cast<qintptr>(requests.Descriptor()), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] {
        const int signal = requests_.Take();
        if (signal != 0 && onStop_) {
            onStop_(signal);
        }
    });
}

} // namespace tunefold::qt
