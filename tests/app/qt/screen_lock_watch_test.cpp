// The screen locker's state reaches the player from the session bus: the state the locker has when
// the player starts, then each change, from the freedesktop locker and from GNOME's. A private
// dbus-daemon plays the session bus; skipped, saying so, where there is none.
#include "app/qt/screen_lock_watch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include "support/desktop_session.h"
#include "support/private_pulse.h"

namespace tunefold::qt {
namespace {

// A locker on the bus that answers GetActive.
class FakeLocker : public QDBusVirtualObject {
public:
    // The answer is fixed at construction and returned to every GetActive call, so in these tests
    // any later change of state reaches the watch only through the ActiveChanged signals sent by
    // Announce.
    explicit FakeLocker(bool active) : active_(active) {}
    QString introspect(const QString&) const override { return {}; }
    // Only GetActive gets a reply, carrying active_ as a boolean; any other member returns false,
    // so the connection handles that message itself.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("GetActive")) {
            return false;
        }
        connection.send(message.createReply(QVariant(active_)));
        return true;
    }

private:
    bool active_;
};

// Each test gets its own scratch directory and private bus; SetUp skips rather than fails when
// dbus-daemon is absent or will not start, and the reason it was given is reported.
class ScreenLockWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::OnPath("dbus-daemon")) {
            GTEST_SKIP() << "dbus-daemon is not installed here (scripts/install-deps installs it)";
        }
        ASSERT_TRUE(scratch.isValid());
        dir = scratch.path().toStdString();
        if (std::string whyNot; !bus.Start(dir, whyNot)) {
            GTEST_SKIP() << "a session bus could not be started here: " << whyNot;
        }
        address = QString::fromStdString(bus.Address());
    }
    // Every named connection is dropped before the daemon stops, so no registered Qt connection is
    // left pointing at a bus that is gone.
    void TearDown() override {
        for (const QString& name : names) {
            QDBusConnection::disconnectFromBus(name);
        }
        bus.Stop();
    }

    // The name keys Qt's registry of connections and is recorded for TearDown, so each connection
    // in a test needs its own name, as "locker" and "player" have.
    QDBusConnection Connect(const QString& name) {
        names.push_back(name);
        return QDBusConnection::connectToBus(address, name);
    }

    // The event loop is pumped in slices of up to 20 ms until done holds or 10 s pass; done is
    // asked once more after the loop, so a condition met just as the deadline runs out still
    // counts.
    bool WaitFor(const std::function<bool()>& done) {
        const QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return done();
    }

    QTemporaryDir scratch;
    std::filesystem::path dir;
    test::PrivateSessionBus bus;
    QString address;
    std::vector<QString> names;
};

// ASSERT_TRUE inside this helper is why it returns void; a failed send ends only this helper, not
// the test that called it.
void Announce(QDBusConnection& bus, const char* path, const char* interface, bool active) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(path), QString::fromLatin1(interface), QStringLiteral("ActiveChanged"));
    signal << active;
    ASSERT_TRUE(bus.send(signal));
}

// The locker's object and service name are registered before the watch is made, so the watch's
// first GetActive question finds them and the first report is true.
TEST_F(ScreenLockWatchTest, TheLockersStateAtTheStartAndEveryChange) {
    QDBusConnection lockerBus = Connect(QStringLiteral("locker"));
    ASSERT_TRUE(lockerBus.isConnected());
    FakeLocker locker(true);
    ASSERT_TRUE(lockerBus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &locker));
    ASSERT_TRUE(lockerBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

    std::vector<bool> seen;
    ScreenLockWatch watch(Connect(QStringLiteral("player")), [&](bool locked) { seen.push_back(locked); });
    ASSERT_TRUE(WaitFor([&] { return !seen.empty(); })) << "the state at the start";
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_TRUE(watch.Locked());

    Announce(lockerBus, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", false);
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 2; }));
    // GNOME's locker, then KDE's other path; a repeated state is no change.
    Announce(lockerBus, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", true);
    Announce(lockerBus, "/ScreenSaver", "org.freedesktop.ScreenSaver", true);
    Announce(lockerBus, "/ScreenSaver", "org.freedesktop.ScreenSaver", false);
    // Traced: seen is {true, false}; GNOME's true makes three entries, the repeated true on
    // /ScreenSaver adds nothing, and the closing false makes four.
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
    // The connection holds only a pointer to the locker, which is a local, so the object is taken
    // off the bus before the locker goes out of scope.
    lockerBus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
}

// One watch asks a bus where no locker service is registered, the other a socket path with no
// daemon behind it; neither may call back or report locked.
TEST_F(ScreenLockWatchTest, WithoutALockerOrABusNothingIsReported) {
    std::vector<bool> seen;
    QDBusConnection bus = Connect(QStringLiteral("alone"));
    ScreenLockWatch watch(bus, [&](bool locked) { seen.push_back(locked); });
    ScreenLockWatch noBus(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), QStringLiteral("nobus")),
        [&](bool locked) { seen.push_back(locked); });
    // The name is recorded by hand because Connect would connect to the private bus; TearDown
    // still has to drop it from Qt's registry.
    names.push_back(QStringLiteral("nobus"));
    // The questions to the missing lockers went out before this one: their errors are back when it
    // is answered, and handled once the loop runs.
    const QDBusMessage ping = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    EXPECT_EQ(ping.type(), QDBusMessage::ReplyMessage);
    // Two passes of the loop give the returned errors, and any work they queue in turn, a chance
    // to run before seen is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(watch.Locked());
}

} // namespace
} // namespace tunefold::qt
