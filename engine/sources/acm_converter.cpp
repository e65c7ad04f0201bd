/*
 * Converts wave audio between formats through the system's audio compression manager, whose entry
 * points are bound once on first use and shared behind a mutex. A planner asks the manager, step
 * by step, for a chain of formats from source to destination, with PCM as the only intermediate.
 * TMMConversionChain opens one stream per step, each with its own source and destination buffers
 * and a carry of bytes the stream did not take. TMMACMConverter decides from its input and
 * requested formats whether a chain is needed and possible, builds it on open, and runs it when
 * downstream pulls buffers or upstream pushes them. TMMPCMConverter derives the requested PCM
 * format from its own bit, channel and rate properties.
 */
#include "engine/sources/acm_converter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tunefold {

using namespace platform;

// ---------------------------------------------------------------------------------------------
// the manager binding

namespace {

// Guards binding and bound; AcmManager and ReloadAcmManager both take it, so a lookup never runs
// during a rebind.
std::mutex bindingLock;
TAcmBinding binding;
bool bound = false;

// Stores the address the manager gives for name, cast to the slot's function-pointer type; an
// entry point the manager lacks leaves the slot null.
template <typename Fn>
void Bind(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(acmGetProcAddress(name));
}

// Runs with bindingLock held. Every slot is cleared first, so a rebind leaves nothing from an
// earlier binding. bound is set even on failure, so AcmManager does not retry on every call; only
// ReloadAcmManager binds again.
void BindLocked() {
    binding = TAcmBinding{};
    Bind(binding.GetVersion, "acmGetVersion");
    if (binding.GetVersion == nullptr) {
        bound = true; // no version entry point: the manager is treated as absent
        return;
    }
    Bind(binding.FormatSuggest, "acmFormatSuggest");
    Bind(binding.StreamOpen, "acmStreamOpen");
    Bind(binding.StreamClose, "acmStreamClose");
    Bind(binding.StreamSize, "acmStreamSize");
    Bind(binding.StreamPrepareHeader, "acmStreamPrepareHeader");
    Bind(binding.StreamUnprepareHeader, "acmStreamUnprepareHeader");
    Bind(binding.StreamConvert, "acmStreamConvert");
    Bind(binding.Metrics, "acmMetrics");
    const DWORD version = binding.GetVersion();
    // The manager counts as usable only when the high 16 bits of its version are at least 0x0200
    // and every suggestion and stream entry point is bound; Metrics is looked up but not required.
    binding.usable = (version >> 16) >= 0x0200 && binding.FormatSuggest && binding.StreamOpen &&
                     binding.StreamClose && binding.StreamSize && binding.StreamPrepareHeader &&
                     binding.StreamUnprepareHeader && binding.StreamConvert;
    bound = true;
}

// A format record with room for the extra bytes of any suggestion.
struct FormatBuffer {
    // The manager writes past the WAVEFORMATEX fields into these bytes; the alignment lets them be
    // read as that record.
    alignas(8) std::uint8_t bytes[256] = {};
    WAVEFORMATEX* Get() { return reinterpret_cast<WAVEFORMATEX*>(bytes); }
};

// Asks the manager for a format near want that source converts to, holding to the fields named in
// flags. want is copied in as the starting point and all 256 bytes are offered, but only the
// WAVEFORMATEX part reaches out. A zero format tag counts as no suggestion.
bool Suggest(const WAVEFORMATEX& source, const WAVEFORMATEX& want, DWORD flags, WAVEFORMATEX& out) {
    FormatBuffer buffer;
    std::memcpy(buffer.bytes, &want, sizeof want);
    if (AcmManager().FormatSuggest(nullptr, &source, buffer.Get(), sizeof buffer.bytes, flags) !=
        MMSYSERR_NOERROR) {
        return false;
    }
    out = *buffer.Get();
    return out.wFormatTag != 0;
}

// Passes the query flag and no handle, so no stream is opened: true only when one driver converts
// source straight to destination.
bool Query(const WAVEFORMATEX& source, const WAVEFORMATEX& destination, DWORD flags) {
    return AcmManager().StreamOpen(nullptr, nullptr, &source, &destination, nullptr, 0, 0,
                                   flags | ACM_STREAMOPENF_QUERY) == MMSYSERR_NOERROR;
}

// High quality adds the non-realtime flag. The query flag is always set here; Build strips it
// before the real opens.
DWORD QueryFlags(TMMConvertQuality quality) {
    return ACM_STREAMOPENF_QUERY | (quality == cqHigh ? ACM_STREAMOPENF_NONREALTIME : 0);
}

// The formats a conversion passes through, source first; false when none is found. PCM is only
// ever the intermediate, so a step's formats hold no extra bytes beyond the source's.
bool Plan(const WAVEFORMATEX& source, const WAVEFORMATEX& destination, DWORD flags,
          std::vector<WAVEFORMATEX>& path, int depth) {
    // Each level adds at most one format, so a path holds at most nine formats before the search
    // gives up.
    if (depth > 8) {
        return false;
    }
    // Equal formats need no step: true with nothing added, so a path can be empty.
    if (!WaveFormatsDiffer(&source, &destination)) {
        return true;
    }
    // A direct conversion ends the path with the destination itself.
    if (Query(source, destination, flags)) {
        path.push_back(destination);
        return true;
    }
    WAVEFORMATEX r{};
    if (source.wFormatTag == WAVE_FORMAT_PCM) {
        if (destination.nChannels == source.nChannels &&
            destination.nSamplesPerSec == source.nSamplesPerSec) {
            // A suggested step would keep the source's channels and rate, and the direct query has
            // already failed, so there is no path.
            return false;
        }
        // The step between stays PCM: left free, the first driver that takes PCM in (a
        // compressor) would answer with its own format.
        WAVEFORMATEX want{};
        want.wFormatTag = WAVE_FORMAT_PCM;
        want.nChannels = destination.nChannels;
        want.nSamplesPerSec = destination.nSamplesPerSec;
        const DWORD fields =
            ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC;
        if (!Suggest(source, want, fields, r)) {
            return false;
        }
        // When the suggested PCM cannot reach the destination directly, the other width is tried:
        // 8 bits if the first answer was 16, else 16.
        if (!Query(r, destination, flags)) {
            want.wBitsPerSample = r.wBitsPerSample == 16 ? 8 : 16;
            if (!Suggest(source, want, fields | ACM_FORMATSUGGESTF_WBITSPERSAMPLE, r)) {
                return false;
            }
        }
    } else {
        WAVEFORMATEX want{};
        want.wFormatTag = WAVE_FORMAT_PCM;
        want.nChannels = destination.nChannels;
        want.nSamplesPerSec = destination.nSamplesPerSec;
        // First a PCM step at the destination's channels and rate; failing that, any PCM the
        // decoder offers, leaving channels and rate to a later step.
        if (!Suggest(source, want,
                     ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                         ACM_FORMATSUGGESTF_NSAMPLESPERSEC,
                     r) &&
            !Suggest(source, want, ACM_FORMATSUGGESTF_WFORMATTAG, r)) {
            return false;
        }
    }
    // The step itself must open from source, or the path is of no use.
    if (!Query(source, r, flags)) {
        return false;
    }
    path.push_back(r);
    // If the suggested PCM already equals the destination, the path ends here. Otherwise the
    // search continues from it: an 8-bit stereo 44100 Hz answer for a 16-bit stereo 44100 Hz
    // destination recurses, and the direct query at the next level can finish it.
    if (WaveFormatsDiffer(&r, &destination)) {
        return Plan(r, destination, flags, path, depth + 1);
    }
    return true;
}

} // namespace

// Binds lazily on the first call. The returned reference stays valid, but its contents change if
// ReloadAcmManager runs.
const TAcmBinding& AcmManager() {
    std::lock_guard guard(bindingLock);
    if (!bound) {
        BindLocked();
    }
    return binding;
}

// Rebinds unconditionally; callers holding the reference see the new slots.
void ReloadAcmManager() {
    std::lock_guard guard(bindingLock);
    BindLocked();
}

// Plans a path and throws it away. It is also true when the formats are equal, a case in which
// Build refuses the empty path.
bool CanConvert(const WAVEFORMATEX* source, const WAVEFORMATEX* destination, TMMConvertQuality quality) {
    if (!AcmManager().usable || source == nullptr || destination == nullptr) {
        return false;
    }
    std::vector<WAVEFORMATEX> path;
    return Plan(*source, *destination, QueryFlags(quality), path, 0);
}

// Returns a zeroed record (format tag 0) when format is null or no PCM form is found; callers test
// the tag.
WAVEFORMATEX SuggestPCMFormat(const WAVEFORMATEX* format) {
    WAVEFORMATEX result{};
    if (format == nullptr) {
        return result;
    }
    // PCM the chain can take as it is stays as it is; wider samples or more channels are what the
    // manager's PCM driver suggests for them.
    const bool plain = format->wFormatTag == WAVE_FORMAT_PCM &&
                       (format->wBitsPerSample == 8 || format->wBitsPerSample == 16) &&
                       format->nChannels <= 2;
    // PCM of any width or channel count is also returned unchanged when no manager is usable,
    // since there is no driver to ask. cbSize is cleared because only the base record is copied.
    if (plain || (format->wFormatTag == WAVE_FORMAT_PCM && !AcmManager().usable)) {
        std::memcpy(&result, format, sizeof result);
        result.cbSize = 0;
        return result;
    }
    if (!AcmManager().usable) {
        return result;
    }
    WAVEFORMATEX want{};
    want.wFormatTag = WAVE_FORMAT_PCM;
    WAVEFORMATEX r{};
    // A suggestion counts only if a direct stream to it opens, with no quality flags.
    if (Suggest(*format, want, ACM_FORMATSUGGESTF_WFORMATTAG, r) && Query(*format, r, 0)) {
        result = r;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// the conversion chain

TMMConversionChain::~TMMConversionChain() {
    const auto& acm = AcmManager();
    for (auto& step : steps_) {
        if (step->stream != nullptr && acm.StreamClose != nullptr) {
            if ((step->header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) != 0) {
                // Run rewrites both lengths on every conversion; here they are set from the
                // header's first two driver-reserved words before the unprepare call.
                step->header.cbSrcLength = step->header.dwReservedDriver[0];
                step->header.cbDstLength = step->header.dwReservedDriver[1];
                acm.StreamUnprepareHeader(step->stream, &step->header, 0);
            }
            acm.StreamClose(step->stream, 0);
        }
    }
}

// Opens one stream and sizes its buffers. StreamSize with the source flag gives the destination
// bytes that sourceBytes can produce, and zero counts as failure. The header is prepared once over
// both whole buffers; Run later only narrows cbSrcLength and resets cbDstLength. On any failure
// the stream is closed and the step dropped, so steps_ holds only prepared streams.
bool TMMConversionChain::AddStep(const WAVEFORMATEX& from, const WAVEFORMATEX& to, DWORD openFlags,
                                 std::uint32_t sourceBytes) {
    const auto& acm = AcmManager();
    auto step = std::make_unique<TMMConversionStep>();
    if (acm.StreamOpen(&step->stream, nullptr, &from, &to, nullptr, 0, 0, openFlags) != MMSYSERR_NOERROR) {
        return false;
    }
    DWORD out = 0;
    if (acm.StreamSize(step->stream, sourceBytes, &out, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
        out == 0) {
        acm.StreamClose(step->stream, 0);
        return false;
    }
    step->source.assign(sourceBytes, 0);
    step->destination.assign(out, 0);
    step->header.pbSrc = step->source.data();
    step->header.cbSrcLength = sourceBytes;
    step->header.pbDst = step->destination.data();
    step->header.cbDstLength = out;
    if (acm.StreamPrepareHeader(step->stream, &step->header, 0) != MMSYSERR_NOERROR) {
        acm.StreamClose(step->stream, 0);
        return false;
    }
    steps_.push_back(std::move(step));
    return true;
}

// Returns null when the manager is unusable, no path exists, the formats are equal (empty path),
// or any stream fails to open.
std::unique_ptr<TMMConversionChain> TMMConversionChain::Build(const WAVEFORMATEX& source,
                                                              const WAVEFORMATEX& destination,
                                                              TMMConvertQuality quality,
                                                              std::uint32_t chunkSize) {
    if (!AcmManager().usable) {
        return nullptr;
    }
    std::vector<WAVEFORMATEX> path;
    const DWORD flags = QueryFlags(quality);
    if (!Plan(source, destination, flags, path, 0) || path.empty()) {
        return nullptr;
    }
    auto chain = std::unique_ptr<TMMConversionChain>(new TMMConversionChain);
    const std::uint32_t block = std::max<std::uint32_t>(source.nBlockAlign, 1);
    // Rounds the chunk down to whole source blocks, at least one. For example, 8192 with a block
    // of 6 gives 8190, 4 with a block of 6 gives 6, and a block of 0 counts as 1.
    chain->chunkSize_ = chunkSize >= block ? chunkSize - chunkSize % block : block;
    const DWORD openFlags = flags & ~ACM_STREAMOPENF_QUERY;
    // The first step takes the whole source record (extra bytes and all).
    const WAVEFORMATEX* from = &source;
    // Four chunks of room leave space for the bytes a stream carries in front of each new chunk;
    // Run fails if carry plus chunk ever exceed the buffer.
    std::uint32_t sourceBytes = 4 * chain->chunkSize_;
    for (const auto& to : path) {
        if (!chain->AddStep(*from, to, openFlags, sourceBytes)) {
            return nullptr;
        }
        // path lives until Build returns, so from may point at its element for the next AddStep.
        from = &to;
        // A later step reads the previous step's output; room for its carried bytes on top.
        sourceBytes = 2 * static_cast<std::uint32_t>(chain->steps_.back()->destination.size());
    }
    return chain;
}

// Pushes n bytes, already placed at the start of the first step's source buffer, through every
// step in order; each step's output is the next step's input. The last step's output is what
// Converted() exposes, from read position 0. Returns the bytes of final output, or -1 on a failed
// conversion or an overflowing carry.
std::int32_t TMMConversionChain::Run(std::uint32_t n, DWORD flags) {
    const auto& acm = AcmManager();
    // n is clipped to the chunk size that callers fill.
    n = std::min(n, chunkSize_);
    unconsumed_ = false;
    consumedNoOutput_ = false;
    std::uint32_t count = n;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        TMMConversionStep& step = *steps_[i];
        std::uint8_t* buf = step.source.data();
        // The sum is taken in 64 bits so that carry plus count cannot wrap before the size check.
        const std::uint64_t total64 = static_cast<std::uint64_t>(step.carried) + count;
        if (total64 > step.source.size()) {
            return -1; // a stream that keeps refusing its input: nothing sane can follow
        }
        if (i == 0) {
            if (step.carried > 0) {
                // The new input sits at the buffer's start, so it moves up past the carry first;
                // memmove is used because the two ranges overlap. With 6 carried and 8190 new
                // bytes, 8196 bytes result, carry first.
                std::memmove(buf + step.carried, buf, count);
                std::memcpy(buf, step.carry.data(), step.carried);
            }
        } else {
            // A later step assembles its carry, then the previous step's whole output.
            if (step.carried > 0) {
                std::memcpy(buf, step.carry.data(), step.carried);
            }
            std::memcpy(buf + step.carried, steps_[i - 1]->destination.data(), count);
        }
        const auto total = static_cast<std::uint32_t>(total64);
        step.sourceLength = total;
        step.header.cbSrcLength = total;
        step.header.cbDstLength = static_cast<DWORD>(step.destination.size());
        if (acm.StreamConvert(step.stream, &step.header, flags) != MMSYSERR_NOERROR) {
            return -1;
        }
        // The manager converts synchronously; a header it did not mark done is a failed call.
        for (int spin = 0; (step.header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE) == 0; ++spin) {
            if (spin > 1000000) {
                return -1;
            }
        }
        // Both counts are clamped to the lengths offered, so a larger report cannot index past
        // either buffer.
        const std::uint32_t used = std::min<std::uint32_t>(step.header.cbSrcLengthUsed, total);
        const std::uint32_t out = std::min<std::uint32_t>(
            step.header.cbDstLengthUsed, static_cast<std::uint32_t>(step.destination.size()));
        // Bytes the stream left unconverted are kept and put in front on the next call: with 8196
        // offered and 8184 used, 12 carry over.
        step.carried = total - used;
        if (step.carried > 0) {
            step.carry.assign(buf + used, buf + total);
            unconsumed_ = true;
        }
        // Input was taken but nothing came out, as when a stream fills its delay; BufferReady does
        // not treat this as a failure.
        if (used > 0 && out == 0) {
            consumedNoOutput_ = true;
        }
        // Zero output here still runs the later steps, which then convert only their own carries.
        count = out;
    }
    converted_ = count;
    readPos_ = 0;
    return static_cast<std::int32_t>(count);
}

// Block-aligned conversion: a stream may leave a trailing partial block as carry.
std::int32_t TMMConversionChain::ConvertChunk(std::uint32_t n) {
    return Run(n, ACM_STREAMCONVERTF_BLOCKALIGN);
}

// End-of-stream conversion. With n of 0, each step converts only what it carries plus what the
// step before gives out.
std::int32_t TMMConversionChain::FlushChain(std::uint32_t n) {
    return Run(n, ACM_STREAMCONVERTF_END);
}

// Marks all converted output as read, drops every carry, and sends each stream an empty conversion
// flagged as both start and end; the results of those calls are ignored.
void TMMConversionChain::Reset() {
    const auto& acm = AcmManager();
    readPos_ = converted_;
    unconsumed_ = false;
    consumedNoOutput_ = false;
    for (auto& step : steps_) {
        step->carried = 0;
        step->sourceLength = 0;
        step->header.cbSrcLength = 0;
        step->header.cbDstLength = static_cast<DWORD>(step->destination.size());
        acm.StreamConvert(step->stream, &step->header, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END);
    }
}

// ---------------------------------------------------------------------------------------------
// TMMACMConverter

TMMACMConverter::TMMACMConverter(TComponent* owner) : TMMDSPComponent(owner) {}

TMMACMConverter::~TMMACMConverter() {
    Destroying();
    chain_.reset();
}

// Only a real change reconfigures; setting the current value does nothing.
void TMMACMConverter::SetEnabled(bool value) {
    if (value == enabled_) {
        return;
    }
    enabled_ = value;
    Reconfigure();
}

void TMMACMConverter::SetQuality(TMMConvertQuality value) {
    if (value == quality_) {
        return;
    }
    quality_ = value;
    Reconfigure();
}

// Skips only when handed the record it already owns, so that record is not duplicated onto itself;
// any other pointer, null included, replaces the stored copy.
void TMMACMConverter::InputFormatChanged(const WAVEFORMATEX* format) {
    if (format != nullptr && format == input_.get()) {
        return;
    }
    input_ = DuplicateWaveFormat(format);
    Reconfigure();
}

// Ignored while loading, reading or destroying, so a load does not reconfigure once per property;
// Loaded() reconfigures once afterwards.
void TMMACMConverter::SetPWaveFormat(const WAVEFORMATEX* format) {
    if (format == nullptr || IsLoadingReadingOrDestroying()) {
        return;
    }
    requested_ = DuplicateWaveFormat(format);
    Reconfigure();
}

// The base output is the requested format as given. While disabled, output_ keeps its previous
// value, which Reconfigure then ignores.
void TMMACMConverter::ComputeOutputFormat() {
    if (enabled_) {
        output_ = DuplicateWaveFormat(requested_.get());
    }
}

// needed_ means input and output differ; possible_ means a path exists. The component's own format
// becomes the output when both hold, and the input otherwise, so a disabled, unneeded or
// impossible conversion passes its input format on. Prepare later throws only for a conversion
// that is needed but impossible.
void TMMACMConverter::Reconfigure() {
    needed_ = false;
    possible_ = false;
    if (input_ && enabled_) {
        ComputeOutputFormat();
        if (output_ && WaveFormatsDiffer(input_.get(), output_.get())) {
            needed_ = true;
            if (CanConvert(input_.get(), output_.get(), quality_)) {
                possible_ = true;
                WaveFormatPtr copy = DuplicateWaveFormat(output_.get());
                SetOwnFormat(copy.get());
                return;
            }
        }
    }
    WaveFormatPtr copy = DuplicateWaveFormat(input_.get());
    SetOwnFormat(copy.get());
}

void TMMACMConverter::Loaded() {
    TMMDSPComponent::Loaded();
    Reconfigure();
}

void TMMACMConverter::Prepare() {
    if (prepared_ || !enabled_) {
        return;
    }
    if (needed_ && possible_) {
        // Chains are always built with 8192-byte chunks, which Build rounds down to whole source
        // blocks.
        chunkSize_ = 8192;
        chain_.reset();
        // The chain converts to the format the component now announces, which Reconfigure set to
        // the output.
        if (input_ && PWaveFormat() != nullptr) {
            chain_ = TMMConversionChain::Build(*input_, *PWaveFormat(), quality_, chunkSize_);
        }
        if (!chain_) {
            possible_ = false;
        }
    }
    // This throws from Opened before the base class opens, so a conversion that cannot be built
    // stops the open.
    if (needed_ && !possible_) {
        throw EMMConverterError("Unable to convert to destination format");
    }
    prepared_ = true;
}

void TMMACMConverter::Opened() {
    Prepare();
    TMMDSPComponent::Opened();
}

void TMMACMConverter::Closed() {
    if (prepared_) {
        running_ = false;
        prepared_ = false;
        // Dropping the chain closes its streams; the next open builds a fresh one.
        chain_.reset();
    }
    TMMDSPComponent::Closed();
}

void TMMACMConverter::Started() {
    TMMDSPComponent::Started();
    // Only the first start after a prepare clears the input flags; a repeated Started while
    // running keeps them.
    if (prepared_ && !running_) {
        running_ = true;
        inputHasMore_ = false;
        inputExhausted_ = false;
    }
}

void TMMACMConverter::Stopped() {
    if (running_) {
        running_ = false;
        if (chain_) {
            chain_->DropConverted();
        }
    }
    TMMDSPComponent::Stopped();
}

void TMMACMConverter::Reset() {
    TMMDSPComponent::Reset();
    if (chain_) {
        // The chain's output is marked read and its carries cleared, so buffers after a reset do
        // not replay audio queued before it.
        chain_->Reset();
    }
    inputExhausted_ = false;
}

namespace {

// Chunks of input a conversion may take without giving anything back before it counts as one
// that never will. Five, or as many as hold 16384 source frames: a resampler takes in a few
// thousand frames before its first output, and a chunk of wide samples or many channels holds
// only a few hundred of them.
int AttemptsBeforeGivingUp(const WAVEFORMATEX* source, std::uint32_t chunkBytes) {
    // With 8192-byte chunks, 4-byte frames give 2048 frames per chunk and ceil(16384 / 2048) = 8
    // attempts. 32-byte frames give 256 frames and 64 attempts. 1-byte frames give 2 attempts,
    // raised to 5.
    constexpr std::uint32_t kResamplerDelayFrames = 16384;
    const std::uint32_t block = source != nullptr ? std::max<std::uint32_t>(source->nBlockAlign, 1) : 1;
    const std::uint32_t frames = std::max<std::uint32_t>(chunkBytes / block, 1);
    return static_cast<int>(std::max<std::uint32_t>(5, (kResamplerDelayFrames + frames - 1) / frames));
}

} // namespace

// Pull side: fills lpWaveHdr with converted audio, reading upstream one chunk at a time into the
// chain's source buffer. When not prepared and running, or not converting, the base class passes
// buffers through; when running with no input, the buffer is left as it is.
void TMMACMConverter::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
    if (!(prepared_ && running_) || !Converting()) {
        if (prepared_ && running_ && FInput == nullptr) {
            return;
        }
        TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
        return;
    }
    if (FInput == nullptr) {
        return;
    }
    TMMBufferHeader* out = AsBufferHeader(lpWaveHdr);
    TMMConversionChain& chain = *chain_;
    // Room left in the caller's buffer; a header that is already full asks for nothing.
    std::uint32_t wanted = lpWaveHdr->dwBufferLength > lpWaveHdr->dwBytesRecorded
                               ? lpWaveHdr->dwBufferLength - lpWaveHdr->dwBytesRecorded
                               : 0;
    int attempts = 0;
    for (;;) {
        // Converted bytes left over from the last call go out first.
        const std::uint32_t n = std::min(chain.Available(), wanted);
        if (n > 0) {
            std::memcpy(lpWaveHdr->lpData + lpWaveHdr->dwBytesRecorded,
                        chain.Converted() + chain.ReadPosition(), n);
            chain.Advance(n);
            lpWaveHdr->dwBytesRecorded += n;
            wanted -= n;
        }
        // A loop restart upstream ends this buffer so that the next one starts the new pass; a
        // stop or a full buffer also ends it.
        if (out->LoopRestart != 0 || !running_ || wanted == 0) {
            break;
        }
        std::uint32_t d = 0;
        if (!inputExhausted_) {
            // A fresh header is used each time, over the chain's source buffer. The consumer's
            // loop fields are copied in and back out, so the loop counting done upstream stays
            // with the consumer's buffer.
            private_ = TMMBufferHeader{};
            private_.wh.lpData = reinterpret_cast<char*>(chain.SourceBuffer());
            private_.wh.dwBufferLength = chain.ChunkSize();
            private_.LoopEnabled = out->LoopEnabled;
            private_.LoopCount = out->LoopCount;
            private_.LoopsLeft = out->LoopsLeft;
            private_.LoopRestart = out->LoopRestart;
            bool more = false;
            TMMDSPComponent::BufferLoad(AsWaveHdr(&private_), more);
            inputHasMore_ = more;
            out->LoopEnabled = private_.LoopEnabled;
            out->LoopCount = private_.LoopCount;
            out->LoopsLeft = private_.LoopsLeft;
            out->LoopRestart = private_.LoopRestart;
            // Clamped to the chunk, the most that Run takes.
            d = std::min(private_.wh.dwBytesRecorded, chain.ChunkSize());
            // No more buffers, or an empty one, ends reading until Started or Reset clears the
            // flag.
            if (!more || d == 0) {
                inputExhausted_ = true;
            }
        }
        if (d > 0) {
            if (!running_) {
                break;
            }
            // Any output goes round the loop to be copied out.
            if (chain.ConvertChunk(d) > 0) {
                continue;
            }
            if (!inputExhausted_) {
                // attempts counts the chunks in this call that produced nothing; past the limit,
                // the conversion is declared impossible.
                if (++attempts >= AttemptsBeforeGivingUp(input_.get(), chain.ChunkSize())) {
                    possible_ = false;
                    throw EMMConverterError("Unable to convert to destination format");
                }
                continue;
            }
            // The last input gave nothing yet: what it left in the streams comes with the flush.
            if (chain.FlushChain(0) <= 0) {
                break;
            }
            continue;
        }
        if (!running_) {
            break;
        }
        // With no new input, flushing repeats until the streams give nothing more.
        if (chain.FlushChain(0) <= 0) {
            break;
        }
    }
    // More remains while upstream has input, output is waiting, or a stream still carries
    // unconverted bytes.
    MoreBuffers = inputHasMore_ || chain.Available() > 0 || chain.InputCarried();
}

// Push side: converts a buffer handed down by upstream in chunk-sized parts and passes the result
// on in buffers of at most BufferSize() bytes.
void TMMACMConverter::BufferReady(PWaveHdr lpWaveHdr) {
    if (!(prepared_ && running_) || !Converting()) {
        if (prepared_ && running_ && FOutput == nullptr) {
            return;
        }
        TMMDSPComponent::BufferReady(lpWaveHdr);
        return;
    }
    if (FOutput == nullptr) {
        return;
    }
    TMMConversionChain& chain = *chain_;
    const std::uint32_t total = lpWaveHdr->dwBytesRecorded;
    const std::uint32_t limit = static_cast<std::uint32_t>(std::max(BufferSize(), 1));
    std::uint32_t pos = 0;
    while (pos < total && running_) {
        const std::uint32_t part = std::min(chain.ChunkSize(), total - pos);
        std::memcpy(chain.SourceBuffer(), lpWaveHdr->lpData + pos, part);
        pos += part;
        // Zero output counts as a failure only when nothing was carried and nothing was taken into
        // a stream's delay; a resampler that swallows a part is still working.
        if (chain.ConvertChunk(part) <= 0 && !chain.InputCarried() && !chain.ConsumedWithoutOutput()) {
            possible_ = false;
            throw EMMConverterError("Unable to convert to destination format");
        }
        while (running_ && chain.Available() > 0) {
            const std::uint32_t n = std::min(chain.Available(), limit);
            private_ = TMMBufferHeader{};
            // The outgoing header points straight into the chain's converted buffer, with no copy.
            // Advance runs before the call, so the read position is already past what is sent.
            private_.wh.lpData =
                const_cast<char*>(reinterpret_cast<const char*>(chain.Converted() + chain.ReadPosition()));
            private_.wh.dwBufferLength = n;
            private_.wh.dwBytesRecorded = n;
            chain.Advance(n);
            TMMDSPComponent::BufferReady(AsWaveHdr(&private_));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TMMPCMConverter

namespace {

constexpr DWORD kHighestChainRate = 100000;

// The stages after the converter take at most 100 kHz. A studio rate above it (176.4, 192 kHz) is
// halved until it fits: an exact ratio the resampler does cleanly, and nothing audible is lost. A
// rate that does not halve into range is left as it is, for the stages to refuse.
DWORD RateTheChainTakes(DWORD rate) {
    // For example, 384000 halves twice to 96000; 88200 is already in range; 100001 is odd and
    // stays as it is.
    while (rate > kHighestChainRate && rate % 2 == 0) {
        rate /= 2;
    }
    return rate;
}

} // namespace

TMMPCMConverter::TMMPCMConverter(TComponent* owner) : TMMACMConverter(owner) {}

void TMMPCMConverter::SetPWaveFormat(const WAVEFORMATEX* format) {
    // Outside loading, only formats that IsValidPCMFormat accepts get through; null goes to the
    // base, which ignores it.
    if (format != nullptr && !IsLoadingReadingOrDestroying() && !IsValidPCMFormat(format)) {
        throw EMMConverterError("Invalid WaveFormat");
    }
    TMMACMConverter::SetPWaveFormat(format);
}

// Starts from the input's PCM suggestion. autoConvert takes it as it is; otherwise each parameter
// named in required_ replaces the suggested one, with bits as 8 × (bitLength_ + 1) and channels as
// mode_ + 1. Without input, the properties alone decide. A suggested rate of 192000 with no rate
// requirement becomes 96000.
void TMMPCMConverter::ComputeOutputFormat() {
    if (!Enabled()) {
        return;
    }
    WAVEFORMATEX result{};
    if (autoConvert_ && input_) {
        result = SuggestPCMFormat(input_.get());
    } else if (input_) {
        const WAVEFORMATEX s = SuggestPCMFormat(input_.get());
        int bits = s.wBitsPerSample, channels = s.nChannels;
        DWORD rate = s.nSamplesPerSec;
        if (required_.Contains(rpBits)) {
            bits = 8 * (bitLength_ + 1);
        }
        if (required_.Contains(rpChannels)) {
            channels = mode_ + 1;
        }
        // A required rate is taken as set, with no halving; SetSampleRate has already bounded it.
        if (required_.Contains(rpSampleRate)) {
            rate = static_cast<DWORD>(sampleRate_);
        } else {
            rate = RateTheChainTakes(rate);
        }
        MakePCMFormat(result, bits, channels, rate);
    } else {
        MakePCMFormat(result, 8 * (bitLength_ + 1), mode_ + 1, static_cast<DWORD>(sampleRate_));
    }
    // A zero tag leaves the previous output_ in place.
    if (result.wFormatTag != 0) {
        output_ = DuplicateWaveFormat(&result);
    }
}

// Pushes the computed output, or the input when there is none, through SetPWaveFormat, which
// validates it and reconfigures the converter.
void TMMPCMConverter::Update() {
    ComputeOutputFormat();
    const WAVEFORMATEX* f = output_ ? output_.get() : input_.get();
    WaveFormatPtr copy = DuplicateWaveFormat(f);
    SetPWaveFormat(copy.get());
}

void TMMPCMConverter::SetAutoConvert(bool value) {
    if (value == autoConvert_) {
        return;
    }
    autoConvert_ = value;
    Update();
}

void TMMPCMConverter::SetBitLength(TMMBits value) {
    if (value == bitLength_) {
        return;
    }
    bitLength_ = value;
    Update();
}

void TMMPCMConverter::SetMode(TMMMode value) {
    // Only mono and stereo are accepted; any other mode is ignored without error.
    if (value != mMono && value != mStereo) {
        return;
    }
    if (value == mode_) {
        return;
    }
    mode_ = value;
    Update();
}

void TMMPCMConverter::SetSampleRate(std::int32_t value) {
    // Bounded to 8000..88200 by Clamp before the change check, so an out-of-range value that
    // clamps to the current rate does nothing.
    value = Clamp(value, 8000, 88200);
    if (value == sampleRate_) {
        return;
    }
    sampleRate_ = value;
    Update();
}

void TMMPCMConverter::SetRequired(TMMRequiredParams value) {
    if (value == required_) {
        return;
    }
    required_ = value;
    Update();
}

} // namespace tunefold
