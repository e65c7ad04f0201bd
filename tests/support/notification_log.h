// What an output device told its callback, for tests that open a device directly: every message in
// order, and the headers that came back done.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/wave_device.h"

namespace tunefold::test {

struct NotificationLog {
    std::mutex mutex;
    std::vector<WAVEHDR*> done;
    std::vector<UINT> messages;

    std::size_t Done() {
        std::lock_guard lock(mutex);
        return done.size();
    }
    // The device callback; its instance is the log.
    static void Record(std::uintptr_t, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
        auto* log = reinterpret_cast<NotificationLog*>(instance);
        std::lock_guard lock(log->mutex);
        log->messages.push_back(msg);
        if (msg == platform::WOM_DONE) {
            log->done.push_back(reinterpret_cast<WAVEHDR*>(param1));
        }
    }
};

} // namespace tunefold::test
