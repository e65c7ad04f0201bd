// The codec source on the wave output's worker thread: what the card plays is what ffmpeg (or sox,
// for the fold of six channels) makes of the file, and a seek made on the GUI thread while the
// device is paused lands exactly where it was asked, whatever the worker was doing.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/devices/wave_out.h"
#include "engine/sources/acm_converter.h"
#include "engine/sources/codec_file.h"
#include "platform/message_loop.h"
#include "platform/virtual/virtual_sound_card.h"
#include "support/pull.h"

namespace tunefold {
namespace {

class CodecSourceChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadCodecDecoder());
        auto& card = platform::VirtualSoundCard::Instance();
        card.ResetAll();
        card.SetClock(platform::VirtualClock::Fast);
        converter.BeginLoading();
        converter.SetAutoConvert(false);
        converter.SetBitLength(b16Bit);
        converter.SetRequired({rpBits});
        converter.Loaded();
        out.SetCallBackMode(cmThread);
        out.SetNumBuffers(6);
        out.SetBufferSize(16384);
        out.SetInput(&converter);
    }
    void TearDown() override {
        out.Close();
        platform::VirtualSoundCard::Instance().ResetAll();
    }
    bool WaitForTheEnd() {
        return platform::MessageLoop::Gui().ProcessUntil([&] { return !out.State().Contains(wosPlaying); },
                                                         60000);
    }

    TMMPCMConverter converter;
    TMMWaveOut out;
    TMMCodecFile codec;
};

TEST_F(CodecSourceChain, SixChannelsArriveFoldedIntoStereo) {
    codec.SetFileName(test::Fixture("codec_flac_6ch.flac"));
    converter.SetInput(&codec);
    out.Start();
    ASSERT_TRUE(WaitForTheEnd());
    out.Close();
    const auto played = platform::VirtualSoundCard::Instance().Played();
    const auto reference = test::ReadBytes(test::Fixture("codec_flac_6ch.s16"));
    ASSERT_EQ(played.size(), reference.size());
    EXPECT_LE(test::Compare16(played, reference).maxAbs, 1);
}

TEST_F(CodecSourceChain, ASeekWhilePausedPlaysOnFromExactlyThere) {
    codec.SetFileName(test::Fixture("codec_flac.flac"));
    converter.SetInput(&codec);
    auto& card = platform::VirtualSoundCard::Instance();
    // The card's clock moves only when told: a little plays, then the device pauses.
    card.SetClock(platform::VirtualClock::Manual);
    out.Start();
    EXPECT_EQ(card.Advance(20000), 20000u);
    out.Pause();
    codec.SetPositionMs(60000);
    out.Flush();
    card.ClearRecording();
    out.Restart();
    auto& gui = platform::MessageLoop::Gui();
    for (int idle = 0; out.State().Contains(wosPlaying) && idle < 5000;) {
        gui.ProcessMessages();
        if (card.AdvanceAll() == 0) {
            ++idle; // the device's thread is loading the next buffer, or ending the stream
            gui.WaitAndProcess(1);
        } else {
            idle = 0;
        }
    }
    ASSERT_FALSE(out.State().Contains(wosPlaying)) << "the stream did not end";
    out.Close();
    const auto played = card.Played();
    const auto reference = test::ReadBytes(test::Fixture("codec_flac.s16"));
    const std::size_t from = 4u * 60 * 44100;
    ASSERT_EQ(played.size(), reference.size() - from);
    EXPECT_TRUE(std::equal(played.begin(), played.end(), reference.begin() + static_cast<long>(from)));
}

} // namespace
} // namespace tunefold
