// The default output device straight to a private sound server, driven from several threads at
// once: the device's thread feeding the stream, the server connection's thread taking its requests,
// a caller writing, pausing, resetting and closing, and another thread asking the position all the
// while. Buffers come back in order, each once, the position never runs backwards, and the end of a
// short stream comes back whole.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/framework/pcm.h"
#include "platform/linux/alsa_wave_out.h"
#include "support/notification_log.h"
#include "support/private_pulse.h"

namespace tunefold {
namespace {

using ServerPlayback = test::PulseTest;
using test::WaitFor;

// Headers of `frames` 16-bit stereo frames each, prepared on `h`.
struct Buffers {
    Buffers(platform::AlsaWaveOut& out, platform::HWAVEOUT h, int count, std::size_t frames)
        : data(static_cast<std::size_t>(count), std::vector<char>(frames * 4, 3)),
          headers(static_cast<std::size_t>(count)) {
        for (std::size_t i = 0; i < headers.size(); ++i) {
            headers[i].lpData = data[i].data();
            headers[i].dwBufferLength = static_cast<DWORD>(data[i].size());
            EXPECT_EQ(out.PrepareHeader(h, &headers[i]), MMSYSERR_NOERROR);
        }
    }
    std::vector<std::vector<char>> data;
    std::vector<WAVEHDR> headers;
};

TEST_F(ServerPlayback, CallsFromSeveralThreadsKeepTheOrderThePositionAndTheEnd) {
    auto& out = platform::AlsaWaveOut::Instance();
    ASSERT_TRUE(out.DefaultIsServer());
    WAVEFORMATEX format{};
    MakePCMFormat(format, 16, 2, 44100);

    // A short stream on a long buffer, below the stream's start mark: it starts, is heard to its
    // end (the server's latency stands still once the stream ran dry), and every buffer comes back.
    {
        test::NotificationLog log;
        platform::HWAVEOUT h = 0;
        ASSERT_EQ(out.Open(&h, -1, &format, &test::NotificationLog::Record, reinterpret_cast<DWORD_PTR>(&log),
                           platform::CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        Buffers tail(out, h, 2, 441); // 10 ms each
        for (auto& header : tail.headers) {
            ASSERT_EQ(out.Write(h, &header), MMSYSERR_NOERROR);
        }
        ASSERT_TRUE(WaitFor([&] { return log.Done() == tail.headers.size(); }, 10000));
        platform::MMTIME t;
        ASSERT_EQ(out.GetPosition(h, t), MMSYSERR_NOERROR);
        EXPECT_EQ(t.value, 2u * 441) << "the end of the stream was heard whole";
        for (auto& header : tail.headers) {
            EXPECT_EQ(out.UnprepareHeader(h, &header), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(out.Close(h), MMSYSERR_NOERROR);
    }

    // A short buffer for a caller that works late, fed, paused, resumed, reset.
    test::NotificationLog log;
    platform::HWAVEOUT h = 0;
    ASSERT_EQ(out.Open(&h, -1, &format, &test::NotificationLog::Record, reinterpret_cast<DWORD_PTR>(&log),
                       platform::CALLBACK_FUNCTION | platform::WAVE_LATE_WORK),
              MMSYSERR_NOERROR);
    constexpr int kCount = 16;
    Buffers buffers(out, h, kCount, 2205); // 50 ms each
    for (auto& header : buffers.headers) {
        ASSERT_EQ(out.Write(h, &header), MMSYSERR_NOERROR);
    }

    std::atomic<bool> polling{true};
    std::atomic<bool> backwards{false};
    std::atomic<DWORD> last{0};
    std::thread poller([&] {
        while (polling.load()) {
            platform::MMTIME t;
            if (out.GetPosition(h, t) != MMSYSERR_NOERROR) {
                continue;
            }
            if (t.value < last.load()) {
                backwards.store(true);
            }
            last.store(t.value);
            std::this_thread::yield();
        }
    });

    ASSERT_TRUE(WaitFor([&] { return log.Done() >= 3; }, 10000));
    ASSERT_EQ(out.Pause(h), MMSYSERR_NOERROR);
    const std::size_t whilePaused = log.Done();
    ASSERT_EQ(out.Restart(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitFor([&] { return log.Done() >= whilePaused + 3; }, 10000));
    polling.store(false);
    poller.join();
    EXPECT_FALSE(backwards.load()) << "the position ran backwards";
    EXPECT_GE(last.load(), 3u * 2205) << "three buffers came back, so they were heard";

    ASSERT_EQ(out.Reset(h), MMSYSERR_NOERROR);
    {
        std::lock_guard lock(log.mutex);
        ASSERT_EQ(log.done.size(), static_cast<std::size_t>(kCount)) << "the reset returned everything";
        for (std::size_t i = 0; i < log.done.size(); ++i) {
            EXPECT_EQ(log.done[i], &buffers.headers[i]) << "in order, each once";
        }
        log.done.clear();
    }

    for (auto& header : buffers.headers) {
        EXPECT_EQ(out.UnprepareHeader(h, &header), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(out.Close(h), MMSYSERR_NOERROR);
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.messages.front(), platform::WOM_OPEN);
    EXPECT_EQ(log.messages.back(), platform::WOM_CLOSE);
}

} // namespace
} // namespace tunefold
