/*
 * Shows a frameless black window over the whole primary screen that carries the player's popup
 * menu. A left click, or getting activation back after losing it, reports CoverActivated to the
 * player. The first activation after ShowOverScreen instead puts the player's windows in front.
 * armed_ records whether the cover has lost activation since it was last shown.
 */
#include "app/windows/desktop_cover.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/logic/file_player.h"
#include "app/windows/main_window.h"
#include "app/windows/player_menu.h"

namespace tunefold::windows {

DesktopCover::DesktopCover(MainWindow& main)
    : QWidget(nullptr, Qt::FramelessWindowHint), main_(&main), player_(&main.Player()) {
    setWindowTitle(QStringLiteral("BackgroundF"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    main.Menu().AttachTo(*this);
    // The geometry is read here and again in ShowOverScreen, so a screen change in between is
    // picked up.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(screen->geometry());
    }
}

DesktopCover::~DesktopCover() {
    Detach();
}

void DesktopCover::Detach() {
    main_ = nullptr;
    player_ = nullptr;
}

void DesktopCover::ShowOverScreen() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(screen->geometry());
    }
    // Cleared so that the activation coming with this show is not taken for the user's.
    armed_ = false;
    show();
}

void DesktopCover::paintEvent(QPaintEvent*) {
    // Opaque painting: each paint covers the whole rectangle in black.
    QPainter(this).fillRect(rect(), Qt::black);
}

void DesktopCover::Activated() {
    if (player_ != nullptr) {
        player_->CoverActivated();
    }
}

void DesktopCover::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Activated();
    }
}

void DesktopCover::contextMenuEvent(QContextMenuEvent* event) {
    if (main_ != nullptr) {
        // player_ is used without its own check because Detach clears it together with main_.
        main_->Menu().Sync(player_->View());
        main_->Menu().Popup(event->globalPos());
    }
}

void DesktopCover::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Show, then activation with armed_ false, calls PlayerInFront; focus elsewhere sets armed_;
    // clicking back on the cover then calls Activated. Nothing happens while the cover is hidden.
    if (event->type() != QEvent::ActivationChange || !isVisible()) {
        return;
    }
    if (!isActiveWindow()) {
        armed_ = true;
        return;
    }
    if (armed_) {
        Activated();
        return;
    }
    // The window system's own activation after the show: the player's windows go back in front.
    if (player_ != nullptr) {
        player_->PlayerInFront();
    }
}

void DesktopCover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    armed_ = false;
}

} // namespace tunefold::windows
