// Which bytes of a file are MPEG audio frames. Damaged streams, streams cut together from pieces,
// and files with tags or other data around the audio hold bytes that only look like frames: a sync
// word with plausible fields turns up about once in a few thousand random bytes, and the engine,
// left to resynchronise on its own, decodes such a false frame into a full-scale click. The index
// takes a frame that follows its predecessor without a gap as it comes; a frame found by searching
// is taken only when the header right after it agrees with it (or it ends the file). Every frame's
// body must also be one an encoder could have written (frame_check.h). The decoder then reads the
// frames as one gapless stream, and keeps the frames next to damage from sounding louder than the
// music before them.
#pragma once

#include <sys/types.h>

#include <vector>

namespace mmmpeg {

// A run of consecutive frames: `length` bytes at file offset `real`, which the stream the engine
// reads holds at offset `virt`.
struct FrameSpan {
    off_t virt = 0;
    off_t real = 0;
    off_t length = 0;
};

struct FrameIndex {
    // The runs of frames, in file order; empty when no frame was found (or the file could not be
    // read).
    std::vector<FrameSpan> spans;
    // Stream offsets (rising) of the frames next to damage, whose decoded sound is not to be
    // trusted: a frame taken in step that no agreeing header follows (it may be random bytes that
    // begin like a header), the first two frames after skipped bytes, and the first two frames whose
    // layer III main data overlaps the frame's before it (their reservoir may hold such bytes).
    std::vector<off_t> guarded;
    // The measured length of a free-format frame without padding; 0 for a stream with bit rates.
    int freeLength = 0;
};

// The frames of the open file `fd` of `size` bytes.
FrameIndex IndexFrames(int fd, off_t size);

} // namespace mmmpeg
