// The file player with the codec source's kinds: what a FLAC, an Opus or an MP4 file shows, lists
// that mix them with MPEG and WAVE files, the track bar, a device that refuses the stream's rate,
// and a missing codec library.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/logic/file_info.h"
#include "app/logic/file_player.h"
#include "app/logic/mpris_adapter.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "platform/virtual/scripted_dialogs.h"
#include "platform/virtual/virtual_registry.h"
#include "platform/virtual/virtual_sound_card.h"
#include "support/files.h"
#include "support/pull.h"

namespace tunefold {
namespace {

namespace fs = std::filesystem;

class Window : public TFilePlayerWindow {
public:
    void ProcessMessages() override {}
};

class FilePlayerCodecsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test here needs the codec decoder, so a failed load stops the test before the card,
        // registry or folder is set up; the missing-library test unloads it and loads it again
        // itself.
        ASSERT_TRUE(LoadCodecDecoder());
        platform::VirtualSoundCard::Instance().ResetAll();
        platform::InstallRegistryStore(store);
        folder = test::FreshFolder("codecs");
    }
    void TearDown() override {
        // The player is destroyed first, while the registry store is still installed and before
        // the card is reset, so whatever it does on the way out still meets both.
        player.reset();
        platform::VirtualSoundCard::Instance().ResetAll();
        platform::InstallRegistryStore(nullptr);
    }
    // Built on first use and switched on at once, so a test can change the codec library before
    // any player exists, as the missing-library test does.
    TFilePlayer& Player() {
        if (!player) {
            player = std::make_unique<TFilePlayer>(window);
            player->VrSwitch1Change(true);
        }
        return *player;
    }
    std::string Copy(const std::string& fixture, const std::string& name) {
        const fs::path to = folder / name;
        fs::copy_file(test::Fixture(fixture), to, fs::copy_options::overwrite_existing);
        return to.string();
    }

    std::shared_ptr<platform::VirtualRegistryStore> store =
        std::make_shared<platform::VirtualRegistryStore>();
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scoped{dialogs};
    Window window;
    std::unique_ptr<TFilePlayer> player;
    fs::path folder;
};

TEST_F(FilePlayerCodecsTest, AFlacFileShowsItsTagsRateAndBitRate) {
    Player().OPN(Copy("codec_flac.flac", "tune.flac"));
    const TFilePlayerView& v = Player().View();
    EXPECT_EQ(v.line1.text, "tune.flac");
    EXPECT_EQ(v.line2.text, "TITLE: Codec Title ÄÖÜ ARTIST: Codec Artist 日本 ALBUM: Codec Album");
    EXPECT_FALSE(v.layerLit) << "no layer for a FLAC file";
    // The rate shows in whole kHz, so 44100 Hz reads 44, and the bit rate is in KBit/s.
    EXPECT_EQ(v.rate.value, 44);
    EXPECT_GT(v.bitRate.value, 400);
    EXPECT_EQ(v.bitRateUnit, "KBit/s");
    EXPECT_TRUE(v.stereo);
    EXPECT_TRUE(v.modeEnabled);
    EXPECT_TRUE(v.Button(TPlayerButton::Play));
    // Sixty-five seconds: length 1:05, a track bar of 65000 ms, and 65000 ms x 1000 = 65000000
    // microseconds for the desktop's media widgets.
    EXPECT_EQ(v.length.first, 1);
    EXPECT_EQ(v.length.second, 5);
    EXPECT_EQ(v.trackMax, 65000);
    EXPECT_EQ(dialogs.AskedCount(), 0u);
    // What the desktop's media widgets are told.
    const TMprisState mpris = TMprisAdapter(Player()).State();
    EXPECT_EQ(mpris.metadata.title, "Codec Title ÄÖÜ");
    EXPECT_EQ(mpris.metadata.artist, "Codec Artist 日本");
    EXPECT_EQ(mpris.metadata.album, "Codec Album");
    EXPECT_EQ(mpris.metadata.lengthUs, 65000000);
    EXPECT_EQ(mpris.metadata.url.rfind("file://", 0), 0u);

    // `v` is a reference to the player's view, so after the second open it shows the Opus file,
    // with its 48 kHz rate.
    Player().OPN(Copy("codec_opus.opus", "voice.opus"));
    EXPECT_EQ(v.line1.text, "voice.opus");
    EXPECT_EQ(v.rate.value, 48);
    EXPECT_GT(v.bitRate.value, 64);
    EXPECT_LT(v.bitRate.value, 200);
    EXPECT_EQ(dialogs.AskedCount(), 0u);
}

TEST_F(FilePlayerCodecsTest, ForeignAndDamagedFilesAreNoAudioFiles) {
    // A video, a FLAC that only holds a picture, an empty Opus, an MP4 without its index and
    // random bytes: each is cleared from the record first, so every one must raise exactly one
    // message box naming its full path.
    for (const std::string name : {"codec_video.mp4", "codec_picture.flac", "codec_empty.opus",
                                   "codec_no_moov.m4a", "codec_random.ogg"}) {
        dialogs.ClearRecord();
        Player().OPN(Copy(name, name));
        ASSERT_EQ(dialogs.MessageBoxes().size(), 1u) << name;
        EXPECT_EQ(dialogs.MessageBoxes()[0].text, (folder / name).string() + " is not a valid Audiofile");
        EXPECT_EQ(Player().View().line1.text, "NO FILE");
        EXPECT_FALSE(Player().View().Button(TPlayerButton::Play));
    }
}

TEST_F(FilePlayerCodecsTest, AListMixesEveryKindAndStepsThroughThem) {
    const std::string list = (folder / "mixed.m3u").string();
    // Full paths, CRLF line ends and an "#EXTM3U" header; the five entries use the codec source,
    // the MPEG source, the codec source again, the WAVE source and the codec source.
    test::WriteBytes(list, "#EXTM3U\r\n" + Copy("codec_aac.m4a", "a.m4a") + "\r\n" +
                               Copy("l3_cbr128_joint_44100.mp3", "b.mp3") + "\r\n" +
                               Copy("codec_vorbis.ogg", "c.ogg") + "\r\n" +
                               Copy("pcm16_stereo_44100.wav", "d.wav") + "\r\n" +
                               Copy("codec_wavpack.wv", "e.wv") + "\r\n");
    Player().OPN(list);
    EXPECT_EQ(Player().View().entries.value, 5); // the "#EXTM3U" line is no song
    EXPECT_EQ(Player().View().line1.text, "a.m4a");
    const std::vector<std::string> next = {"b.mp3", "c.ogg", "d.wav", "e.wv"};
    for (const auto& name : next) {
        // Each Next moves one entry on, in the list's order, whichever source the new entry needs.
        Player().btnNextClick();
        EXPECT_EQ(Player().View().line1.text, name);
    }
    EXPECT_TRUE(Player().View().stereo);
    EXPECT_FALSE(Player().View().layerLit);
    EXPECT_EQ(dialogs.AskedCount(), 0u);
}

TEST_F(FilePlayerCodecsTest, TheTrackBarMovesTheCodecSourceAndTheClocksFollow) {
    Player().OPN(Copy("codec_vorbis.ogg", "long.ogg"));
    // Moving the bar while it is held seeks the codec source at once: 60000 ms shows as 1:00
    // elapsed.
    Player().RzTrackBar1MouseDown();
    Player().RzTrackBar1MouseMove(60000);
    EXPECT_EQ(Player().Chain().CodecFile().PositionMs(), 60000);
    EXPECT_EQ(Player().View().elapsed.first, 1);
    EXPECT_EQ(Player().View().elapsed.second, 0);
    Player().RzTrackBar1MouseUp();
    // After release the position is at least where the bar left it.
    EXPECT_GE(Player().Chain().CodecFile().PositionMs(), 60000);
    Player().btnStopClick();
}

TEST_F(FilePlayerCodecsTest, ADeviceThatRefusesTheRateGetsTheStreamResampled) {
    auto& card = platform::VirtualSoundCard::Instance();
    platform::VirtualWaveDeviceConfig device;
    // The device takes only 44100 Hz, 16-bit formats, so the 96 kHz, 24-bit FLAC must reach it
    // converted.
    device.formats = {{2, 44100, 16}, {1, 44100, 16}};
    card.SetDevices({device});
    TPlayerChainSettings settings;
    settings.equalizer = false;
    settings.deviceId = 0;
    TPlayerChain chain(settings);
    ASSERT_TRUE(chain.SelectFile(test::Fixture("codec_flac24_96000.flac")));
    ASSERT_NE(chain.Converter().PWaveFormat(), nullptr);
    EXPECT_EQ(chain.Converter().PWaveFormat()->nSamplesPerSec, 44100u);
    EXPECT_EQ(chain.Converter().PWaveFormat()->wBitsPerSample, 16);
    // A rate the device takes is left alone, and so is every MPEG or WAVE file.
    ASSERT_TRUE(chain.SelectFile(test::Fixture("codec_flac.flac")));
    EXPECT_EQ(chain.Converter().PWaveFormat()->nSamplesPerSec, 44100u);
    // A 96 kHz WAVE file keeps its rate: only the codec source's streams are resampled here.
    ASSERT_TRUE(chain.SelectFile(test::Fixture("pcm16_stereo_96000.wav")));
    EXPECT_EQ(chain.Converter().PWaveFormat()->nSamplesPerSec, 96000u);

    // The resampled stream plays: a second of it through the converter is a second at 44100 Hz.
    ASSERT_TRUE(chain.SelectFile(test::Fixture("codec_flac24_96000.flac")));
    // With no device to drive them, the source and converter are opened and started in that order,
    // then stopped and closed the other way round.
    chain.CodecFile().Opened();
    chain.Converter().Opened();
    chain.CodecFile().Started();
    chain.Converter().Started();
    // Pulled in pieces of 4 x 4410 bytes, which is 4410 stereo 16-bit frames; bytes / 4 gives
    // frames, so the three-second fixture must come out as 3 x 44100 = 132300 frames, give or take
    // 64.
    auto r = test::PullAll(chain.Converter(), 4 * 4410);
    ASSERT_TRUE(r.ended);
    EXPECT_NEAR(static_cast<double>(r.data.size()) / 4, 3.0 * 44100, 64);
    chain.Converter().Stopped();
    chain.CodecFile().Stopped();
    chain.Converter().Closed();
    chain.CodecFile().Closed();
}

TEST_F(FilePlayerCodecsTest, WithoutTheLibraryAFlacSaysWhatIsMissingAndTheRestPlays) {
    // With the decoder unloaded and its library name pointing at a file that does not exist, the
    // next load fails: the FLAC raises the library message first, then the usual rejection.
    UnloadCodecDecoder();
    SetCodecDecoderLibraryName("libmmcodec32_gone.so");
    const std::string flac = Copy("codec_flac.flac", "x.flac");
    Player().OPN(flac);
    const auto shown = dialogs.MessageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, kCodecLibraryMissing);
    EXPECT_EQ(shown[1].text, flac + " is not a valid Audiofile");
    EXPECT_EQ(Player().View().line1.text, "NO FILE");
    dialogs.ClearRecord();
    // MPEG and WAVE files do not use the codec library, so they open without a single dialog.
    Player().OPN(Copy("l3_cbr128_joint_44100.mp3", "y.mp3"));
    EXPECT_EQ(Player().View().line1.text, "y.mp3");
    Player().OPN(Copy("pcm16_stereo_44100.wav", "z.wav"));
    EXPECT_EQ(Player().View().line1.text, "z.wav");
    EXPECT_EQ(dialogs.AskedCount(), 0u);
    // The name is reset and the decoder loaded again, and the same FLAC file then opens.
    SetCodecDecoderLibraryName("");
    ASSERT_TRUE(LoadCodecDecoder());
    Player().OPN(flac);
    EXPECT_EQ(Player().View().line1.text, "x.flac");
}

TEST(FileKinds, InfoLinesOfTheCodecKinds) {
    // Each line gives the kind, the rate in kHz with three decimals, the bits per sample, and
    // "Stereo" for two channels or "N Channels" otherwise.
    EXPECT_EQ(DescribeFile(test::Fixture("codec_flac.flac")).infoLine, "FLAC 44.100 kHz, 16 Bit, Stereo");
    EXPECT_EQ(DescribeFile(test::Fixture("codec_flac24_96000.flac")).infoLine,
              "FLAC 96.000 kHz, 24 Bit, Stereo");
    EXPECT_EQ(DescribeFile(test::Fixture("codec_flac_6ch.flac")).infoLine,
              "FLAC 48.000 kHz, 16 Bit, 6 Channels");
    EXPECT_EQ(DescribeFile(test::Fixture("codec_alac.m4a")).infoLine, "ALAC 44.100 kHz, 16 Bit, Stereo");
    EXPECT_EQ(DescribeFile(test::Fixture("codec_wavpack.wv")).infoLine, "WavPack 44.100 kHz, 16 Bit, Stereo");
    const FileInfo aac = DescribeFile(test::Fixture("codec_aac.m4a"));
    EXPECT_EQ(aac.kind, FileKind::Codec);
    // An AAC line carries its bit rate between the rate and the channels, so only its start and
    // its 15-character end " KBit/s, Stereo" are checked.
    EXPECT_EQ(aac.infoLine.rfind("AAC LC 44.100 kHz, ", 0), 0u) << aac.infoLine;
    EXPECT_EQ(aac.infoLine.substr(aac.infoLine.size() - 15), " KBit/s, Stereo");
    EXPECT_EQ(aac.lengthMs, 65000);
    EXPECT_EQ(aac.tagLine, "TITLE: Codec Title ÄÖÜ ARTIST: Codec Artist 日本 ALBUM: Codec Album");
    EXPECT_EQ(DescribeFile(test::Fixture("codec_opus.opus")).infoLine.rfind("Opus 48.000 kHz, ", 0), 0u);
    EXPECT_EQ(DescribeFile(test::Fixture("codec_vorbis.ogg")).infoLine.rfind("Vorbis 44.100 kHz, ", 0), 0u);
    // The kinds before them are as they were.
    EXPECT_EQ(DescribeFile(test::Fixture("l3_cbr128_joint_44100.mp3")).kind, FileKind::Mpeg);
    EXPECT_EQ(DescribeFile(test::Fixture("pcm16_stereo_44100.wav")).kind, FileKind::Wave);
    // An MP4 holding video is no kind the player opens.
    EXPECT_EQ(DescribeFile(test::Fixture("codec_video.mp4")).kind, FileKind::Unknown);
}

} // namespace
} // namespace tunefold
