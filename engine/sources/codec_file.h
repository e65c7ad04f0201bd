// The other file kinds (FLAC, ALAC and AAC in MP4, Ogg Vorbis, Opus, WavPack, Monkey's Audio)
// through the codec decoder library loaded at run time: the loader, TMMCodec (one open file, its
// stream information and the PCM it delivers), the source stage TMMCodecFile, and the free routines
// IsCodecFile and GetCodecFileInfo.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/framework/dsp_component.h"
#include "engine/framework/errors.h"
#include "platform/codec/mmcodec.h"

namespace tunefold {

TUNEFOLD_ERROR_CLASS(EMMCodecError, EMMError);

// The names the codec source's files usually carry (lower case). Only the lists and dialogs go by
// them; what plays a file is decided by its content.
inline constexpr std::array<std::string_view, 8> kCodecFileExtensions = {".flac", ".m4a",  ".mp4", ".ogg",
                                                                         ".oga",  ".opus", ".wv",  ".ape"};

// The message the loader shows when the library cannot be loaded.
extern const char* const kCodecLibraryMissing;
// ... and when it is there but too old.
extern const char* const kCodecLibraryTooOld;

// Loads the decoder library once (next to the program, then the library folders, then the system's
// library folders) and looks its entry points up. On failure it shows one of the two messages above
// (once, until a load succeeds) and returns false; the next call tries again.
bool LoadCodecDecoder();
// Tests: the file name the loader looks for, and forgetting a loaded library (no instance may live).
void SetCodecDecoderLibraryName(const std::string& name);
void UnloadCodecDecoder();

struct TCodecEntryPoints {
    decltype(&::codec_Version) Version = nullptr;
    decltype(&::codec_Open) Open = nullptr;
    decltype(&::codec_OpenMemory) OpenMemory = nullptr;
    decltype(&::codec_Close) Close = nullptr;
    decltype(&::codec_GetInfo) GetInfo = nullptr;
    decltype(&::codec_GetTextTag) GetTextTag = nullptr;
    decltype(&::codec_Read) Read = nullptr;
    decltype(&::codec_GetDone) GetDone = nullptr;
    decltype(&::codec_Seek) Seek = nullptr;
    decltype(&::codec_GetPosition) GetPosition = nullptr;
    decltype(&::codec_GetErrorText) GetErrorText = nullptr;
};
// The loaded entry points (valid after LoadCodecDecoder returned true).
const TCodecEntryPoints& CodecDecoder();

// The text fields of a file's tags, UTF-8 (empty where the file has none).
struct TMMCodecTextTags {
    std::string Title;
    std::string Artist;
    std::string Album;
    bool operator==(const TMMCodecTextTags&) const = default;
};

// True when the file's first bytes are those of a container the library reads (FLAC, Ogg, MP4,
// WavPack, Monkey's Audio), an ID3v2 tag before them allowed. Reading them needs no library: a file
// that fails here never loads it.
bool LooksLikeCodecFile(const std::string& name);

class TMMCodec : public TObject {
public:
    TMMCodec() = default;
    ~TMMCodec() override;
    TMMCodec(const TMMCodec&) = delete;
    TMMCodec& operator=(const TMMCodec&) = delete;

    // Opens `name` (an empty name closes the file). A file the library cannot play leaves the
    // codec empty and raises EMMCodecError with the library's reason.
    void SetFileName(const std::string& name);
    // The same for bytes in memory, which stay the caller's and must outlive the file.
    void SetMemory(const void* data, std::size_t size);
    const std::string& FileName() const { return fileName_; }
    bool IsEmpty() const { return handle_ == nullptr; }

    const TMMCodecInfo& Info() const { return info_; }
    const TMMCodecTextTags& TextTags() const { return tags_; }
    // 16-bit PCM of one or two channels at the stream's rate; none while there is no file.
    const WAVEFORMATEX* PWaveFormat() const { return IsEmpty() ? nullptr : &format_; }

    // Up to `count` bytes of PCM (whole sample frames); 0 at the end of the stream.
    std::int32_t ReadData(void* buffer, std::int32_t count);
    // True when no sample follows.
    bool IsDone() const;
    // Sample frames.
    std::int64_t Position() const;
    void SetPosition(std::int64_t sample);
    std::int64_t Length() const { return info_.Samples; }
    // Milliseconds.
    std::int64_t PositionMs() const;
    void SetPositionMs(std::int64_t ms);
    std::int64_t LengthMs() const;

private:
    void Take(TCodecHandle handle, std::int32_t code, const std::string& name);
    void Close();

    TCodecHandle handle_ = nullptr;
    std::string fileName_;
    TMMCodecInfo info_{};
    TMMCodecTextTags tags_;
    WAVEFORMATEX format_{};
};

class TMMCodecFile : public TMMDSPComponent {
public:
    explicit TMMCodecFile(TComponent* owner = nullptr);

    TNotifyEvent OnChange;
    TMMErrorEvent OnError;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    // Selects a file; an empty name leaves the stage without one. Raises EMMCodecError for a file
    // the library cannot play (the stage is then without a file).
    void SetFileName(const std::string& name);
    std::string FileName() const;
    bool IsEmpty() const;
    TMMCodecInfo Info() const;
    TMMCodecTextTags TextTags() const;
    std::int32_t SampleRate() const { return Info().SampleRate; }
    std::int32_t BitRate() const { return Info().BitRate; }
    std::int64_t LengthMs() const;
    std::int64_t PositionMs() const;
    // Where the next buffer starts; the stage may be playing (paused) meanwhile. A reset of the
    // chain (the device dropping its queue) comes back to this position: what the device's thread
    // read past it meanwhile is dropped with the queue.
    void SetPositionMs(std::int64_t ms);
    std::int64_t Position() const;
    void SetPosition(std::int64_t sample);

    bool PublishesInput() const override { return false; }
    void Opened() override;
    void Started() override;
    void Stopped() override;
    void Closed() override;
    void Reset() override;
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

private:
    void LoadBuffer(PWaveHdr lpWaveHdr, bool& MoreBuffers);

    // The device's thread reads while the GUI thread seeks or asks for the position.
    mutable std::mutex lock_;
    TMMCodec codec_;
    bool enabled_ = true;
    bool opened_ = false;
    bool started_ = false;
    std::int64_t openPosition_ = 0;
    // The position last set from outside, until the next reset, start or stop.
    std::int64_t setPosition_ = -1;
};

// The file's stream information and tags; false when it is no file the library plays (or the
// library is missing).
bool GetCodecFileInfo(const std::string& name, TMMCodecInfo& info, TMMCodecTextTags& tags);
bool IsCodecFile(const std::string& name);

} // namespace tunefold
