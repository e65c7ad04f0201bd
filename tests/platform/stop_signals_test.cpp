// The real catcher: a signal becomes a request the program takes from a descriptor, once; a second
// signal after it ends the process as the signal does by default; and the process's own handling
// comes back when the catcher goes. Each case runs in a child process of its own, so that no signal
// reaches the test program.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "platform/stop_requests.h"

namespace tunefold {
namespace {

// Runs `body` in a child; its exit status, or 128 + the signal that ended it.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

TEST(StopSignals, TheFirstSignalIsARequestTheSecondEndsTheProcess) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        const int status = InChild([signal] {
            auto requests = platform::CatchStopSignals();
            if (!requests || platform::CatchStopSignals() != nullptr) {
                return 10; // exactly one catcher at a time
            }
            if (Readable(requests->Descriptor(), 0) || requests->Take() != 0) {
                return 11;
            }
            ::raise(signal);
            if (!Readable(requests->Descriptor(), 10000) || requests->Take() != signal) {
                return 12;
            }
            if (Readable(requests->Descriptor(), 0) || requests->Take() != 0) {
                return 13; // taken once
            }
            ::raise(signal == SIGTERM ? SIGINT : SIGTERM);
            return 14; // still alive
        });
        EXPECT_EQ(status, 128 + (signal == SIGTERM ? SIGINT : SIGTERM)) << strsignal(signal);
    }
}

TEST(StopSignals, AnIgnoredSignalStaysIgnoredAndTheEarlierHandlingComesBack) {
    const int status = InChild([] {
        ::signal(SIGHUP, SIG_IGN); // as nohup starts a program
        {
            auto requests = platform::CatchStopSignals();
            if (!requests) {
                return 10;
            }
            ::raise(SIGHUP);
            if (Readable(requests->Descriptor(), 0) || requests->Take() != 0) {
                return 13; // no request: still ignored
            }
        }
        ::raise(SIGHUP); // ignored still
        auto again = platform::CatchStopSignals();
        if (!again) {
            return 11; // a new catcher may come once the old one has gone
        }
        again.reset();
        ::raise(SIGTERM); // the default again
        return 12;
    });
    EXPECT_EQ(status, 128 + SIGTERM);
}

} // namespace
} // namespace tunefold
