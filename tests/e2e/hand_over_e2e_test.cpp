// The hand-over between two real processes, as a desktop makes it when the user opens files with
// the player while it runs: a second `tunefold [--play] FILE` gives its file to the running player
// and ends. The running player then shows both its windows (also after Escape hid them), plays the
// file when that start said --play, and does not lose a file that arrives while one of its message
// boxes waits for the user. Runs on an X server of its own (Xvfb) with the virtual sound card; the
// player's state is read over a private session bus (playerctl) and its windows with xdotool.
// Skipped, saying so, where dbus-daemon, playerctl, xdotool or Xvfb is missing.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/desktop_session.h"
#include "support/files.h"
#include "support/private_pulse.h"
#include "support/pull.h"

namespace tunefold {
namespace {

namespace fs = std::filesystem;
using test::End;
using test::OnPath;
using test::ScopedEnv;
using test::Spawn;
using test::WaitFor;

// `seconds` of quiet 16-bit stereo at 44100 Hz: long enough to be still playing when asked.
void WriteQuietWave(const fs::path& path, int seconds) {
    const std::uint32_t data = 44100u * 4u * static_cast<std::uint32_t>(seconds);
    std::string bytes;
    const auto u32 = [&bytes](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    const auto u16 = [&bytes](std::uint16_t v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    };
    bytes += "RIFF";
    u32(36 + data);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    bytes += "data";
    u32(data);
    bytes.append(data, '\0');
    test::WriteBytes(path, bytes);
}

class HandOverEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"dbus-daemon", "playerctl", "xdotool", "Xvfb"}) {
            if (!OnPath(tool)) {
                GTEST_SKIP() << tool << " is not installed here (scripts/install-deps installs it)";
            }
        }
        dir = test::FreshFolder("hand-over-e2e");
        if (std::string whyNot; !bus.Start(dir, whyNot)) {
            GTEST_SKIP() << "a session bus could not be started here: " << whyNot;
        }
        address.emplace("DBUS_SESSION_BUS_ADDRESS", bus.Address());
        if (std::string whyNot; !x.Start(dir, whyNot)) {
            GTEST_SKIP() << "Xvfb could not start here: " << whyNot;
        }
    }
    void TearDown() override {
        End(player);
        bus.Stop();
        x.Stop();
        address.reset();
    }

    // Starts `tunefold ARGS` on the virtual card; `log` names its output files.
    pid_t Start(const std::vector<std::string>& args, const std::string& log) {
        std::vector<std::string> all{TUNEFOLD_BINARY_DIR "/tunefold"};
        all.insert(all.end(), args.begin(), args.end());
        ScopedEnv platform("TUNEFOLD_PLATFORM", std::string("virtual"));
        ScopedEnv qpa("QT_QPA_PLATFORM", std::nullopt);
        return Spawn(all, (dir / log).string());
    }
    // A second start: it must hand over and end with 0 by itself.
    void SecondStart(const std::vector<std::string>& args, const std::string& log) {
        pid_t second = Start(args, log);
        ASSERT_GT(second, 0);
        int status = -1;
        ASSERT_TRUE(WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; }, 10000))
            << "the second start did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::ReadWhole(dir / (log + ".err"));
    }
    // The X windows named exactly `title` that are mapped, one id a line ("" when none).
    std::string Visible(const std::string& title) {
        return test::Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                         dir / "search.out");
    }
    bool Shows(const std::string& title, bool shown) {
        return WaitFor([&] { return Visible(title).empty() != shown; }, 10000);
    }
    std::string Ctl(const std::vector<std::string>& args) {
        std::vector<std::string> all{"timeout", "10", "playerctl", "-p", "tunefold"};
        all.insert(all.end(), args.begin(), args.end());
        return test::Trimmed(test::Run(all, dir / "playerctl.out"));
    }
    bool Becomes(const std::vector<std::string>& args, const std::string& want) {
        return WaitFor([&] { return Ctl(args) == want; }, 10000);
    }
    // Types `key` into the X window `id`.
    void Key(const std::string& id, const std::string& key) {
        test::Run({"timeout", "10", "xdotool", "windowfocus", "--sync", id, "key", key}, dir / "key.out");
    }
    std::string Log() { return test::ReadWhole(dir / "player.log.err"); }

    fs::path dir;
    test::PrivateSessionBus bus;
    test::PrivateX x;
    pid_t player = -1;
    std::optional<ScopedEnv> address;
};

TEST_F(HandOverEndToEnd, ASecondStartShowsBothWindowsCarriesPlayAndWaitsForAMessageBox) {
    const fs::path music = dir / "music";
    fs::create_directories(music);
    fs::copy_file(test::Fixture("pcm16_stereo_44100.wav"), music / "first.wav");
    WriteQuietWave(music / "long.wav", 60);
    WriteQuietWave(music / "other.wav", 60);
    static constexpr char kBroken[] = "\x01\x02 not audio and not a list \x00\xff";
    test::WriteBytes(music / "broken.txt", std::string(kBroken, sizeof kBroken - 1));

    player = Start({(music / "first.wav").string()}, "player.log");
    ASSERT_GT(player, 0);
    ASSERT_TRUE(Becomes({"metadata", "title"}, "first.wav")) << "no player on the bus: " << Log();
    ASSERT_TRUE(Shows("Tunefold File Player", true)) << Log();
    ASSERT_TRUE(Shows("Tunefold Equalizer", true)) << Log();

    // Escape hides the main and the equalizer window.
    const std::string mainWindow = test::Trimmed(Visible("Tunefold File Player"));
    Key(mainWindow.substr(0, mainWindow.find('\n')), "Escape");
    ASSERT_TRUE(Shows("Tunefold Equalizer", false)) << "Escape left the equalizer window";
    ASSERT_TRUE(Shows("Tunefold File Player", false));

    // `tunefold --play long.wav`: both windows come back, and it plays.
    SecondStart({"--play", (music / "long.wav").string()}, "second.log");
    EXPECT_TRUE(Shows("Tunefold File Player", true));
    EXPECT_TRUE(Shows("Tunefold Equalizer", true)) << "the hand-over did not show the equalizer window";
    EXPECT_TRUE(Becomes({"metadata", "title"}, "long.wav"));
    EXPECT_TRUE(Becomes({"status"}, "Playing")) << "the second start's --play was dropped";
    Ctl({"stop"});
    ASSERT_TRUE(Becomes({"status"}, "Stopped"));

    // A file that does not open: its message box waits. A file handed over meanwhile is opened,
    // and played, once the box is closed.
    SecondStart({(music / "broken.txt").string()}, "third.log");
    ASSERT_TRUE(Shows("Audio Play", true)) << "no message box for the broken file: " << Log();
    SecondStart({"--play", (music / "other.wav").string()}, "fourth.log");
    EXPECT_EQ(Ctl({"status"}), "Stopped") << "opened in the middle of the box";
    const std::string box = test::Trimmed(Visible("Audio Play"));
    Key(box.substr(0, box.find('\n')), "Return");
    EXPECT_TRUE(Shows("Audio Play", false));
    EXPECT_TRUE(Becomes({"metadata", "title"}, "other.wav")) << "the file handed over meanwhile was lost";
    EXPECT_TRUE(Becomes({"status"}, "Playing"));

    // Quit closes the player as its menu does.
    test::Run({"timeout", "10", "dbus-send", "--session", "--print-reply",
               "--dest=org.mpris.MediaPlayer2.tunefold", "/org/mpris/MediaPlayer2",
               "org.mpris.MediaPlayer2.Quit"},
              dir / "quit.out");
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 10000))
        << "Quit did not end it";
    player = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
}

} // namespace
} // namespace tunefold
