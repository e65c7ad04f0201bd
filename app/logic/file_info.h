// What the player tells about a file: its kind (which source plays it), the playlist editor's info
// line, the length the player shows, and the tag text of the player's second display line (also
// what `tunefold-render --info` prints). This is the one place that decides a file's kind: every
// caller asks DescribeFile, which tries each kind of source in turn (MPEG, WAVE, then the codec
// source's kinds) and keeps its last answers, so a file on its way to the chain is probed once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/codec/mmcodec.h"

namespace tunefold {

enum class FileKind { Unknown, Mpeg, Wave, Codec };

struct FileInfo {
    FileKind kind = FileKind::Unknown;
    std::string infoLine = "Unknown File";
    std::int64_t lengthMs = 0;
    std::string tagLine;
};

FileInfo DescribeFile(const std::string& path);

// The info line of a codec-source file: "FLAC 44.100 kHz, 16 Bit, Stereo" for a lossless stream,
// "Opus 48.000 kHz, 128 KBit/s, Stereo" for a lossy one.
std::string CodecInfoLine(const TMMCodecInfo& info);

} // namespace tunefold
