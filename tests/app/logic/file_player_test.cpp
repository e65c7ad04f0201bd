// The file player's controller without playing: what opening files and lists shows, how the list
// is moved through, and the recent files. Playback and the gap between entries are in
// file_player_threads_test.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/logic/file_player.h"
#include "app/logic/settings.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "platform/virtual/scripted_dialogs.h"
#include "platform/virtual/virtual_registry.h"
#include "platform/virtual/virtual_sound_card.h"
#include "support/files.h"
#include "support/pull.h"
#include "support/wave_writer.h"

namespace tunefold {
namespace {

namespace fs = std::filesystem;

// Test double for the player's window: it only counts each time the player lets pending messages
// run, so a test can see that an open gave the window a chance to paint.
class Window : public TFilePlayerWindow {
public:
    void ProcessMessages() override { ++processed; }
    int processed = 0;
};

// Each test gets the shared virtual sound card reset, a registry store of its own and an empty
// folder. The player is built only on the first call to Player(), so a test can prepare the store
// before the player exists.
class FilePlayerTest : public ::testing::Test {
protected:
    // The sound card is a process-wide singleton, so it is reset here so that state left by an
    // earlier test cannot show up in this one.
    void SetUp() override {
        platform::VirtualSoundCard::Instance().ResetAll();
        platform::InstallRegistryStore(store);
        folder = test::FreshFolder("player");
    }
    void TearDown() override {
        // The player goes first, while its store is still installed, so anything it does as it is
        // destroyed still finds the store in place.
        player.reset();
        platform::InstallRegistryStore(nullptr);
    }
    // The player is built lazily and then powered on, because every test expects a powered player.
    // RecentFilesWithoutAStoreWriteTheNewestOnly depends on this order: it makes the store's
    // writes fail before its first Player() call.
    TFilePlayer& Player() {
        if (!player) {
            player = std::make_unique<TFilePlayer>(window);
            player->VrSwitch1Change(true);
        }
        return *player;
    }
    // Creates the parent folders so that names such as "old.lst.files/a.wav" work. It overwrites
    // an existing file, so the same name can be copied again, and it returns the full path that
    // the player is given.
    std::string Copy(const std::string& fixture, const std::string& name) {
        const fs::path to = folder / name;
        fs::create_directories(to.parent_path());
        fs::copy_file(test::Fixture(fixture), to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    // Writes one line per string, each ending in CRLF, including the last one. For example,
    // {"a.wav", "b.wav"} becomes "a.wav\r\nb.wav\r\n". It returns the list's full path.
    std::string List(const std::string& name, const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) {
            text += line + "\r\n";
        }
        test::WriteBytes(folder / name, text);
        return (folder / name).string();
    }
    // Returns an empty string when the settings key does not open, so an empty result does not
    // tell a missing value from an empty one; Exists answers that.
    std::string Stored(const std::string& value) {
        platform::RegistryKey key;
        std::string text;
        if (key.Open(platform::HKEY_CURRENT_USER, SettingsKeyPath, false)) {
            key.ReadString(value, text);
        }
        return text;
    }
    bool Exists(const std::string& value) {
        platform::RegistryKey key;
        return key.Open(platform::HKEY_CURRENT_USER, SettingsKeyPath, false) && key.ValueExists(value);
    }

    // Shared with the registry layer through InstallRegistryStore, and kept here so tests can
    // switch its write failures on and off.
    std::shared_ptr<platform::VirtualRegistryStore> store =
        std::make_shared<platform::VirtualRegistryStore>();
    platform::ScriptedDialogs dialogs;
    // Declared after dialogs, so it is built after them and destroyed before them. While the
    // fixture lives, every message box the player raises is recorded by dialogs.
    platform::ScopedDialogs scoped{dialogs};
    Window window;
    // Declared after window, so the player, which is given the window, is destroyed before it even
    // without TearDown.
    std::unique_ptr<TFilePlayer> player;
    fs::path folder;
};

TEST_F(FilePlayerTest, AWaveFileShowsItsNameFormatAndLength) {
    const std::string wav = Copy("pcm16_stereo_44100.wav", "a tune with a long name.wav");
    Player().OPN(wav);
    const TFilePlayerView& v = Player().View();
    EXPECT_EQ(v.line1.text, "a tune with a long name.wav");
    EXPECT_TRUE(v.line1.scroll);
    EXPECT_EQ(v.line2.text, "");
    EXPECT_FALSE(v.line2.scroll);
    EXPECT_FALSE(v.layerLit);
    EXPECT_EQ(v.bitRate.value, 16);
    EXPECT_EQ(v.bitRateUnit, "Bit");
    EXPECT_EQ(v.rate.value, 44);
    EXPECT_TRUE(v.stereo);
    EXPECT_TRUE(v.stopLit);
    EXPECT_TRUE(v.Button(TPlayerButton::Play));
    EXPECT_FALSE(v.Button(TPlayerButton::Pause));
    EXPECT_FALSE(v.Button(TPlayerButton::Previous));
    EXPECT_FALSE(v.Button(TPlayerButton::Next));
    EXPECT_EQ(v.entry.value, 1);
    EXPECT_EQ(v.entries.value, 1);
    EXPECT_TRUE(v.trackEnabled);
    EXPECT_EQ(v.length.first, 0);
    EXPECT_EQ(v.length.second, 1); // 1.3 s
    // trackMax is in milliseconds: the 75-minute file below gives exactly 75 * 60 * 1000. A file
    // of about 1.3 s therefore gives more than 1000.
    EXPECT_GT(v.trackMax, 1000);
    // A file opened on its own, outside any list, gets the default list name.
    EXPECT_EQ(Player().ListFileName(), "noname.lst");
    // "LOADING..." was painted before the file was read.
    EXPECT_GE(window.processed, 1);
    EXPECT_EQ(dialogs.AskedCount(), 0u);
}

TEST_F(FilePlayerTest, AnMpegFileShowsItsTagLayerAndMode) {
    Player().OPN(Copy("l3_cbr128_joint_44100.mp3", "joint.mp3"));
    const TFilePlayerView& v = Player().View();
    EXPECT_EQ(v.line1.text, "joint.mp3");
    // The three tag fields are joined with their labels. A file without tags keeps the labels with
    // empty values, as the dual-channel file below shows.
    EXPECT_EQ(v.line2.text, "TITLE: Fixture Title ARTIST: Fixture Artist ALBUM: Fixture Album");
    EXPECT_TRUE(v.line2.scroll);
    EXPECT_TRUE(v.layerLit);
    EXPECT_EQ(v.layerNumber, "III");
    EXPECT_EQ(v.bitRate.value, 128);
    EXPECT_EQ(v.bitRateUnit, "KBit/s");
    EXPECT_EQ(v.rate.value, 44);
    EXPECT_TRUE(v.stereo);

    // Dual channel counts as mono, like a single channel.
    Player().OPN(Copy("l2_dual_256_32000.mp2", "dual.mp2"));
    EXPECT_FALSE(Player().View().stereo);
    EXPECT_EQ(Player().View().layerNumber, "II");
    EXPECT_EQ(Player().View().rate.value, 32);
    EXPECT_EQ(Player().View().line2.text, "TITLE:  ARTIST:  ALBUM: ");

    // A file with only an ID3v2 tag shows its text.
    Player().OPN(Copy("id3v2_utf16.mp3", "utf16.mp3"));
    EXPECT_EQ(Player().View().line2.text, "TITLE: Ελληνικά 日本語 ARTIST: Дмитрий ALBUM: Über");
}

TEST_F(FilePlayerTest, AFiveOneWaveFileOpensAsStereoWithItsSampleWidth) {
    Player().OPN(Copy("pcm24_6ch_96000.wav", "surround.wav"));
    const TFilePlayerView& v = Player().View();
    EXPECT_EQ(v.line1.text, "surround.wav");
    EXPECT_TRUE(v.stereo);
    EXPECT_EQ(v.bitRate.value, 24);
    EXPECT_EQ(v.bitRateUnit, "Bit");
    EXPECT_EQ(v.rate.value, 96);
    EXPECT_TRUE(v.Button(TPlayerButton::Play));
    EXPECT_EQ(dialogs.AskedCount(), 0u);
}

TEST_F(FilePlayerTest, WhatIsNoAudioFileIsReportedOnceAndShowsNoFile) {
    test::WriteBytes(folder / "picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11));
    test::WriteBytes(folder / "empty.lst", "\r\n\r\n");
    // The three cases are a file whose bytes are no audio, a list of nothing but empty lines, and
    // a path that does not exist. Clearing the record before each open makes the count of exactly
    // one box belong to that open alone.
    for (const std::string name : {"picture.png", "empty.lst", "missing.wav"}) {
        dialogs.ClearRecord();
        Player().OPN((folder / name).string());
        ASSERT_EQ(dialogs.MessageBoxes().size(), 1u) << name;
        EXPECT_EQ(dialogs.MessageBoxes()[0].text, (folder / name).string() + " is not a valid Audiofile");
        EXPECT_EQ(dialogs.MessageBoxes()[0].icon, platform::MsgIcon::Error);
        EXPECT_EQ(Player().View().line1.text, "NO FILE");
        EXPECT_FALSE(Player().View().Button(TPlayerButton::Play));
        EXPECT_FALSE(Player().View().trackEnabled);
    }
    // A list whose entries are all unplayable: "NO FILE", no message.
    dialogs.ClearRecord();
    Player().OPN(List("gone.m3u", {"#EXTM3U", "nothere.wav", "alsonot.mp3"}));
    EXPECT_EQ(dialogs.AskedCount(), 0u);
    EXPECT_EQ(Player().View().line1.text, "NO FILE");
    // Entries drop to 0 even though the list had two entry lines, because none of them opened.
    EXPECT_EQ(Player().View().entries.value, 0);
}

// WAVE files that parse but that no chain takes: too many channels, a rate of 0xFFFFFFFF, a rate
// below what any stage plays.
std::vector<test::WaveShape> UnplayableShapes() {
    // Each shape starts from the WaveShape defaults and changes one field. Their order is the
    // order of the bad1, bad2 and bad3 names that the tests below give them.
    std::vector<test::WaveShape> shapes(3);
    shapes[0].channels = 16;
    shapes[1].rate = 0xFFFFFFFFu;
    shapes[1].frames = 64;
    shapes[2].rate = 2000;
    return shapes;
}

TEST_F(FilePlayerTest, AWaveTheChainCannotTakeIsRefusedByNameAndNothingIsWedged) {
    const std::string good = Copy("pcm16_stereo_44100.wav", "good.wav");
    int n = 0;
    for (const test::WaveShape& shape : UnplayableShapes()) {
        const std::string name = "bad" + std::to_string(++n) + ".wav";
        const std::string bad = test::WriteWave(folder / name, shape);
        // The good file is loaded first each time, so the refusal has to replace a loaded file
        // rather than start from an empty player.
        Player().OPN(good);
        ASSERT_EQ(Player().View().line1.text, "good.wav");
        dialogs.ClearRecord();
        ASSERT_NO_THROW(Player().OPN(bad)) << name;
        ASSERT_EQ(dialogs.MessageBoxes().size(), 1u) << name;
        EXPECT_EQ(dialogs.MessageBoxes()[0].text, bad + " is not a valid Audiofile");
        const TFilePlayerView& v = Player().View();
        EXPECT_EQ(v.line1.text, "NO FILE") << name;
        EXPECT_FALSE(v.Button(TPlayerButton::Play));
        EXPECT_FALSE(v.trackEnabled);
        EXPECT_EQ(v.entries.value, 0);
        EXPECT_TRUE(v.Button(TPlayerButton::Open));
        // Play (as a media key would press it) has nothing to start.
        EXPECT_NO_THROW(Player().btnPlayClick());
        EXPECT_FALSE(Player().WaveOut().State().Contains(wosPlaying));
        // The refused file never reaches the recent files.
        for (const auto& recent : v.recent) {
            // Uses the view taken after the refused open; the recent files listed at that moment
            // must not include the bad path.
            EXPECT_NE(recent.path, bad);
        }
        // The next open works as if nothing had happened.
        dialogs.ClearRecord();
        Player().OPN(good);
        EXPECT_EQ(Player().View().line1.text, "good.wav") << name;
        EXPECT_TRUE(Player().View().Button(TPlayerButton::Play));
        EXPECT_EQ(dialogs.AskedCount(), 0u);
    }
}

TEST_F(FilePlayerTest, NextAndPreviousSkipAnEntryThatDoesNotOpen) {
    Copy("pcm16_stereo_44100.wav", "one.wav");
    Copy("pcm8_mono_8000.wav", "three.wav");
    std::vector<std::string> lines = {"one.wav"};
    int n = 0;
    for (const test::WaveShape& shape : UnplayableShapes()) {
        const std::string name = "bad" + std::to_string(++n) + ".wav";
        test::WriteWave(folder / name, shape);
        lines.push_back(name);
    }
    lines.push_back("three.wav");
    // The list indices are one.wav 0, bad1 1, bad2 2, bad3 3 and three.wav 4. Next from 0 has to
    // pass all three refused shapes to reach 4, and Prev from 4 has to pass them back to 0.
    Player().OPN(List("list.lst", lines));
    EXPECT_EQ(Player().View().line1.text, "one.wav");
    Player().btnNextClick();
    EXPECT_EQ(Player().ListIndex(), 4u);
    EXPECT_EQ(Player().View().line1.text, "three.wav");
    Player().btnPrevClick();
    EXPECT_EQ(Player().ListIndex(), 0u);
    EXPECT_EQ(Player().View().line1.text, "one.wav");
    EXPECT_EQ(dialogs.AskedCount(), 0u);
    // A list whose only entries do not open: "NO FILE", and no message.
    Player().OPN(List("bad.lst", {"bad1.wav", "bad2.wav"}));
    EXPECT_EQ(Player().View().line1.text, "NO FILE");
    EXPECT_EQ(dialogs.AskedCount(), 0u);
}

TEST_F(FilePlayerTest, NextAndPreviousSkipAMissingEntryAndKeepTheirPlaceAtTheEnds) {
    Copy("pcm16_stereo_44100.wav", "one.wav");
    Copy("pcm8_mono_8000.wav", "three.wav");
    // A list made on Linux: LF line ends, an M3U header (no entry), a first entry that is gone.
    test::WriteBytes(folder / "three.m3u", "#EXTM3U\ngone.wav\none.wav\ntwo.wav\nthree.wav\n");
    Player().OPN((folder / "three.m3u").string());
    EXPECT_EQ(Player().ListFileName(), (folder / "three.m3u").string());
    // Without the header line the indices are gone.wav 0, one.wav 1, two.wav 2 and three.wav 3.
    // two.wav is never copied, so two of the four entries are missing. The open lands on index 1,
    // which the 1-based counter shows as 2.
    EXPECT_EQ(Player().View().entry.value, 2); // the missing entry is skipped, the header not counted
    EXPECT_EQ(Player().View().entries.value, 4);
    EXPECT_TRUE(Player().View().Button(TPlayerButton::Previous));
    EXPECT_TRUE(Player().View().Button(TPlayerButton::Next));

    // From index 1, two.wav at index 2 is missing, so Next lands on index 3, shown as entry 4 of
    // 4. That is the last entry, so Next is disabled.
    Player().btnNextClick();
    EXPECT_EQ(Player().ListIndex(), 3u);
    EXPECT_EQ(Player().View().entry.value, 4);
    EXPECT_EQ(Player().View().line1.text, "three.wav");
    EXPECT_FALSE(Player().View().Button(TPlayerButton::Next));
    EXPECT_TRUE(Player().AutoAdvance());

    Player().SetAutoAdvance(false);
    Player().btnNextClick(); // at the end: only the advance is switched on
    EXPECT_EQ(Player().ListIndex(), 3u);
    EXPECT_TRUE(Player().AutoAdvance());

    Player().btnPrevClick();
    EXPECT_EQ(Player().ListIndex(), 1u);
    EXPECT_EQ(Player().View().line1.text, "one.wav");

    // Nothing opens below: the entry it came from is opened again, and the advance stays off.
    Player().btnPrevClick();
    EXPECT_EQ(Player().ListIndex(), 1u);
    EXPECT_EQ(Player().View().line1.text, "one.wav");
    EXPECT_FALSE(Player().AutoAdvance());
}

TEST_F(FilePlayerTest, CountersOfLongListsStopAt99AndListsPastSixteenBitsWork) {
    const std::string wav = Copy("pcm8_mono_8000.wav", "short.wav");
    // 120 lines, all naming the same absolute path. The counter shows 99 instead of 120, and after
    // 104 Next clicks the index is 104 while the counter still shows 99.
    std::vector<std::string> lines(120, wav);
    Player().OPN(List("hundred.lst", lines));
    EXPECT_EQ(Player().View().entries.value, 99);
    for (int i = 0; i < 104; ++i) {
        Player().btnNextClick();
    }
    EXPECT_EQ(Player().ListIndex(), 104u);
    EXPECT_EQ(Player().View().entry.value, 99);

    // 40,000 entries of which only the last plays: found, and the list keeps every entry.
    std::vector<std::string> many(40000, "missing.wav");
    many.back() = wav;
    Player().OPN(List("many.lst", many));
    EXPECT_EQ(Player().FileList().size(), 40000u);
    EXPECT_EQ(Player().ListIndex(), 39999u);
    EXPECT_EQ(Player().View().line1.text, "short.wav");
    EXPECT_EQ(Player().View().entry.value, 99);
}

TEST_F(FilePlayerTest, AListNameInsideAFolderNameKeepsTheListFileName) {
    // The file sits in a folder whose name contains ".lst". Opening it alone after the list leaves
    // the list name as mine.m3u, while a file from elsewhere resets it to the default.
    const std::string wav = Copy("pcm16_stereo_44100.wav", "old.lst.files/a.wav");
    Player().OPN(List("mine.m3u", {wav}));
    EXPECT_EQ(Player().ListFileName(), (folder / "mine.m3u").string());
    Player().OPN(wav);
    EXPECT_EQ(Player().ListFileName(), (folder / "mine.m3u").string());
    Player().OPN(Copy("pcm16_stereo_44100.wav", "plain.wav"));
    EXPECT_EQ(Player().ListFileName(), "noname.lst");
}

TEST_F(FilePlayerTest, ASeventyFiveMinuteFileShowsFifteenMinutes) {
    // 75 minutes of 8-bit mono at 8 kHz, as a sparse file.
    const std::uint32_t bytes = 75u * 60u * 8000u;
    std::string header = "RIFF";
    // Appends v low byte first, as WAVE fields are stored. For example, 8000 (0x1F40) gives the
    // bytes 40 1F 00 00.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The RIFF size counts everything after this field: "WAVE", the 24-byte fmt chunk and the
    // 8-byte data header come to 36 bytes, plus the samples.
    put32(36 + bytes);
    header += "WAVEfmt ";
    put32(16);
    header += std::string("\x01\x00\x01\x00", 4);
    put32(8000);
    // The byte rate equals the sample rate because each mono 8-bit frame is one byte. Block align
    // (1) and bit width (8) follow.
    put32(8000);
    header += std::string("\x01\x00\x08\x00", 4);
    header += "data";
    put32(bytes);
    const fs::path path = folder / "long.wav";
    test::WriteBytes(path, header);
    // Extends the file to its full size without writing the 36 MB, so the reader sees a complete
    // data chunk of zero bytes.
    fs::resize_file(path, header.size() + bytes);
    Player().OPN(path.string());
    // The length shown is minutes within the hour: 75 minutes show as 15:00, just as
    // SplitMilliseconds splits 75 minutes into 1 h 15 min. trackMax keeps the full 4,500,000 ms.
    EXPECT_EQ(Player().View().length.first, 15);
    EXPECT_EQ(Player().View().length.second, 0);
    EXPECT_EQ(Player().View().trackMax, 75 * 60 * 1000);
    EXPECT_EQ(Player().View().bitRate.value, 8);
    EXPECT_FALSE(Player().View().stereo);
}

TEST_F(FilePlayerTest, PowerOffClearsTheListAndDisablesEverything) {
    Player().OPN(Copy("pcm16_stereo_44100.wav", "a.wav"));
    Player().VrSwitch1Change(false);
    const TFilePlayerView& v = Player().View();
    EXPECT_FALSE(v.powerOn);
    EXPECT_TRUE(Player().FileList().empty());
    // Every one of the kPlayerButtonCount buttons is disabled, Open included, which is not the
    // case while the power is on.
    for (int b = 0; b < kPlayerButtonCount; ++b) {
        EXPECT_FALSE(v.buttons[static_cast<std::size_t>(b)]) << b;
    }
    EXPECT_EQ(v.line1.text, "");
    EXPECT_FALSE(v.wheelEnabled);
    EXPECT_EQ(v.wheelColour, 128u);
    EXPECT_FALSE(v.trackEnabled);
    EXPECT_FALSE(v.entry.enabled);
    EXPECT_FALSE(v.recentEnabled);
    EXPECT_EQ(v.length.first + v.length.second, 0);

    Player().VrSwitch1Change(true);
    // Power back on re-enables only Open and Playlist: the list was cleared, so Play has nothing
    // to start.
    EXPECT_TRUE(Player().View().Button(TPlayerButton::Open));
    EXPECT_TRUE(Player().View().Button(TPlayerButton::Playlist));
    EXPECT_FALSE(Player().View().Button(TPlayerButton::Play));
    EXPECT_EQ(Player().View().wheelColour, 255u);
    EXPECT_TRUE(Player().View().recentEnabled); // a.wav was entered
}

TEST_F(FilePlayerTest, DropsOpenTheFirstFileAndSwitchThePowerOn) {
    const std::string a = Copy("pcm16_stereo_44100.wav", "a.wav");
    const std::string b = Copy("pcm8_mono_8000.wav", "b.wav");
    Player().VrSwitch1Change(false);
    // The power is off and b is dropped twice. The list ends up holding only the first dropped
    // file, and the drop switches the power on.
    Player().DropFiles({a, b, b});
    EXPECT_TRUE(Player().PowerOn());
    EXPECT_EQ(Player().FileList(), std::vector<std::string>{a});
    EXPECT_EQ(Player().View().line1.text, "a.wav");
}

TEST_F(FilePlayerTest, RecentFilesKeepTheNewestNineAndExactNames) {
    // The first file entered writes all nine values, the eight after the first empty.
    const std::string first = Copy("pcm8_mono_8000.wav", "f0.wav");
    // The first file entered fills MRUD1. MRUD2 to MRUD9 are written too, as existing but empty
    // values.
    Player().OPN(first);
    EXPECT_EQ(Stored("MRUD1"), first);
    for (int n = 2; n <= 9; ++n) {
        EXPECT_TRUE(Exists("MRUD" + std::to_string(n))) << n;
        EXPECT_EQ(Stored("MRUD" + std::to_string(n)), "");
    }
    EXPECT_TRUE(Player().View().recent[0].visible);
    EXPECT_FALSE(Player().View().recent[1].visible);

    std::vector<std::string> files{first};
    for (int i = 1; i < 10; ++i) {
        files.push_back(Copy("pcm8_mono_8000.wav", "f" + std::to_string(i) + ".wav"));
        Player().OPN(files.back());
    }
    // Ten files were opened, f0 to f9, and only nine slots exist, newest first: MRUD n holds
    // files[10 - n]. So MRUD1 is f9, MRUD9 is f1, and f0 has dropped out.
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(Stored("MRUD" + std::to_string(n)), files[static_cast<std::size_t>(10 - n)]) << n;
    }
    EXPECT_EQ(Player().View().recent[0].caption, "&1 " + files[9]);
    EXPECT_EQ(Player().View().recent[8].path, files[1]);

    // Opening a listed file again changes nothing; another spelling is another file here.
    Player().OPN(files[5]);
    EXPECT_EQ(Stored("MRUD5"), files[5]);
    EXPECT_EQ(Stored("MRUD1"), files[9]);
    // F5.wav differs from f5.wav only in letter case. It is stored as a new name at MRUD1, so
    // names are compared exactly.
    const std::string upper = Copy("pcm8_mono_8000.wav", "F5.wav");
    Player().OPN(upper);
    EXPECT_EQ(Stored("MRUD1"), upper);

    // The item's path is what it opens, whatever its caption holds.
    const std::string amp = Copy("pcm8_mono_8000.wav", "Rock & Roll.wav");
    // amp becomes the newest entry. files[9] is still listed, so opening it again leaves amp at
    // the front, and item 0 therefore opens "Rock & Roll.wav".
    Player().OPN(amp);
    Player().OPN(files[9]);
    Player().mrud(0);
    EXPECT_EQ(Player().View().line1.text, "Rock & Roll.wav");
}

TEST_F(FilePlayerTest, RecentFilesWithoutAStoreWriteTheNewestOnly) {
    // The writes fail for the player's first open. Nothing reaches the store, and the recent-files
    // menu stays disabled.
    store->SetWriteFails(true);
    Player().OPN(Copy("pcm8_mono_8000.wav", "a.wav"));
    store->SetWriteFails(false);
    EXPECT_FALSE(Exists("MRUD1"));
    EXPECT_FALSE(Player().View().recentEnabled);
    EXPECT_EQ(Player().View().line1.text, "a.wav"); // the store's failure is no failure to open
}

TEST_F(FilePlayerTest, MenuShowAndHideRulesNeverHideTheLastWindow) {
    // Main and compact start shown and the cover hidden. MainShown and CompactShown then tell the
    // player which windows the window system reports as shown.
    struct Faces : Window {
        void ShowMain(bool s) override { main = s; }
        void ShowCompact(bool s) override { compact = s; }
        void ShowCover(bool s) override { cover = s; }
        bool MainVisible() const override { return main; }
        bool CompactVisible() const override { return compact; }
        bool main = true, compact = true, cover = false;
    } faces;
    TFilePlayer p(faces);
    p.MainShown(true);
    p.CompactShown(true);
    // With the equalizer hidden, the main window can go only while the panel shows, and the
    // panel only while the main window shows.
    p.ShowFilePlayer1Click();
    EXPECT_FALSE(faces.main);
    p.MainShown(false);
    EXPECT_FALSE(p.View().hideDesktopEnabled);
    p.CompactPanel1Click();
    EXPECT_TRUE(faces.compact);
    p.ShowFilePlayer1Click();
    EXPECT_TRUE(faces.main);
    p.MainShown(true);
    EXPECT_TRUE(p.View().hideDesktopEnabled);

    // Each HideDesktop1Click raises the cover and checks the menu item. The cover's own activation
    // takes it down and unchecks the item, and a second activation finds nothing to close.
    p.HideDesktop1Click();
    EXPECT_TRUE(faces.cover);
    EXPECT_TRUE(p.View().hideDesktopChecked);
    p.CoverActivated();
    EXPECT_FALSE(faces.cover);
    EXPECT_FALSE(p.View().hideDesktopChecked);
    p.CoverActivated(); // an activation after it closed does nothing
    EXPECT_FALSE(faces.cover);

    // Escape hides main but keeps the panel, so one window stays shown.
    p.EscapePressed();
    EXPECT_FALSE(faces.main);
    EXPECT_TRUE(faces.compact);
}

TEST_F(FilePlayerTest, TheCoverLiesBehindTheMainAndTheEqualizerWindow) {
    // Who was brought in front, in order: the cover goes up first, then the main window, then the
    // equalizer window on top (each only when it is shown).
    struct Faces : Window {
        void ShowCover(bool s) override { calls.push_back(s ? "cover" : "no cover"); }
        bool MainVisible() const override { return main; }
        void FocusMain() override { calls.push_back("main"); }
        bool main = true;
        std::vector<std::string> calls;
    } faces;
    struct Equalizer : TEqualizerSide {
        explicit Equalizer(Faces& f) : faces(f) {}
        bool Visible() const override { return shown; }
        void Focus() override { faces.calls.push_back("equalizer"); }
        Faces& faces;
        bool shown = true;
    } eq(faces);
    TFilePlayer p(faces);
    p.SetEqualizerSide(&eq);
    p.HideDesktop1Click();
    EXPECT_EQ(faces.calls, (std::vector<std::string>{"cover", "main", "equalizer"}));
    // The second click closes the cover, so the next click raises it again. The calls are cleared
    // after it, so only the raising order is checked.
    p.HideDesktop1Click();
    faces.calls.clear();
    faces.main = false;
    p.HideDesktop1Click();
    // Main is hidden, so it is left out of the raising order and only the equalizer follows the
    // cover.
    EXPECT_EQ(faces.calls, (std::vector<std::string>{"cover", "equalizer"}));
    p.HideDesktop1Click();
    faces.calls.clear();
    faces.main = true;
    eq.shown = false;
    p.HideDesktop1Click();
    EXPECT_EQ(faces.calls, (std::vector<std::string>{"cover", "main"}));
    // The window system's own activation of the cover puts them in front again, in that order.
    faces.calls.clear();
    eq.shown = true;
    // The cover is already up, so only the two windows above it are brought forward, main first.
    p.PlayerInFront();
    EXPECT_EQ(faces.calls, (std::vector<std::string>{"main", "equalizer"}));
    // Detaches the equalizer side before the test's locals are destroyed.
    p.SetEqualizerSide(nullptr);
}

TEST_F(FilePlayerTest, CommentLinesOfAListAreNoEntriesAndAreNotCounted) {
    Copy("pcm8_mono_8000.wav", "a.wav");
    Copy("pcm16_stereo_44100.wav", "b.wav");
    Copy("pcm8_mono_8000.wav", "c.wav");
    // An extended M3U of three songs: the counters say 3, and the songs are 1, 2 and 3.
    Player().OPN(List("songs.m3u", {"#EXTM3U", "#EXTINF:1,First", "a.wav", "#EXTINF:1,Second", "b.wav",
                                    "#EXTINF:1,Third", "c.wav"}));
    EXPECT_EQ(Player().View().entries.value, 3);
    EXPECT_EQ(Player().View().entry.value, 1);
    EXPECT_EQ(Player().View().line1.text, "a.wav");
    Player().btnNextClick();
    EXPECT_EQ(Player().View().line1.text, "b.wav");
    EXPECT_EQ(Player().View().entry.value, 2);
    Player().btnNextClick();
    EXPECT_EQ(Player().View().entry.value, 3);
    EXPECT_FALSE(Player().View().Button(TPlayerButton::Next)) << "the last song is the last entry";
    // The list keeps the names as the file wrote them, relative to the list, not as resolved
    // paths.
    EXPECT_EQ(Player().FileList(), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));

    // A .lst keeps every other line as written: blanks and a missing file stay entries.
    Player().OPN(List("odd.lst", {"# a comment", "  ", "a.wav", "gone.wav", "c.wav"}));
    // Only the line starting with '#' is dropped. The blank "  " entry at index 0 does not open,
    // so a.wav at index 1 is shown as entry 2 of 4.
    EXPECT_EQ(Player().FileList(), (std::vector<std::string>{"  ", "a.wav", "gone.wav", "c.wav"}));
    EXPECT_EQ(Player().View().entries.value, 4);
    EXPECT_EQ(Player().View().entry.value, 2);

    // A list of nothing but comments has no entry: it is no valid file.
    const std::size_t asked = dialogs.MessageBoxes().size();
    Player().OPN(List("empty.m3u", {"#EXTM3U", "#EXTINF:1,Nothing"}));
    EXPECT_EQ(Player().View().line1.text, "NO FILE");
    ASSERT_EQ(dialogs.MessageBoxes().size(), asked + 1);
    EXPECT_EQ(dialogs.MessageBoxes().back().text,
              (folder / "empty.m3u").string() + " is not a valid Audiofile");
}

TEST(SplitMillisecondsTest, MinutesAreTakenWithinTheHour) {
    // 75 × 60,000 + 3,000 + 7 = 4,503,007 ms, which splits into 1 h, 15 min, 3 s and 7 ms: minutes
    // past 59 carry into hours.
    const TSplitTime t = SplitMilliseconds(75 * 60000 + 3000 + 7);
    EXPECT_EQ(t.hours, 1);
    EXPECT_EQ(t.minutes, 15);
    EXPECT_EQ(t.seconds, 3);
    EXPECT_EQ(t.milliseconds, 7);
    // A negative time gives all fields zero instead of negative parts.
    const TSplitTime zero = SplitMilliseconds(-5);
    EXPECT_EQ(zero.minutes + zero.seconds + zero.hours + zero.milliseconds, 0);
}

} // namespace
} // namespace tunefold
