// Stop requests reach the program from Qt's event loop, once, with the signal that asked.
#include "app/qt/stop_request_watcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <csignal>
#include <vector>

#include "platform/virtual/virtual_stop_requests.h"

namespace tunefold::qt {
namespace {

TEST(StopRequestWatcher, ARequestReachesTheLoopOnceWithItsSignal) {
    platform::VirtualStopRequests requests;
    std::vector<int> seen;
    StopRequestWatcher watcher(requests, [&](int signal) { seen.push_back(signal); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty()) << "nothing before a request";

    requests.Request(SIGHUP);
    requests.Request(SIGTERM); // the first one is the request
    const QDeadlineTimer deadline(10000);
    while (seen.empty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    ASSERT_EQ(seen, std::vector<int>{SIGHUP});
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 1u) << "taken once";
}

} // namespace
} // namespace tunefold::qt
