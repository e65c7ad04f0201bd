/*
 * Wave input front: each open device has a thread that reads captured frames from the backend's
 * source into the buffers queued by AddBuffer. Each full buffer moves to a filled list, and filled
 * buffers go back with WIM_DATA, done flag set, in the order they were added. Stop and Reset take
 * buffers back on the caller's thread through the shared base, which also opens and closes
 * devices. The queue, filled list, headFilled and recorded change only under the device mutex;
 * notifications go out after it is released, under the delivery lock.
 */
#include "platform/wave_in_front.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/wave_header.h"

namespace tunefold::platform {

// Only the queue's head is ever partly filled; headFilled belongs to it and returns to 0 whenever
// it leaves.
struct CaptureDevice : FrontDevice<PcmSource> {
    std::deque<WAVEHDR*> queue;  // added, not yet full
    DWORD headFilled = 0;        // bytes recorded into the head of the queue
    std::deque<WAVEHDR*> filled; // out of the queue, to be returned
    std::uint64_t recorded = 0;  // frames since open or the last reset
    bool started = false;

    // An nBlockAlign of 0 counts as 1, so the divisions below never divide by zero.
    DWORD Block() const { return std::max<DWORD>(format.nBlockAlign, 1); }

    void FinishHeadLocked() {
        WAVEHDR* header = queue.front();
        queue.pop_front();
        header->dwBytesRecorded = headFilled;
        headFilled = 0;
        filled.push_back(header);
    }

    // Reads what the source holds into the queued buffers; full ones move to `filled`.
    void FillLocked() {
        const DWORD block = Block();
        while (started && !queue.empty()) {
            WAVEHDR* header = queue.front();
            // Room is whole frames only: a 1000-byte buffer with 4-byte frames and 998 bytes
            // filled gives 2 / 4 * 4 = 0, so the head finishes with 998 bytes rather than take a
            // partial frame.
            const DWORD room = (header->dwBufferLength - headFilled) / block * block;
            if (room == 0) {
                FinishHeadLocked(); // full, or too short for another frame
                continue;
            }
            const std::uint64_t got = stream->Read(header->lpData + headFilled, room);
            // An empty source ends the pass; the thread then waits for more in Run.
            if (got == 0) {
                return;
            }
            headFilled += static_cast<DWORD>(got);
            recorded += got / block;
        }
    }

    // Frames the head buffer still takes.
    std::uint64_t HeadNeedsLocked() const {
        if (queue.empty()) {
            return 0;
        }
        return (queue.front()->dwBufferLength - headFilled) / Block();
    }
    // Frames all queued buffers still take.
    std::uint64_t RoomLocked() const {
        std::uint64_t bytes = 0;
        for (const WAVEHDR* header : queue) {
            bytes += header->dwBufferLength;
        }
        // headFilled is subtracted once, since only the head holds recorded bytes.
        return (bytes - headFilled) / Block();
    }
};

template class WaveFrontBase<CaptureDevice, PcmCapture, PcmSource>;

namespace {
// Takes the filled buffers out, done flag set: they are the caller's to notify.
std::vector<WAVEHDR*> TakeFilledLocked(WaveInFront::Device& device) {
    std::vector<WAVEHDR*> done(device.filled.begin(), device.filled.end());
    device.filled.clear();
    for (WAVEHDR* header : done) {
        MarkHeaderDone(*header);
    }
    return done;
}
} // namespace

WaveInFront::WaveInFront(PcmCapture& backend, HWAVEIN firstHandle) : WaveFrontBase(backend, firstHandle) {}

WaveInFront::~WaveInFront() {
    EndAll();
}

void WaveInFront::DeliverFilled(Device& device) {
    const Delivering delivering(device);
    std::vector<WAVEHDR*> done;
    {
        std::lock_guard lock(device.mutex);
        // Once the stream is closed nothing is read, done stays empty and Notify sends nothing.
        if (!device.streamClosed) {
            device.FillLocked();
            done = TakeFilledLocked(device);
        }
    }
    Notify(device, WIM_DATA, done);
}

// The device thread fills buffers and returns the full ones. Otherwise it sleeps until the source
// says more can be read, or until Start, AddBuffer, a close or WakeAll notifies it.
void WaveInFront::Run(const std::shared_ptr<Device>& device) {
    Device& d = *device;
    std::unique_lock lock(d.mutex);
    while (!d.quit) {
        d.FillLocked();
        if (!d.filled.empty()) {
            // The mutex is released first: DeliverFilled takes the delivery lock before the mutex,
            // and handlers may call back into the device.
            lock.unlock();
            DeliverFilled(d);
            lock.lock();
            continue;
        }
        if (d.started && !d.queue.empty()) {
            // The source is told the frames the head needs and the frames the whole queue takes;
            // Never means no timed wait, so only a notify wakes the thread.
            const auto wait = d.stream->UntilAvailable(d.HeadNeedsLocked(), d.RoomLocked());
            if (wait != PcmSource::Never) {
                d.wake.wait_for(lock, wait);
                continue;
            }
        }
        d.wake.wait(lock);
    }
    d.EndOfThreadLocked();
}

UINT WaveInFront::GetNumDevs() {
    return backend_.Count();
}

MMRESULT WaveInFront::GetDevCaps(int deviceId, WAVEINCAPS& caps) {
    return backend_.Caps(deviceId, caps);
}

MMRESULT WaveInFront::Open(HWAVEIN* handle, int deviceId, const WAVEFORMATEX* format, WaveCallback callback,
                           DWORD_PTR instance, DWORD flags) {
    return OpenDevice(handle, deviceId, format, callback, instance, flags, WIM_OPEN,
                      [this](const std::shared_ptr<Device>& device) { Run(device); });
}

MMRESULT WaveInFront::Close(HWAVEIN handle) {
    // Close is refused while any buffer is queued or not yet returned; otherwise started is
    // cleared under the lock before the base tells the thread to quit.
    return CloseDevice(handle, WIM_CLOSE, [](Device& d) {
        if (!d.queue.empty() || !d.filled.empty()) {
            return true;
        }
        d.started = false;
        return false;
    });
}

void WaveInFront::ForgetAll() {
    // No WIM_DATA is sent here: queued and filled buffers are dropped with their flags left as
    // they are.
    ForgetAllDevices([](Device& d) {
        d.stream->Stop();
        d.stream->Drop();
        d.queue.clear();
        d.filled.clear();
    });
}

MMRESULT WaveInFront::PrepareHeader(HWAVEIN handle, WAVEHDR* header) {
    return PrepareHeaderOf(handle, header);
}

MMRESULT WaveInFront::UnprepareHeader(HWAVEIN handle, WAVEHDR* header) {
    return UnprepareHeaderOf(handle, header);
}

MMRESULT WaveInFront::AddBuffer(HWAVEIN handle, WAVEHDR* header) {
    auto device = devices_.Find(handle);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr || header->lpData == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    bool wake = false;
    {
        std::lock_guard lock(device->mutex);
        if (const MMRESULT refused = CheckQueueable(*device, *header); refused != MMSYSERR_NOERROR) {
            return refused;
        }
        // The done flag is swapped for in-queue and the count cleared, so a returned buffer can be
        // added again.
        header->dwBytesRecorded = 0;
        ChangeHeaderFlags(*header, WHDR_DONE, WHDR_INQUEUE);
        // The thread is woken only when the queue was empty, since it may be sleeping with no
        // timed wait, or when this fill already completed a buffer to return.
        wake = device->queue.empty();
        device->queue.push_back(header);
        // Filled from what is already captured; the device's thread returns it once it is full.
        device->FillLocked();
        wake = wake || !device->filled.empty();
    }
    if (wake) {
        device->wake.notify_all();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInFront::Start(HWAVEIN handle) {
    return ChangeDevice(
        handle,
        [](Device& d) {
            if (!d.started) {
                d.started = true;
                // A second Start does not start the source again.
                d.stream->Start();
            }
            return MMSYSERR_NOERROR;
        },
        true);
}

MMRESULT WaveInFront::Stop(HWAVEIN handle) {
    return TakeBack(handle, WIM_DATA, [](Device& d, std::vector<WAVEHDR*>& done) {
        if (d.started) {
            // What the source captured up to the stop is still read into the queued buffers.
            d.stream->Stop();
            d.FillLocked();
            d.started = false;
        }
        // The buffer being filled comes back with what it holds; empty ones stay queued.
        if (!d.queue.empty() && d.headFilled > 0) {
            d.FinishHeadLocked();
        }
        done = TakeFilledLocked(d);
    });
}

MMRESULT WaveInFront::Reset(HWAVEIN handle) {
    return TakeBack(handle, WIM_DATA, [](Device& d, std::vector<WAVEHDR*>& done) {
        d.started = false;
        // What the source holds is dropped. Every queued buffer then comes back, the head with its
        // headFilled bytes and the rest with 0.
        d.stream->Stop();
        d.stream->Drop();
        while (!d.queue.empty()) {
            d.FinishHeadLocked();
        }
        done = TakeFilledLocked(d);
        // The count starts over, so the position after a reset is 0.
        d.recorded = 0;
    });
}

namespace {
std::uint64_t RecordedNow(WaveInFront::Device& d) {
    return d.recorded;
}
} // namespace

MMRESULT WaveInFront::Recorded(HWAVEIN handle, std::uint64_t& frames, WORD& blockAlign) {
    return FramesOf(handle, RecordedNow, frames, blockAlign);
}

MMRESULT WaveInFront::GetPosition(HWAVEIN handle, MMTIME& time) {
    // At 16-bit stereo (block 4), 44100 recorded frames read as 176400 with TIME_BYTES and as
    // 44100 samples otherwise.
    return PositionOf(handle, RecordedNow, time);
}

bool WaveInFront::Service(HWAVEIN handle, const std::function<void(PcmSource&)>& clock) {
    // The caller runs the source's clock itself, then reads and returns what that made available
    // on its own thread.
    return ServiceDevice(handle, clock, [this](Device& d) { DeliverFilled(d); });
}

int WaveInFront::QueuedCount() {
    // Counts the buffers still queued plus those filled but not yet returned, over every open
    // device.
    return CountHeaders([](const Device& d) { return d.queue.size() + d.filled.size(); });
}

} // namespace tunefold::platform
