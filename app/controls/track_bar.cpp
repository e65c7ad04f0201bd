/*
 * A seek bar widget that maps an integer range onto a track inset by half a thumb at each end, so
 * the thumb never leaves the widget. The mouse handlers turn x into positions with PositionAt, and
 * painting places the thumb with ThumbCentre, the inverse mapping. dragging_ stays set from a left
 * press until the release, or until the bar is disabled.
 */
#include "app/controls/track_bar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tunefold::controls {

TrackBar::TrackBar(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    resize(sizeHint());
}

void TrackBar::SetRange(int min, int max) {
    min_ = min;
    max_ = std::max(min, max);
    // Setting the old position again clamps it into the new range, and emits positionChanged if
    // that moves it.
    SetPosition(position_);
    update();
}

void TrackBar::SetPosition(int position) {
    position = std::clamp(position, min_, max_);
    if (position == position_) {
        return;
    }
    position_ = position;
    update();
    emit positionChanged(position_);
}

void TrackBar::SetTrackColor(const QColor& c) {
    track_ = c;
    update();
}

int TrackBar::PositionAt(int x) const {
    const int span = TrackRight() - TrackLeft();
    // A bar 9 pixels wide or less has no track and reports min for every x.
    if (span <= 0) {
        return min_;
    }
    // On a 200-wide bar the track runs from 4 to 195, a span of 191. So x = 100 gives 96 / 191 ≈
    // 0.503, which is position 50 in a range of 0..100. Presses outside the track clamp to min or
    // max.
    const double fraction = std::clamp(static_cast<double>(x - TrackLeft()) / span, 0.0, 1.0);
    return min_ + static_cast<int>(std::lround(fraction * (static_cast<double>(max_) - min_)));
}

int TrackBar::ThumbCentre() const {
    // A range of zero counts as 1, so the division stays defined. Position 50 of 0..100 on a
    // 200-wide bar gives 4 + lround(0.5 x 191) = 100.
    const double range = std::max(1.0, static_cast<double>(max_) - min_);
    return TrackLeft() +
           static_cast<int>(std::lround((position_ - min_) / range * (TrackRight() - TrackLeft())));
}

void TrackBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = true;
    emit mousePressed(position_);
    // Beside the thumb: the thumb jumps to the point, as if dragged there.
    const int x = qRound(event->position().x());
    // Half a thumb either side of its centre counts as the thumb itself.
    if (dragging_ && std::abs(x - ThumbCentre()) > ThumbWidth() / 2) {
        SetPosition(PositionAt(x));
        emit mouseMoved(position_);
    }
}

void TrackBar::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        return;
    }
    SetPosition(PositionAt(qRound(event->position().x())));
    emit mouseMoved(position_);
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) {
        return;
    }
    dragging_ = false;
    emit mouseReleased(position_);
}

void TrackBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // A drag cut short by disabling still ends, so the window's seek is never left half done.
        if (!isEnabled() && dragging_) {
            dragging_ = false;
            emit mouseReleased(position_);
        }
        update();
    }
    QWidget::changeEvent(event);
}

void TrackBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int cy = height() / 2;
    // The groove: dark, with its lit part up to the thumb in the track colour.
    const QRect groove(TrackLeft() - 2, cy - 2, TrackRight() - TrackLeft() + 5, 4);
    p.fillRect(groove, QColor(0x06, 0x07, 0x08));
    p.fillRect(QRect(groove.left(), groove.bottom() + 1, groove.width(), 1), QColor(0x5a, 0x5f, 0x68));
    const int x = ThumbCentre();
    const QColor lit = isEnabled() ? track_ : track_.darker(250);
    p.fillRect(QRect(groove.left() + 1, cy - 1, x - groove.left(), 2), lit);
    // The thumb.
    const QRect thumb(x - ThumbWidth() / 2, 0, ThumbWidth(), height());
    QLinearGradient g(thumb.topLeft(), thumb.bottomLeft());
    g.setColorAt(0, isEnabled() ? QColor(0xd8, 0xdc, 0xe2) : QColor(0x70, 0x74, 0x7a));
    g.setColorAt(1, isEnabled() ? QColor(0x7a, 0x80, 0x8a) : QColor(0x40, 0x44, 0x4a));
    p.fillRect(thumb, g);
    p.fillRect(QRect(thumb.center().x(), thumb.top() + 2, 1, thumb.height() - 4), QColor(0x2a, 0x2d, 0x33));
}

} // namespace tunefold::controls
