// The wave output device: the last stage of the playback chain and the clock that drives it. It
// keeps a ring of buffers queued on the sound device, refills each from its Input as soon as it
// has been played, pushes every played buffer on to its Output, and reports the played position.
//
// Device notifications reach the component in one of three ways (CallBackMode): as messages to a
// hidden window on the GUI thread, directly inside the device's notification, or on a worker
// thread of its own (TMMWaveDeviceThread). In every mode one completion is handled at a time, and a
// Stop that meets a running completion is finished later on the GUI thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/devices/wave_device_core.h"
#include "engine/framework/allocator.h"
#include "engine/framework/dsp_component.h"
#include "engine/framework/errors.h"
#include "engine/framework/threads.h"
#include "platform/message_loop.h"
#include "platform/sync_event.h"
#include "platform/wave_device.h"

namespace tunefold {

TUNEFOLD_ERROR_CLASS(EMMWaveOutError, EMMError);

// The device's state: a set of these flags in one byte.
enum TMMWaveOutStates : std::uint8_t { wosClosed = 1, wosOpened = 2, wosPlaying = 4, wosPaused = 8 };

class TMMWaveOutState {
public:
    constexpr TMMWaveOutState(std::uint8_t bits = wosClosed) : bits_(bits) {}
    constexpr bool Contains(TMMWaveOutStates flag) const { return (bits_ & flag) != 0; }
    constexpr std::uint8_t Bits() const { return bits_; }
    constexpr bool operator==(const TMMWaveOutState& other) const = default;

private:
    std::uint8_t bits_;
};

// The product name of a device; empty when `deviceId` is not in -1 .. count-1 or the query fails.
std::string WaveOutDeviceName(TMMDeviceId deviceId);

// The thread that handles buffer completions in cmThread.
using TMMWaveOutThread = TMMWaveDeviceThread;

class TMMCustomWaveOutComponent : public TMMCustomSoundComponent {
public:
    using TMMCustomSoundComponent::TMMCustomSoundComponent;

    virtual std::int64_t Position() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Flush() = 0;
    virtual void Start() = 0;
    virtual void Pause() = 0;
    virtual void Restart() = 0;
    virtual void Stop() = 0;
};

class TMMWaveOut
    : public TMMWaveDeviceCore<TMMCustomWaveOutComponent, platform::WaveOutDevices, platform::WAVEOUTCAPS> {
public:
    explicit TMMWaveOut(TComponent* owner = nullptr);
    // On a given wave output service rather than the process's (tools, and tests of a backend).
    TMMWaveOut(TComponent* owner, platform::WaveOutDevices& devices);
    ~TMMWaveOut() override;

    // ---- published properties (the device's own in TMMWaveDeviceCore) ----
    bool Looping() const { return FLooping; }
    void SetLooping(bool value) { FLooping = value; }
    std::uint16_t LoopCount() const { return FLoopCount; }
    void SetLoopCount(std::uint16_t value) { FLoopCount = value; }
    bool ShowHourGlass() const { return FShowHourGlass; }
    void SetShowHourGlass(bool value) { FShowHourGlass = value; }
    bool Mapped() const { return FMapped; }
    void SetMapped(bool value) { FMapped = value; }
    // In cmThread: how many played buffers the worker thread lets gather before it wakes to hand
    // them on and refill them (1: every batch the device returns). A deep queue refills as well
    // from a larger batch, and fewer wake-ups cost less; what follows the buffers as they are heard
    // (a display) wants 1. The end of the stream, a stop and a device running short always wake
    // it. Lowering it hands on what was gathered before it returns.
    int CompletionBatch() const { return FCompletionBatch.load(); }
    void SetCompletionBatch(int buffers);
    // Whether the stages in front may work late (see below). Without it the card holds its long
    // buffer and wakes far less often, but a change of their settings is heard only after the
    // whole queue: for a chain whose settings do not change while it plays. Read at Open.
    bool AllowLateWork() const { return FAllowLateWork; }
    void SetAllowLateWork(bool value) { FAllowLateWork = value; }

    TNotifyEvent OnError;
    TNotifyEvent OnOpen;
    TNotifyEvent OnStart;
    TNotifyEvent OnPause;
    TNotifyEvent OnRestart;
    TNotifyEvent OnStop;
    TNotifyEvent OnClose;
    TNotifyEvent OnLooping;
    TMMBufferEvent OnBufferFilled;

    // ---- public, unpublished ----
    TMMWaveOutState State() const { return TMMWaveOutState(FState.load()); }

    // ---- the device operations ----
    std::int64_t Position() override;
    void Open() override;
    void Close() override;
    void Flush() override;
    void Start() override;
    void Pause() override;
    void Restart() override;
    void Stop() override;
    void Error(const std::string& message) override;

    // ---- stage virtuals ----
    void SetPWaveFormat(const WAVEFORMATEX* format) override;
    void Opened() override { Open(); }
    void Closed() override { Close(); }
    void Started() override { Start(); }
    void Paused() override { Pause(); }
    void Restarted() override { Restart(); }
    void Stopped() override { Stop(); }
    void BufferReady(PWaveHdr lpWaveHdr) override;
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

    // ---- inspection (tests, diagnostics) ----
    int BuffersInUse() const { return FBuffersInUse.load(); }
    bool StopPending() const { return FStopPending.load(); }
    bool CloseDeferred() const { return FCloseDeferred.load(); }

protected:
    platform::WaveOutDevices* DeviceService() override { return &FDevices; }
    void BufferDone(PWaveHdr lpWaveHdr) override;
    bool WorkerDue(DWORD_PTR header) const override;
    void WorkerDone(WPARAM handle, LPARAM header) override;
    void ThreadFailed(const std::exception& error) override;

private:
    static void WaveOutProc(std::uintptr_t handle, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);

    bool IsPlaying() const { return State().Contains(wosPlaying); }
    bool IsPaused() const { return State().Contains(wosPaused); }
    void MarkOnDevice(TMMBufferHeader* buffer, bool on) {
        for (std::size_t i = 0; i < FBuffers.size(); ++i) {
            if (FBuffers[i].load() == buffer) {
                FOnDevice[i].store(on);
                return;
            }
        }
    }

    void FinishCompletion();
    // Drops the done messages still waiting on the window's or the thread's queue.
    void DiscardRoutedCompletions();
    std::int32_t LoadBuffer(TMMBufferHeader* buffer);
    void QueueBuffer(TMMBufferHeader* buffer);
    TMMBufferHeader* EnsureBuffer(int index);
    void ReleaseBuffers();
    DWORD DevicePosition();

    // Late work: the stages right in front of this one that can work late do so while it plays
    // (from the start to the stop), as each buffer goes to the card (WOM_LATE), innermost first.
    bool InputCanWorkLate() const;
    void BeginLateWork();
    void EndLateWork();
    void WorkLate(PWaveHdr lpWaveHdr);

    platform::WaveOutDevices& FDevices;
    bool FLooping = false;
    std::uint16_t FLoopCount = 0;
    bool FShowHourGlass = true;
    bool FMapped = false;

    std::atomic<platform::HWAVEOUT> FHandle{0};
    // The buffer was written to the device since the last stop (its done flag is to come).
    std::array<std::atomic<bool>, MaxBuffers> FOnDevice{};
    std::atomic<int> FRingIndex{0};
    std::atomic<int> FBuffersInUse{0};
    std::atomic<bool> FMoreBuffers{false};
    std::atomic<int> FCompletionBatch{1};
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FResetting{false};
    // Set for the whole of a flush, until the rebuilt ring may play: a done message that reaches
    // a handler meanwhile belongs to the ring being dropped.
    std::atomic<bool> FFlushing{false};
    std::atomic<bool> FStopPending{false};
    std::atomic<bool> FCloseDeferred{false};
    std::atomic<bool> FClosing{false};
    std::atomic<bool> FEnded{false};
    std::atomic<std::int32_t> FLoopsLeft{0};
    std::atomic<std::int64_t> FLoopStart{0};
    std::atomic<std::int64_t> FSamplesBefore{0};
    std::atomic<DWORD> FLastDevicePos{0};
    std::atomic<std::int64_t> FWrapCount{0};
    std::atomic<std::int64_t> FWrapSize{0};

    bool FAllowLateWork = true;
    bool FOpenedLate = false; // the device was opened with WAVE_LATE_WORK
    // The stages working late, outermost first; read where the card is fed, under the lock.
    std::mutex FLateLock;
    std::vector<TMMDSPComponent*> FLateRun;
};

} // namespace tunefold
