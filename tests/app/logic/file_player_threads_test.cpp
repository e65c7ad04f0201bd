// The file player playing: the device's thread plays on the virtual card, its events reach the GUI
// thread, and the gap between entries runs on a clock the test moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/logic/file_player.h"
#include "engine/framework/display_timer.h"
#include "platform/message_loop.h"
#include "platform/mm_timer.h"
#include "platform/virtual/scripted_dialogs.h"
#include "platform/virtual/virtual_registry.h"
#include "platform/virtual/virtual_sound_card.h"
#include "platform/virtual/virtual_timers.h"
#include "support/files.h"
#include "support/pull.h"
#include "support/riff_builder.h"
#include "support/wave_writer.h"

namespace tunefold {
namespace {

namespace fs = std::filesystem;

class PlayingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Card().ResetAll();
        platform::InstallRegistryStore(std::make_shared<platform::VirtualRegistryStore>());
        folder = test::FreshFolder("playing");
        player = std::make_unique<TFilePlayer>(window);
        player->VrSwitch1Change(true);
    }
    void TearDown() override {
        player.reset();
        Card().ResetAll();
        platform::InstallRegistryStore(nullptr);
    }
    static platform::VirtualSoundCard& Card() { return platform::VirtualSoundCard::Instance(); }
    std::string Copy(const std::string& fixture, const std::string& name) {
        fs::copy_file(test::Fixture(fixture), folder / name, fs::copy_options::overwrite_existing);
        return (folder / name).string();
    }
    bool Playing() { return player->WaveOut().State().Contains(wosPlaying); }
    // Lets the card play to the end of the stream and the stop reach the GUI thread.
    bool PlayToTheEnd() {
        Card().SetClock(platform::VirtualClock::Fast);
        const bool ended = platform::MessageLoop::Gui().ProcessUntil([&] { return !Playing(); }, 60000);
        Card().SetClock(platform::VirtualClock::Manual);
        platform::MessageLoop::Gui().ProcessMessages();
        return ended;
    }
    // The gap's clock: the pause timer posts its tick, the GUI thread runs it.
    void AdvanceGap(UINT ms) {
        timers.Advance(ms);
        platform::MessageLoop::Gui().ProcessMessages();
    }

    platform::VirtualTimers timers;
    platform::ScopedTimers scopedTimers{timers};
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scopedDialogs{dialogs};
    TFilePlayerWindow window;
    std::unique_ptr<TFilePlayer> player;
    fs::path folder;
};

TEST_F(PlayingTest, AutoAdvanceSkipsAMissingEntryAfterATwoSecondGapAndStopsAtTheEnd) {
    Copy("pcm8_mono_8000.wav", "one.wav");
    Copy("pcm8_mono_8000.wav", "three.wav");
    test::WriteBytes(folder / "list.lst", "one.wav\r\ntwo.wav\r\nthree.wav\r\n");
    player->OPN((folder / "list.lst").string());
    player->btnPlayClick();
    ASSERT_TRUE(Playing());
    EXPECT_TRUE(player->View().playLit);
    EXPECT_FALSE(player->View().Button(TPlayerButton::Play));
    EXPECT_TRUE(player->View().Button(TPlayerButton::Stop));
    EXPECT_FALSE(player->View().preferencesEnabled);

    ASSERT_TRUE(PlayToTheEnd());
    // The third entry is loaded and waits out the gap.
    EXPECT_EQ(player->ListIndex(), 2u);
    EXPECT_EQ(player->View().entry.value, 3);
    EXPECT_EQ(player->View().entries.value, 3);
    EXPECT_TRUE(player->GapPending());
    EXPECT_TRUE(player->View().stopLit);
    EXPECT_TRUE(player->View().preferencesEnabled);
    EXPECT_EQ(player->WaveOut().State(), TMMWaveOutState{}); // closed between the entries
    AdvanceGap(1999);
    EXPECT_FALSE(Playing());
    AdvanceGap(1);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(player->View().line1.text, "three.wav");

    // After the last entry the first is loaded again and nothing plays.
    ASSERT_TRUE(PlayToTheEnd());
    EXPECT_FALSE(player->GapPending());
    EXPECT_EQ(player->ListIndex(), 0u);
    EXPECT_EQ(player->View().line1.text, "one.wav");
    EXPECT_TRUE(player->View().stopLit);
    AdvanceGap(5000);
    EXPECT_FALSE(Playing());
    player->btnPlayClick();
    EXPECT_TRUE(Playing());
    player->btnStopClick();
    platform::MessageLoop::Gui().ProcessMessages();
}

TEST_F(PlayingTest, AutoAdvanceSkipsAnEntryThatDoesNotOpen) {
    Copy("pcm8_mono_8000.wav", "a.wav");
    Copy("pcm8_mono_8000.wav", "b.wav");
    test::WaveShape sixteen;
    sixteen.channels = 16;
    test::WriteWave(folder / "sixteen.wav", sixteen);
    test::WriteBytes(folder / "list.lst", "a.wav\r\nsixteen.wav\r\nb.wav\r\n");
    player->OPN((folder / "list.lst").string());
    player->btnPlayClick();
    ASSERT_TRUE(Playing());
    ASSERT_TRUE(PlayToTheEnd());
    EXPECT_EQ(player->ListIndex(), 2u);
    EXPECT_EQ(player->View().line1.text, "b.wav");
    EXPECT_TRUE(player->GapPending());
    AdvanceGap(2000);
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(player->View().playLit);
    EXPECT_EQ(dialogs.AskedCount(), 0u);
    player->btnStopClick();
    platform::MessageLoop::Gui().ProcessMessages();
}

TEST_F(PlayingTest, AFileOfAFewFramesPlaysAndEnds) {
    for (std::uint32_t frames = 1; frames <= 5; ++frames) {
        test::WaveShape shape;
        shape.frames = frames;
        const std::string name = "tiny" + std::to_string(frames) + ".wav";
        player->OPN(test::WriteWave(folder / name, shape));
        EXPECT_EQ(player->View().line1.text, name);
        ASSERT_TRUE(player->View().Button(TPlayerButton::Play)) << name;
        ASSERT_NO_THROW(player->btnPlayClick()) << name;
        EXPECT_TRUE(Playing()) << name;
        ASSERT_TRUE(PlayToTheEnd()) << name;
        // The one-entry list ends: the file is shown again, stopped.
        EXPECT_EQ(player->View().line1.text, name);
        EXPECT_TRUE(player->View().stopLit);
    }
    EXPECT_EQ(dialogs.AskedCount(), 0u);
}

TEST_F(PlayingTest, StopOrPowerOffDuringTheGapCancelsTheNextStart) {
    Copy("pcm8_mono_8000.wav", "one.wav");
    Copy("pcm8_mono_8000.wav", "two.wav");
    test::WriteBytes(folder / "list.lst", "one.wav\r\ntwo.wav\r\none.wav\r\n");
    for (bool powerOff : {false, true}) {
        player->SwitchPowerOn();
        player->OPN((folder / "list.lst").string());
        player->btnPlayClick();
        ASSERT_TRUE(PlayToTheEnd());
        ASSERT_TRUE(player->GapPending());
        if (powerOff) {
            player->VrSwitch1Change(false);
        } else {
            player->btnStopClick();
        }
        AdvanceGap(4000);
        EXPECT_FALSE(Playing()) << (powerOff ? "power off" : "stop");
        EXPECT_FALSE(player->GapPending());
    }
}

TEST_F(PlayingTest, PlayOfAFileThatVanishedShowsNoFileAndStartsNothing) {
    const std::string wav = Copy("pcm8_mono_8000.wav", "gone.wav");
    player->OPN(wav);
    fs::remove(wav);
    player->btnPlayClick();
    EXPECT_FALSE(Playing());
    EXPECT_EQ(Card().OpenCount(), 0);
    EXPECT_EQ(player->View().line1.text, "NO FILE");
    EXPECT_FALSE(player->View().Button(TPlayerButton::Play));
}

TEST_F(PlayingTest, PauseSeekAndTheElapsedClock) {
    player->OPN(Copy("pcm16_stereo_44100.wav", "a.wav"));
    player->btnPlayClick();
    ASSERT_TRUE(Playing());
    player->btnPauseClick();
    EXPECT_TRUE(player->View().pauseLit);
    player->btnPauseClick();
    EXPECT_FALSE(player->View().pauseLit);

    // Drag the track bar to 1 s: the source moves there, the clock shows it, and after the
    // release the device counts from 0 again on top of the seek's base.
    player->RzTrackBar1MouseDown();
    EXPECT_TRUE(player->WaveOut().State().Contains(wosPaused));
    player->RzTrackBar1MouseMove(1000);
    EXPECT_EQ(player->ElapsedMs(), 1000);
    EXPECT_EQ(player->View().elapsed.second, 1);
    EXPECT_EQ(player->Chain().WaveFile().Wave().Position(), 1000);
    player->RzTrackBar1MouseUp();
    EXPECT_FALSE(player->WaveOut().State().Contains(wosPaused));
    Card().Advance(44100 / 10); // 100 ms
    for (int i = 0; i < 5; ++i) {
        player->HiTimerTimer();
    }
    EXPECT_GE(player->View().trackPosition, 1000);
    EXPECT_LE(player->View().trackPosition, 1200);
    EXPECT_GE(player->ElapsedMs(), 1000);

    // A refill running on the device's thread at that moment finishes the stop on the GUI thread.
    player->btnStopClick();
    EXPECT_TRUE(platform::MessageLoop::Gui().ProcessUntil([&] { return !Playing(); }, 5000));
    EXPECT_EQ(player->View().trackPosition, 0);
    EXPECT_EQ(player->View().elapsed.first + player->View().elapsed.second, 0);
    // The device is left closed, so the preferences can change its settings.
    EXPECT_EQ(Card().OpenCount(), 0);
    EXPECT_NO_THROW(player->WaveOut().SetDeviceID(0));
}

TEST_F(PlayingTest, ASeekWhilePausedStaysPausedAndPlaysOnFromThere) {
    player->OPN(Copy("pcm16_stereo_44100.wav", "a.wav"));
    player->btnPlayClick();
    player->btnPauseClick();
    ASSERT_TRUE(player->WaveOut().State().Contains(wosPaused));
    player->RzTrackBar1MouseDown();
    player->RzTrackBar1MouseMove(800);
    EXPECT_EQ(player->Chain().WaveFile().Wave().Position(), 800);
    player->RzTrackBar1MouseUp();
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(player->WaveOut().State().Contains(wosPaused)) << "the seek resumed a paused file";
    EXPECT_TRUE(player->View().pauseLit);
    EXPECT_EQ(player->View().trackPosition, 800);
    // Nothing is heard while it stays paused; Pause/Unpause plays on from the place sought.
    Card().Advance(44100 / 10);
    EXPECT_EQ(player->WaveOut().Position(), 0);
    player->btnPauseClick();
    EXPECT_FALSE(player->WaveOut().State().Contains(wosPaused));
    Card().Advance(44100 / 10);
    for (int i = 0; i < 5; ++i) {
        player->HiTimerTimer();
    }
    EXPECT_GE(player->View().trackPosition, 800);
    EXPECT_LE(player->View().trackPosition, 1000);

    // A press and release that move nothing (a click on the thumb) keep what is queued: the
    // device plays on from where it was, without a jump ahead.
    const std::int64_t heard = player->WaveOut().Position();
    ASSERT_GT(heard, 0);
    player->RzTrackBar1MouseDown();
    player->RzTrackBar1MouseUp();
    EXPECT_FALSE(player->WaveOut().State().Contains(wosPaused));
    EXPECT_GE(player->WaveOut().Position(), heard);
    EXPECT_GE(player->View().trackPosition, 800);
    player->btnStopClick();
    EXPECT_TRUE(platform::MessageLoop::Gui().ProcessUntil([&] { return !Playing(); }, 5000));
}

// What a second start hands over reaches the player whatever it is doing: while a message box of
// an earlier open waits for the user, while "LOADING..." lets messages run, with its --play.
TEST_F(PlayingTest, AHandOverWaitsForAnOpenUnderWayAndCarriesPlay) {
    struct Side : TEqualizerSide {
        void SwitchPowerOn() override { power = true; }
        bool Visible() const override { return shown; }
        void Show(bool s) override { shown = s; }
        bool power = false;
        bool shown = false;
    } eq;
    struct Face : TFilePlayerWindow {
        void ProcessMessages() override {
            if (during) {
                std::exchange(during, nullptr)();
            }
        }
        void ShowMain(bool s) override { shown = s; }
        bool MainVisible() const override { return shown; }
        std::function<void()> during;
        bool shown = false;
    } face;
    struct Boxes : platform::ScriptedDialogs {
        platform::MsgResult MessageBox(const platform::MessageBoxRequest& request) override {
            if (during) {
                std::exchange(during, nullptr)();
            }
            return ScriptedDialogs::MessageBox(request);
        }
        using ScriptedDialogs::MessageBox;
        std::function<void()> during;
    } boxes;
    platform::ScopedDialogs scoped(boxes);
    player.reset();
    player = std::make_unique<TFilePlayer>(face);
    // The player goes before the window and the side it was given, however the test ends.
    struct Gone {
        std::unique_ptr<TFilePlayer>& player;
        ~Gone() { player.reset(); }
    } gone{player};
    player->SetEqualizerSide(&eq);

    // Escape hid both windows and the power is off; a file that does not open shows its box, and
    // the hand-over that comes meanwhile is opened (and played) once the box is closed.
    const std::string good = Copy("pcm16_stereo_44100.wav", "good.wav");
    boxes.during = [&] {
        player->HandOver(good, true);
        EXPECT_EQ(player->WaitingOpens(), 1u);
        EXPECT_TRUE(face.shown);
        EXPECT_TRUE(eq.shown) << "the equalizer window shows itself again too";
    };
    player->OPN((folder / "missing.mp3").string());
    ASSERT_EQ(boxes.MessageBoxes().size(), 1u);
    EXPECT_EQ(player->WaitingOpens(), 0u);
    EXPECT_EQ(player->View().line1.text, "good.wav");
    EXPECT_TRUE(Playing()) << "the second start's --play";
    EXPECT_TRUE(player->PowerOn());
    EXPECT_TRUE(eq.power);
    player->btnStopClick();
    ASSERT_TRUE(platform::MessageLoop::Gui().ProcessUntil([&] { return !Playing(); }, 5000));

    // A close asked for meanwhile (Exit, a signal) waits until that open and the one waiting for it
    // have finished; asked for at any other time it runs at once.
    std::vector<std::string> closed;
    boxes.during = [&] {
        player->HandOver(good, false);
        player->WhenNotOpening([&] { closed.push_back(player->View().line1.text); });
        EXPECT_TRUE(closed.empty());
        EXPECT_TRUE(player->Opening());
    };
    player->OPN((folder / "missing.mp3").string());
    EXPECT_EQ(closed, std::vector<std::string>{"good.wav"});
    EXPECT_FALSE(player->Opening());
    player->WhenNotOpening([&] { closed.emplace_back("now"); });
    EXPECT_EQ(closed.size(), 2u);

    // Handed over while "LOADING..." is painted: opened right after, without playing.
    const std::string other = Copy("pcm8_mono_8000.wav", "other.wav");
    face.during = [&] { player->HandOver(other, false); };
    player->OPN(good);
    EXPECT_EQ(player->View().line1.text, "other.wav");
    EXPECT_FALSE(Playing());
    EXPECT_EQ(boxes.MessageBoxes().size(), 2u);

    // A hand-over without a file only shows the windows; one with --play starts at once.
    eq.shown = false;
    face.shown = false;
    player->HandOver("", true);
    EXPECT_TRUE(eq.shown && face.shown);
    EXPECT_FALSE(Playing());
    player->HandOver(good, true);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(player->View().line1.text, "good.wav");
    player->btnStopClick();
    EXPECT_TRUE(platform::MessageLoop::Gui().ProcessUntil([&] { return !Playing(); }, 5000));
}

TEST_F(PlayingTest, OpeningAnotherFileStopsWhatPlays) {
    player->OPN(Copy("pcm16_stereo_44100.wav", "a.wav"));
    player->btnPlayClick();
    ASSERT_TRUE(Playing());
    player->OPN(Copy("pcm8_mono_8000.wav", "b.wav"));
    platform::MessageLoop::Gui().ProcessMessages();
    EXPECT_FALSE(Playing());
    EXPECT_FALSE(player->AutoAdvance());
    EXPECT_EQ(player->View().line1.text, "b.wav");
    EXPECT_TRUE(player->View().Button(TPlayerButton::Play));
}

// A second of silence, then two of a loud square wave: what a meter shows tells which is heard.
std::string QuietThenLoud(const fs::path& folder) {
    constexpr std::size_t kFrames = 3 * 44100;
    std::vector<std::uint8_t> data;
    data.reserve(kFrames * 4);
    for (std::size_t i = 0; i < kFrames; ++i) {
        const std::int16_t v = i < 44100 ? 0 : ((i / 50) % 2 == 0 ? 24000 : -24000);
        for (int c = 0; c < 2; ++c) {
            data.push_back(static_cast<std::uint8_t>(v));
            data.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        }
    }
    test::RiffBuilder body;
    body.Pcm(2, 44100, 16).Chunk("data", data);
    const std::vector<std::uint8_t> wave = test::RiffBuilder::Wave(body);
    const fs::path path = folder / "quiet_then_loud.wav";
    test::WriteBytes(path, std::string_view(reinterpret_cast<const char*>(wave.data()), wave.size()));
    return path.string();
}

TEST_F(PlayingTest, NothingIsDrawnWhileNoWindowShowsAndAWindowShownAgainShowsWhatIsHeardNow) {
    auto& gui = platform::MessageLoop::Gui();
    auto settle = [&] {
        ASSERT_TRUE(gui.ProcessUntil([&] { return player->WaveOut().CompletionsIdle(); }, 5000));
    };
    auto tick = [&](UINT ms) {
        timers.Advance(ms);
        gui.ProcessMessages();
    };
    player->OPN(QuietThenLoud(folder));
    player->btnPlayClick();
    ASSERT_TRUE(Playing());
    // The main window shows: the 30 ms tick feeds the meters the silence heard.
    Card().Advance(44100 / 5);
    settle();
    tick(300);
    EXPECT_TRUE(player->HiTimer().Enabled());
    EXPECT_EQ(player->HiTimer().Interval(), 30);
    EXPECT_GT(player->Connector().UpdateCount(TMMConnector::gLevels), 0);
    EXPECT_EQ(player->Level1().LitSpots(), 0);

    // Minimized: no tick, no trigger, no meter work, while the loud part comes and plays on.
    player->WindowExposed(TPlayerWindow::Main, false);
    EXPECT_FALSE(player->HiTimer().Enabled());
    const int updates = player->Connector().UpdateCount(TMMConnector::gLevels);
    const std::int64_t shownPosition = player->View().trackPosition;
    // The buffers played meanwhile are handed on in larger batches: nobody looks at them one by one.
    EXPECT_EQ(player->WaveOut().CompletionBatch(), player->WaveOut().NumBuffers() / 8);
    Card().Advance(44100 * 6 / 5); // to 1.4 s
    tick(1000);
    EXPECT_EQ(player->Connector().UpdateCount(TMMConnector::gLevels), updates);
    EXPECT_EQ(player->Level1().LitSpots(), 0);
    EXPECT_FALSE(DisplayTimerRunning());
    EXPECT_EQ(player->View().trackPosition, shownPosition);
    // The position is still there when asked (MPRIS asks for it): from the device, not a tick.
    EXPECT_GE(player->HeardPosition(), 1300);
    EXPECT_LE(player->HeardPosition(), 1500);

    // Shown again: at once, before any tick, the meters show the loud part heard now.
    player->WindowExposed(TPlayerWindow::Main, true);
    EXPECT_EQ(player->WaveOut().CompletionBatch(), 1);
    EXPECT_GT(player->Connector().UpdateCount(TMMConnector::gLevels), updates);
    EXPECT_GT(player->Level1().LitSpots(), player->Level1().NumSpots() / 2);
    EXPECT_GT(player->Level2().LitSpots(), player->Level2().NumSpots() / 2);
    EXPECT_TRUE(player->HiTimer().Enabled());

    // The compact panel alone: its clock once a second, and no meter work.
    player->WindowExposed(TPlayerWindow::Main, false);
    player->WindowExposed(TPlayerWindow::Compact, true);
    EXPECT_TRUE(player->HiTimer().Enabled());
    EXPECT_EQ(player->HiTimer().Interval(), 1000);
    const int compactUpdates = player->Connector().UpdateCount(TMMConnector::gLevels);
    EXPECT_EQ(player->View().elapsed.second, 1);
    Card().Advance(44100 * 7 / 10); // to 2.1 s
    tick(999);
    EXPECT_EQ(player->View().elapsed.second, 1);
    tick(1);
    EXPECT_EQ(player->View().elapsed.second, 2);
    EXPECT_EQ(player->Connector().UpdateCount(TMMConnector::gLevels), compactUpdates);

    // The screen locks over the main window and the panel: no tick at all. Unlocked, the meters
    // show at once what is heard now.
    player->WindowExposed(TPlayerWindow::Main, true);
    player->ScreenLocked(true);
    EXPECT_FALSE(player->DisplaysExposed());
    EXPECT_FALSE(player->HiTimer().Enabled());
    const int lockedUpdates = player->Connector().UpdateCount(TMMConnector::gLevels);
    const std::int64_t lockedPosition = player->View().trackPosition;
    Card().Advance(44100 * 2 / 5); // to 2.5 s
    tick(1000);
    EXPECT_EQ(player->Connector().UpdateCount(TMMConnector::gLevels), lockedUpdates);
    EXPECT_EQ(player->View().trackPosition, lockedPosition);
    player->ScreenLocked(false);
    EXPECT_TRUE(player->HiTimer().Enabled());
    EXPECT_EQ(player->HiTimer().Interval(), 30);
    EXPECT_GT(player->Connector().UpdateCount(TMMConnector::gLevels), lockedUpdates);
    EXPECT_GE(player->View().trackPosition, 2400) << "2.5 s heard";

    player->btnStopClick();
    EXPECT_TRUE(gui.ProcessUntil([&] { return !Playing(); }, 5000));
    EXPECT_FALSE(player->HiTimer().Enabled());
}

} // namespace
} // namespace tunefold
