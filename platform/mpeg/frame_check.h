// Whether the body of an MPEG audio frame is one an encoder could have written. A damaged stream
// holds runs of bytes that begin like a frame header; decoded, their random body is a full-scale
// burst. Real frames always describe data that fits in them, in ranges the standard allows; random
// bytes seldom do: layers I and II ask for far more sample bits than the frame holds, layer III
// for more Huffman data than the frame and its reservoir hold, or for values out of range.
#pragma once

#include <cstddef>

namespace mmmpeg {

// The layer III main data a frame's side information describes.
struct MainData {
    int begin = 0;   // main_data_begin: bytes of it that lie in earlier frames
    int bytes = 0;   // its length
    int payload = 0; // bytes of the frame after its header, CRC and side information
};

// `frame` holds a whole frame of `length` bytes with a valid header (any layer, free format
// included). False when its body cannot be what an encoder wrote. For layer III, `main` is filled.
bool PlausibleFrame(const unsigned char* frame, std::size_t length, MainData& main);

} // namespace mmmpeg
