/*
 * Drives the MPEG decoder library, which is loaded at run time. A shared loader finds the library
 * and fills its entry points. TMMMpeg wraps one decoder handle: the library's change callback
 * keeps its stream information, text tags and PCM format current, and it reads, seeks and rewinds.
 * TMMMPEGFile puts a TMMMpeg into the DSP chain: it opens the decoder when the chain opens,
 * positions it on start, and fills each device buffer under a lock it shares with outside seeks.
 * The free routines ask a short-lived decoder whether a file is MPEG and what it holds, and keep
 * its answers per file.
 */
#include "engine/sources/mpeg_file.h"
#include "engine/framework/file_memo.h"
#include "engine/sources/decoder_library.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/sources/wave_io.h"
#include "platform/dialogs.h"
#include "platform/dynamic_library.h"
#include "platform/mmio.h"

namespace tunefold {

namespace {

// Looks up every entry point, including those the player can do without; a missing one stays null.
bool LookupAll(const platform::DynamicLibrary& lib, TMpegEntryPoints& e) {
    LookupEntry(lib, e.Version, "mpeg_Version");
    LookupEntry(lib, e.Init, "mpeg_Init");
    LookupEntry(lib, e.Done, "mpeg_Done");
    LookupEntry(lib, e.SetFileName, "mpeg_SetFileName");
    LookupEntry(lib, e.GetFileName, "mpeg_GetFileName");
    LookupEntry(lib, e.GetEmpty, "mpeg_GetEmpty");
    LookupEntry(lib, e.GetFileInfo, "mpeg_GetFileInfo");
    LookupEntry(lib, e.OpenFile, "mpeg_OpenFile");
    LookupEntry(lib, e.CloseFile, "mpeg_CloseFile");
    LookupEntry(lib, e.ResetFile, "mpeg_ResetFile");
    LookupEntry(lib, e.ReadDataBytes, "mpeg_ReadDataBytes");
    LookupEntry(lib, e.GetDone, "mpeg_GetDone");
    LookupEntry(lib, e.SetPosition, "mpeg_SetPosition");
    LookupEntry(lib, e.GetPosition, "mpeg_GetPosition");
    LookupEntry(lib, e.SetChannelMode, "mpeg_SetChannelMode");
    LookupEntry(lib, e.GetChannelMode, "mpeg_GetChannelMode");
    LookupEntry(lib, e.SetTrailingHeader, "mpeg_SetTrailingHeader");
    LookupEntry(lib, e.SetExactPosition, "mpeg_SetExactPosition");
    LookupEntry(lib, e.Clear, "mpeg_Clear");
    LookupEntry(lib, e.GetErrorText, "mpeg_GetErrorText");
    LookupEntry(lib, e.SetDecodeCallback, "mpeg_SetDecodeCallback");
    LookupEntry(lib, e.SetDecodeMode, "mpeg_SetDecodeMode");
    LookupEntry(lib, e.SetFileOffset, "mpeg_SetFileOffset");
    LookupEntry(lib, e.AbortReadData, "mpeg_AbortReadData");
    LookupEntry(lib, e.ScanFile, "mpeg_ScanFile");
    LookupEntry(lib, e.ScanFileEx, "mpeg_ScanFileEx");
    LookupEntry(lib, e.EncryptFile, "mpeg_EncryptFile");
    LookupEntry(lib, e.ReadID3Tag, "mpeg_ReadID3Tag");
    LookupEntry(lib, e.GetTextTag, "mpeg_GetTextTag");
    // Everything the player calls must be there; a library without them is as good as too old.
    return e.Init && e.Done && e.SetFileName && e.GetFileName && e.GetEmpty && e.GetFileInfo && e.OpenFile &&
           e.CloseFile && e.ResetFile && e.ReadDataBytes && e.GetDone && e.SetPosition && e.GetPosition &&
           e.SetChannelMode && e.GetChannelMode && e.SetTrailingHeader && e.SetExactPosition && e.Clear &&
           e.GetErrorText;
}

// A function-local static, so the loader is built once on first use, with its name, minimum
// version and lookup, and the language makes that start thread-safe.
TDecoderLoader<TMpegEntryPoints>& Loader() {
    static TDecoderLoader<TMpegEntryPoints> loader(MMMPEG_LIBRARY_NAME, 20, LookupAll);
    return loader;
}

// Gives an empty string when the entry point is absent or the library fails to describe the code.
// The last byte is forced to zero, so a text that fills the whole buffer is cut to 255 characters.
std::string ErrorText(std::int32_t code) {
    char buffer[256] = {0};
    const auto& e = MpegDecoder();
    if (e.GetErrorText == nullptr || e.GetErrorText(code, buffer, sizeof buffer) != 0) {
        return {};
    }
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

// Each char goes to toupper as unsigned char, so bytes above 127 are valid arguments.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The common preconditions of the free routines.
bool MayBeMpegFile(const std::string& name) {
    if (!LoadMpegDecoder() || name.empty()) {
        return false;
    }
    const std::string upper = Upper(name);
    return platform::mmioFileExists(name) || upper.find("RESOURCE://") != std::string::npos ||
           upper.find("POINTER://") != std::string::npos;
}

// -1 when the file is not a RIFF WAVE file, else its format tag.
int WaveFormatTag(const std::string& name) {
    // Opens only the file's header information. A file that is not RIFF WAVE fails here and gives
    // -1.
    PWaveIORecord rec = nullptr;
    if (WaveIOOpenInfo(rec, name, platform::mmioFOURCC('W', 'A', 'V', 'E'), wioFile) != WIOERR_NOERROR) {
        return -1;
    }
    int tag = rec->Format->wFormatTag;
    WaveIOClose(rec);
    return tag;
}

// A decoder with no change callback, for one question. A handle that came back together with a
// nonzero code is released at once, so callers see null.
struct TempDecoder {
    TMpegHandle handle = nullptr;
    TempDecoder() {
        std::int32_t code = 0;
        handle = MpegDecoder().Init(&code, nullptr, nullptr);
        if (code != 0 && handle != nullptr) {
            MpegDecoder().Done(&handle);
        }
    }
    ~TempDecoder() {
        if (handle != nullptr) {
            MpegDecoder().Done(&handle);
        }
    }
};

// What the decoder said of a file.
struct Probe {
    bool isMpeg = false;
    TMMMpegInfo info{};
    TMMMpegTextTags tags;
};

// Asking the decoder about a file opens and scans it whole, and the same file is asked about several
// times in a row (its playlist entry, its info line, then playing it).
using TProbeMemo = TFileMemo<Probe, 16>;

TProbeMemo& Probes() {
    static TProbeMemo memo;
    return memo;
}

// Answers are looked up by name together with the stamp from StampOf. A decoder that cannot be
// created gives a negative answer that is not kept, so the next call tries again.
Probe ProbeWithDecoder(const std::string& name) {
    const auto stamp = TProbeMemo::StampOf(name);
    if (auto known = Probes().Find(name, stamp)) {
        return *known;
    }
    Probe probe;
    TempDecoder d;
    if (d.handle == nullptr) {
        return probe;
    }
    const auto& e = MpegDecoder();
    // The && chain stops at the first step that fails, and the file counts as MPEG only when all
    // five steps succeed.
    probe.isMpeg = e.SetFileName(d.handle, name.c_str()) == 0 && e.GetEmpty(d.handle) == 0 &&
                   e.OpenFile(d.handle) == 0 && e.CloseFile(d.handle) == 0 &&
                   e.GetFileInfo(d.handle, &probe.info) == 0;
    if (probe.isMpeg) {
        probe.tags = ReadMpegTextTags(d.handle);
    } else {
        // A negative answer keeps zeroed info, never what a failed step may have left half filled.
        probe.info = TMMMpegInfo{};
    }
    Probes().Keep(name, stamp, probe);
    return probe;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// loader

bool LoadMpegDecoder() {
    // The lambda runs on each failed attempt, so each failure shows a message box naming the
    // reason: the library is missing, or it is too old or incomplete.
    return Loader().Load([](TDecoderLoader<TMpegEntryPoints>::Refusal why) {
        platform::Dialogs().MessageBox(why == TDecoderLoader<TMpegEntryPoints>::Refusal::Missing
                                           ? "Unable to load MMMPEG32.DLL"
                                           : "Invalid Mpeg Decoder DLL version",
                                       "Error", platform::MB_OK | platform::MB_ICONERROR);
    });
}

void SetMpegDecoderLibraryName(const std::string& name) {
    Loader().SetName(name);
}

void UnloadMpegDecoder() {
    Loader().Unload();
}

const TMpegEntryPoints& MpegDecoder() {
    return Loader().Entries();
}

// ---------------------------------------------------------------------------------------------
// TMMMpeg

void TMMMpeg::Raise(std::int32_t code, const std::string& suffix) {
    // The exception text is the library's description of the code, with the caller's suffix after
    // it.
    throw EMMMpegError(ErrorText(code) + suffix);
}

void TMMMpeg::Check(std::int32_t code) const {
    if (code != 0) {
        Raise(code);
    }
}

// Throws when the library is missing, so a TMMMpeg never exists without its entry points.
TMMMpeg::TMMMpeg() {
    if (!LoadMpegDecoder()) {
        throw EMMMpegError(std::string("Unable to load") + " MMMPEG32.DLL");
    }
    std::int32_t code = 0;
    // The library gets this object as its callback argument, so it calls NotifyThunk on this
    // instance until the handle is done.
    handle_ = MpegDecoder().Init(&code, &TMMMpeg::NotifyThunk, this);
    // A handle returned with a failing code is released before the throw, so a failed constructor
    // holds nothing.
    if (code != 0 || handle_ == nullptr) {
        if (handle_ != nullptr) {
            MpegDecoder().Done(&handle_);
        }
        Raise(code);
    }
}

TMMMpeg::~TMMMpeg() {
    // A destructor must not throw, so a failing close is ignored; the handle is still released
    // after it.
    try {
        CloseFile();
    } catch (...) {
    }
    if (handle_ != nullptr) {
        MpegDecoder().Done(&handle_);
    }
}

void TMMMpeg::NotifyThunk(std::int32_t /*value*/, void* user) {
    auto* self = static_cast<TMMMpeg*>(user);
    // Nothing may unwind through the library: an error here is raised once the call returns.
    try {
        self->StreamInfoChanged();
    } catch (...) {
        self->notifyError_ = std::current_exception();
    }
}

// Runs from the library's callback. With a file it refreshes the info, tags and PCM format
// together, so the chain never sees a format from the old stream with info from the new one.
// Without a file it zeroes the info and the tags.
void TMMMpeg::StreamInfoChanged() {
    if (!IsEmpty()) {
        Check(MpegDecoder().GetFileInfo(handle_, &info_));
        textTags_ = ReadMpegTextTags(handle_);
        BuildFormat();
    } else {
        std::memset(&info_, 0, sizeof info_);
        textTags_ = {};
    }
    if (OnChange) {
        OnChange(this);
    }
}

void TMMMpeg::BuildFormat() {
    // Mono when the stream has one channel or the channel mode picks a single channel. For
    // example, a stereo stream played at 44100 Hz with mode cmBoth gives 2 channels, 4 bytes per
    // frame and 176400 bytes per second.
    const int channels = (info_.Mode == smSingleChannel || ChannelMode() != cmBoth) ? 1 : 2;
    MakePCMFormat(format_, 16, channels, static_cast<DWORD>(info_.PlaybackRate));
}

void TMMMpeg::SetFileName(const std::string& name) {
    // An open file is closed before the library switches files.
    if (open_) {
        CloseFile();
    }
    // Cleared first, so that only an error raised by this call's own callback is rethrown.
    notifyError_ = nullptr;
    std::int32_t code = MpegDecoder().SetFileName(handle_, name.c_str());
    if (notifyError_) {
        auto e = notifyError_;
        notifyError_ = nullptr;
        std::rethrow_exception(e);
    }
    Check(code);
}

std::string TMMMpeg::FileName() const {
    char buffer[256] = {0};
    // A name longer than the buffer comes back cut to 255 characters.
    Check(MpegDecoder().GetFileName(handle_, buffer, sizeof buffer));
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

void TMMMpeg::SetTrailingHeader(std::int32_t value) {
    // An unchanged value makes no library call.
    if (value == trailingHeader_) {
        return;
    }
    trailingHeader_ = value;
    Check(MpegDecoder().SetTrailingHeader(handle_, value));
}

void TMMMpeg::SetExactposition(bool value) {
    exactPosition_ = value;
    Check(MpegDecoder().SetExactPosition(handle_, value ? 1 : 0));
}

TChannelMode TMMMpeg::ChannelMode() const {
    std::int32_t mode = 0;
    MpegDecoder().GetChannelMode(handle_, &mode);
    // Only the low byte of the library's value is the mode.
    return static_cast<TChannelMode>(mode & 0xFF);
}

void TMMMpeg::SetChannelMode(TChannelMode value) {
    // The output layout may not change while the device plays.
    if (open_) {
        throw EMMMpegError("Change to property while device was open");
    }
    Check(MpegDecoder().SetChannelMode(handle_, static_cast<std::int32_t>(value)));
    if (!IsEmpty()) {
        const WAVEFORMATEX before = format_;
        BuildFormat();
        // The decoder delivers the new layout from now on: the chain must hear of it as it hears
        // of a new file, or it would play mono data as stereo at twice the speed.
        if (std::memcmp(&before, &format_, sizeof before) != 0 && OnChange) {
            OnChange(this);
        }
    }
}

bool TMMMpeg::IsEmpty() const {
    return MpegDecoder().GetEmpty(handle_) != 0;
}

void TMMMpeg::OpenFile() {
    // Does nothing without a file or when the file is already open.
    if (!IsEmpty() && !open_) {
        Check(MpegDecoder().OpenFile(handle_));
        open_ = true;
    }
}

void TMMMpeg::CloseFile() {
    if (open_) {
        // The flag drops before the call, so a close that throws still counts as closed, and the
        // destructor's close does not try again.
        open_ = false;
        Check(MpegDecoder().CloseFile(handle_));
    }
}

void TMMMpeg::ResetFile() {
    if (open_) {
        Check(MpegDecoder().ResetFile(handle_));
    }
}

std::int32_t TMMMpeg::ReadData(void* buffer, std::int32_t count) {
    if (!open_) {
        return 0;
    }
    // A negative count is the library's error code, negated.
    std::int32_t n = MpegDecoder().ReadDataBytes(handle_, buffer, count);
    if (n < 0) {
        Raise(-n);
    }
    return n;
}

bool TMMMpeg::IsDone() const {
    return MpegDecoder().GetDone(handle_) != 0;
}

std::int32_t TMMMpeg::Position() const {
    return MpegDecoder().GetPosition(handle_);
}

void TMMMpeg::SetPosition(std::int32_t frame) {
    // When open, the seek lands two frames early, never below 0, and the loop below decodes up to
    // the target. For frame 10 the library seeks to 8, and frames 8 and 9 are decoded and thrown
    // away. When closed it seeks straight to the target.
    const std::int32_t start = open_ ? std::max(frame - 2, 0) : std::max(frame, 0);
    std::int32_t code = MpegDecoder().SetPosition(handle_, start);
    if (code != 0) {
        // The message names the frame asked for, not the one the seek went to.
        Raise(code, ": " + std::to_string(frame));
    }
    if (!open_) {
        return;
    }
    // Decoding the frames before the target rebuilds the state the target frame depends on.
    std::uint8_t scratch[4608];
    // One frame's worth of bytes, held between 4 and the scratch size. The loop ends early at the
    // end of the stream or on a read that gives nothing.
    const std::int32_t bytes = std::clamp(FrameBytes(), 4, static_cast<std::int32_t>(sizeof scratch));
    while (Position() < frame && !IsDone()) {
        if (ReadData(scratch, bytes) <= 0) {
            break;
        }
    }
}

std::int32_t TMMMpeg::FrameTime() const {
    return IsEmpty() ? 0 : static_cast<std::int32_t>(std::lround(info_.FrameTime));
}

std::int32_t TMMMpeg::FrameBytes() const {
    if (IsEmpty()) {
        return 0;
    }
    // Bytes per second times frame time, rounded and cut down to a multiple of 4. For example,
    // 176400 bytes per second and 26.122 ms give 4607.9, which rounds to 4608 and stays 4608.
    auto bytes = static_cast<std::int32_t>(std::lround(format_.nAvgBytesPerSec * info_.FrameTime / 1000.0));
    return bytes & ~3;
}

// ---------------------------------------------------------------------------------------------
// TMMMPEGFile

TMMMPEGFile::TMMMPEGFile(TComponent* owner) : TMMDSPComponent(owner) {
    // Each change of stream in the decoder reaches the chain through MpegChanged.
    mpeg_.OnChange = [this](TObject*) { MpegChanged(); };
}

TMMMPEGFile::~TMMMPEGFile() {
    // The callback captures this, so it is cleared before the stage's own members go away.
    mpeg_.OnChange = nullptr;
}

void TMMMPEGFile::MpegChanged() {
    // The chain takes on the decoder's current format, or none when there is no file.
    SetPWaveFormat(mpeg_.PWaveFormat());
    if (OnChange) {
        OnChange(this);
    }
}

// Without a file, each of these getters gives a fixed default instead of asking the library.
TMpegVersion TMMMPEGFile::Version() const {
    return mpeg_.IsEmpty() ? v1 : static_cast<TMpegVersion>(mpeg_.Info().Version);
}
std::int32_t TMMMPEGFile::Layer() const {
    return mpeg_.IsEmpty() ? 0 : mpeg_.Info().Layer;
}
TSampleMode TMMMPEGFile::Mode() const {
    return mpeg_.IsEmpty() ? smStereo : static_cast<TSampleMode>(mpeg_.Info().Mode);
}
std::int32_t TMMMPEGFile::BitRate() const {
    return mpeg_.IsEmpty() ? 0 : mpeg_.Info().BitRate;
}
std::int32_t TMMMPEGFile::SampleRate() const {
    return mpeg_.IsEmpty() ? 0 : mpeg_.Info().SampleRate;
}
std::int32_t TMMMPEGFile::PlayBackRate() const {
    return mpeg_.IsEmpty() ? 0 : mpeg_.Info().PlaybackRate;
}
std::int32_t TMMMPEGFile::Frames() const {
    return mpeg_.IsEmpty() ? 0 : mpeg_.Info().Frames;
}
std::int32_t TMMMPEGFile::Time() const {
    return mpeg_.IsEmpty() ? 0 : mpeg_.Info().Time;
}

void TMMMPEGFile::Opened() {
    TMMDSPComponent::Opened();
    // Opens the decoder only once per open of the chain. It notes where the decoder stands, so
    // each start plays from that point.
    if (!decoderOpen_) {
        mpeg_.OpenFile();
        decoderOpen_ = true;
        openPosition_ = mpeg_.Position();
    }
}

void TMMMPEGFile::Started() {
    TMMDSPComponent::Started();
    // Positions only on a start that follows an open, and only once until the next stop.
    if (decoderOpen_ && !started_) {
        started_ = true;
        // Without a file there is nothing to position (the library would refuse).
        if (!mpeg_.IsEmpty()) {
            mpeg_.SetPosition(openPosition_);
        }
    }
}

void TMMMPEGFile::Stopped() {
    // Only marks the stage as stopped; the decoder stays open and keeps its position.
    if (decoderOpen_ && started_) {
        started_ = false;
    }
    TMMDSPComponent::Stopped();
}

void TMMMPEGFile::Closed() {
    if (decoderOpen_) {
        // Passes through Stopped first, so a later open and start begin from a stopped state.
        Stopped();
        mpeg_.CloseFile();
        decoderOpen_ = false;
    }
    TMMDSPComponent::Closed();
}

void TMMMPEGFile::SetPosition(std::int32_t frame) {
    // Held against LoadBuffer on the device's thread. The position is kept so that a reset of the
    // chain returns to it.
    std::lock_guard guard(seekLock_);
    mpeg_.SetPosition(frame);
    setPosition_ = frame;
}

void TMMMPEGFile::Reset() {
    TMMDSPComponent::Reset();
    std::lock_guard guard(seekLock_);
    // Seeks again only when an outside seek happened since the last reset, the stage is started
    // and there is a file. The remembered position is then forgotten in every case.
    if (setPosition_ >= 0 && started_ && !mpeg_.IsEmpty()) {
        mpeg_.SetPosition(setPosition_);
    }
    setPosition_ = -1;
}

void TMMMPEGFile::LoadBuffer(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
    std::lock_guard guard(seekLock_);
    const bool hasFile = !mpeg_.IsEmpty();
    if (hasFile && started_ && enabled_) {
        std::int32_t n =
            mpeg_.ReadData(lpWaveHdr->lpData, static_cast<std::int32_t>(lpWaveHdr->dwBufferLength));
        lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(std::max(n, 0));
        // With no data, the buffer goes back empty and MoreBuffers is left as the caller set it.
        if (n <= 0) {
            return;
        }
        if (!mpeg_.IsDone()) {
            MoreBuffers = true;
            return;
        }
        TMMBufferHeader* header = AsBufferHeader(lpWaveHdr);
        // With looping on, a LoopCount of 0 rewinds at every end. Otherwise each end uses up one
        // loop, and playback ends once LoopsLeft falls below zero.
        if (header->LoopEnabled != 0) {
            if (header->LoopCount > 0) {
                --header->LoopsLeft;
            }
            if (header->LoopCount != 0 && header->LoopsLeft < 0) {
                return;
            }
            mpeg_.ResetFile();
            MoreBuffers = true;
            header->LoopRestart = -1;
        }
        return;
    }
    // A file that is stopped or disabled fills the buffer with silence and asks for more, so the
    // device keeps running.
    if (hasFile) {
        std::memset(lpWaveHdr->lpData, 0, lpWaveHdr->dwBufferLength);
        lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
        MoreBuffers = true;
        return;
    }
    // Without a file, the buffer goes back empty and MoreBuffers is left untouched.
    lpWaveHdr->dwBytesRecorded = 0;
}

void TMMMPEGFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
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
        // An orderly end: the buffer's first four bytes as they stand, and no more.
        lpWaveHdr->dwBytesRecorded = std::min<DWORD>(4, lpWaveHdr->dwBufferLength);
        MoreBuffers = false;
    }
}

// ---------------------------------------------------------------------------------------------

bool IsMpegFile(const std::string& name) {
    if (!MayBeMpegFile(name)) {
        return false;
    }
    // A RIFF WAVE file is judged by its format tag alone, with no decoding; only tags 80 and 85
    // count.
    int tag = WaveFormatTag(name);
    if (tag >= 0) {
        return tag == 80 || tag == 85;
    }
    // Any other file is asked of the decoder, and the answer is kept per file.
    return ProbeWithDecoder(name).isMpeg;
}

TMMMpegTextTags ReadMpegTextTags(TMpegHandle handle) {
    TMMMpegTextTags tags;
    const auto& e = MpegDecoder();
    // Without the entry point or a handle, every field stays empty.
    if (e.GetTextTag == nullptr || handle == nullptr) {
        return tags;
    }
    auto read = [&](std::int32_t field, std::string& out) {
        char buffer[1024];
        // A field the library cannot give keeps its empty value. Text longer than 1023 bytes is
        // cut off.
        if (e.GetTextTag(handle, field, buffer, sizeof buffer) == 0) {
            buffer[sizeof buffer - 1] = '\0';
            out = buffer;
        }
    };
    read(MPEG_TEXT_TITLE, tags.Title);
    read(MPEG_TEXT_ARTIST, tags.Artist);
    read(MPEG_TEXT_ALBUM, tags.Album);
    return tags;
}

bool GetMpegFileInfo(const std::string& name, TMMMpegInfo& info) {
    TMMMpegTextTags unused;
    return GetMpegFileInfo(name, info, unused);
}

bool GetMpegFileInfo(const std::string& name, TMMMpegInfo& info, TMMMpegTextTags& tags) {
    if (!MayBeMpegFile(name)) {
        return false;
    }
    int tag = WaveFormatTag(name);
    // A RIFF WAVE file with any other format tag is refused before a decoder is made. One with tag
    // 80 or 85 is still probed, for its info.
    if (tag >= 0 && tag != 80 && tag != 85) {
        return false;
    }
    const Probe probe = ProbeWithDecoder(name);
    // On failure, the caller's info and tags are left as they were.
    if (probe.isMpeg) {
        info = probe.info;
        tags = probe.tags;
    }
    return probe.isMpeg;
}

} // namespace tunefold
