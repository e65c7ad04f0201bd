#include "app/qt/screen_lock_watch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tunefold::qt {

namespace {

struct Locker {
    const char* service;
    const char* path;
    const char* interface;
};

// The lockers' names; KDE answers on both paths of the freedesktop name.
constexpr Locker kLockers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

} // namespace

ScreenLockWatch::ScreenLockWatch(QDBusConnection bus, std::function<void(bool locked)> changed)
    : bus_(std::move(bus)), changed_(std::move(changed)) {
    if (!bus_.isConnected()) {
        return;
    }
    for (const Locker& locker : kLockers) {
        // Whoever sends it: the locker's unique name is not known before it speaks.
        bus_.connect(QString(), QString::fromLatin1(locker.path), QString::fromLatin1(locker.interface),
                     QStringLiteral("ActiveChanged"), this, SLOT(ActiveChanged(bool)));
    }
    // The state now, asked without waiting: a locker that does not run answers with an error.
    for (const Locker& locker : {kLockers[0], kLockers[2]}) {
        const QDBusMessage ask = QDBusMessage::createMethodCall(
            QString::fromLatin1(locker.service), QString::fromLatin1(locker.path),
            QString::fromLatin1(locker.interface), QStringLiteral("GetActive"));
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<bool> reply = *call;
            if (!reply.isError() && reply.value()) {
                ActiveChanged(true);
            }
            call->deleteLater();
        });
    }
}

void ScreenLockWatch::ActiveChanged(bool active) {
    if (active == locked_) {
        return;
    }
    locked_ = active;
    if (changed_) {
        changed_(active);
    }
}

} // namespace tunefold::qt
