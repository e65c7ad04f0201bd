// The decoder library's frame index and frame body check on their own: which bytes of a file are
// taken for frames, and whether a frame's body is plausible. Whatever the bytes, no crash, no read
// outside them, and the index's runs lie inside the file in rising order.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/mpeg/frame_check.h"
#include "platform/mpeg/frame_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mmmpeg::MainData main;
    mmmpeg::PlausibleFrame(data, size, main);

    static const std::string name = "/tmp/tunefold-frames-fuzz-" + std::to_string(::getpid()) + ".mp3";
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return 0;
    }
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        const mmmpeg::FrameIndex index = mmmpeg::IndexFrames(fd, static_cast<off_t>(size));
        off_t end = 0;
        off_t virt = 0;
        for (const mmmpeg::FrameSpan& span : index.spans) {
            if (span.real < end || span.real + span.length > static_cast<off_t>(size) || span.virt != virt) {
                std::abort();
            }
            end = span.real + span.length;
            virt += span.length;
        }
    }
    ::close(fd);
    return 0;
}
