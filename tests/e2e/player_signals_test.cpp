// The real program ended from outside, as a desktop logout, `systemctl --user stop`, `kill` or
// Ctrl+C in its terminal end it: SIGTERM, SIGHUP and SIGINT close it as its Exit does (the settings
// saved, `WH` released, status 0), and a second signal ends it at once. The program runs on the
// virtual platform and Qt's offscreen display, so neither a sound card nor an X server is needed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/desktop_session.h"
#include "support/files.h"
#include "support/private_pulse.h"
#include "support/pull.h"

namespace tunefold {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::WaitFor;

class PlayerSignals : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::FreshFolder("player-signals");
        // A settings store, program folder and runtime folder of this player's own: no other
        // player of the machine is its running instance.
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "program");
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        store = dir / "config" / "tunefold" / "registry.reg";
    }
    void TearDown() override { test::End(player); }

    // Starts `tunefold --play` on a WAVE file and waits until its first show has loaded the
    // settings (it writes `WH` then).
    void Start() {
        fs::copy_file(test::Fixture("pcm16_stereo_44100.wav"), dir / "music.wav");
        {
            ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
            ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
            ScopedEnv program("TUNEFOLD_HOME", (dir / "program").string());
            ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "runtime").string());
            ScopedEnv platform("TUNEFOLD_PLATFORM", std::string("virtual"));
            ScopedEnv qpa("QT_QPA_PLATFORM", std::string("offscreen"));
            ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent"));
            player = test::Spawn({TUNEFOLD_BINARY_DIR "/tunefold", "--play", (dir / "music.wav").string()},
                                 (dir / "player.log").string());
        }
        ASSERT_GT(player, 0);
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::string stored = Stored();
                return stored.find("\"WH\"=\"") != std::string::npos &&
                       stored.find("\"WH\"=\"0\"") == std::string::npos &&
                       stored.find("\"MRUD1\"") != std::string::npos;
            },
            20000))
            << "the player did not show itself: " << Stored() << test::ReadWhole(dir / "player.log.err");
        ASSERT_EQ(Stored().find("\"Scheme\"=\"Y\""), std::string::npos) << "saved before it was closed";
    }
    std::string Stored() const { return test::ReadWhole(store); }
    // The player's exit status, or 128 + the signal that ended it; -1 when it did not end in time.
    int WaitForExit(int timeoutMs) {
        int status = 0;
        if (!WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, timeoutMs)) {
            return -1;
        }
        player = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    fs::path dir;
    fs::path store;
    pid_t player = -1;
};

TEST_F(PlayerSignals, TermHupAndIntCloseThePlayerAsItsExitDoes) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TearDown();
        SetUp();
        Start();
        if (HasFatalFailure()) {
            return;
        }
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(player, signal), 0);
        const int status = WaitForExit(10000);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        EXPECT_EQ(status, 0) << test::ReadWhole(dir / "player.log.err");
        RecordProperty(std::string("close_ms_") + std::to_string(signal), static_cast<int>(ms.count()));
        const std::string stored = Stored();
        EXPECT_NE(stored.find("\"WH\"=\"0\""), std::string::npos) << stored;
        EXPECT_NE(stored.find("\"Scheme\"=\"Y\""), std::string::npos) << stored;
        EXPECT_NE(stored.find("\"Buffers\"=dword:00000084"), std::string::npos) << stored;
        EXPECT_NE(stored.find("\"File_Volume\"=dword:00004000"), std::string::npos) << stored;
        // The equalizer window's end ran too: its curve was written back.
        EXPECT_TRUE(fs::exists(dir / "program" / "normal.eq0"));
    }
}

TEST_F(PlayerSignals, ASecondSignalEndsThePlayerAtOnce) {
    Start();
    if (HasFatalFailure()) {
        return;
    }
    // Both signals wait while the player is stopped, and arrive together when it goes on: the
    // first asks it to close, the second ends it before any of the closing could run.
    ASSERT_EQ(::kill(player, SIGSTOP), 0);
    ASSERT_EQ(::kill(player, SIGTERM), 0);
    ASSERT_EQ(::kill(player, SIGINT), 0);
    ASSERT_EQ(::kill(player, SIGCONT), 0);
    const int status = WaitForExit(10000);
    EXPECT_TRUE(status == 128 + SIGTERM || status == 128 + SIGINT) << "status " << status;
    const std::string stored = Stored();
    EXPECT_EQ(stored.find("\"Scheme\"=\"Y\""), std::string::npos) << "ended, not closed: " << stored;
}

} // namespace
} // namespace tunefold
