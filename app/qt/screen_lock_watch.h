// Follows the desktop's screen locker on the session bus: org.freedesktop.ScreenSaver (KDE, Xfce,
// LXQt, Cinnamon, MATE and others) and GNOME's org.gnome.ScreenSaver. While a locker is active it
// covers every window, yet the window system tells the windows nothing: this watch tells the
// player instead. Without a bus or a locker it never reports.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace tunefold::qt {

class ScreenLockWatch : public QObject {
    Q_OBJECT

public:
    // `changed` runs on the GUI thread with true when the screen locks (or the saver blanks it)
    // and false when it shows again; changes only, the state at the start once the locker answers.
    ScreenLockWatch(QDBusConnection bus, std::function<void(bool locked)> changed);

    bool Locked() const { return locked_; }

private slots:
    void ActiveChanged(bool active);

private:
    QDBusConnection bus_;
    std::function<void(bool)> changed_;
    bool locked_ = false;
};

} // namespace tunefold::qt
