// WAVE files shorter than one buffer of the output device, down to a single frame: they play
// what they hold and end, with or without the equalizer, converted or not.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/render_run.h"
#include "support/test_env.h"
#include "support/wave_writer.h"

namespace tunefold {
namespace {

TEST(RenderShort, AFileOfAFewFramesPlaysWhatItHoldsAndEnds) {
    const auto in = test::Sandbox() / "short-in.wav";
    const auto out = test::Sandbox() / "short-out.wav";
    for (const bool converted : {false, true}) {
        for (const std::string options : {"--no-eq", ""}) {
            for (std::uint32_t frames = 1; frames <= 5; ++frames) {
                test::WaveShape shape;
                shape.frames = frames;
                if (converted) {
                    shape.bits = 8;
                    shape.channels = 1;
                }
                test::WriteWave(in, shape);
                std::filesystem::remove(out);
                const auto r = test::RunRender(options + " --out " + out.string() + " " + in.string());
                const std::string what =
                    std::to_string(frames) + " frames" + (converted ? ", 8-bit mono " : " ") + options;
                EXPECT_EQ(r.status, 0) << what << ": " << r.err;
                // The chain keeps the channels: 8-bit mono plays as 16-bit mono.
                EXPECT_EQ(test::ReadWaveSamples(out).size(), (converted ? 1u : 2u) * frames) << what;
            }
        }
    }
}

} // namespace
} // namespace tunefold
