/*
 * Watches a top-level widget and its native window handle through one event filter. After each
 * show, hide, state, handle or expose event it works out again whether the window is exposed, and
 * it tells the callback only when that changes.
 */
#include "app/controls/exposure_watch.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace tunefold::controls {

ExposureWatch::ExposureWatch(QWidget& window, std::function<void(bool exposed)> changed)
    : QObject(&window), window_(window), changed_(std::move(changed)) {
    window_.installEventFilter(this);
    if (changed_) {
        // The first report is always false, so Look below reports only a true state.
        changed_(false);
    }
    Look();
}

bool ExposureWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::WinIdChange:
    case QEvent::Expose:
        if (watched == &window_ || watched == handle_) {
            Look();
        }
        break;
    default:
        break;
    }
    // Events are only observed, never consumed.
    return QObject::eventFilter(watched, event);
}

void ExposureWatch::Look() {
    // The handle comes with the native window, at the first show; the expose events go to it.
    if (QWindow* handle = window_.windowHandle(); handle != handle_) {
        // When the handle changes, the filter moves from the old handle to the new one, so that
        // its expose events keep arriving.
        if (handle_ != nullptr) {
            handle_->removeEventFilter(this);
        }
        handle_ = handle;
        if (handle_ != nullptr) {
            handle_->installEventFilter(this);
        }
    }
    const bool exposed =
        window_.isVisible() && !window_.isMinimized() && handle_ != nullptr && handle_->isExposed();
    if (exposed == exposed_) {
        return;
    }
    exposed_ = exposed;
    if (changed_) {
        changed_(exposed);
    }
}

} // namespace tunefold::controls
