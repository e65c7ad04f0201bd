// Tells whether the desktop shows a top-level window now: shown, mapped and not minimized. A
// window manager that minimizes a window, a hidden window, another workspace or an unmapped one
// all leave it unexposed; the window system reports each with an expose event on the window's
// handle, which this watch follows. It reports changes only, and at the start that the window is
// not exposed yet.
#pragma once

#include <QObject>

#include <functional>

class QWidget;
class QWindow;

namespace tunefold::controls {

class ExposureWatch : public QObject {
public:
    // `changed` runs on the GUI thread with the new state; the watch lives as long as `window`.
    ExposureWatch(QWidget& window, std::function<void(bool exposed)> changed);

    bool Exposed() const { return exposed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Look();

    QWidget& window_;
    QWindow* handle_ = nullptr;
    std::function<void(bool)> changed_;
    bool exposed_ = false;
};

} // namespace tunefold::controls
