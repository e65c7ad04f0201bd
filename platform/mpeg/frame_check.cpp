#include "platform/mpeg/frame_check.h"

#include <algorithm>

namespace mmmpeg {

namespace {

class Bits {
public:
    Bits(const unsigned char* p, std::size_t bytes) : p_(p), size_(bytes * 8) {}
    // The next `n` bits (n <= 24), 0 past the end (which Overrun then reports).
    unsigned Take(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++at_) {
            v <<= 1;
            if (at_ < size_) {
                v |= (p_[at_ >> 3] >> (7 - (at_ & 7))) & 1u;
            }
        }
        return v;
    }
    bool Overrun() const { return at_ > size_; }

private:
    const unsigned char* p_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Bits of one sample triple for a layer II quantisation class, by its number of steps; the three
// smallest classes code a triple as one grouped word.
int TripleBits(int steps) {
    switch (steps) {
    case 3:
        return 5;
    case 5:
        return 7;
    case 9:
        return 10;
    default: {
        int bits = 0;
        while ((1 << bits) < steps + 1) {
            ++bits;
        }
        return 3 * bits;
    }
    }
}

constexpr int kA0[16] = {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
constexpr int kA1[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
constexpr int kA2[8] = {0, 3, 5, 7, 9, 15, 31, 65535};
constexpr int kA3[4] = {0, 3, 5, 65535};
constexpr int kC0[16] = {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
constexpr int kC1[8] = {0, 3, 5, 9, 15, 31, 63, 127};
constexpr int kL0[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
constexpr int kL1[8] = {0, 3, 5, 9, 15, 31, 63, 127};
constexpr int kL2[4] = {0, 3, 5, 9};

// A layer II allocation table: how many subbands carry data, and per subband the allocation
// field's width and the class (number of steps) of each allocation value (0: no allocation).
struct Layer2Table {
    int subbands;
    int (*nbalOf)(int);
    const int* (*classesOf)(int);
};

int NbalA(int sb) {
    return sb < 3 ? 4 : sb < 11 ? 4 : sb < 23 ? 3 : 2;
}
const int* ClassesA(int sb) {
    return sb < 3 ? kA0 : sb < 11 ? kA1 : sb < 23 ? kA2 : kA3;
}
int NbalC(int sb) {
    return sb < 2 ? 4 : 3;
}
const int* ClassesC(int sb) {
    return sb < 2 ? kC0 : kC1;
}
int NbalL(int sb) {
    return sb < 4 ? 4 : sb < 11 ? 3 : 2;
}
const int* ClassesL(int sb) {
    return sb < 4 ? kL0 : sb < 11 ? kL1 : kL2;
}

// The table a layer II frame uses, by version, sample rate, and bit rate per channel (0: free).
Layer2Table TableFor(bool mpeg1, int rate, int kbitPerChannel) {
    if (!mpeg1) {
        return {30, NbalL, ClassesL};
    }
    if (kbitPerChannel != 0 && kbitPerChannel <= 48) {
        return {rate == 32000 ? 12 : 8, NbalC, ClassesC};
    }
    if (kbitPerChannel != 0 && kbitPerChannel <= 80) {
        return {27, NbalA, ClassesA};
    }
    return {rate == 48000 ? 27 : 30, NbalA, ClassesA};
}

constexpr int kRates[3] = {44100, 48000, 32000};
constexpr int kLayer2Kbit[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

bool PlausibleLayer1(Bits& b, int channels, int bound, std::size_t frameBits) {
    int alloc[32][2] = {};
    std::size_t need = 0;
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
            const int a = static_cast<int>(b.Take(4));
            need += 4;
            if (a == 15) {
                return false; // a forbidden allocation
            }
            alloc[sb][ch] = a;
            if (sb >= bound) {
                alloc[sb][1] = a;
            }
        }
    }
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (alloc[sb][ch] != 0) {
                need += 6; // scale factor
                // Twelve samples; past the bound both channels' samples are coded once.
                if (sb < bound || ch == 0) {
                    need += 12u * static_cast<unsigned>(alloc[sb][ch] + 1);
                }
            }
        }
    }
    return !b.Overrun() && need <= frameBits;
}

bool PlausibleLayer2(Bits& b, const Layer2Table& t, int channels, int bound, std::size_t frameBits,
                     std::size_t used) {
    int steps[32][2] = {};
    for (int sb = 0; sb < t.subbands; ++sb) {
        const int n = t.nbalOf(sb);
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
            const int a = static_cast<int>(b.Take(n));
            used += static_cast<std::size_t>(n);
            steps[sb][ch] = t.classesOf(sb)[a];
            if (sb >= bound) {
                steps[sb][1] = steps[sb][0];
            }
        }
    }
    // Scale factor selection, then the scale factors it calls for.
    int scfsi[32][2] = {};
    for (int sb = 0; sb < t.subbands; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (steps[sb][ch] != 0) {
                scfsi[sb][ch] = static_cast<int>(b.Take(2));
                used += 2;
            }
        }
    }
    for (int sb = 0; sb < t.subbands; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (steps[sb][ch] == 0) {
                continue;
            }
            const int count = scfsi[sb][ch] == 0 ? 3 : scfsi[sb][ch] == 2 ? 1 : 2;
            b.Take(6 * count);
            used += 6u * static_cast<unsigned>(count);
        }
    }
    for (int sb = 0; sb < t.subbands; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (steps[sb][ch] != 0 && (sb < bound || ch == 0)) {
                used += 12u * static_cast<unsigned>(TripleBits(steps[sb][ch]));
            }
        }
    }
    return !b.Overrun() && used <= frameBits;
}

bool PlausibleLayer3(Bits& b, bool mpeg1, int channels, int sideBytes, int afterHeader, std::size_t length,
                     MainData& main) {
    main.begin = static_cast<int>(b.Take(mpeg1 ? 9 : 8));
    b.Take(mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2)); // private bits
    if (mpeg1) {
        b.Take(4 * channels); // scale factor selection
    }
    long total = 0;
    for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            total += static_cast<long>(b.Take(12)); // part2_3_length
            if (b.Take(9) > 288) {                  // big_values: at most 576 lines in pairs
                return false;
            }
            b.Take(8);                // global gain
            b.Take(mpeg1 ? 4 : 9);    // scale factor compression
            if (b.Take(1) != 0) {     // window switching
                if (b.Take(2) == 0) { // a switched window is never the normal block type
                    return false;
                }
                b.Take(1 + 2 * 5 + 3 * 3);
            } else {
                b.Take(3 * 5 + 4 + 3);
            }
            b.Take(mpeg1 ? 3 : 2); // pre-emphasis, scale factor scale, count1 table
        }
    }
    if (b.Overrun()) {
        return false;
    }
    main.payload = static_cast<int>(length) - afterHeader - sideBytes;
    main.bytes = static_cast<int>((total + 7) / 8);
    // The main data starts in the reservoir and ends inside this frame, never after it.
    return main.payload >= 0 && main.bytes <= main.begin + main.payload;
}

} // namespace

bool PlausibleFrame(const unsigned char* frame, std::size_t length, MainData& main) {
    main = MainData{};
    if (length < 4) {
        return false;
    }
    const int version = (frame[1] >> 3) & 3;
    const bool mpeg1 = version == 3;
    const int layer = 4 - ((frame[1] >> 1) & 3);
    const bool crc = (frame[1] & 1) == 0;
    const int bitIndex = frame[2] >> 4;
    const int rateIndex = (frame[2] >> 2) & 3;
    const int mode = frame[3] >> 6;
    const int extension = (frame[3] >> 4) & 3;
    const int channels = mode == 3 ? 1 : 2;
    const int afterHeader = 4 + (crc ? 2 : 0);
    if (rateIndex == 3 || layer < 1 || layer > 3 || length < static_cast<std::size_t>(afterHeader)) {
        return false;
    }
    Bits b(frame + afterHeader, length - static_cast<std::size_t>(afterHeader));
    const std::size_t frameBits = length * 8;
    if (layer == 1) {
        const int bound = mode == 1 ? 4 + 4 * extension : 32;
        return PlausibleLayer1(b, channels, bound, frameBits - static_cast<std::size_t>(afterHeader) * 8);
    }
    if (layer == 2) {
        const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        int kbit = mpeg1 ? kLayer2Kbit[bitIndex] : 0;
        if (mpeg1 && bitIndex == 0) {
            // Free format: the rate the frame's length gives.
            kbit = static_cast<int>(static_cast<long>(length) * 8 * rate / 1152 / 1000);
        }
        if (mode != 3) {
            kbit /= 2; // the tables go by the rate of one channel
        }
        const Layer2Table t = TableFor(mpeg1, rate, kbit);
        const int bound = mode == 1 ? std::min(4 + 4 * extension, t.subbands) : t.subbands;
        return PlausibleLayer2(b, t, channels, bound, frameBits, static_cast<std::size_t>(afterHeader) * 8);
    }
    const int sideBytes = mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
    return PlausibleLayer3(b, mpeg1, channels, sideBytes, afterHeader, length, main);
}

} // namespace mmmpeg
