// The file player's windows with a FLAC and an Opus file: the name and tag lines, the bit-rate and
// sample-rate LEDs, the stereo lamp, the dark layer labels, the length clock, and playing; their
// pictures go to build/screenshots/ beside the others.
#include <gtest/gtest.h>

#include <string>

#include "app/controls/dot_matrix.h"
#include "app/controls/face_button.h"
#include "app/controls/lit_label.h"
#include "app/controls/power_switch.h"
#include "app/controls/segment_clock.h"
#include "engine/displays/leds.h"
#include "player_windows.h"
#include "qt/qt_test_support.h"
#include "qt/screenshot.h"

namespace tunefold::test {
namespace {

class PlayerCodecWindows : public PlayerWindowsFixture {};

TEST_F(PlayerCodecWindows, AFlacAndAnOpusFileShowTheirTagsRatesAndLamp) {
    Click(*main->VrSwitch1);
    Player().OPN(Copy("codec_flac.flac", "Sweep - Lossless.flac"));
    EXPECT_EQ(main->VrMatrix1->Text(), "Sweep - Lossless.flac");
    EXPECT_EQ(main->VrMatrix2->Text(), "TITLE: Codec Title ÄÖÜ ARTIST: Codec Artist 日本 ALBUM: Codec Album");
    EXPECT_FALSE(main->lblLayer->Lit()) << "no layer for a FLAC file";
    EXPECT_EQ(main->lblBitRate->Text(), "KBit/s");
    EXPECT_GT(main->LedBitRate().Value(), 400);
    EXPECT_EQ(main->LedRate().Value(), 44);
    EXPECT_EQ(main->LedMode().Mode(), mStereo);
    EXPECT_EQ(main->VrClock3->Text(), "01:05");
    EXPECT_TRUE(main->RzBmpButton1->isEnabled());
    ASSERT_TRUE(SavePng(Shaped(*main, 1.0), "main_window_flac.png"));

    Player().OPN(Copy("codec_opus.opus", "Sweep - Opus.opus"));
    EXPECT_EQ(main->VrMatrix1->Text(), "Sweep - Opus.opus");
    EXPECT_EQ(main->VrMatrix2->Text(), "TITLE: Codec Title ÄÖÜ ARTIST: Codec Artist 日本 ALBUM: Codec Album");
    EXPECT_FALSE(main->lblLayer->Lit());
    EXPECT_EQ(main->LedRate().Value(), 48);
    EXPECT_GT(main->LedBitRate().Value(), 64);
    EXPECT_LT(main->LedBitRate().Value(), 200);
    EXPECT_EQ(main->LedMode().Mode(), mStereo);

    // Playing: the meters show the music and the elapsed clock runs.
    platform::VirtualSoundCard::Instance().SetClock(platform::VirtualClock::RealTime);
    // The displays run only while the desktop shows the window.
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    Click(*main->RzBmpButton1);
    ASSERT_TRUE(Playing());
    EXPECT_TRUE(main->Label9->Lit());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Player().Level1().Value() > 0 && main->VrClock2->Second() >= 1; }, 10000));
    ASSERT_TRUE(SavePng(Shaped(*main, 1.0), "main_window_opus_playing.png"));
    ASSERT_TRUE(SavePng(Shaped(*main, 2.0), "main_window_opus_playing@2x.png"));
    Player().btnStopClick();
}

} // namespace
} // namespace tunefold::test
