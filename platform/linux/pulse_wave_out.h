// The default output device straight to the sound server (PulseAudio, or PipeWire's server for
// PulseAudio clients) instead of through ALSA's pulse plugin. The plugin wakes its own client
// thread once per ALSA period and more often when the buffer is short; a stream of our own asks the
// server for one request per period and is written by the device's thread, which sleeps until the
// server asks.
//
// The choice is made per open of the default device: through the server when one answers (asked
// without starting one, with a bound), else through ALSA as before. TUNEFOLD_AUDIO=alsa keeps
// every device on ALSA.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/wave_out_front.h"

namespace tunefold::platform {

class PulsePlayback {
public:
    // TUNEFOLD_AUDIO=alsa: the sound server is never used directly (read at every call, so a test
    // may switch it).
    static bool Forbidden();
    // Whether the default device goes to the server: it is not forbidden and a server answers. A
    // server that answered once is taken as there for the rest of the process; one that refused the
    // connection is asked again next time (a refusal is quick, and a server may start later); one
    // that did not answer within the bound is not asked again.
    bool Chosen();
    // Opens a stream on the server's default sink for `format` (with `mode.queryOnly` only checks the
    // format). MMSYSERR_NODRIVER when no server could be reached.
    MMRESULT Open(const WAVEFORMATEX& format, PcmOpenMode mode, std::unique_ptr<PcmSink>& sink);
    // The server's reason when `code` is what the last failed open returned, else empty.
    std::string OpenFailureReason(MMRESULT code);
    // An open of another device begins: the last failure here is not its reason.
    void ForgetFailure() { Remember(MMSYSERR_NOERROR, {}); }

private:
    void Remember(MMRESULT code, const std::string& reason);

    enum class Answer { Unknown, Yes, Silent };
    std::mutex mutex_;
    Answer answer_ = Answer::Unknown;
    MMRESULT failureCode_ = MMSYSERR_NOERROR;
    std::string failureReason_;
};

} // namespace tunefold::platform
