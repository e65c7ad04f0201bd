// Studio WAVE files through the player's chain: rates above what the stages after the converter
// take (176.4 and 192 kHz), every sample width, up to eight channels; and the fold of many
// channels into two, which must not clip when every channel is at full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/render_run.h"
#include "support/test_env.h"
#include "support/wave_writer.h"

namespace tunefold {
namespace {

struct Rendered {
    int status = -1;
    std::string err;
    std::uint32_t rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};

Rendered Render(const test::WaveShape& shape, const std::string& options = "--no-eq") {
    const auto in = test::Sandbox() / "hires-in.wav";
    const auto out = test::Sandbox() / "hires-out.wav";
    test::WriteWave(in, shape);
    std::filesystem::remove(out);
    const auto r = test::RunRender(options + " --out " + out.string() + " " + in.string());
    Rendered result;
    result.status = r.status;
    result.err = r.err;
    const std::string bytes = test::ReadWhole(out);
    if (bytes.size() >= 28) {
        std::uint16_t channels = 0;
        std::memcpy(&channels, bytes.data() + 22, 2);
        std::memcpy(&result.rate, bytes.data() + 24, 4);
        result.channels = channels;
    }
    result.samples = test::ReadWaveSamples(out);
    return result;
}

// Sign changes of the left channel: twice the tone's frequency times the duration.
int Crossings(const Rendered& r) {
    int n = 0;
    for (std::size_t i = 2; i + 1 < r.samples.size(); i += 2) {
        n += (r.samples[i - 2] < 0) != (r.samples[i] < 0);
    }
    return n;
}

TEST(RenderHiRes, StudioRatesPlayAtEveryWidth) {
    struct Width {
        int bits;
        bool isFloat;
    };
    for (const std::uint32_t rate : {88200u, 96000u, 176400u, 192000u}) {
        for (const Width w : {Width{16, false}, Width{24, false}, Width{32, false}, Width{32, true}}) {
            test::WaveShape shape;
            shape.rate = rate;
            shape.bits = w.bits;
            shape.isFloat = w.isFloat;
            shape.frames = rate / 4; // 250 ms of 1 kHz at half scale
            const std::string what =
                std::to_string(rate) + " Hz, " + std::to_string(w.bits) + (w.isFloat ? " bit float" : " bit");
            const Rendered r = Render(shape);
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(r.channels, 2) << what;
            // What the stages take plays at its own rate; above it, at half of it.
            EXPECT_EQ(r.rate, rate > 100000 ? rate / 2 : rate) << what;
            ASSERT_GT(r.rate, 0u);
            const double ms = 1000.0 * static_cast<double>(r.samples.size() / 2) / r.rate;
            EXPECT_NEAR(ms, 250, 5) << what;
            int peak = 0;
            for (std::int16_t s : r.samples) {
                peak = std::max(peak, std::abs(static_cast<int>(s)));
            }
            EXPECT_NEAR(peak, 16384, 400) << what;
            EXPECT_NEAR(Crossings(r), 500, 4) << what;
        }
    }
}

TEST(RenderHiRes, TheEqualizerPlaysTheHalvedRateToo) {
    test::WaveShape shape;
    shape.rate = 192000;
    shape.bits = 24;
    shape.frames = 192000 / 4;
    const Rendered r = Render(shape, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.rate, 96000u);
    EXPECT_NEAR(Crossings(r), 500, 4);
}

TEST(RenderHiRes, UpToEightChannelsPlayAndMoreAreRefusedClearly) {
    for (const int channels : {3, 4, 6, 8}) {
        test::WaveShape shape;
        shape.channels = channels;
        shape.bits = 24;
        shape.rate = 96000;
        shape.frames = 9600;
        const Rendered r = Render(shape);
        EXPECT_EQ(r.status, 0) << channels << " channels: " << r.err;
        EXPECT_EQ(r.samples.size(), 2u * 9600) << channels << " channels";
    }
    for (const int channels : {9, 16}) {
        test::WaveShape shape;
        shape.channels = channels;
        const Rendered r = Render(shape);
        EXPECT_EQ(r.status, 1) << channels << " channels";
        EXPECT_NE(r.err.find("hires-in.wav: " + std::to_string(channels) + " channels; at most 8 play"),
                  std::string::npos)
            << r.err;
    }
}

TEST(RenderHiRes, AFullScaleToneInEveryChannelFoldsWithoutClipping) {
    for (const int channels : {3, 4, 6, 8}) {
        test::WaveShape shape;
        shape.channels = channels;
        shape.bits = 24;
        shape.amplitude = 1.0;
        shape.hz = 441;
        shape.frames = 4410;
        const Rendered r = Render(shape);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.samples.size(), 2u * shape.frames);
        // Each side is the tone itself: the gains of a side add up to 1, so nothing is cut off.
        int worst = 0;
        for (std::size_t i = 0; i < shape.frames; ++i) {
            const double tone = 32768.0 * std::sin(2 * M_PI * shape.hz * static_cast<double>(i) / shape.rate);
            const int expected = static_cast<int>(std::clamp(std::lround(tone), -32768L, 32767L));
            for (int side = 0; side < 2; ++side) {
                worst =
                    std::max(worst, std::abs(r.samples[2 * i + static_cast<std::size_t>(side)] - expected));
            }
        }
        EXPECT_LE(worst, 2) << channels << " channels";
    }
}

} // namespace
} // namespace tunefold
