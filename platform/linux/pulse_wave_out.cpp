#include "platform/linux/pulse_wave_out.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/linux/alsa_pcm.h"

namespace tunefold::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a connection to the server may take before it counts as not answering.
constexpr auto kConnectBound = milliseconds(500);
// How long a request to a connected server (pause, resume, forget) may take under the device's lock.
constexpr auto kRequestBound = milliseconds(500);

pa_sample_format_t SampleFormat(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM) {
        return PA_SAMPLE_INVALID;
    }
    switch (format.wBitsPerSample) {
    case 8:
        return PA_SAMPLE_U8;
    case 16:
        return PA_SAMPLE_S16LE;
    case 24:
        return PA_SAMPLE_S24LE;
    case 32:
        return PA_SAMPLE_S32LE;
    default:
        return PA_SAMPLE_INVALID;
    }
}

// The server's sample spec for `format`; false when the format is not one it takes, or its block
// is not one frame (the front counts frames by the block).
bool SampleSpec(const WAVEFORMATEX& format, pa_sample_spec& spec) {
    spec.format = SampleFormat(format);
    spec.rate = format.nSamplesPerSec;
    spec.channels = static_cast<std::uint8_t>(std::min<WORD>(format.nChannels, 255));
    return spec.format != PA_SAMPLE_INVALID && format.nChannels <= PA_CHANNELS_MAX &&
           pa_sample_spec_valid(&spec) && pa_frame_size(&spec) == format.nBlockAlign;
}

// A server connection of one stream: the mainloop's thread, the context, and a count of the events
// its callbacks raise. The mainloop's own wait has no bound; callers wait on the count with one,
// the mainloop unlocked meanwhile.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { Shut(); }

    // Connects without starting a server; false with the reason, and `silent` when the server did
    // not answer within the bound (rather than refusing).
    bool Connect(std::string& why, bool& silent) {
        silent = false;
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) {
            why = "no main loop";
            return false;
        }
        pa_threaded_mainloop_set_name(loop_, "tf-pulse");
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tunefold");
        if (context_ == nullptr) {
            why = "no context";
            return false;
        }
        pa_context_set_state_callback(context_, &Connection::Raised, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            why = pa_strerror(pa_context_errno(context_));
            return false;
        }
        if (pa_threaded_mainloop_start(loop_) < 0) {
            why = "the main loop did not start";
            return false;
        }
        Lock();
        const bool settled = Await(
            [this] {
                const pa_context_state_t state = pa_context_get_state(context_);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            },
            Clock::now() + kConnectBound);
        const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
        if (!ready) {
            silent = !settled;
            why = settled ? pa_strerror(pa_context_errno(context_)) : "the server did not answer";
        }
        Unlock();
        return ready;
    }

    // Stops the thread and lets go of the context; with the thread stopped no callback runs again.
    void Shut() {
        if (loop_ == nullptr) {
            return;
        }
        if (context_ != nullptr) {
            Lock();
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            Unlock();
        }
        pa_threaded_mainloop_stop(loop_);
        if (context_ != nullptr) {
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    void Lock() { pa_threaded_mainloop_lock(loop_); }
    void Unlock() { pa_threaded_mainloop_unlock(loop_); }
    pa_context* Context() const { return context_; }

    // With the mainloop locked: waits until `done` holds (looked at with the mainloop locked) or
    // until `deadline`; false when the deadline came first.
    template <class Done>
    bool Await(const Done& done, Clock::time_point deadline) {
        while (!done()) {
            // Callbacks run with the mainloop locked, so none can raise between the look above
            // and this count: no event is missed.
            std::uint64_t seen = 0;
            {
                std::lock_guard lock(eventMutex_);
                seen = events_;
            }
            Unlock();
            bool timedOut = false;
            {
                std::unique_lock lock(eventMutex_);
                timedOut = !eventCv_.wait_until(lock, deadline, [&] { return events_ != seen; });
            }
            Lock();
            if (timedOut) {
                return done();
            }
        }
        return true;
    }
    // Waits for an operation to end (bounded) and lets go of it; false when it did not end in time
    // (it is cancelled) or failed.
    bool Finish(pa_operation* op, Clock::time_point deadline, const bool* success = nullptr) {
        if (op == nullptr) {
            return false;
        }
        const bool ended =
            Await([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, deadline);
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        if (!ended) {
            pa_operation_cancel(op);
        }
        pa_operation_unref(op);
        return ended && done && (success == nullptr || *success);
    }

    void Raise() {
        {
            std::lock_guard lock(eventMutex_);
            ++events_;
        }
        eventCv_.notify_all();
    }
    static void Raised(pa_context*, void* self) { static_cast<Connection*>(self)->Raise(); }

private:
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::mutex eventMutex_;
    std::condition_variable eventCv_;
    std::uint64_t events_ = 0;
};

// One stream on the server, written non-blocking by the front's device thread. The server holds
// what was written until it has been played, also when the stream ran dry (it then waits for the
// start mark again instead of moving on), so nothing needs silence behind the music to be heard
// whole, and Delay is the server's own latency: what is in the stream and in the sink.
//
// Should the server go away, the stream plays on in silence at its own pace: the player's position
// keeps moving and its end still comes, instead of waiting for buffers that would never return.
class PulseSink : public PcmSink {
public:
    PulseSink(std::unique_ptr<Connection> connection, pa_stream* stream, const WAVEFORMATEX& format,
              std::uint64_t bufferFrames, std::size_t periodBytes)
        : connection_(std::move(connection)), stream_(stream), block_(format.nBlockAlign),
          rate_(std::max<DWORD>(format.nSamplesPerSec, 1)), bufferFrames_(bufferFrames),
          periodBytes_(std::max<std::size_t>(periodBytes, block_)),
          lowMarkUsec_(std::max<pa_usec_t>(periodBytes_ * 1000000u / block_ / rate_ / 2, 10000)) {
        Locked lock(*connection_);
        pa_stream_set_write_callback(stream_, &PulseSink::Asked, this);
    }
    ~PulseSink() override { Release(); }

    Taken Write(const char* data, std::uint64_t bytes) override {
        std::uint64_t frames = bytes / block_;
        if (frames == 0) {
            return {bytes, 0}; // a trailing partial frame cannot be played
        }
        Locked lock(*connection_);
        if (LostLocked()) {
            const std::uint64_t ahead = SilentDelayLocked();
            frames = std::min(frames, bufferFrames_ > ahead ? bufferFrames_ - ahead : 0);
        } else {
            // Every write to the server wakes the connection's thread to send it: what comes in one
            // pass of the device's thread (or one refill of the caller) gathers here and goes in
            // one piece, never more than the server asked for.
            const std::size_t room = pa_stream_writable_size(stream_);
            const std::size_t left =
                room == static_cast<std::size_t>(-1) || room < staged_.size() ? 0 : room - staged_.size();
            frames = std::min<std::uint64_t>(frames, left / block_);
            if (frames > 0) {
                staged_.insert(staged_.end(), data, data + frames * block_);
                triggerDue_ = true;
            }
            if (!staged_.empty() && (staged_.size() >= periodBytes_ || ServerAheadLocked() < lowMarkUsec_)) {
                SendLocked();
            }
        }
        written_ += frames;
        return {frames * block_, frames};
    }

    std::uint64_t Delay() override {
        Locked lock(*connection_);
        if (LostLocked()) {
            return SilentDelayLocked();
        }
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_, &usec, &negative) < 0) {
            // No timing yet (just started, or just forgotten): as far as is known nothing of what
            // was written since has been heard.
            return written_;
        }
        usec = negative != 0 ? 0 : usec;
        // A stream that ran dry stands still on the server, and its latency with it: what is left
        // is the sink's part of it when that was told, and that plays out meanwhile.
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        if (!corked_ && timing != nullptr && timing->playing == 0 && timing->write_index_corrupt == 0 &&
            timing->read_index_corrupt == 0 && timing->write_index <= timing->read_index) {
            const pa_usec_t since = pa_timeval_age(&timing->timestamp);
            usec = std::min<pa_usec_t>(usec, timing->sink_usec > since ? timing->sink_usec - since : 0);
        }
        const std::uint64_t frames = usec * rate_ / 1000000u + staged_.size() / block_;
        lastDelay_ = std::min(frames, written_);
        return lastDelay_;
    }

    bool Pause(bool on) override {
        Locked lock(*connection_);
        if (LostLocked()) {
            return false;
        }
        SendLocked(); // held on the server with the rest
        success_ = false;
        const bool done =
            connection_->Finish(pa_stream_cork(stream_, on ? 1 : 0, &PulseSink::Succeeded, this),
                                Clock::now() + kRequestBound, &success_);
        corked_ = on && done;
        return corked_;
    }

    void Drop() override {
        Locked lock(*connection_);
        staged_.clear();
        if (!LostLocked()) {
            connection_->Finish(pa_stream_flush(stream_, &PulseSink::Succeeded, this),
                                Clock::now() + kRequestBound);
            if (corked_) {
                connection_->Finish(pa_stream_cork(stream_, 0, &PulseSink::Succeeded, this),
                                    Clock::now() + kRequestBound);
                corked_ = false;
            }
        }
        written_ = 0;
        lastDelay_ = 0;
        triggerDue_ = false;
        silentSince_ = Clock::now();
    }

    // A stream below its start mark (a short stream, or the end of one after it ran dry) is
    // started; the server plays everything written to its end by itself.
    std::chrono::microseconds Drain() override {
        Locked lock(*connection_);
        if (triggerDue_ && !LostLocked()) {
            SendLocked();
            triggerDue_ = false;
            if (pa_operation* op = pa_stream_trigger(stream_, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
        }
        return Never;
    }

    // The server asks for more a period at a time (the stream's minimum request), which wakes this.
    void WaitForRoom(milliseconds bound) override {
        Locked lock(*connection_);
        const auto deadline = Clock::now() + bound;
        if (LostLocked()) {
            // Room comes as the silent clock moves on: wait (bounded) on the events, which come
            // only at the end of the stream, until the clock has played a period's worth.
            const std::uint64_t ahead = SilentDelayLocked();
            if (ahead >= bufferFrames_) {
                const auto due = std::chrono::microseconds((ahead - bufferFrames_ / 2) * 1000000u / rate_);
                connection_->Await([] { return false; }, std::min(deadline, Clock::now() + due));
            }
            return;
        }
        SendLocked(); // the pass that filled the stream ends here
        connection_->Await(
            [this] {
                const std::size_t room = pa_stream_writable_size(stream_);
                return LostLocked() || (room != static_cast<std::size_t>(-1) && room >= block_);
            },
            deadline);
    }

    // As the ALSA sink: when the oldest header's last frame is due, but not sooner than a batch.
    std::chrono::microseconds UntilHeard(std::uint64_t frames, std::uint64_t ahead) override {
        const std::uint64_t dueUs = frames * 1000000u / rate_ + 1;
        const std::uint64_t batchUs = std::min<std::uint64_t>(25000, ahead * 1000000u / rate_ / 8);
        return std::chrono::microseconds(std::max(dueUs, batchUs));
    }

    // The front closes a sink only when every frame written was heard or dropped as far as Delay
    // tells; what the server still holds then (the last frames of an estimate that was early) plays
    // out before the stream goes, bounded by the stream's own length.
    void Close() override {
        {
            Locked lock(*connection_);
            if (!LostLocked()) {
                SendLocked();
            }
            if (!LostLocked() && !corked_ && written_ > 0) {
                pa_usec_t usec = 0;
                int negative = 0;
                if (pa_stream_get_latency(stream_, &usec, &negative) < 0 || negative != 0) {
                    usec = 0;
                }
                const auto bound = std::chrono::microseconds(
                    std::min<pa_usec_t>(usec, bufferFrames_ * 1000000u / rate_) + 250000);
                connection_->Finish(pa_stream_drain(stream_, &PulseSink::Succeeded, this),
                                    Clock::now() + bound);
            }
        }
        Release();
    }

private:
    // The mainloop lock for one call.
    class Locked {
    public:
        explicit Locked(Connection& c) : c_(c) { c_.Lock(); }
        ~Locked() { c_.Unlock(); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        Connection& c_;
    };

    void Release() {
        if (stream_ == nullptr) {
            return;
        }
        {
            Locked lock(*connection_);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
        }
        connection_->Shut();
        staged_.clear();
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // The server went away or ended the stream; from then on the silent clock plays.
    bool LostLocked() {
        if (lost_) {
            return true;
        }
        if (pa_stream_get_state(stream_) == PA_STREAM_READY &&
            pa_context_get_state(connection_->Context()) == PA_CONTEXT_READY) {
            return false;
        }
        lost_ = true;
        staged_.clear();
        // What the server last said it held is still to come; the rest counts as heard.
        written_ = lastDelay_;
        silentSince_ = Clock::now();
        return true;
    }
    std::uint64_t SilentDelayLocked() const {
        const auto played =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - silentSince_);
        const std::uint64_t frames = static_cast<std::uint64_t>(played.count()) * rate_ / 1000000u;
        return written_ > frames ? written_ - frames : 0;
    }

    // Sends what was gathered.
    void SendLocked() {
        if (staged_.empty() || LostLocked()) {
            return;
        }
        pa_stream_write(stream_, staged_.data(), staged_.size(), nullptr, 0, PA_SEEK_RELATIVE);
        staged_.clear();
    }
    // How long what the server holds of ours lasts (0 when it does not say).
    pa_usec_t ServerAheadLocked() {
        pa_usec_t usec = 0;
        int negative = 0;
        return pa_stream_get_latency(stream_, &usec, &negative) < 0 || negative != 0 ? 0 : usec;
    }
    // The server asks for more: its connection's thread is awake anyway, so what was gathered goes
    // now, and the device's thread may write.
    static void Asked(pa_stream*, std::size_t, void* self) {
        auto* sink = static_cast<PulseSink*>(self);
        sink->SendLocked();
        sink->connection_->Raise();
    }

    static void Succeeded(pa_stream*, int success, void* self) {
        auto* sink = static_cast<PulseSink*>(self);
        sink->success_ = success != 0;
        sink->connection_->Raise();
    }

    std::unique_ptr<Connection> connection_;
    pa_stream* stream_;
    DWORD block_;
    std::uint64_t rate_;
    std::uint64_t bufferFrames_; // what the stream holds ahead at most
    std::size_t periodBytes_;    // what the server asks for at a time
    pa_usec_t lowMarkUsec_;      // below this much held by the server, nothing waits to be gathered
    // All below only with the mainloop locked.
    std::uint64_t written_ = 0;   // frames since open or the last drop (silent: still to play)
    std::uint64_t lastDelay_ = 0; // the last delay the server told
    bool triggerDue_ = false;     // written since the last start of a stream below its mark
    bool corked_ = false;
    bool lost_ = false;
    bool success_ = false;
    Clock::time_point silentSince_{};
    std::vector<char> staged_; // written, not yet sent to the server
};

void StreamRaised(pa_stream*, void* connection) {
    static_cast<Connection*>(connection)->Raise();
}
void StreamRoom(pa_stream*, std::size_t, void* connection) {
    static_cast<Connection*>(connection)->Raise();
}

} // namespace

bool PulsePlayback::Forbidden() {
    const char* audio = std::getenv("TUNEFOLD_AUDIO");
    return audio != nullptr && std::strcmp(audio, "alsa") == 0;
}

bool PulsePlayback::Chosen() {
    if (Forbidden()) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (answer_ != Answer::Unknown) {
            return answer_ == Answer::Yes;
        }
    }
    Connection probe;
    std::string why;
    bool silent = false;
    const bool answered = probe.Connect(why, silent);
    std::lock_guard lock(mutex_);
    if (answered) {
        answer_ = Answer::Yes;
    } else if (silent) {
        answer_ = Answer::Silent;
    }
    return answered;
}

MMRESULT PulsePlayback::Open(const WAVEFORMATEX& format, PcmOpenMode mode, std::unique_ptr<PcmSink>& sink) {
    pa_sample_spec spec{};
    if (!SampleSpec(format, spec)) {
        return WAVERR_BADFORMAT;
    }
    if (mode.queryOnly) {
        return MMSYSERR_NOERROR;
    }
    ForgetFailure();
    auto connection = std::make_unique<Connection>();
    std::string why;
    bool silent = false;
    if (!connection->Connect(why, silent)) {
        Remember(MMSYSERR_NODRIVER, why);
        return MMSYSERR_NODRIVER;
    }
    pa_channel_map map{};
    if (pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX) == nullptr) {
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_AUX);
    }
    // What is held ahead of what is heard is what the ALSA path holds for the same open; the
    // server asks for more a period at a time, and starts the stream once a period is in it.
    unsigned bufferUs = 0;
    unsigned periodUs = 0;
    alsa::BufferTimes(mode.shortBuffer, false, mode.queueMs, bufferUs, periodUs);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(bufferUs, &spec));
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(periodUs, &spec));
    attr.prebuf = attr.minreq;
    attr.fragsize = static_cast<std::uint32_t>(-1);

    connection->Lock();
    pa_stream* stream = pa_stream_new(connection->Context(), "Playback", &spec, &map);
    if (stream == nullptr) {
        why = pa_strerror(pa_context_errno(connection->Context()));
        connection->Unlock();
        Remember(WAVERR_BADFORMAT, why);
        return WAVERR_BADFORMAT;
    }
    pa_stream_set_state_callback(stream, &StreamRaised, connection.get());
    pa_stream_set_write_callback(stream, &StreamRoom, connection.get());
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    bool ready = false;
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) == 0) {
        connection->Await(
            [stream] {
                const pa_stream_state_t state = pa_stream_get_state(stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            Clock::now() + kConnectBound);
        ready = pa_stream_get_state(stream) == PA_STREAM_READY;
    }
    if (!ready) {
        const int err = pa_context_errno(connection->Context());
        why = pa_strerror(err);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        connection->Unlock();
        connection->Shut();
        pa_stream_unref(stream);
        const MMRESULT result =
            err == PA_ERR_NOTSUPPORTED || err == PA_ERR_INVALID ? WAVERR_BADFORMAT : MMSYSERR_ERROR;
        Remember(result, why);
        return result;
    }
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
    const std::uint32_t tlength = granted != nullptr ? granted->tlength : attr.tlength;
    const std::uint32_t minreq = granted != nullptr ? granted->minreq : attr.minreq;
    connection->Unlock();
    sink = std::make_unique<PulseSink>(std::move(connection), stream, format, tlength / format.nBlockAlign,
                                       minreq);
    return MMSYSERR_NOERROR;
}

void PulsePlayback::Remember(MMRESULT code, const std::string& reason) {
    std::lock_guard lock(mutex_);
    failureCode_ = code;
    failureReason_ = reason;
}

std::string PulsePlayback::OpenFailureReason(MMRESULT code) {
    std::lock_guard lock(mutex_);
    return code != MMSYSERR_NOERROR && code == failureCode_ ? failureReason_ : std::string();
}

} // namespace tunefold::platform
