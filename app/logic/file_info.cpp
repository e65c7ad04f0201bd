#include "app/logic/file_info.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "app/logic/mpeg_tag_line.h"
#include "engine/framework/file_memo.h"
#include "engine/sources/codec_file.h"
#include "engine/sources/mpeg_file.h"
#include "engine/sources/wave_file.h"
#include "engine/sources/wave_io.h"
#include "platform/wave_layout.h"

namespace tunefold {

namespace {

std::string MpegInfoLine(const TMMMpegInfo& info) {
    static const char* const layers[] = {"Layer I; ", "Layer II; ", "Layer III; "};
    static const char* const modes[] = {"Stereo;", "Joint Stereo;", "Dual Channel;", "Mono;"};
    std::string line = "ISO MPEG ";
    line += info.Version == v1 ? "1 - " : "2 - ";
    if (info.Layer >= 1 && info.Layer <= 3) {
        line += layers[info.Layer - 1];
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%2.3f kHz; %d KBit/s; ", info.SampleRate / 1000.0, info.BitRate);
    line += buffer;
    if (info.Mode <= 3) {
        line += modes[info.Mode];
    }
    return line;
}

// Float and extensible records are named by what their samples are; every other tag by its name.
std::string WaveFormatName(const WAVEFORMATEX* f) {
    platform::WaveLayout layout;
    if (f != nullptr &&
        (f->wFormatTag == platform::WAVE_FORMAT_EXTENSIBLE ||
         f->wFormatTag == platform::WAVE_FORMAT_IEEE_FLOAT) &&
        platform::ReadWaveLayout(*f, layout)) {
        return layout.isFloat ? "IEEE Float" : "PCM";
    }
    return FormatTagName(f);
}

bool DescribeMpeg(const std::string& path, FileInfo& result) {
    TMMMpegInfo info{};
    TMMMpegTextTags tags;
    // A file of another container never goes to the MPEG decoder: it could find frame headers in
    // compressed data of another kind.
    if (LooksLikeCodecFile(path) || !IsMpegFile(path) || !GetMpegFileInfo(path, info, tags)) {
        return false;
    }
    result.infoLine = MpegInfoLine(info);
    result.lengthMs = info.Time;
    result.tagLine = MpegTagLine(info, tags);
    return true;
}

bool DescribeWave(const std::string& path, FileInfo& result) {
    PWaveIORecord rec = nullptr;
    if (WaveIOOpenInfo(rec, path, platform::mmioFOURCC('W', 'A', 'V', 'E'), wioFile) != WIOERR_NOERROR) {
        return false;
    }
    // Two blanks after the dash, as the playlist editor writes it.
    result.infoLine = "WAVE - " + std::string(" ") + WaveFormatName(rec->Format.get()) + " " +
                      FormatDescription(rec->Format.get());
    result.lengthMs = WaveSamplesToMs(*rec->Format, rec->TotalSamples);
    WaveIOClose(rec);
    return true;
}

bool DescribeCodec(const std::string& path, FileInfo& result) {
    TMMCodecInfo info{};
    TMMCodecTextTags tags;
    if (!GetCodecFileInfo(path, info, tags)) {
        return false;
    }
    result.infoLine = CodecInfoLine(info);
    result.lengthMs = info.SampleRate > 0 ? info.Samples * 1000 / info.SampleRate : 0;
    // The same layout and field limits as an MPEG file's text tags.
    result.tagLine = MpegTagLine(TMMMpegInfo{}, TMMMpegTextTags{tags.Title, tags.Artist, tags.Album});
    return true;
}

// The kinds of source, in the order they are tried: a new kind is one more row.
struct TSourceKind {
    FileKind kind;
    bool (*describe)(const std::string& path, FileInfo& result);
};
constexpr std::array<TSourceKind, 3> kSourceKinds = {{
    {FileKind::Mpeg, DescribeMpeg},
    {FileKind::Wave, DescribeWave},
    {FileKind::Codec, DescribeCodec},
}};

// The last few answers: the playlist entry, the open and the info display ask about the same file
// in a row.
using TDescriptionMemo = TFileMemo<FileInfo, 8>;

TDescriptionMemo& Memo() {
    static TDescriptionMemo memo;
    return memo;
}

} // namespace

std::string CodecInfoLine(const TMMCodecInfo& info) {
    char buffer[96];
    std::string line = info.CodecName;
    std::snprintf(buffer, sizeof buffer, " %2.3f kHz, ", info.SampleRate / 1000.0);
    line += buffer;
    if (info.BitsPerSample > 0) {
        line += std::to_string(info.BitsPerSample) + " Bit, ";
    } else {
        line += std::to_string(info.BitRate) + " KBit/s, ";
    }
    if (info.Channels == 1) {
        line += "Mono";
    } else if (info.Channels == 2) {
        line += "Stereo";
    } else {
        line += std::to_string(info.Channels) + " Channels";
    }
    return line;
}

FileInfo DescribeFile(const std::string& path) {
    const auto stamp = TDescriptionMemo::StampOf(path);
    if (auto known = Memo().Find(path, stamp)) {
        return *known;
    }
    FileInfo result;
    for (const TSourceKind& row : kSourceKinds) {
        FileInfo candidate;
        if (row.describe(path, candidate)) {
            candidate.kind = row.kind;
            result = candidate;
            break;
        }
    }
    // What is no audio file now may be one once a missing decoder library is back.
    if (result.kind != FileKind::Unknown) {
        Memo().Keep(path, stamp, result);
    }
    return result;
}

} // namespace tunefold
