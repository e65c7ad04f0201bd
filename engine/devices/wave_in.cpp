/*
 * Records sound from a wave input device and hands each filled buffer down the component chain.
 * Open checks the format, starts the worker thread in cmThread, opens the device with WaveInProc
 * as its notification and prepares the buffer ring; Start queues every buffer and starts
 * recording. Each returned buffer is counted in WaveInProc, then reaches BufferDone on the route
 * of the callback mode, where it is delivered (cut to the record limit) and queued again. Stop and
 * Close set the stopping and resetting flags before the device returns its buffers; when a handler
 * still runs on another thread they defer, and the handler's FinishCompletion posts MM_WIM_STOP so
 * that Stop, and a deferred Close, run again from the window.
 */
#include "engine/devices/wave_in.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/dialogs.h"
#include "platform/wave_header.h"

namespace tunefold {

namespace {

// Joins an error prefix to its detail in the same order Check uses in the core: line feed, then
// carriage return.
constexpr const char* kLfCr = "\n\r";
// The private message that completes a stop: the first application message number plus two.
constexpr UINT MM_WIM_STOP = platform::WM_USER + 2;
// Serves both as the product name when there is no device and as the text Open raises when none
// was found.
constexpr const char* kNoDevice = "No wave audio recording device found";
// How long a close waits, for the whole ring, for done flags a device sets after returning buffers.
constexpr std::chrono::milliseconds kDoneFlagGrace{65};

// Rounds to the nearest sample by adding half the byte rate before dividing by it: 1001 bytes at
// 22050 samples/s and 44100 bytes/s is 500.5 samples, and (1001·22050·2 + 44100) / 88200 = 501.
DWORD BytesToSamplesRounded(const WAVEFORMATEX& format, DWORD bytes) {
    // A zero byte rate gives 0 instead of a division by zero.
    if (format.nAvgBytesPerSec == 0) {
        return 0;
    }
    // Computed in 64 bits: bytes times rate times two overflows 32 bits for any sizeable position.
    const std::uint64_t num = std::uint64_t{bytes} * format.nSamplesPerSec * 2 + format.nAvgBytesPerSec;
    return static_cast<DWORD>(num / (std::uint64_t{format.nAvgBytesPerSec} * 2));
}

} // namespace

// Tells whether input and output can be open together on one device number by opening both with no
// callback and closing them again; the output is tried only when the input opened. A number
// outside -1 up to the output count gives false, and a null format is tested as 16-bit stereo PCM
// at 22050 Hz.
bool DuplexCapable(TMMDeviceId deviceId, const WAVEFORMATEX* format) {
    auto& out = platform::WaveOut();
    auto& in = platform::WaveIn();
    if (deviceId < -1 || deviceId >= static_cast<int>(out.GetNumDevs())) {
        return false;
    }
    WAVEFORMATEX standard{};
    if (format == nullptr) {
        MakePCMFormat(standard, 16, 2, 22050);
        format = &standard;
    }
    platform::HWAVEIN input = 0;
    platform::HWAVEOUT output = 0;
    const bool inOpened =
        in.Open(&input, deviceId, format, nullptr, 0, platform::CALLBACK_NULL) == MMSYSERR_NOERROR;
    const bool outOpened = inOpened && out.Open(&output, deviceId, format, nullptr, 0,
                                                platform::CALLBACK_NULL) == MMSYSERR_NOERROR;
    if (outOpened) {
        out.Close(output);
    }
    if (inOpened) {
        in.Close(input);
    }
    return inOpened && outOpened;
}

// ---- creation ----

TMMCustomWaveIn::TMMCustomWaveIn(TComponent* owner)
    : TMMWaveDeviceCore(owner, {"TMMWaveIn", "WaveIn:", kNoDevice}) {
    // The done message the core's routes post and the worker thread waits for.
    FDoneMessage = platform::WIM_DATA;
    // Gives the component a format from its current mode, bit length and rate before any property
    // is set.
    BuildFormat();
}

TMMCustomWaveIn::~TMMCustomWaveIn() {
    // Marked first, so the Stop and Close below fire no OnStop or OnClose.
    Destroying();
    if (IsOpen()) {
        Close();
    }
    if (IsOpen() && FCloseDeferred.load()) {
        // A handler running on another thread holds the stop back; the device must not outlive
        // this object.
        WaitWhile([this] { return FInDone.load() > 0; }, 500, 10);
        // Waits up to 500 checks 10 ms apart for the handler, then drops the pending stop left by
        // the earlier Stop before closing again.
        FStopPending.store(false);
        Close();
    }
    // The thread may outlive the device, for instance after a Close that failed.
    if (FThreadAlive.load()) {
        StopThread();
    }
    // The window goes before the ring is released, so no notification still posted to it is
    // handled with a freed header.
    FWindow.reset();
    ReleaseBuffers();
}

// Counts the bound driver's devices (none without a driver) and selects device 0: with no devices
// ChooseDevice marks the number -2, which Open refuses.
void TMMCustomWaveIn::InitDevices() {
    FNumDevs = FDriver != nullptr ? static_cast<int>(FDriver->GetNumDevs()) : 0;
    ChooseDevice(0);
}

TMMWaveIn::TMMWaveIn(TComponent* owner) : TMMWaveIn(owner, platform::WaveIn()) {}

// The platform's wave input service is the default; a caller may pass another.
TMMWaveIn::TMMWaveIn(TComponent* owner, platform::WaveInDevices& devices)
    : TMMCustomWaveIn(owner), FBound(&devices) {
    BindDriverFunctions();
    InitDevices();
}

void TMMWaveIn::BindDriverFunctions() {
    // Every device call of this class goes through FDriver.
    FDriver = FBound;
}

// ---- helpers ----

void TMMCustomWaveIn::Error(const std::string& message) {
    // Never returns: fires OnError, then throws EMMWaveInError, so code after an Error call runs
    // only when it was not reached.
    Fire(OnError);
    throw EMMWaveInError(message);
}

// ---- properties ----

void TMMCustomWaveIn::SetMode(TMMMode value) {
    // Only mono and stereo are taken; an unchanged value returns before the open check, so setting
    // the same mode while open raises nothing.
    if (value == FMode || (value != mMono && value != mStereo)) {
        return;
    }
    CheckChangeWhileOpen();
    FMode = value;
    BuildFormat();
}

void TMMCustomWaveIn::SetBitLength(TMMBits value) {
    if (value == FBitLength) {
        return;
    }
    CheckChangeWhileOpen();
    FBitLength = value;
    BuildFormat();
}

void TMMCustomWaveIn::SetSampleRate(int value) {
    // Clamped first and compared after, so 4000 becomes 8000 and is a no-op when the rate is
    // already 8000.
    value = std::clamp(value, 8000, 100000);
    if (value == FSampleRate) {
        return;
    }
    CheckChangeWhileOpen();
    FSampleRate = value;
    BuildFormat();
}

// The bit count is (bit length + 1)·8 and the channel count mode + 1; the format goes to the sound
// component's setter directly, so it neither closes the device nor writes the fields back.
void TMMCustomWaveIn::BuildFormat() {
    WAVEFORMATEX format{};
    MakePCMFormat(format, (static_cast<int>(FBitLength) + 1) * 8, static_cast<int>(FMode) + 1,
                  static_cast<DWORD>(FSampleRate));
    TMMCustomSoundComponent::SetPWaveFormat(&format);
}

// An open device is closed first. Only a valid PCM format updates mode, bit length and rate, each
// only for values they can hold; any other format is passed on while the fields keep their values.
void TMMCustomWaveIn::SetPWaveFormat(const WAVEFORMATEX* format) {
    if (IsOpen()) {
        Close();
    }
    if (format != nullptr && IsValidPCMFormat(format)) {
        if (format->nChannels == 1 || format->nChannels == 2) {
            FMode = format->nChannels == 2 ? mStereo : mMono;
        }
        if (format->wBitsPerSample == 8 || format->wBitsPerSample == 16) {
            FBitLength = format->wBitsPerSample == 16 ? b16Bit : b8Bit;
        }
        FSampleRate = static_cast<int>(std::clamp<DWORD>(format->nSamplesPerSec, 8000, 100000));
    }
    TMMCustomSoundComponent::SetPWaveFormat(format);
}

bool TMMCustomWaveIn::CanRecordFormat(TMMDeviceId device, const WAVEFORMATEX* format) {
    // A format query opens nothing; FLastResult keeps its result so Open can tell a missing device
    // from a refused format.
    const MMRESULT query = FDriver->Open(nullptr, device, format, nullptr, 0, platform::WAVE_FORMAT_QUERY);
    FLastResult.store(query);
    if (query != MMSYSERR_NOERROR) {
        return false;
    }
    if (format->wFormatTag != WAVE_FORMAT_PCM) {
        return true;
    }
    const DWORD rate = format->nSamplesPerSec;
    // PCM rates map to a standard rate band: 8000–11025 to 11025, up to 22050 to 22050, up to
    // 48000 to 44100. A 16000 Hz format is checked against the 22050 flag; rates outside the bands
    // give 0.
    const DWORD standardRate = (rate >= 8000 && rate <= 11025)   ? 11025
                               : (rate > 11025 && rate <= 22050) ? 22050
                               : (rate > 22050 && rate <= 48000) ? 44100
                                                                 : 0;
    const DWORD flag = platform::StandardFormatFlag(standardRate, format->nChannels, format->wBitsPerSample);
    if (flag == 0) {
        return true; // no standard format to look for: the query decides
    }
    platform::WAVEINCAPS caps;
    if (FDriver->GetDevCaps(device, caps) != MMSYSERR_NOERROR) {
        return false;
    }
    // A PCM format the query accepted is still refused when the device's capabilities lack its
    // standard-format bit.
    return (caps.dwFormats & flag) != 0;
}

// ---- buffers ----

void TMMCustomWaveIn::ReleaseBuffers() {
    ReleaseRing();
    // The late list points into the ring just released, so it is emptied with it.
    ForgetLate();
}

void TMMCustomWaveIn::QueueBuffer(TMMBufferHeader* buffer) {
    MMRESULT result = MMSYSERR_NOERROR;
    {
        // Stopping is looked at and the buffer added under the lock Stop sets it under: a buffer
        // is either on the device before Stop resets it, or not added at all.
        std::lock_guard lock(FLock);
        if (FStopping.load()) {
            return;
        }
        platform::ChangeHeaderFlags(buffer->wh, WHDR_DONE, WHDR_PREPARED);
        // The new fill starts from zero bytes recorded.
        buffer->wh.dwBytesRecorded = 0;
        FQueued.fetch_add(1); // before the call: the device may return it before AddBuffer comes back
        result = FDriver->AddBuffer(FHandle.load(), AsWaveHdr(buffer));
        if (result != MMSYSERR_NOERROR) {
            FQueued.fetch_sub(1);
            Changed();
        }
    }
    // Checked after the lock is released, so Error's OnError and throw do not run under FLock.
    Check(result, "WaveInAddBuffer:");
}

// ---- position ----

DWORD TMMCustomWaveIn::DevicePosition() {
    const platform::HWAVEIN handle = FHandle.load();
    const WAVEFORMATEX* format = PWaveFormat();
    if (handle == 0 || format == nullptr) {
        return 0;
    }
    platform::MMTIME time;
    time.wType = platform::TIME_SAMPLES;
    const MMRESULT result = FDriver->GetPosition(handle, time);
    if (result == MMSYSERR_NOERROR && time.wType == platform::TIME_SAMPLES) {
        return time.value;
    }
    time.wType = platform::TIME_BYTES;
    Check(FDriver->GetPosition(handle, time), "WaveInGetPosition:");
    return BytesToSamplesRounded(*format, time.value);
}

void TMMCustomWaveIn::TrackPosition() {
    const DWORD position = DevicePosition();
    const DWORD last = FLastDevicePos.load();
    // A drop of more than 65534 from the last position counts as one wrap, and the wrap size is
    // the last position with its low 20 bits set: last 0x12345 and now 100 drops by more than
    // 65534, so the count goes up and the size becomes 0xFFFFF.
    if (last >= position && last - position > 65534) {
        FWrapSize.store(static_cast<std::int64_t>(last | 0x000FFFFFu));
        FWrapCount.fetch_add(1);
    }
    FLastDevicePos.store(position);
}

// ---- notifications ----

void TMMCustomWaveIn::WaveInProc(std::uintptr_t handle, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                                 DWORD_PTR param2) {
    // Runs on whatever thread the device notifies from; the instance is the component pointer Open
    // passed.
    auto* self = reinterpret_cast<TMMCustomWaveIn*>(instance);
    if (self == nullptr) {
        return;
    }
    switch (msg) {
    case platform::WIM_OPEN:
        self->SetState(wisOpened);
        return;
    case platform::WIM_CLOSE:
        self->SetState(wisClosed);
        return;
    case platform::WIM_DATA:
        break;
    default:
        return;
    }
    auto* buffer = AsBufferHeader(reinterpret_cast<PWaveHdr>(param1));
    // Every returned buffer is counted here, once, whatever route handles it: a stop waits for the
    // count and must not depend on a route that runs on its own thread.
    const bool resetting = self->FResetting.load();
    const bool stopping = self->FStopping.load();
    if (resetting || stopping) {
        // Returned while the stop runs, with what was recorded up to it: handed on once, by
        // whoever completes the stop. A reset returns buffers that hold nothing to keep.
        if (!resetting && buffer != nullptr && buffer->wh.dwBytesRecorded > 0) {
            std::lock_guard lock(self->FLateMutex);
            self->FLate.push_back(buffer);
        }
    }
    // Not under the device lock: a Stop holds no lock while the device returns its buffers.
    const int left = self->FQueued.fetch_sub(1) - 1;
    // The reset ends when the last queued buffer is back: with 10 queued, the tenth return gives
    // left 0.
    if (resetting && left <= 0) {
        self->FResetting.store(false);
    }
    self->Changed();
    // Buffers returned during a stop or reset are not handed on, but the call still runs so the
    // worker is woken at the end of a batch; param2 is the number of notifications that follow
    // this one.
    self->RouteDone(handle, param1, !resetting && !stopping, param2);
}

// Runs on the GUI thread for posted messages. The window's pending count drops for every data
// message, even one for a stale handle, so CompletionsIdle is not held by it.
LRESULT TMMCustomWaveIn::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == platform::WIM_DATA) {
        FWindowPending.fetch_sub(1);
    }
    // Messages of a device closed or reopened since they were posted carry another handle and are
    // dropped.
    if (wParam == 0 || wParam != FHandle.load()) {
        return 0;
    }
    try {
        switch (msg) {
        case platform::WIM_OPEN:
            SetState(wisOpened);
            break;
        case platform::WIM_CLOSE:
            SetState(wisClosed);
            break;
        case platform::WIM_DATA:
            BufferDone(reinterpret_cast<PWaveHdr>(lParam));
            break;
        case MM_WIM_STOP:
            Stop();
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        // A handler's exception ends here: nothing above the window can take it, so the device is
        // closed and the error shown.
        Close();
        if (WaveOutUserInterface().showException) {
            WaveOutUserInterface().showException(error);
        }
    }
    return 0;
}

// ---- a buffer has been recorded ----

void TMMCustomWaveIn::BufferDone(PWaveHdr lpWaveHdr) {
    // Counted before the flags are read: Stop sets its flags before it looks at the count, so one
    // of the two sides always sees the other.
    FInDone.fetch_add(1);
    // Returns that come while stopped, stopping or resetting are only counted out;
    // FinishCompletion may still complete a pending stop.
    if (!IsStartedState() || FStopping.load() || FResetting.load()) {
        FinishCompletion();
        return;
    }
    try {
        TMMBufferHeader* buffer = AsBufferHeader(lpWaveHdr);
        BufferReady(lpWaveHdr);
        // With a stop pending the buffer is delivered but not queued again, so the device runs
        // dry.
        if (!FStopPending.load()) {
            TrackPosition();
            QueueBuffer(buffer);
        }
    } catch (const std::exception&) {
        // The count is taken back before rethrowing, so a Stop deferred behind this handler can
        // still complete.
        Fire(OnError);
        FinishCompletion();
        throw;
    }
    FinishCompletion();
}

// Only the last handler out, with a stop pending, posts MM_WIM_STOP, and FEnded's exchange lets
// just one side, this one or Stop, post it. FStopping is set first so no buffer is queued again
// before the window runs Stop.
void TMMCustomWaveIn::FinishCompletion() {
    const int left = FInDone.fetch_sub(1) - 1;
    Changed();
    if (left != 0 || !FStopPending.load() || FEnded.exchange(true)) {
        return;
    }
    FStopping.store(true);
    if (FWindow != nullptr) {
        FWindow->Post(MM_WIM_STOP, FHandle.load(), 0);
    }
}

void TMMCustomWaveIn::BufferReady(PWaveHdr lpWaveHdr) {
    // Reaching the record limit stops recording from inside the handler: Stop sees this handler
    // counted, defers, and the handler's FinishCompletion completes it.
    if (Deliver(lpWaveHdr)) {
        Stop();
    }
}

bool TMMCustomWaveIn::Deliver(PWaveHdr lpWaveHdr) {
    const std::int64_t bytes = lpWaveHdr->dwBytesRecorded;
    // Counts first, then cuts the buffer to what fits under the limit: with a limit of 1000, 900
    // before and 300 returned, 100 bytes are delivered; later buffers get 0 and are not passed on.
    // Only the first call to reach the limit reports it.
    const std::int64_t before = FRecordedBytes.fetch_add(bytes);
    bool reached = false;
    if (FMaxRecordTime > 0 && before + bytes >= FMaxRecordBytes.load()) {
        // Exactly the limit is delivered, however many buffers come back before the stop is done.
        const std::int64_t room = std::max<std::int64_t>(FMaxRecordBytes.load() - before, 0);
        lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(std::min(room, bytes));
        reached = !FLimitReached.exchange(true);
    }
    // Advances once per call, modulo the buffer count, which is taken as at least 1.
    FRingIndex.store((FRingIndex.load() + 1) % std::max(FNumBuffers, 1));
    if (lpWaveHdr->dwBytesRecorded > 0 || !(FMaxRecordTime > 0 && FLimitReached.load())) {
        TMMCustomSoundComponent::BufferReady(lpWaveHdr);
    }
    return reached;
}

void TMMCustomWaveIn::PassOnLate() {
    std::vector<TMMBufferHeader*> late;
    {
        std::lock_guard lock(FLateMutex);
        // Swapped out under the lock, so the list is empty for the notification while these are
        // delivered.
        late.swap(FLate);
    }
    for (TMMBufferHeader* buffer : late) {
        Deliver(AsWaveHdr(buffer)); // the stop that hands them on is under way already
    }
}

void TMMCustomWaveIn::ForgetLate() {
    std::lock_guard lock(FLateMutex);
    FLate.clear();
}

// ---- the worker thread ----

void TMMCustomWaveIn::WorkerDone(WPARAM handle, LPARAM header) {
    // A message posted before the device was closed or reopened carries the old handle and is
    // skipped.
    if (handle == FHandle.load()) {
        BufferDone(reinterpret_cast<PWaveHdr>(header));
    }
}

void TMMCustomWaveIn::ThreadFailed(const std::exception& error) {
    {
        std::lock_guard lock(FLock);
        FThreadAlive.store(false);
    }
    if (IsOpen()) {
        // FClosing keeps Open and Close from acting on the device while this teardown runs.
        FClosing.store(true);
        try {
            Stop();
        } catch (const std::exception&) {
            // already reported through OnError
        }
        // The handle is swapped to 0 first, so WorkerDone and WndProc drop anything still posted
        // for it.
        const platform::HWAVEIN handle = FHandle.exchange(0);
        if (handle != 0) {
            FDriver->Reset(handle);
            for (auto& slot : FBuffers) {
                if (TMMBufferHeader* buffer = slot.load()) {
                    FDriver->UnprepareHeader(handle, AsWaveHdr(buffer));
                }
            }
            FDriver->Close(handle);
        }
        SetState(wisClosed);
        try {
            TMMCustomSoundComponent::Closed();
        } catch (const std::exception&) {
            // the chain's own failure changes nothing here
        }
        // Clears FClosing and releases the ring, now that every header has been unprepared.
        ClosedStep();
    }
    if (WaveOutUserInterface().showException) {
        WaveOutUserInterface().showException(error);
    }
}

// ---- operations ----

void TMMCustomWaveIn::OpenChain() {
    // The chain is opened with the device marked closed, so that a stage that asks sees no
    // half-open device.
    const std::uint8_t state = FState.load();
    SetState(wisClosed);
    try {
        TMMCustomSoundComponent::Opened();
    } catch (...) {
        // The state is restored whether the chain opened or threw.
        SetState(state);
        throw;
    }
    SetState(state);
}

void TMMCustomWaveIn::Open() {
    if (FNumDevs == 0) {
        Error(kNoDevice);
    }
    if (FDeviceID == -2) {
        Error("Invalid DeviceID");
    }
    const WAVEFORMATEX* format = PWaveFormat();
    if (format == nullptr) {
        Error("Invalid wave format");
    }
    // A Close that deferred behind a running handler, or that failed, leaves the device open or
    // closing, and Open then does nothing.
    if (IsOpen()) {
        Close();
    }
    if (IsOpen() || FClosing.load()) {
        return;
    }
    try {
        FClosing.store(false);
        FEnded.store(false);
        FStopping.store(false);
        FResetting.store(false);
        if (!CanRecordFormat(FDeviceID, format)) {
            // The stored query result: a refused format, or a PCM format the query accepted but
            // the capabilities lack, both end in the format error below.
            const MMRESULT query = FLastResult.load();
            if (query != MMSYSERR_NOERROR && query != WAVERR_BADFORMAT) {
                // The device itself could not be reached (no card, no sound server): that is no
                // format question, so say what is missing and why.
                Error(std::string("WaveInOpen:") + kLfCr + "No sound device: " + ErrorText(query));
            }
            Error(std::string("WaveInOpen:") + kLfCr + "The actual device can't record this format");
        }
        // Made once and kept across opens.
        if (FWindow == nullptr) {
            FWindow = std::make_unique<platform::MessageWindow>(
                [this](UINT msg, WPARAM wParam, LPARAM lParam) { return WndProc(msg, wParam, lParam); });
        }
        FHandle.store(0);
        FCloseDeferred.store(false);
        // The thread starts before the device opens, so its queue exists when the first buffer
        // comes back.
        if (FCallBackMode == cmThread) {
            StartThread();
        }
        platform::HWAVEIN handle = 0;
        // The component pointer goes as the instance so WaveInProc can find it.
        Check(FDriver->Open(&handle, FDeviceID, format, &WaveInProc, reinterpret_cast<DWORD_PTR>(this),
                            platform::CALLBACK_FUNCTION),
              "WaveInOpen:");
        FHandle.store(handle);
        OpenChain();
        // The device's WIM_OPEN sets the opened state; waits up to 100 checks 10 ms apart for it.
        WaitWhile([this] { return !IsOpen(); }, 100, 10);
        if (!IsOpen()) {
            Error(std::string("WaveInOpen:") + kLfCr + "Unable to open device");
        }
        const auto size = static_cast<std::uint32_t>(GetBufferSize());
        // Filled slots are reused; an empty one gets a block of header size plus buffer size, and
        // each is prepared for this handle.
        for (int i = 0; i < FNumBuffers; ++i) {
            TMMBufferHeader* buffer = FBuffers[static_cast<std::size_t>(i)].load();
            if (buffer == nullptr) {
                void* block = AllocateBuffer(BufferHeaderBytes + size);
                if (block == nullptr) {
                    Error("Unable to allocate memory for wave header");
                }
                buffer = InitBufferHeader(block, size);
                FBuffers[static_cast<std::size_t>(i)].store(buffer);
            }
            Check(FDriver->PrepareHeader(handle, AsWaveHdr(buffer)), "WaveInPrepareHeader:");
        }
        Fire(OnOpen);
    } catch (...) {
        Fire(OnError);
        // A failed open is marked opened so Close runs its full teardown, then left closed.
        SetState(wisOpened);
        Close();
        SetState(wisClosed);
        throw;
    }
}

void TMMCustomWaveIn::Start() {
    if (!IsOpen()) {
        Open();
    }
    if (!IsOpen() || IsStartedState()) {
        return;
    }
    try {
        // Every count and flag of a previous run is cleared before buffers are queued.
        FRecordedBytes.store(0);
        FRingIndex.store(0);
        FInDone.store(0);
        FQueued.store(0);
        FLastDevicePos.store(0);
        FWrapCount.store(0);
        FWrapSize.store(0);
        FStopPending.store(false);
        FStopping.store(false);
        FResetting.store(false);
        FEnded.store(false);
        FLimitReached.store(false);
        ForgetLate();

        std::int64_t limit = std::numeric_limits<std::int32_t>::max();
        const WAVEFORMATEX* format = PWaveFormat();
        // The limit in bytes: milliseconds go through samples, so 500 ms at 22050 Hz is 11025
        // samples; a negative result means the largest 32-bit value. It is then cut to whole
        // blocks, so 1001 bytes at 4-byte blocks becomes 1000.
        if (FMaxRecordTime >= 0 && format != nullptr) {
            switch (FTimeFormat) {
            case tfMillisecond:
                limit =
                    SamplesToBytes64(*format, std::int64_t{FMaxRecordTime} * format->nSamplesPerSec / 1000);
                break;
            case tfSample:
                limit = SamplesToBytes64(*format, FMaxRecordTime);
                break;
            case tfByte:
                limit = FMaxRecordTime;
                break;
            }
            if (limit < 0) {
                limit = std::numeric_limits<std::int32_t>::max();
            }
        }
        if (format != nullptr && format->nBlockAlign > 0) {
            limit -= limit % format->nBlockAlign;
        }
        FMaxRecordBytes.store(limit);

        // Queued before the device starts, so it has room to record from the first sample.
        for (int i = 0; i < FNumBuffers; ++i) {
            if (TMMBufferHeader* buffer = FBuffers[static_cast<std::size_t>(i)].load()) {
                QueueBuffer(buffer);
            }
        }
        StartedStep();
    } catch (...) {
        Fire(OnError);
        // Marked started so Close also runs Stop.
        AddState(wisStarted);
        Close();
        SetState(wisClosed);
        throw;
    }
}

void TMMCustomWaveIn::StartedStep() {
    AddState(wisStarted);
    // A component paused before Start queues its buffers without starting the device; Restart
    // starts it.
    if (!IsPaused()) {
        Check(FDriver->Start(FHandle.load()), "WaveInStart:");
    }
    TMMCustomSoundComponent::Started();
    Fire(OnStart);
}

void TMMCustomWaveIn::Pause() {
    if (!IsOpen()) {
        Open();
    }
    if (!IsOpen() || IsPaused()) {
        return;
    }
    try {
        if (IsStartedState()) {
            Check(FDriver->Stop(FHandle.load()), "WaveInPause:");
        }
        PausedStep();
    } catch (...) {
        Fire(OnError);
        Close();
        throw;
    }
}

void TMMCustomWaveIn::PausedStep() {
    AddState(wisPaused);
    TMMCustomSoundComponent::Paused();
    Fire(OnPause);
}

void TMMCustomWaveIn::Restart() {
    if (!IsStartedState() || !IsPaused()) {
        return;
    }
    try {
        Check(FDriver->Start(FHandle.load()), "WaveInRestart:");
        RestartedStep();
    } catch (...) {
        Fire(OnError);
        Close();
        throw;
    }
}

void TMMCustomWaveIn::RestartedStep() {
    RemoveState(wisPaused);
    TMMCustomSoundComponent::Restarted();
    Fire(OnRestart);
}

void TMMCustomWaveIn::Stop() {
    if (!(IsStartedState() || IsPaused())) {
        return;
    }
    try {
        const platform::HWAVEIN handle = FHandle.load();
        {
            // A buffer is re-queued under this lock only while stopping is clear.
            std::lock_guard lock(FLock);
            FStopping.store(true);
        }
        // The device calls run without the lock: they return buffers through the notification,
        // from whatever thread the device delivers on.
        if (handle != 0) {
            Check(FDriver->Stop(handle), "WaveInStop:");
        }
        FWrapCount.store(0);
        FWrapSize.store(0);
        // Stays set until the last queued buffer is back (WaveInProc clears it) or the stop
        // completes below.
        FResetting.store(true);
        if (handle != 0) {
            Check(FDriver->Reset(handle), "WaveInReset:");
        }
        if (FInDone.load() == 0) {
            // Waits for every queued buffer, up to 100 checks 10 ms apart, unless a handler is
            // already running.
            WaitWhile([this] { return FQueued.load() > 0; }, 100, 10);
        }
        if (FInDone.load() > 0) {
            // The running handler posts the stop message when it finishes; Stop then runs again
            // on the GUI thread. A handler that finished just now, before it could see the pending
            // stop, has left the message to this side.
            FStopPending.store(true);
            if (FInDone.load() == 0 && !FEnded.exchange(true) && FWindow != nullptr) {
                FWindow->Post(MM_WIM_STOP, handle, 0);
            }
            return;
        }
        // What the device recorded up to the stop is handed on before the chain stops.
        PassOnLate();
        // From here the stop completes: late buffers are delivered, and counts and flags are
        // cleared for the next Start.
        RemoveState(wisStarted | wisPaused);
        FRingIndex.store(0);
        FQueued.store(0);
        FStopPending.store(false);
        FResetting.store(false);
        TMMCustomSoundComponent::Stopped();
        if (!IsDestroying()) {
            Fire(OnStop);
        }
        // A Close that deferred behind this stop runs now.
        if (FCloseDeferred.load()) {
            Close();
        }
    } catch (...) {
        Fire(OnError);
        Close();
        throw;
    }
}

void TMMCustomWaveIn::ClosedStep() {
    FHandle.store(0);
    ReleaseBuffers();
    FClosing.store(false);
    if (!IsDestroying()) {
        Fire(OnClose);
    }
}

void TMMCustomWaveIn::Close() {
    // A Close already under way returns, except one deferred behind a pending stop, which runs
    // again when the stop completes.
    if (!IsOpen() || (FClosing.load() && !FCloseDeferred.load())) {
        return;
    }
    try {
        FClosing.store(true);
        FCloseDeferred.store(false);
        if (IsStartedState() || IsPaused()) {
            try {
                Stop();
            } catch (const std::exception&) {
                // Already reported; a device that cannot stop is still closed below.
                RemoveState(wisStarted | wisPaused);
                FStopPending.store(false);
            }
        }
        // Stop left a running handler to complete it; the close finishes from that Stop.
        if (FStopPending.load()) {
            FCloseDeferred.store(true);
            return;
        }
        bool notified = true;
        const platform::HWAVEIN handle = FHandle.load();
        if (handle != 0) {
            FStopping.store(true);
            FResetting.store(true);
            FDriver->Stop(handle);
            // A device that cannot be reset keeps its buffers: it cannot be closed until it can.
            Check(FDriver->Reset(handle), "WaveInReset:");
            FResetting.store(false);
            ForgetLate();
            // One deadline for the whole ring, not one per buffer; a header still queued when it
            // passes is marked done and prepared so it can be unprepared.
            const auto flagsDue = std::chrono::steady_clock::now() + kDoneFlagGrace;
            for (auto& slot : FBuffers) {
                TMMBufferHeader* buffer = slot.load();
                if (buffer == nullptr) {
                    continue;
                }
                if (platform::HeaderHas(buffer->wh, WHDR_INQUEUE) &&
                    !platform::WaitHeaderDone(buffer->wh, flagsDue)) {
                    platform::SetHeaderFlags(buffer->wh, WHDR_DONE | WHDR_PREPARED);
                }
                Check(FDriver->UnprepareHeader(handle, AsWaveHdr(buffer)), "WaveInUnprepareHeader:");
            }
            Check(FDriver->Close(handle), "WaveInClose:");
            // WIM_CLOSE from the device sets the closed state; if it never comes the state is
            // forced and Close raises at the end.
            WaitWhile([this] { return FState.load() != wisClosed; }, 100, 10);
            notified = FState.load() == wisClosed;
            SetState(wisClosed);
            FWrapCount.store(0);
            FWrapSize.store(0);
        } else {
            SetState(wisClosed);
        }
        TMMCustomSoundComponent::Closed();
        // Stopped after the device is closed, so no returned buffer is posted to a queue that
        // nobody reads.
        if (FCallBackMode == cmThread) {
            StopThread();
        }
        ClosedStep();
        if (!notified) {
            Error(std::string("WaveInClose:") + kLfCr + "Unable to close device");
        }
    } catch (const std::exception&) {
        // Any failure, Error's own throw at the end included, ends here with OnError already
        // fired: FClosing is cleared so a later Close can try again, and Close throws no
        // std::exception.
        FClosing.store(false);
    }
}

} // namespace tunefold
