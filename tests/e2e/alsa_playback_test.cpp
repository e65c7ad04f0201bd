// The real sound path: a private PulseAudio with a null sink, the default device reaching it
// directly (or, with TUNEFOLD_AUDIO=alsa, through ALSA's "default" routed to it), the wave output
// playing a known signal on its worker thread, and the sink's monitor recorded with parec. What
// was heard must be what was played, sample for sample.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/devices/wave_out.h"
#include "platform/linux/alsa_wave_out.h"
#include "platform/linux/pulse_wave_out.h"
#include "support/notification_log.h"
#include "support/private_pulse.h"
#include "support/test_env.h"

namespace tunefold {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr DWORD kRate = 44100;
constexpr std::size_t kLeadFrames = kRate * 3 / 10; // 300 ms of silence
constexpr std::size_t kSignalFrames = kRate * 2;    // 2 s of signal

// The signal: never a zero sample, so its first and last frames can be found in a recording.
std::int16_t SignalSample(std::size_t frame, int channel) {
    std::uint32_t x = static_cast<std::uint32_t>(frame * 2 + static_cast<std::size_t>(channel)) * 2654435761u;
    x ^= x >> 13;
    const int magnitude = 200 + static_cast<int>(x % 12000);
    return static_cast<std::int16_t>((x & 0x10000u) != 0 ? magnitude : -magnitude);
}

class SignalSource : public TMMDSPComponent {
public:
    explicit SignalSource(const WAVEFORMATEX& format) { SetPWaveFormat(&format); }
    bool PublishesInput() const override { return false; }
    void BufferLoad(PWaveHdr h, bool& more) override {
        const std::size_t total = kLeadFrames + kSignalFrames;
        const std::size_t frames = std::min<std::size_t>(h->dwBufferLength / 4, total - frame_);
        auto* out = reinterpret_cast<std::int16_t*>(h->lpData);
        for (std::size_t i = 0; i < frames; ++i, ++frame_) {
            const bool silent = frame_ < kLeadFrames;
            out[2 * i] = silent ? 0 : SignalSample(frame_ - kLeadFrames, 0);
            out[2 * i + 1] = silent ? 0 : SignalSample(frame_ - kLeadFrames, 1);
        }
        h->dwBytesRecorded = static_cast<DWORD>(frames * 4);
        more = frame_ < total;
    }

private:
    std::size_t frame_ = 0;
};

using AlsaPlayback = test::PulseTest;
using test::End;
using test::FileSize;
using test::Spawn;
using test::WaitFor;

// Keeps every device on ALSA while it lives, where the server would be reached directly.
class ThroughAlsa {
public:
    ThroughAlsa() {
        const char* before = std::getenv("TUNEFOLD_AUDIO");
        had_ = before != nullptr;
        before_ = had_ ? before : "";
        setenv("TUNEFOLD_AUDIO", "alsa", 1);
    }
    ~ThroughAlsa() {
        if (had_) {
            setenv("TUNEFOLD_AUDIO", before_.c_str(), 1);
        } else {
            unsetenv("TUNEFOLD_AUDIO");
        }
    }
    ThroughAlsa(const ThroughAlsa&) = delete;
    ThroughAlsa& operator=(const ThroughAlsa&) = delete;

private:
    bool had_ = false;
    std::string before_;
};

// The application names of the streams playing on the server now, one a line: ours ("Tunefold")
// when the default device reaches it directly, ALSA's plugin's when it goes through ALSA.
std::string PlayingClients(const fs::path& dir) {
    const std::string listing =
        test::Run({"pactl", "list", "sink-inputs"}, (dir / "sink-inputs.txt").string());
    std::string names;
    std::size_t at = 0;
    while ((at = listing.find("application.name = \"", at)) != std::string::npos) {
        at += 20;
        const std::size_t end = listing.find('"', at);
        names += listing.substr(at, end - at) + "\n";
    }
    return names;
}

// Sets `wo` up to play `source` to the default device from its own thread, with `numBuffers`
// buffers of `bufferSize` bytes and positions in samples; `stopped` turns true at the end.
void PlayToTheDefaultDevice(TMMWaveOut& wo, SignalSource& source, int numBuffers, int bufferSize,
                            std::atomic<bool>& stopped) {
    wo.SetDeviceID(-1);
    wo.SetCallBackMode(cmThread);
    wo.SetNumBuffers(numBuffers);
    wo.SetBufferSize(bufferSize);
    wo.SetTimeFormat(tfSample);
    wo.SetInput(&source);
    wo.OnStop = [&stopped](TObject*) { stopped.store(true); };
}

// Plays the signal with `numBuffers` buffers of `bufferSize` bytes and checks the recording; the
// stream must reach the server directly or (`direct` false) through ALSA.
void PlayAndHearExactly(const fs::path& dir, pid_t& recorder, int numBuffers, int bufferSize,
                        bool direct = true) {
    const fs::path recording = dir / ("monitor" + std::to_string(numBuffers) + ".raw");
    recorder = Spawn({"parec", "-d", "tunefold_sink.monitor", "--format=s16le", "--rate=44100",
                      "--channels=2", "--raw", "--latency-msec=20"},
                     recording.string());
    ASSERT_GT(recorder, 0);
    // The null sink's monitor streams silence while idle: recording has begun once bytes arrive.
    ASSERT_TRUE(WaitFor([&] { return FileSize(recording) > kRate; }, 10000)) << "parec recorded nothing";

    auto& alsa = platform::AlsaWaveOut::Instance();
    WAVEFORMATEX format{};
    MakePCMFormat(format, 16, 2, kRate);
    SignalSource source(format);
    TMMWaveOut wo(nullptr, alsa);
    std::atomic<bool> stopped{false};
    PlayToTheDefaultDevice(wo, source, numBuffers, bufferSize, stopped);
    wo.SetPriority(tpHighest);

    wo.Start();
    // Playing begins when the position first moves, and ends with OnStop after the last frame.
    Clock::time_point began{};
    auto& gui = platform::MessageLoop::Gui();
    std::string clients;
    ASSERT_TRUE(gui.ProcessUntil(
        [&] {
            if (began == Clock::time_point{} && wo.State().Contains(wosPlaying) && wo.Position() > 0) {
                began = Clock::now();
            }
            // Once, a second into the signal, well before its end: who plays.
            if (clients.empty() && wo.Position() > static_cast<std::int64_t>(kLeadFrames + kRate)) {
                clients = PlayingClients(dir) + " ";
            }
            return stopped.load();
        },
        15000));
    const auto ended = Clock::now();
    ASSERT_NE(began, Clock::time_point{});
    wo.Close();
    EXPECT_EQ(clients.find(direct ? "Tunefold\n" : "ALSA plug-in"), 0u) << "playing: " << clients;

    const double seconds = std::chrono::duration<double>(ended - began).count();
    const double expected = static_cast<double>(kLeadFrames + kSignalFrames) / kRate;
    EXPECT_NEAR(seconds, expected, 0.050) << "playing took " << seconds << " s";

    // Find the signal in the recording: its first frame, then every frame after it, exactly.
    auto heardAll = [&](std::string& why) {
        std::ifstream in(recording, std::ios::binary);
        std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t frames = raw.size() / 4;
        const auto* s = reinterpret_cast<const std::int16_t*>(raw.data());
        std::size_t first = 0;
        while (first < frames && s[2 * first] == 0 && s[2 * first + 1] == 0) {
            ++first;
        }
        if (first + kSignalFrames > frames) {
            why = "only " + std::to_string(frames - std::min(first, frames)) + " frames heard";
            return false;
        }
        for (std::size_t i = 0; i < kSignalFrames; ++i) {
            if (s[2 * (first + i)] != SignalSample(i, 0) || s[2 * (first + i) + 1] != SignalSample(i, 1)) {
                why = "frame " + std::to_string(i) + " of the signal differs: heard " +
                      std::to_string(s[2 * (first + i)]) + " for " + std::to_string(SignalSample(i, 0));
                return true; // complete, but wrong: no point waiting
            }
        }
        for (std::size_t i = first + kSignalFrames; i < frames; ++i) {
            if (s[2 * i] != 0 || s[2 * i + 1] != 0) {
                why = "sound after the signal at frame " + std::to_string(i - first - kSignalFrames);
                return true;
            }
        }
        why.clear();
        return true;
    };
    std::string why;
    ASSERT_TRUE(WaitFor([&] { return heardAll(why); }, 5000)) << why;
    EXPECT_EQ(why, "");
    End(recorder);
    recorder = -1;
}

TEST_F(AlsaPlayback, SignalIsHeardExactlyOnceInOneRunAndInItsTime) {
    PlayAndHearExactly(dir, recorder, 32, 2048);
}

// A queue shorter than two of ALSA's periods (70 ms): between two refills everything queued is in
// ALSA's buffer, which must not get silence between the buffers.
TEST_F(AlsaPlayback, ASmallQueueIsHeardWithoutGaps) {
    PlayAndHearExactly(dir, recorder, 3, 4096);
}

// Where no server answers directly, ALSA's default plays as it always did: the same promises.
TEST_F(AlsaPlayback, SignalIsHeardExactlyOnceInItsTimeThroughAlsaToo) {
    ThroughAlsa alsa;
    PlayAndHearExactly(dir, recorder, 32, 2048, false);
}

TEST_F(AlsaPlayback, ASmallQueueIsHeardWithoutGapsThroughAlsaToo) {
    ThroughAlsa alsa;
    PlayAndHearExactly(dir, recorder, 3, 4096, false);
}

} // namespace
} // namespace tunefold

namespace tunefold {
namespace {

// The backend's own promises, on the same private server: the device list, format queries, a
// position that holds while paused and never runs backwards, a reset that returns everything.
void CheckOrderPausePositionAndReset(bool direct) {
    auto& alsa = platform::AlsaWaveOut::Instance();
    EXPECT_EQ(alsa.DefaultIsServer(), direct);
    platform::WAVEOUTCAPS caps;
    ASSERT_EQ(alsa.GetDevCaps(-1, caps), MMSYSERR_NOERROR);
    EXPECT_FALSE(caps.szPname.empty());
    EXPECT_NE(caps.dwFormats & platform::WAVE_FORMAT_4S16, 0u);
    EXPECT_EQ(alsa.PcmName(-1), "default");
    const int count = static_cast<int>(alsa.GetNumDevs());
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(alsa.GetDevCaps(i, caps), MMSYSERR_NOERROR);
        EXPECT_FALSE(caps.szPname.empty());
    }
    EXPECT_EQ(alsa.GetDevCaps(count, caps), MMSYSERR_BADDEVICEID);

    WAVEFORMATEX format{};
    MakePCMFormat(format, 16, 2, kRate);
    WAVEFORMATEX odd = format;
    odd.wBitsPerSample = 12;
    EXPECT_EQ(alsa.Open(nullptr, -1, &odd, nullptr, 0, platform::WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    EXPECT_EQ(alsa.Open(nullptr, -1, &format, nullptr, 0, platform::WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);

    test::NotificationLog log;
    platform::HWAVEOUT h = 0;
    ASSERT_EQ(alsa.Open(&h, -1, &format, &test::NotificationLog::Record, reinterpret_cast<DWORD_PTR>(&log),
                        platform::CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    constexpr int kBuffers = 20;
    constexpr std::size_t kBytes = 4410 * 4; // 100 ms each
    std::vector<std::vector<char>> data(kBuffers, std::vector<char>(kBytes, 1));
    std::vector<WAVEHDR> headers(kBuffers);
    for (int i = 0; i < kBuffers; ++i) {
        headers[static_cast<std::size_t>(i)].lpData = data[static_cast<std::size_t>(i)].data();
        headers[static_cast<std::size_t>(i)].dwBufferLength = kBytes;
        ASSERT_EQ(alsa.PrepareHeader(h, &headers[static_cast<std::size_t>(i)]), MMSYSERR_NOERROR);
        ASSERT_EQ(alsa.Write(h, &headers[static_cast<std::size_t>(i)]), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(alsa.Write(h, &headers[0]), WAVERR_STILLPLAYING);
    auto position = [&] {
        platform::MMTIME t;
        EXPECT_EQ(alsa.GetPosition(h, t), MMSYSERR_NOERROR);
        return t.value;
    };
    auto doneCount = [&] {
        std::lock_guard lock(log.mutex);
        return log.done.size();
    };
    // Play two buffers' worth, watching the position only ever grow.
    DWORD last = 0;
    bool backwards = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            const DWORD p = position();
            backwards = backwards || p < last;
            last = p;
            return doneCount() >= 2;
        },
        5000));
    EXPECT_FALSE(backwards);
    EXPECT_GE(position(), 2u * 4410) << "a buffer comes back only after its last frame was heard";
    ASSERT_EQ(alsa.Pause(h), MMSYSERR_NOERROR);
    const DWORD paused = position();
    const std::size_t doneWhilePausing = doneCount();
    usleep(300000); // the device must hold still for a while: this wait is the test
    EXPECT_LE(position() - paused, 4410u / 5) << "paused, the position holds";
    EXPECT_EQ(doneCount(), doneWhilePausing) << "nothing comes back while paused";
    EXPECT_EQ(alsa.Close(h), WAVERR_STILLPLAYING);
    ASSERT_EQ(alsa.Restart(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitFor([&] { return doneCount() >= doneWhilePausing + 1; }, 5000));
    ASSERT_EQ(alsa.Reset(h), MMSYSERR_NOERROR);
    {
        std::lock_guard lock(log.mutex);
        ASSERT_EQ(log.done.size(), static_cast<std::size_t>(kBuffers)) << "the reset returned everything";
        for (int i = 0; i < kBuffers; ++i) {
            EXPECT_EQ(log.done[static_cast<std::size_t>(i)], &headers[static_cast<std::size_t>(i)])
                << "in order";
            EXPECT_NE(headers[static_cast<std::size_t>(i)].dwFlags & WHDR_DONE, 0u);
        }
    }
    EXPECT_EQ(position(), 0u) << "a reset starts the position again";
    for (auto& header : headers) {
        EXPECT_EQ(alsa.UnprepareHeader(h, &header), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(alsa.Close(h), MMSYSERR_NOERROR);
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.messages.front(), platform::WOM_OPEN);
    EXPECT_EQ(log.messages.back(), platform::WOM_CLOSE);
}

TEST_F(AlsaPlayback, BackendOrderPausePositionAndReset) {
    CheckOrderPausePositionAndReset(true);
}

TEST_F(AlsaPlayback, BackendOrderPausePositionAndResetThroughAlsaToo) {
    ThroughAlsa alsa;
    CheckOrderPausePositionAndReset(false);
}

// The choice of the direct path and the stream's own promises: only where a server answers (and it
// is not forbidden), asked again after a refusal; only the formats the server takes with a block
// of one frame; whole frames written; a drop forgets everything.
TEST_F(AlsaPlayback, TheServerIsUsedDirectlyOnlyWhereItAnswers) {
    platform::PulsePlayback pulse;
    {
        ThroughAlsa alsa;
        EXPECT_FALSE(pulse.Chosen());
    }
    const std::string server = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", ("unix:" + (dir / "nobody-here").string()).c_str(), 1);
    EXPECT_FALSE(pulse.Chosen());
    WAVEFORMATEX format{};
    MakePCMFormat(format, 16, 2, kRate);
    std::unique_ptr<platform::PcmSink> sink;
    EXPECT_EQ(pulse.Open(format, {}, sink), MMSYSERR_NODRIVER);
    EXPECT_EQ(sink, nullptr);
    EXPECT_NE(pulse.OpenFailureReason(MMSYSERR_NODRIVER), "");
    setenv("PULSE_SERVER", server.c_str(), 1);
    EXPECT_TRUE(pulse.Chosen()) << "a refusal is not remembered";

    WAVEFORMATEX odd = format;
    odd.wBitsPerSample = 12;
    EXPECT_EQ(pulse.Open(odd, {true, false, 0}, sink), WAVERR_BADFORMAT);
    odd = format;
    odd.nBlockAlign = 6;
    EXPECT_EQ(pulse.Open(odd, {true, false, 0}, sink), WAVERR_BADFORMAT) << "a block of more than a frame";
    odd = format;
    odd.wFormatTag = 2;
    EXPECT_EQ(pulse.Open(odd, {true, false, 0}, sink), WAVERR_BADFORMAT);
    EXPECT_EQ(pulse.Open(format, {true, false, 0}, sink), MMSYSERR_NOERROR);
    EXPECT_EQ(sink, nullptr) << "a query opens nothing";

    ASSERT_EQ(pulse.Open(format, {false, true, 0}, sink), MMSYSERR_NOERROR);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(pulse.OpenFailureReason(MMSYSERR_NODRIVER), "") << "the reason went with a successful open";
    std::vector<char> data(4 * 100 + 2, 0);
    const platform::PcmSink::Taken taken = sink->Write(data.data(), data.size());
    EXPECT_EQ(taken.frames, 100u);
    EXPECT_EQ(taken.bytes, 400u) << "whole frames only";
    const platform::PcmSink::Taken tail = sink->Write(data.data(), 2);
    EXPECT_EQ(tail.frames, 0u);
    EXPECT_EQ(tail.bytes, 2u) << "a trailing partial frame is taken and not played";
    EXPECT_LE(sink->Delay(), 100u);
    sink->Drop();
    EXPECT_EQ(sink->Delay(), 0u) << "a drop forgets what was written";
    sink->Close();
}

// The server going away while a stream plays: the stream plays on in silence at its own pace, so
// the buffers still come back and the end still comes, neither never nor at once.
TEST_F(AlsaPlayback, AServerThatGoesAwayLeavesThePlayerToEndInItsTime) {
    auto& alsa = platform::AlsaWaveOut::Instance();
    ASSERT_TRUE(alsa.DefaultIsServer());
    WAVEFORMATEX format{};
    MakePCMFormat(format, 16, 2, kRate);
    SignalSource source(format);
    TMMWaveOut wo(nullptr, alsa);
    std::atomic<bool> stopped{false};
    PlayToTheDefaultDevice(wo, source, 8, 8192, stopped);
    wo.Start();
    auto& gui = platform::MessageLoop::Gui();
    ASSERT_TRUE(
        gui.ProcessUntil([&] { return wo.Position() > static_cast<std::int64_t>(kLeadFrames); }, 10000));
    const auto began = Clock::now();
    const double left =
        static_cast<double>(static_cast<std::int64_t>(kLeadFrames + kSignalFrames) - wo.Position()) / kRate;
    pulse.Stop();
    ASSERT_TRUE(gui.ProcessUntil([&] { return stopped.load(); }, 15000)) << "the player waits for nothing";
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_GT(seconds, left - 0.6) << "the rest of the music lasted " << left << " s";
    EXPECT_LT(seconds, left + 1.5);
    wo.Close();
}

} // namespace
} // namespace tunefold
