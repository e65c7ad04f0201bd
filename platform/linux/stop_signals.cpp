#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "platform/stop_requests.h"

namespace tunefold::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// What the handler touches: lock-free atomics only, so it may run in any thread at any moment.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> writeEnd{-1};
std::atomic<int> requested{0};
std::atomic<bool> catching{false};
// Which of kSignals we catch: one the process was started to ignore (`nohup`, a background job of a
// shell) stays ignored.
std::atomic<bool> caught[std::size(kSignals)];

void SetDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

extern "C" void OnStopSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    if (!requested.compare_exchange_strong(none, signal)) {
        // A second request while the first one's handler has not yet given the signals back to
        // their default (another thread took it): the default, now. The signal is blocked while
        // its own handler runs and comes again the moment this returns.
        SetDefault(signal);
        ::raise(signal);
        errno = savedErrno;
        return;
    }
    // From here on every one of them does what it does by default: it ends the process.
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (caught[i].load()) {
            SetDefault(kSignals[i]);
        }
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(writeEnd.load(), &byte, 1);
    errno = savedErrno;
}

class SignalStopRequests : public StopRequests {
public:
    SignalStopRequests(int readEnd, int writeFd) : readEnd_(readEnd), writeEnd_(writeFd) {
        requested.store(0);
        writeEnd.store(writeFd);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // Every other thread's interrupted call goes on as if nothing happened.
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            ::sigaction(kSignals[i], nullptr, &previous_[i]);
            caught[i].store(previous_[i].sa_handler != SIG_IGN);
            if (caught[i].load()) {
                ::sigaction(kSignals[i], &action, nullptr);
            }
        }
    }
    ~SignalStopRequests() override {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            ::sigaction(kSignals[i], &previous_[i], nullptr);
        }
        writeEnd.store(-1);
        ::close(readEnd_);
        ::close(writeEnd_);
        catching.store(false);
    }
    SignalStopRequests(const SignalStopRequests&) = delete;
    SignalStopRequests& operator=(const SignalStopRequests&) = delete;

    int Descriptor() const override { return readEnd_; }
    int Take() override {
        char bytes[16];
        while (::read(readEnd_, bytes, sizeof bytes) > 0) {
        }
        const int signal = requested.load();
        if (signal == 0 || taken_) {
            return 0;
        }
        taken_ = true;
        return signal;
    }

private:
    int readEnd_;
    int writeEnd_;
    struct sigaction previous_[std::size(kSignals)]{};
    bool taken_ = false;
};

} // namespace

std::unique_ptr<StopRequests> CatchStopSignals() {
    if (catching.exchange(true)) {
        return nullptr;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        catching.store(false);
        return nullptr;
    }
    return std::make_unique<SignalStopRequests>(fds[0], fds[1]);
}

} // namespace tunefold::platform
