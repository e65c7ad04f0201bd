// Damaged MPEG streams: random bytes spliced in between the frames, as a bad download or a broken
// copy leaves them. No run of such bytes may be heard as a burst louder than the music, and the
// music around them still plays. Every seed makes a different file; the seeds are fixed, so a
// failure repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/sources/mpeg_file.h"
#include "support/pull.h"
#include "support/riff_builder.h"
#include "support/test_env.h"

namespace tunefold {
namespace {

// The length of the frame whose header is at `p` (MPEG-1 or 2, layers II and III, with bit rates),
// 0 when it is none.
std::size_t FrameLength(const std::uint8_t* p) {
    static const int kLayer2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int kLayer3[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || ((p[1] >> 3) & 3) != 3) {
        return 0;
    }
    const int layer = 4 - ((p[1] >> 1) & 3);
    const int index = p[2] >> 4;
    const int rate = std::array<int, 3>{44100, 48000, 32000}[static_cast<std::size_t>((p[2] >> 2) & 3)];
    if ((layer != 2 && layer != 3) || index == 0 || index == 15) {
        return 0;
    }
    const int kbit = layer == 2 ? kLayer2[index] : kLayer3[index];
    return static_cast<std::size_t>(144 * kbit * 1000 / rate + ((p[2] >> 1) & 1));
}

std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& pcm) {
    std::vector<std::int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

int Peak(const std::vector<std::int16_t>& s) {
    int peak = 0;
    for (std::int16_t v : s) {
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    return peak;
}

double Energy(const std::vector<std::int16_t>& s) {
    double e = 0;
    for (std::int16_t v : s) {
        e += static_cast<double>(v) * v;
    }
    return e;
}

// The clean file with random bytes after every 8th frame. Some runs begin like a header: the
// stream's own (a copy of the frame before), or a random one with the sync bits.
std::vector<std::uint8_t> Spliced(const std::vector<std::uint8_t>& clean, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out;
    std::size_t pos = 0;
    int frames = 0;
    while (pos + 4 <= clean.size()) {
        const std::size_t length = FrameLength(clean.data() + pos);
        if (length == 0 || pos + length > clean.size()) {
            break;
        }
        out.insert(out.end(), clean.begin() + static_cast<long>(pos),
                   clean.begin() + static_cast<long>(pos + length));
        if (++frames % 8 == 0) {
            std::vector<std::uint8_t> junk(1 + random() % 1500);
            for (auto& b : junk) {
                b = random() % 5 == 0 ? 0xFF : static_cast<std::uint8_t>(random());
            }
            switch (random() % 4) {
            case 0: // the stream's own header
                std::copy_n(clean.begin() + static_cast<long>(pos), 4, junk.begin());
                break;
            case 1: // a random header with the sync bits
                junk.resize(std::max<std::size_t>(junk.size(), 4));
                junk[0] = 0xFF;
                junk[1] = static_cast<std::uint8_t>(0xE0 | random());
                break;
            default:
                break;
            }
            out.insert(out.end(), junk.begin(), junk.end());
        }
        pos += length;
    }
    out.insert(out.end(), clean.begin() + static_cast<long>(pos), clean.end()); // a tag, if any
    return out;
}

TEST(MpegSplices, RandomBytesBetweenFramesNeverSoundLouderThanTheMusic) {
    ASSERT_TRUE(LoadMpegDecoder()) << "the decoder library must be built";
    const char* const streams[] = {"l3_cbr128_joint_44100", "l3_cbr320_joint_44100", "l3_cbr128_mono_44100",
                                   "l3_cbr320_mono_44100", "l2_joint_192_44100"};
    const std::string path = (test::Sandbox() / "spliced.mp3").string();
    int worstPlayed = 100;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const std::string name = streams[seed % 5];
        const auto clean = test::ReadBytes(test::Fixture(name + (name[1] == '2' ? ".mp2" : ".mp3")));
        const auto music = Samples(test::ReadBytes(test::Fixture(name + ".s16")));
        ASSERT_FALSE(music.empty()) << name;
        const auto spliced = Spliced(clean, seed);
        ASSERT_GT(spliced.size(), clean.size()) << name;
        test::WriteFile(path, spliced);

        TMMMPEGFile source;
        source.SetFileName(path);
        ASSERT_NE(source.PWaveFormat(), nullptr) << name << ", seed " << seed;
        source.Opened();
        source.Started();
        const auto played = Samples(test::PullAll(source, 4608).data);
        source.Closed();
        EXPECT_LE(Peak(played), Peak(music)) << name << ", seed " << seed << ": a burst";
        const int length = static_cast<int>(100 * played.size() / music.size());
        const int energy = static_cast<int>(100 * Energy(played) / Energy(music));
        worstPlayed = std::min({worstPlayed, length, energy});
        EXPECT_GE(length, 75) << name << ", seed " << seed;
        EXPECT_GE(energy, 75) << name << ", seed " << seed;
    }
    RecordProperty("worst_percent_played", worstPlayed);
}

} // namespace
} // namespace tunefold
