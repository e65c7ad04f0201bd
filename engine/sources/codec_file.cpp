/*
 * Reads compressed audio files through a separately loaded decoder library and serves them as
 * 16-bit PCM to the playback chain. One loader binds the library's entry points on demand, and a
 * missing or outdated library is reported in at most one message box until a load succeeds again.
 * A cheap header check screens files before the library is asked. TMMCodec owns one decoder handle
 * and converts between bytes and frames and between milliseconds and samples. TMMCodecFile wraps
 * it behind a mutex, fills device buffers from it, loops at the end of a pass, and re-seeks on
 * start and reset so that playback begins where expected.
 */
#include "engine/sources/codec_file.h"
#include "engine/sources/decoder_library.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/dialogs.h"
#include "platform/dynamic_library.h"
#include "platform/input_file.h"

namespace tunefold {

const char* const kCodecLibraryMissing =
    "Unable to load " MMCODEC_LIBRARY_NAME ", the decoder library for FLAC, MP4, Ogg, Opus, WavPack and "
    "APE files";
const char* const kCodecLibraryTooOld = "Invalid Codec Decoder library version (" MMCODEC_LIBRARY_NAME ")";

namespace {

// Looks up all eleven entry points and reports success only when every one was found.
bool LookupAll(const platform::DynamicLibrary& lib, TCodecEntryPoints& e) {
    LookupEntry(lib, e.Version, "codec_Version");
    LookupEntry(lib, e.Open, "codec_Open");
    LookupEntry(lib, e.OpenMemory, "codec_OpenMemory");
    LookupEntry(lib, e.Close, "codec_Close");
    LookupEntry(lib, e.GetInfo, "codec_GetInfo");
    LookupEntry(lib, e.GetTextTag, "codec_GetTextTag");
    LookupEntry(lib, e.Read, "codec_Read");
    LookupEntry(lib, e.GetDone, "codec_GetDone");
    LookupEntry(lib, e.Seek, "codec_Seek");
    LookupEntry(lib, e.GetPosition, "codec_GetPosition");
    LookupEntry(lib, e.GetErrorText, "codec_GetErrorText");
    return e.Version && e.Open && e.OpenMemory && e.Close && e.GetInfo && e.GetTextTag && e.Read &&
           e.GetDone && e.Seek && e.GetPosition && e.GetErrorText;
}

// A function-local static, built once on the first call with the library's name and required
// version.
TDecoderLoader<TCodecEntryPoints>& Loader() {
    static TDecoderLoader<TCodecEntryPoints> loader(MMCODEC_LIBRARY_NAME, MMCODEC_VERSION, LookupAll);
    return loader;
}

// A missing library is said once: a list of a hundred FLAC files must not bring a hundred boxes.
std::atomic<bool> gTold{false};

// Falls back to a numeric message when the text entry point is absent or reports failure; the last
// byte is forced to zero in case the library filled the buffer.
std::string ErrorText(std::int32_t code) {
    char buffer[256] = {0};
    const auto& e = CodecDecoder();
    if (e.GetErrorText == nullptr || e.GetErrorText(code, buffer, sizeof buffer) != 0) {
        return "Decoder error " + std::to_string(code);
    }
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

// A tag the library cannot give stays an empty string.
TMMCodecTextTags ReadTags(TCodecHandle handle) {
    TMMCodecTextTags tags;
    auto read = [&](std::int32_t field, std::string& out) {
        char buffer[1024];
        if (CodecDecoder().GetTextTag(handle, field, buffer, sizeof buffer) == 0) {
            buffer[sizeof buffer - 1] = '\0';
            out = buffer;
        }
    };
    read(CODEC_TEXT_TITLE, tags.Title);
    read(CODEC_TEXT_ARTIST, tags.Artist);
    read(CODEC_TEXT_ALBUM, tags.Album);
    return tags;
}

// Compares as many bytes as magic has, at most four here, within the 12-byte head.
bool StartsWith(const char* bytes, const char* magic) {
    return std::memcmp(bytes, magic, std::strlen(magic)) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// loader

bool LoadCodecDecoder() {
    // Only the first refusal since the flag was last cleared shows a box; exchange keeps that true
    // when several threads fail at once.
    const bool loaded = Loader().Load([](TDecoderLoader<TCodecEntryPoints>::Refusal why) {
        if (!gTold.exchange(true)) {
            platform::Dialogs().MessageBox(why == TDecoderLoader<TCodecEntryPoints>::Refusal::Missing
                                               ? kCodecLibraryMissing
                                               : kCodecLibraryTooOld,
                                           "Error", platform::MB_OK | platform::MB_ICONERROR);
        }
    });
    // A successful load re-arms the message, so a later failure is reported again.
    if (loaded) {
        gTold = false;
    }
    return loaded;
}

// A new name re-arms the message too, so a failure of the new library is reported.
void SetCodecDecoderLibraryName(const std::string& name) {
    Loader().SetName(name);
    gTold = false;
}

void UnloadCodecDecoder() {
    Loader().Unload();
    gTold = false;
}

const TCodecEntryPoints& CodecDecoder() {
    return Loader().Entries();
}

// Checks only the first 12 bytes, after any ID3v2 tag, against the FLAC, Ogg, WavPack, APE and MP4
// signatures; a file too short to read fails.
bool LooksLikeCodecFile(const std::string& name) {
    if (!platform::IsRegularFile(name)) {
        return false;
    }
    std::ifstream in(name, std::ios::binary);
    std::array<char, 12> head{};
    if (!in.read(head.data(), head.size())) {
        return false;
    }
    // An ID3v2 tag (some taggers put one before FLAC and APE data): its size is in the header.
    if (StartsWith(head.data(), "ID3")) {
        const auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])); };
        // ID3v2 sizes are synchsafe: each byte holds 7 bits, so a set top bit means this is no
        // valid tag.
        if (((b(6) | b(7) | b(8) | b(9)) & 0x80) != 0) {
            return false;
        }
        // For example, size bytes 00 00 02 01 give 2 × 128 + 1 = 257; the 10-byte header makes
        // 267, and a footer flagged in byte 5 adds 10 more.
        std::uint32_t size = (b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9);
        size += 10 + ((b(5) & 0x10) != 0 ? 10 : 0);
        if (!in.seekg(size) || !in.read(head.data(), head.size())) {
            return false;
        }
    }
    // An MP4 file has its ftyp box name at offset 4, after the box size.
    return StartsWith(head.data(), "fLaC") || StartsWith(head.data(), "OggS") ||
           StartsWith(head.data(), "wvpk") || StartsWith(head.data(), "MAC ") ||
           std::memcmp(head.data() + 4, "ftyp", 4) == 0;
}

// ---------------------------------------------------------------------------------------------
// TMMCodec

TMMCodec::~TMMCodec() {
    Close();
}

// Leaves the object empty and reusable; the handle is passed by address to the library's close and
// is also cleared here.
void TMMCodec::Close() {
    if (handle_ != nullptr) {
        CodecDecoder().Close(&handle_);
        handle_ = nullptr;
    }
    info_ = TMMCodecInfo{};
    tags_ = {};
    format_ = WAVEFORMATEX{};
    fileName_.clear();
}

// A null handle throws with the library's text for code, or for CODEC_ERR_OPEN when no code came
// back. The output format is always 16-bit PCM at the file's playback channels and rate.
void TMMCodec::Take(TCodecHandle handle, std::int32_t code, const std::string& name) {
    if (handle == nullptr) {
        throw EMMCodecError(ErrorText(code != 0 ? code : CODEC_ERR_OPEN));
    }
    handle_ = handle;
    fileName_ = name;
    CodecDecoder().GetInfo(handle_, &info_);
    tags_ = ReadTags(handle_);
    MakePCMFormat(format_, 16, info_.PlaybackChannels, static_cast<DWORD>(info_.SampleRate));
}

// Closes first, so a failed open leaves the codec empty rather than on the old file; an empty name
// only closes.
void TMMCodec::SetFileName(const std::string& name) {
    Close();
    if (name.empty()) {
        return;
    }
    if (!LoadCodecDecoder()) {
        throw EMMCodecError(kCodecLibraryMissing);
    }
    std::int32_t code = 0;
    TCodecHandle handle = CodecDecoder().Open(name.c_str(), &code);
    Take(handle, code, name);
}

// Records "memory" as the file name.
void TMMCodec::SetMemory(const void* data, std::size_t size) {
    Close();
    if (!LoadCodecDecoder()) {
        throw EMMCodecError(kCodecLibraryMissing);
    }
    std::int32_t code = 0;
    TCodecHandle handle = CodecDecoder().OpenMemory(data, size, &code);
    Take(handle, code, "memory");
}

// count is cut to whole frames: 4099 bytes with 4-byte frames ask for 1024 frames and return at
// most 4096 bytes. A negative result is a negated error code.
std::int32_t TMMCodec::ReadData(void* buffer, std::int32_t count) {
    if (IsEmpty() || format_.nBlockAlign == 0) {
        return 0;
    }
    const std::int32_t frames = count / format_.nBlockAlign;
    const std::int32_t n = CodecDecoder().Read(handle_, static_cast<std::int16_t*>(buffer), frames);
    if (n < 0) {
        throw EMMCodecError(ErrorText(-n));
    }
    return n * format_.nBlockAlign;
}

bool TMMCodec::IsDone() const {
    return IsEmpty() || CodecDecoder().GetDone(handle_) != 0;
}

std::int64_t TMMCodec::Position() const {
    return IsEmpty() ? 0 : CodecDecoder().GetPosition(handle_);
}

void TMMCodec::SetPosition(std::int64_t sample) {
    if (IsEmpty()) {
        return;
    }
    // Clamped to [0, Samples]; a negative Samples clamps to 0.
    sample = std::clamp<std::int64_t>(sample, 0, std::max<std::int64_t>(info_.Samples, 0));
    const std::int32_t code = CodecDecoder().Seek(handle_, sample);
    if (code != 0) {
        throw EMMCodecError(ErrorText(code) + ": " + std::to_string(sample));
    }
}

std::int64_t TMMCodec::PositionMs() const {
    // Rounded down: sample 45 at 44100 Hz reads as 1 ms.
    return info_.SampleRate > 0 ? Position() * 1000 / info_.SampleRate : 0;
}

void TMMCodec::SetPositionMs(std::int64_t ms) {
    // Rounded up: 1 ms at 44100 Hz gives (44100 + 999) / 1000 = 45 samples, which PositionMs reads
    // back as 1 ms. Negative values start at 0.
    if (info_.SampleRate > 0) {
        // The first sample frame at or after the millisecond: the clock then shows exactly `ms`.
        SetPosition((std::max<std::int64_t>(ms, 0) * info_.SampleRate + 999) / 1000);
    }
}

std::int64_t TMMCodec::LengthMs() const {
    return info_.SampleRate > 0 ? info_.Samples * 1000 / info_.SampleRate : 0;
}

// ---------------------------------------------------------------------------------------------
// TMMCodecFile

TMMCodecFile::TMMCodecFile(TComponent* owner) : TMMDSPComponent(owner) {}

void TMMCodecFile::SetFileName(const std::string& name) {
    // Loading may show a message box: never while the device's thread could wait for the lock.
    if (!name.empty()) {
        LoadCodecDecoder();
    }
    // An open error is held until the format and the change notice have gone out, and is rethrown
    // only after the lock is released.
    std::exception_ptr error;
    {
        std::lock_guard guard(lock_);
        try {
            codec_.SetFileName(name);
        } catch (...) {
            error = std::current_exception();
        }
    }
    // The chain hears of the new format (or of none) either way.
    SetPWaveFormat(codec_.PWaveFormat());
    if (OnChange) {
        OnChange(this);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

std::string TMMCodecFile::FileName() const {
    std::lock_guard guard(lock_);
    return codec_.FileName();
}

bool TMMCodecFile::IsEmpty() const {
    std::lock_guard guard(lock_);
    return codec_.IsEmpty();
}

TMMCodecInfo TMMCodecFile::Info() const {
    std::lock_guard guard(lock_);
    return codec_.Info();
}

TMMCodecTextTags TMMCodecFile::TextTags() const {
    std::lock_guard guard(lock_);
    return codec_.TextTags();
}

std::int64_t TMMCodecFile::LengthMs() const {
    std::lock_guard guard(lock_);
    return codec_.LengthMs();
}

std::int64_t TMMCodecFile::PositionMs() const {
    std::lock_guard guard(lock_);
    return codec_.PositionMs();
}

// The sample actually reached is remembered, for Reset to return to.
void TMMCodecFile::SetPositionMs(std::int64_t ms) {
    std::lock_guard guard(lock_);
    codec_.SetPositionMs(ms);
    setPosition_ = codec_.Position();
}

std::int64_t TMMCodecFile::Position() const {
    std::lock_guard guard(lock_);
    return codec_.Position();
}

void TMMCodecFile::SetPosition(std::int64_t sample) {
    std::lock_guard guard(lock_);
    codec_.SetPosition(sample);
    setPosition_ = codec_.Position();
}

// The position at the first open is where Started begins playing.
void TMMCodecFile::Opened() {
    TMMDSPComponent::Opened();
    std::lock_guard guard(lock_);
    if (!opened_) {
        opened_ = true;
        openPosition_ = codec_.Position();
    }
}

void TMMCodecFile::Started() {
    TMMDSPComponent::Started();
    std::lock_guard guard(lock_);
    if (opened_ && !started_) {
        started_ = true;
        // Clears any pending seek, so a Reset after starting does not reuse a position set before
        // it.
        setPosition_ = -1;
        // What was decoded before the start is not kept: playing begins where the device opened.
        if (!codec_.IsEmpty() && codec_.Position() != openPosition_) {
            codec_.SetPosition(openPosition_);
        }
    }
}

// The flags change under the lock; the base call runs outside it.
void TMMCodecFile::Stopped() {
    {
        std::lock_guard guard(lock_);
        started_ = false;
        setPosition_ = -1;
    }
    TMMDSPComponent::Stopped();
}

void TMMCodecFile::Closed() {
    {
        std::lock_guard guard(lock_);
        started_ = false;
        opened_ = false;
    }
    TMMDSPComponent::Closed();
}

void TMMCodecFile::Reset() {
    TMMDSPComponent::Reset();
    std::lock_guard guard(lock_);
    // What was read ahead is dropped with the device's queue: after a seek the next buffer starts
    // at the position set, even when the device's thread loaded buffers from there before the
    // reset; otherwise where reading stands, the decoder's own read-ahead dropped.
    if (started_ && !codec_.IsEmpty()) {
        codec_.SetPosition(setPosition_ >= 0 ? setPosition_ : codec_.Position());
    }
    setPosition_ = -1;
}

// Runs under the lock for each device buffer. An empty codec gives an empty buffer and leaves
// MoreBuffers alone. Before the start, or while disabled, the buffer is filled with silence.
void TMMCodecFile::LoadBuffer(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
    std::lock_guard guard(lock_);
    if (codec_.IsEmpty()) {
        lpWaveHdr->dwBytesRecorded = 0;
        return;
    }
    if (!started_ || !enabled_) {
        std::memset(lpWaveHdr->lpData, 0, lpWaveHdr->dwBufferLength);
        lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
        MoreBuffers = true;
        return;
    }
    const auto length = static_cast<std::int32_t>(lpWaveHdr->dwBufferLength);
    std::int32_t n = codec_.ReadData(lpWaveHdr->lpData, length);
    // The bytes of whole frames that fit the buffer; a full read before the end means more is to
    // come.
    const std::int32_t whole = length / codec_.PWaveFormat()->nBlockAlign * codec_.PWaveFormat()->nBlockAlign;
    lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(n);
    // A buffer that ends exactly where the stream ends is its last: no empty one may follow.
    if (n == whole && n > 0 && !codec_.IsDone()) {
        MoreBuffers = true;
        return;
    }
    // The end of the stream falls in this buffer.
    TMMBufferHeader* header = AsBufferHeader(lpWaveHdr);
    // Without looping, MoreBuffers keeps whatever the caller passed in.
    if (header->LoopEnabled == 0) {
        return;
    }
    if (header->LoopCount > 0) {
        --header->LoopsLeft;
    }
    // LoopCount 0 loops without end. Otherwise LoopsLeft 2 restarts at the first two ends and
    // stops at the third, where it drops to -1.
    if (header->LoopCount != 0 && header->LoopsLeft < 0) {
        return;
    }
    codec_.SetPosition(0);
    MoreBuffers = true;
    // Marks the restart in the header; the converter's pull loop stops filling when it sees this.
    header->LoopRestart = -1;
    if (n == 0) {
        // A pass that ended with the previous buffer: this one starts the next pass.
        n = codec_.ReadData(lpWaveHdr->lpData, length);
        lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(n);
        MoreBuffers = n > 0;
    }
}

// Any error goes to OnError. If it is handled, the stream ends with an empty buffer; if not, the
// error propagates.
void TMMCodecFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
    try {
        LoadBuffer(lpWaveHdr, MoreBuffers);
    } catch (...) {
        bool handled = false;
        if (OnError) {
            OnError(this, handled);
        }
        if (!handled) {
            throw;
        }
        lpWaveHdr->dwBytesRecorded = 0;
        MoreBuffers = false;
    }
}

// ---------------------------------------------------------------------------------------------

bool GetCodecFileInfo(const std::string& name, TMMCodecInfo& info, TMMCodecTextTags& tags) {
    // The header check comes first, so files that are not codec files never load the library or
    // show its message.
    if (!LooksLikeCodecFile(name) || !LoadCodecDecoder()) {
        return false;
    }
    std::int32_t code = 0;
    TCodecHandle handle = CodecDecoder().Open(name.c_str(), &code);
    if (handle == nullptr) {
        return false;
    }
    CodecDecoder().GetInfo(handle, &info);
    tags = ReadTags(handle);
    // The handle is closed here; only the info and tags leave.
    CodecDecoder().Close(&handle);
    return true;
}

// True only when the library can actually open the file.
bool IsCodecFile(const std::string& name) {
    TMMCodecInfo info{};
    TMMCodecTextTags tags;
    return GetCodecFileInfo(name, info, tags);
}

} // namespace tunefold
