// The codec source fed from memory (the decoder library's own I/O over the bytes, no file): opening,
// the stream information and tags, decoding to the end, and seeks to the middle, past the end and
// back to the start. Whatever the bytes, this ends cleanly: no crash, no hang, bounded memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/framework/errors.h"
#include "engine/sources/codec_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tunefold;
    if (!LoadCodecDecoder()) {
        return 0;
    }
    try {
        TMMCodec codec;
        codec.SetMemory(data, size);
        const WAVEFORMATEX* format = codec.PWaveFormat();
        if (format == nullptr || format->nBlockAlign == 0) {
            return 0;
        }
        (void)codec.TextTags();
        std::vector<std::uint8_t> buffer(16384);
        const auto bytes = static_cast<std::int32_t>(buffer.size());
        // At most about a minute of decoded sound: a tiny input may claim hours.
        for (int guard = 0; guard < 400; ++guard) {
            if (codec.ReadData(buffer.data(), bytes) <= 0) {
                break;
            }
        }
        codec.SetPosition(codec.Length() / 2);
        codec.ReadData(buffer.data(), bytes);
        codec.SetPosition(codec.Length() + 1000);
        codec.ReadData(buffer.data(), bytes);
        codec.SetPosition(0);
        codec.ReadData(buffer.data(), bytes);
    } catch (const EMMError&) {
        // A file the library refuses, or a seek it cannot make, is reported: a clean end too.
    }
    return 0;
}
