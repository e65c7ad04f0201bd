/*
 * Builds the compact strip as a frameless black window filled by one blotter panel, with seven
 * transport buttons, two clocks and two LED counters laid out left to right, and forwards each
 * button's click to the file player's handler. The constructor runs Build before Wire, because
 * Wire connects to the widgets Build makes, and then paints the player's current view through
 * Apply, which reruns ApplyColours only when the colours differ from the last ones shown. A press
 * on the blotter starts a drag that moves the window, and a right release close to its press opens
 * the shared player menu. Detach clears the main window and player pointers together, and the
 * handlers check them, so events that arrive after it do nothing.
 */
#include "app/windows/compact_panel.h"
#include "app/windows/transport_buttons.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QScreen>

#include "app/controls/blotter_panel.h"
#include "app/controls/color_ref.h"
#include "app/controls/exposure_watch.h"
#include "app/controls/face_button.h"
#include "app/controls/lit_label.h"
#include "app/controls/raster_host.h"
#include "app/controls/segment_clock.h"
#include "app/logic/file_player.h"
#include "app/windows/colour_slots.h"
#include "app/windows/main_window.h"
#include "app/windows/player_menu.h"
#include "engine/displays/leds.h"

namespace tunefold::windows {

using controls::ColorFromRef;

namespace {
// How far (in pixels, across plus down) a right click may wander and still be a click.
constexpr int kClickSlop = 4;
} // namespace

CompactPanel::CompactPanel(MainWindow& main)
    : QWidget(nullptr, Qt::FramelessWindowHint), main_(&main), player_(&main.Player()) {
    setWindowTitle(QStringLiteral("Compact"));
    setFixedSize(kWidth, kHeight);
    setAcceptDrops(true);
    // The window itself is black before any child paints over it.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    Build();
    Wire();
    main.Menu().AttachTo(*this);
    // Cleared again by Detach, so the player treats the panel as ready only between construction
    // and Detach.
    player_->SetCompactReady(true);
    PlaceAtTopRight();
    // shownColours_ is still empty here, so this first call always applies the colours as well as
    // the view.
    Apply(player_->View(), main.Colours());
    // Made last, after the panel is built; the callback checks player_ because it can fire after
    // Detach has cleared it.
    exposure_ = new controls::ExposureWatch(*this, [this](bool exposed) {
        if (player_ != nullptr) {
            player_->WindowExposed(TPlayerWindow::Compact, exposed);
        }
    });
}

// The raster hosts are deleted here by hand: members are destroyed after this body and Qt deletes
// children only later, so without this the hosts would outlive the LED panels they draw.
CompactPanel::~CompactPanel() {
    Detach();
    delete exposure_;
    delete ledHosts_[0];
    delete ledHosts_[1];
}

// Running it twice is harmless: the destructor calls it again, and by then player_ is null, so
// SetCompactReady is not repeated.
void CompactPanel::Detach() {
    if (player_ != nullptr) {
        player_->SetCompactReady(false);
    }
    main_ = nullptr;
    player_ = nullptr;
}

void CompactPanel::Build() {
    using controls::FaceButton;
    VrBlotter1 = new controls::BlotterPanel(this);
    VrBlotter1->setGeometry(0, 0, kWidth, kHeight);
    VrBlotter1->SetOuter(controls::BevelStyle::Raised);
    VrBlotter1->SetInner(controls::BevelStyle::Lowered);
    VrBlotter1->setCursor(Qt::SizeAllCursor);

    // The buttons start disabled; Apply enables the ones the view allows.
    transport_ = MakeTransportButtons(VrBlotter1, QPoint(8, 12), QSize(24, 20), 2, 6);
    for (const TransportButton& b : transport_) {
        b.button->setEnabled(false);
        b.button->setCursor(Qt::ArrowCursor);
        // A disabled button takes no presses; they must still not reach the panel and drag it.
        b.button->setAttribute(Qt::WA_NoMousePropagation);
    }
    // The named members are aliases into transport_, whose order is previous, play, pause, stop,
    // next, open, playlist.
    RzBmpButton5 = transport_[0].button;
    RzBmpButton1 = transport_[1].button;
    RzBmpButton2 = transport_[2].button;
    RzBmpButton3 = transport_[3].button;
    RzBmpButton6 = transport_[4].button;
    RzBmpButton7 = transport_[5].button;
    RzBmpButton8 = transport_[6].button;
    // The displays start just past the Playlist button, and the extra 8 pixels below leave a gap
    // before the first clock.
    int x = RzBmpButton8->x() + RzBmpButton8->width() + 2;

    // Clocks and counters, each under its caption; none of them takes the mouse, so a press on
    // them drags the panel.
    x += 8;
    // The order matches captions_: the clocks' captions first, then the two counters'.
    const char* names[] = {"ELAPSED", "LENGTH", "PR", "TR"};
    for (std::size_t i = 0; i < 4; ++i) {
        captions_[i] = new controls::LitLabel(QString::fromLatin1(names[i]), VrBlotter1);
        captions_[i]->SetLit(true);
        captions_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    for (controls::SegmentClock** clock : {&VrClock2, &VrClock3}) {
        *clock = new controls::SegmentClock(VrBlotter1);
        (*clock)->SetDigitSize(8, 15, 2);
        (*clock)->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Each caption sits at y 5, one pixel right of its clock at y 14; x then moves past the clock
    // plus a gap of 8, or 10 after the last clock.
    captions_[0]->move(x + 1, 5);
    VrClock2->move(x, 14);
    x += VrClock2->width() + 8;
    captions_[1]->move(x + 1, 5);
    VrClock3->move(x, 14);
    x += VrClock3->width() + 10;

    // Two-digit counters capped at 99 that stay disabled until the view enables them.
    for (std::unique_ptr<TMMLEDPanel>* panel : {&ledPanel1_, &ledPanel2_}) {
        *panel = std::make_unique<TMMLEDPanel>();
        (*panel)->Bevel().SetBevelOuter(bvNone);
        (*panel)->SetDigitSize(ls08x13);
        (*panel)->SetNumDigits(2);
        (*panel)->SetMaxValue(99);
        (*panel)->SetValue(0);
        (*panel)->SetEnabled(false);
    }
    ledHosts_[0] = new controls::RasterHost(*ledPanel1_, VrBlotter1);
    ledHosts_[1] = new controls::RasterHost(*ledPanel2_, VrBlotter1);
    // Each counter sits at y 17 with its caption 2 pixels to the right, and the next one starts 12
    // pixels past its right edge.
    for (std::size_t i = 0; i < 2; ++i) {
        ledHosts_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        captions_[2 + i]->move(x + 2, 5);
        ledHosts_[i]->move(x, 17);
        x += ledHosts_[i]->width() + 12;
    }
}

void CompactPanel::Wire() {
    for (const TransportButton& b : transport_) {
        // Each lambda captures its own copy of the handler, so the loop variable does not have to
        // outlive the connection.
        connect(b.button, &controls::FaceButton::clicked, this, [this, h = b.handler] {
            if (player_ != nullptr) {
                player_->Click(h);
            }
        });
    }
    // Any button drags; Left := Left + X - DragX, with X in the blotter's own coordinates, so the
    // panel follows the mouse however far it has moved already.
    connect(VrBlotter1, &controls::BlotterPanel::mousePressed, this, [this](Qt::MouseButton, QPoint at) {
        dragging_ = true;
        dragStart_ = at;
        // The press is also kept in screen coordinates, because the window moves during the drag
        // and points local to the blotter cannot compare a press with its release.
        pressGlobal_ = VrBlotter1->mapToGlobal(at);
    });
    connect(VrBlotter1, &controls::BlotterPanel::mouseMoved, this, [this](Qt::MouseButtons, QPoint at) {
        if (dragging_) {
            // The blotter sits at 0,0, so its points are panel points: press at (10,10), mouse at
            // (15,12) moves the window by (5,2), and the cursor is back over (10,10).
            move(pos() + at - dragStart_);
        }
    });
    connect(VrBlotter1, &controls::BlotterPanel::mouseReleased, this,
            [this](Qt::MouseButton button, QPoint at) {
                // wasDragging is false when no press was seen, for example after hideEvent has
                // reset it, and then no menu opens.
                const bool wasDragging = dragging_;
                dragging_ = false;
                const QPoint global = VrBlotter1->mapToGlobal(at);
                // A press at screen (100,200) and a release at (102,201) give 3, which is within
                // kClickSlop, so the menu opens; a release at (103,202) gives 5 and ends a plain
                // drag.
                if (wasDragging && button == Qt::RightButton &&
                    (global - pressGlobal_).manhattanLength() <= kClickSlop) {
                    OpenMenu(global);
                }
            });
}

void CompactPanel::PlaceAtTopRight() {
    // The main window's screen comes first; the panel's own screen is the fallback, and with
    // neither the panel stays where it is.
    QScreen* screen = main_ != nullptr && main_->screen() != nullptr ? main_->screen() : this->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    // Full screen geometry: on a 1920-pixel screen starting at 0, the left edge becomes 1920 - 396
    // = 1524.
    move(area.left() + area.width() - width(), area.top());
}

void CompactPanel::Apply(const TFilePlayerView& v, const TPlayerColours& c) {
    // Every colour change repaints its control: only a real change is passed on.
    if (!shownColours_ || *shownColours_ != c) {
        ApplyColours(c);
        shownColours_ = c;
    }
    VrClock2->SetFirst(v.elapsed.first);
    VrClock2->SetSecond(v.elapsed.second);
    VrClock3->SetFirst(v.length.first);
    VrClock3->SetSecond(v.length.second);
    const struct {
        TMMLEDPanel* panel;
        const TLedNumber& number;
    } counters[] = {{ledPanel1_.get(), v.entry}, {ledPanel2_.get(), v.entries}};
    for (const auto& counter : counters) {
        counter.panel->SetValue(counter.number.value);
        // The enabled state is set only when it differs from the panel's current state.
        if (counter.panel->Enabled() != counter.number.enabled) {
            counter.panel->SetEnabled(counter.number.enabled);
        }
    }
    // Each button follows the view's flag for its own TPlayerButton.
    RzBmpButton1->setEnabled(v.Button(TPlayerButton::Play));
    RzBmpButton2->setEnabled(v.Button(TPlayerButton::Pause));
    RzBmpButton3->setEnabled(v.Button(TPlayerButton::Stop));
    RzBmpButton5->setEnabled(v.Button(TPlayerButton::Previous));
    RzBmpButton6->setEnabled(v.Button(TPlayerButton::Next));
    RzBmpButton7->setEnabled(v.Button(TPlayerButton::Open));
    RzBmpButton8->setEnabled(v.Button(TPlayerButton::Playlist));
}

void CompactPanel::ApplyColours(const TPlayerColours& c) {
    VrBlotter1->SetFaceColor(ColorFromRef(c.compactBackground));
    const QColor bevel = ColorFromRef(c.compactBevel);
    // The light and shadow sides get the same colour, so both bevels are drawn in a single flat
    // colour.
    VrBlotter1->SetOuterColors(bevel, bevel);
    VrBlotter1->SetInnerColors(bevel, bevel);
    for (controls::SegmentClock* clock : {VrClock2, VrClock3}) {
        clock->SetHighColor(ColorFromRef(c.compactClock.lit));
        // The unlit segments go through ThroughGlass with the background, as the counters'
        // inactive LEDs do below, so the clocks and counters dim alike.
        clock->SetLowColor(ColorFromRef(ThroughGlass(c.compactClock.unlit, c.compactBackground, 25)));
        clock->SetBackColor(ColorFromRef(c.compactBackground));
    }
    for (controls::LitLabel* l : captions_) {
        l->SetLitColor(ColorFromRef(c.compactCaptions));
    }
    for (TMMLEDPanel* panel : {ledPanel1_.get(), ledPanel2_.get()}) {
        panel->SetColor(c.compactBackground);
        panel->SetLEDColor(c.compactLeds.lit);
        panel->SetInactiveColor(ThroughGlass(c.compactLeds.unlit, c.compactBackground, 25));
    }
}

void CompactPanel::contextMenuEvent(QContextMenuEvent* event) {
    // Accepted in every case, so the event does not go on to a parent.
    event->accept();
    // The window system asks for the menu when the right button goes down; that press may start a
    // drag, so the menu waits for the release (above). The keyboard's menu key opens it at once.
    if (event->reason() != QContextMenuEvent::Mouse) {
        OpenMenu(event->globalPos());
    }
}

// The menu is synced before it pops up, so its items match the view at that moment; main_ and
// player_ are cleared together, so checking main_ also covers player_.
void CompactPanel::OpenMenu(QPoint global) {
    if (main_ != nullptr) {
        main_->Menu().Sync(player_->View());
        main_->Menu().Popup(global);
    }
}

void CompactPanel::dragEnterEvent(QDragEnterEvent* event) {
    // The drag is accepted only when it carries files DroppedFiles can read; otherwise the panel
    // refuses it.
    if (!DroppedFiles(event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

void CompactPanel::dropEvent(QDropEvent* event) {
    // The files are read again from the drop itself, and nothing is taken once the panel is
    // detached.
    const std::vector<std::string> files = DroppedFiles(event->mimeData());
    if (files.empty() || player_ == nullptr) {
        return;
    }
    event->acceptProposedAction();
    player_->DropFiles(files);
}

void CompactPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (player_ != nullptr) {
        // Every show is reported, spontaneous or not; hideEvent reports only the program's own
        // hides.
        player_->CompactShown(true);
    }
}

void CompactPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Without this reset, a release after hiding would count as the end of a drag and could open
    // the menu.
    dragging_ = false;
    if (player_ != nullptr && !event->spontaneous()) {
        player_->CompactShown(false);
    }
}

} // namespace tunefold::windows
