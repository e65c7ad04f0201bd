// The real multimedia timer: every timer of the process is served by one timer thread that sleeps
// on the steady clock until the next firing. A periodic timer may fire up to a quarter of its
// period (at most 10 ms) off its due time, so that timers due close together fire in one wake-up:
// the player's 30 ms clock tick and the 25 ms display tick then share most of their wake-ups
// instead of waking the process 73 times a second. Due times follow the timer's own schedule, so
// the jitter never adds up to drift, and a one-shot timer fires exactly when due. A periodic timer
// that falls behind by more than a period skips the ticks it missed instead of firing them in a
// burst. Callbacks must be short (they post, or signal a thread of their own): one that blocks
// delays every other timer.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/mm_timer.h"
#include "platform/thread_priority.h"

namespace tunefold::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Far more than the process ever needs; a runaway caller gets "no timer" instead of a queue storm.
constexpr std::size_t kMaxTimers = 256;
constexpr auto kMaxTolerance = std::chrono::milliseconds(10);

struct TimerEntry {
    MMTimerId id = 0;
    std::chrono::milliseconds period{0};
    bool periodic = true;
    Clock::time_point due;
    std::shared_ptr<const MMTimerCallback> callback;

    // How far off its due time the timer may fire.
    Clock::duration Tolerance() const {
        return periodic ? Clock::duration(std::min<Clock::duration>(period / 4, kMaxTolerance))
                        : Clock::duration::zero();
    }
};

class RealTimers : public TimerService {
public:
    ~RealTimers() override {
        {
            std::lock_guard lock(mutex_);
            timers_.clear();
            quit_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    MMTimerId timeSetEvent(UINT delayMs, UINT /*resolutionMs*/, MMTimerCallback callback,
                           UINT flags) override {
        if (delayMs < kTimerPeriodMin || delayMs > kTimerPeriodMax || !callback) {
            return 0;
        }
        std::lock_guard lock(mutex_);
        if (timers_.size() >= kMaxTimers || !StartThreadLocked()) {
            return 0;
        }
        const MMTimerId id = nextId_;
        TimerEntry e;
        e.id = id;
        e.period = std::chrono::milliseconds(delayMs);
        e.periodic = (flags & TIME_PERIODIC) != 0;
        e.due = Clock::now() + e.period;
        e.callback = std::make_shared<const MMTimerCallback>(std::move(callback));
        do {
            nextId_ = nextId_ == 0xFFFFFFFFu ? 1 : nextId_ + 1;
        } while (timers_.count(nextId_) != 0);
        timers_[id] = std::move(e);
        changed_.notify_all();
        return id;
    }

    MMRESULT timeKillEvent(MMTimerId id) override {
        std::unique_lock lock(mutex_);
        if (timers_.erase(id) == 0) {
            return MMSYSERR_INVALPARAM;
        }
        changed_.notify_all();
        // A callback of this timer that runs now is waited for; from inside a callback (on the
        // timer thread) nothing else runs, and the timer simply fires no more.
        if (std::this_thread::get_id() != thread_.get_id()) {
            idle_.wait(lock, [&] { return running_ != id; });
        }
        return TIMERR_NOERROR;
    }

    DWORD timeGetTime() override {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
        return static_cast<DWORD>(static_cast<std::uint64_t>(ms.count()));
    }

    std::int64_t PerformanceCounter() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    }

    int ActiveTimerCount() override {
        std::lock_guard lock(mutex_);
        return static_cast<int>(timers_.size()); // a one-shot timer that fired is gone
    }

private:
    bool StartThreadLocked() {
        if (thread_.joinable()) {
            return true;
        }
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // The next wake-up: the earliest time a timer must fire at the latest. Every timer that may
    // fire then (its due time minus its tolerance has come) fires with it.
    Clock::time_point NextWakeLocked() const {
        Clock::time_point wake = Clock::time_point::max();
        for (const auto& [id, e] : timers_) {
            wake = std::min(wake, e.due + e.Tolerance());
        }
        return wake;
    }

    void Run() {
        NameCurrentThread("tf-mmtimer");
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (timers_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const Clock::time_point wake = NextWakeLocked();
            if (Clock::now() < wake) {
                changed_.wait_until(lock, wake);
                continue; // the timers may have changed: look again
            }
            FireDueLocked(lock);
        }
    }

    void FireDueLocked(std::unique_lock<std::mutex>& lock) {
        const Clock::time_point now = Clock::now();
        std::vector<std::pair<Clock::time_point, MMTimerId>>& due = due_;
        due.clear();
        for (const auto& [id, e] : timers_) {
            if (e.due - e.Tolerance() <= now) {
                due.emplace_back(e.due, id);
            }
        }
        std::sort(due.begin(), due.end());
        for (const auto& [when, id] : due) {
            const auto it = timers_.find(id);
            if (it == timers_.end()) {
                continue; // killed by a callback that ran before it
            }
            TimerEntry& e = it->second;
            const std::shared_ptr<const MMTimerCallback> callback = e.callback;
            if (e.periodic) {
                e.due += e.period;
                if (e.due + e.period < now) {
                    e.due = now + e.period;
                }
            } else {
                timers_.erase(it);
            }
            running_ = id;
            lock.unlock();
            try {
                (*callback)(id);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "tunefold: exception in a timer callback: %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "tunefold: exception in a timer callback\n");
            }
            lock.lock();
            running_ = 0;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_; // a timer was set or killed, or the service ends
    std::condition_variable idle_;    // a callback has returned
    std::map<MMTimerId, TimerEntry> timers_;
    MMTimerId nextId_ = 1;
    MMTimerId running_ = 0;                                    // the timer whose callback runs now
    std::vector<std::pair<Clock::time_point, MMTimerId>> due_; // the firings of one wake-up
    bool quit_ = false;
    std::thread thread_;
};

} // namespace

TimerService& RealTimerService() {
    static RealTimers service;
    return service;
}

} // namespace tunefold::platform
