/*
 * Builds and runs the player's main window: a frameless face image with recessed areas holding two
 * scrolling dot-matrix lines, three segment clocks, LED number panels, stereo level meters with a
 * scale, the transport keys, a power switch, a volume wheel and a track bar. It owns the
 * TFilePlayer, sends every control's input to it, and Apply copies the player's view back into the
 * controls, with a flag that blocks re-entry and stops the switch and wheel from echoing the
 * change back. Colours are derived from the colour slots and the view, and pushed only when they
 * differ from the last set. Two timers, text scrolling and time of day, run only while the window
 * is exposed. The rest serves the player: help, dialogs, the playlist editor, the compact panel
 * and desktop cover, dropped files and a close that waits for an open to finish.
 */
#include "app/windows/main_window.h"
#include "app/windows/transport_buttons.h"

#include "app/logic/command_line.h"
#include "app/logic/program_folder.h"
#include "platform/paths.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTime>
#include <QUrl>

#include <algorithm>
#include <limits>

#include "app/controls/color_ref.h"
#include "app/controls/dot_matrix.h"
#include "app/controls/exposure_watch.h"
#include "app/controls/face_button.h"
#include "app/controls/lit_label.h"
#include "app/controls/power_switch.h"
#include "app/controls/raster_host.h"
#include "app/controls/rotary_wheel.h"
#include "app/controls/segment_clock.h"
#include "app/controls/track_bar.h"
#include "app/controls/window_shaper.h"
#include "app/logic/file_player.h"
#include "app/windows/colour_slots.h"
#include "app/windows/compact_panel.h"
#include "app/windows/desktop_cover.h"
#include "app/windows/player_menu.h"
#include "app/windows/playlist_editor_window.h"
#include "engine/displays/leds.h"
#include "engine/displays/level.h"
#include "engine/framework/resources.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

namespace tunefold::windows {

namespace {

using controls::ColorFromRef;

// Where the face has its recesses (tools/skin_art.cpp draws the same rectangles).
constexpr QRect kDisplay{14, 14, 378, 110};
constexpr QRect kKeyWell{12, 150, 252, 26};
constexpr QRect kTrackSlot{14, 130, 378, 14};
constexpr QRect kMeterSlot{404, 62, 130, 22};
constexpr QRect kSwitchWell{410, 104, 30, 42};
constexpr QPoint kKnobCentre{494, 126};

// Falls back to a flat dark face of the window's fixed size when no skin can be loaded, so the
// shaper and painting still have an image to use.
QImage LoadFace() {
    if (std::optional<TRaster> skin = LoadSkin(platform::ProgramFolder())) {
        return controls::RasterToImage(*skin);
    }
    QImage plain(MainWindow::kWidth, MainWindow::kHeight, QImage::Format_RGB32);
    plain.fill(QColor(0x22, 0x25, 0x2a));
    return plain;
}

controls::LitLabel* Label(QWidget* parent, const QString& text, QPoint at) {
    auto* label = new controls::LitLabel(text, parent);
    label->move(at);
    return label;
}

// Sets both colours of a label; whether it shows the lit or the unlit one is set separately with
// SetLit.
void SetLitColours(controls::LitLabel& label, std::uint32_t lit, std::uint32_t unlit) {
    label.SetLitColor(ColorFromRef(lit));
    label.SetUnlitColor(ColorFromRef(unlit));
}

// Clamps the player's 64-bit values into the track bar's int range: -5 gives 0, and 3,000,000,000
// gives INT_MAX.
int ToInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max()));
}

// The value is always written, but SetEnabled is called only when the flag really changes.
void ShowLed(TMMLEDPanel& panel, const TLedNumber& n) {
    panel.SetValue(n.value);
    if (panel.Enabled() != n.enabled) {
        panel.SetEnabled(n.enabled);
    }
}

} // namespace

// Order matters here: the player is made before the controls because BuildDisplays sizes the
// player's meters, and the menu needs the player. Wire comes after the menu because the key
// handlers call menu_. The exposure watch is made last, since its callback touches the player and
// both timers.
MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), face_(LoadFace()), slots_(StartColourSlots()) {
    setWindowTitle(QStringLiteral("Tunefold File Player"));
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    controls::WindowShaper::Apply(*this, face_);

    // Until make_unique returns, player_ is still null, so any Apply reached while the player is
    // being built returns at once, before any control exists.
    player_ = std::make_unique<TFilePlayer>(*this);
    BuildControls();
    BuildDisplays();
    menu_ = new PlayerMenu(*player_, this);
    menu_->AttachTo(*this);
    menu_->OnExit = [this] { close(); };
    Wire();

    scrollTimer_.setInterval(kScrollMs);
    connect(&scrollTimer_, &QTimer::timeout, this, [this] { StepLines(); });
    clockTimer_.setInterval(1000);
    connect(&clockTimer_, &QTimer::timeout, this, [this] { ShowTimeOfDay(); });
    // Fills the clock before the first timer tick, which would otherwise leave it blank for up to
    // a second.
    ShowTimeOfDay();
    Apply();
    exposure_ = new controls::ExposureWatch(*this, [this](bool exposed) { Exposed(exposed); });
}

// exposed_ is stored before Apply runs, because Apply starts the scroll timer only while the
// window is exposed. When the window is hidden, both timers stop and the display is not kept up to
// date. Apply brings it back in line on the next exposure.
void MainWindow::Exposed(bool exposed) {
    exposed_ = exposed;
    player_->WindowExposed(TPlayerWindow::Main, exposed);
    if (!exposed) {
        clockTimer_.stop();
        scrollTimer_.stop();
        return;
    }
    ShowTimeOfDay();
    clockTimer_.start();
    Apply();
}

MainWindow::~MainWindow() {
    delete exposure_; // it would tell the player, which goes before the window
    // The compact panel and the cover are detached first, so they drop their link to this window
    // before its controls go.
    if (compact_ != nullptr) {
        compact_->Detach();
    }
    if (cover_ != nullptr) {
        cover_->Detach();
    }
    // The hosts refer to the engine displays, the meters to the controller: they go first.
    for (controls::RasterHost* host : ledHosts_) {
        delete host;
    }
    delete meterHost1_;
    delete meterHost2_;
    delete scaleHost_;
    player_.reset();
}

// Places the controls at fixed offsets inside the recesses of the face. No colours or values are
// set yet; Apply supplies them from the view.
void MainWindow::BuildControls() {
    using controls::FaceButton;

    VrMatrix1 = new controls::DotMatrix(12, this);
    VrMatrix1->move(kDisplay.left() + 10, kDisplay.top() + 8);
    VrMatrix2 = new controls::DotMatrix(12, this);
    VrMatrix2->move(kDisplay.left() + 10, kDisplay.top() + 36);

    Label9 = new controls::LitLabel(QStringLiteral("PLAY"), this);
    Label11 = new controls::LitLabel(QStringLiteral("PAUSE"), this);
    Label10 = new controls::LitLabel(QStringLiteral("STOP"), this);
    lblLayer = new controls::LitLabel(QStringLiteral("LAYER"), this);
    lblLayer2 = new controls::LitLabel(QStringLiteral("I"), this);
    // The status words sit in one row 12 pixels apart: PLAY starts at x 26, and each next word
    // starts at the previous word's x plus its width plus 12. The layer number follows 5 pixels
    // after LAYER.
    int x = kDisplay.left() + 12;
    for (controls::LitLabel* l : {Label9, Label11, Label10, lblLayer}) {
        l->move(x, kDisplay.top() + 68);
        x += l->width() + 12;
    }
    lblLayer2->move(lblLayer->x() + lblLayer->width() + 5, kDisplay.top() + 68);

    captions_[0] = Label(this, QStringLiteral("PR"), {kDisplay.left() + 236, kDisplay.top() + 8});
    captions_[1] = Label(this, QStringLiteral("TR"), {kDisplay.left() + 236, kDisplay.top() + 44});
    int y = kDisplay.top() + 6;
    const int column = kDisplay.left() + 300;
    captions_[2] = Label(this, QStringLiteral("CLOCK"), {column + 2, y});
    captions_[3] = Label(this, QStringLiteral("ELAPSED"), {column + 2, y + 34});
    captions_[4] = Label(this, QStringLiteral("LENGTH"), {column + 2, y + 68});
    // With column 314 and y starting at 20, the captions sit at y 20, 54 and 88, and the clocks 9
    // pixels below them at 29, 63 and 97.
    for (controls::SegmentClock** clock : {&VrClock1, &VrClock2, &VrClock3}) {
        *clock = new controls::SegmentClock(this);
        (*clock)->move(column, y + 9);
        y += 34;
    }

    RzTrackBar1 = new controls::TrackBar(this);
    // Two pixels in from each end of the slot: x 16, width 374. The range stays 0..0 until Apply
    // sets it from the view.
    RzTrackBar1->setGeometry(kTrackSlot.adjusted(2, 0, -2, 0));
    RzTrackBar1->SetRange(0, 0);

    transport_ =
        MakeTransportButtons(this, QPoint(kKeyWell.left() + 4, kKeyWell.top() + 2), QSize(30, 22), 4, 12);
    // Apply enables these keys by name (5 Previous, 1 Play, 2 Pause, 3 Stop, 6 Next, 7 Open, 8
    // Playlist), so this mapping must follow the order MakeTransportButtons returns.
    RzBmpButton5 = transport_[0].button;
    RzBmpButton1 = transport_[1].button;
    RzBmpButton2 = transport_[2].button;
    RzBmpButton3 = transport_[3].button;
    RzBmpButton6 = transport_[4].button;
    RzBmpButton7 = transport_[5].button;
    RzBmpButton8 = transport_[6].button;

    VrSwitch1 = new controls::PowerSwitch(this);
    VrSwitch1->setGeometry(kSwitchWell.adjusted(4, 4, -4, -4));

    MMWheel1 = new controls::RotaryWheel(this);
    // A 60 by 60 square centred on the knob point, so its top-left corner is (464, 96). The middle
    // value 16384 holds only until Apply writes the view's wheel value.
    MMWheel1->setGeometry(kKnobCentre.x() - 30, kKnobCentre.y() - 30, 60, 60);
    MMWheel1->SetRange(0, 32768);
    MMWheel1->SetValue(16384);
    MMWheel1->setToolTip(QStringLiteral("Pre-Volume Control"));
}

void MainWindow::BuildDisplays() {
    // Any digit count other than 3 gets a maximum of 99. Each panel starts at 0 and disabled until
    // the view enables it.
    auto panel = [](int digits, TMMLEDSize size) {
        auto p = std::make_unique<TMMLEDPanel>();
        p->Bevel().SetBevelOuter(bvNone); // the face's glass is the frame
        p->SetDigitSize(size);
        p->SetNumDigits(digits);
        p->SetMaxValue(digits == 3 ? 999 : 99);
        p->SetValue(0);
        p->SetEnabled(false);
        return p;
    };
    ledPanel1_ = panel(2, ls11x19);
    ledPanel2_ = panel(2, ls11x19);
    ledBitRate_ = panel(3, ls08x13);
    ledRate_ = panel(2, ls08x13);
    ledMode_ = std::make_unique<TMMLEDMode>();
    ledMode_->SetEnabled(false);

    const int row = kDisplay.top() + 84;
    ledHosts_[0] = new controls::RasterHost(*ledPanel1_, this);
    ledHosts_[0]->move(kDisplay.left() + 236, kDisplay.top() + 18);
    ledHosts_[1] = new controls::RasterHost(*ledPanel2_, this);
    ledHosts_[1]->move(kDisplay.left() + 236, kDisplay.top() + 54);
    ledHosts_[2] = new controls::RasterHost(*ledBitRate_, this);
    ledHosts_[2]->move(kDisplay.left() + 12, row);
    lblBitRate = Label(this, QStringLiteral("KBit/s"), {ledHosts_[2]->geometry().right() + 5, row + 6});
    ledHosts_[3] = new controls::RasterHost(*ledRate_, this);
    ledHosts_[3]->move(kDisplay.left() + 90, row);
    captions_[5] = Label(this, QStringLiteral("KHz"), {ledHosts_[3]->geometry().right() + 5, row + 6});
    ledHosts_[4] = new controls::RasterHost(*ledMode_, this);
    ledHosts_[4]->move(kDisplay.left() + 148, row + 2);

    // The meters fill the slot on the right, left channel above right.
    const QRect meters = kMeterSlot.adjusted(2, 2, -2, -2);
    const int h = (meters.height() - 2) / 2;
    player_->Level1().SetBounds(0, 0, meters.width(), h);
    player_->Level2().SetBounds(0, 0, meters.width(), h);
    meterHost1_ = new controls::RasterHost(player_->Level1(), this);
    meterHost1_->move(meters.topLeft());
    meterHost2_ = new controls::RasterHost(player_->Level2(), this);
    meterHost2_->move(meters.left(), meters.bottom() + 1 - h);

    // The scale goes 3 pixels below the slot's last row (83), at y 86, and has the meters' width.
    levelScale_ = std::make_unique<TMMLevelScale>();
    levelScale_->Bevel().SetBevelOuter(bvNone);
    levelScale_->SetBounds(0, 0, meters.width(), 12);
    scaleHost_ = new controls::RasterHost(*levelScale_, this);
    scaleHost_->move(meters.left(), kMeterSlot.bottom() + 3);
}

// Each transport key passes its handler to the player and then syncs the menu with the view that
// results.
void MainWindow::Wire() {
    for (const TransportButton& b : transport_) {
        connect(b.button, &controls::FaceButton::clicked, this, [this, h = b.handler] {
            player_->Click(h);
            menu_->Sync(player_->View());
        });
    }
    // The switch and the wheel ignore their own signals while Apply is setting them from the view,
    // so a programmatic change is not sent back to the player as if the user had made it.
    connect(VrSwitch1, &controls::PowerSwitch::toggled, this, [this](bool on) {
        if (!applying_) {
            player_->VrSwitch1Change(on);
        }
    });
    connect(MMWheel1, &controls::RotaryWheel::changed, this, [this](int value) {
        if (!applying_) {
            player_->MMWheel1Change(value);
        }
    });
    // The track bar's signals are not guarded. Apply leaves the bar alone while it is being
    // dragged, so these are user input only.
    connect(RzTrackBar1, &controls::TrackBar::mousePressed, this,
            [this](int) { player_->RzTrackBar1MouseDown(); });
    connect(RzTrackBar1, &controls::TrackBar::mouseMoved, this,
            [this](int position) { player_->RzTrackBar1MouseMove(position); });
    connect(RzTrackBar1, &controls::TrackBar::mouseReleased, this,
            [this](int) { player_->RzTrackBar1MouseUp(); });
}

// Applies at once, so the compact panel gets the current view and colours without waiting for the
// next view change.
void MainWindow::SetCompanions(CompactPanel* compact, DesktopCover* cover) {
    compact_ = compact;
    cover_ = cover;
    Apply();
}

void MainWindow::SetColourSlots(const TColourSlots& colours) {
    slots_ = colours;
    Apply();
}

// Recomputed on every call from the slots and the current view, so it can change with the power
// state even when the slots stay the same.
TPlayerColours MainWindow::Colours() const {
    return PlayerColours(slots_, player_->View());
}

void MainWindow::ViewChanged() {
    Apply();
    if (OnViewChanged) {
        OnViewChanged();
    }
}

// Unlit segments, digits and meter bars are passed through ThroughGlass with the background before
// use.
void MainWindow::ApplyColours(const TPlayerColours& c) {
    for (controls::DotMatrix* m : {VrMatrix1, VrMatrix2}) {
        m->SetLowColor(ColorFromRef(ThroughGlass(c.matrix.unlit, c.background)));
        m->SetHighColor(ColorFromRef(c.matrix.lit));
        m->SetBackColor(ColorFromRef(c.background));
    }
    for (controls::SegmentClock* clock : {VrClock1, VrClock2, VrClock3}) {
        clock->SetHighColor(ColorFromRef(c.clock.lit));
        clock->SetLowColor(ColorFromRef(ThroughGlass(c.clock.unlit, c.background, 25)));
        clock->SetBackColor(ColorFromRef(c.background));
    }
    for (TMMLEDPanel* panel : {ledPanel1_.get(), ledPanel2_.get(), ledBitRate_.get(), ledRate_.get()}) {
        panel->SetColor(c.background);
        panel->SetLEDColor(c.leds.lit);
        panel->SetInactiveColor(ThroughGlass(c.leds.unlit, c.background, 25));
    }
    ledMode_->SetColor(c.background);
    ledMode_->SetLEDColor(c.mode.lit);
    ledMode_->SetInactiveColor(ThroughGlass(c.mode.unlit, c.background));
    for (TMMLevel* meter : {&player_->Level1(), &player_->Level2()}) {
        meter->SetColor(c.background);
        meter->SetBar1Color(c.meterBars[0]);
        meter->SetBar2Color(c.meterBars[1]);
        meter->SetBar3Color(c.meterBars[2]);
        meter->SetInactive1Color(ThroughGlass(c.meterInactive[0], c.background, 50));
        meter->SetInactive2Color(ThroughGlass(c.meterInactive[1], c.background, 50));
        meter->SetInactive3Color(ThroughGlass(c.meterInactive[2], c.background, 50));
    }
    levelScale_->SetColor(c.background);
    levelScale_->SetScale1Color(c.scale[0]);
    levelScale_->SetScale2Color(c.scale[1]);
    levelScale_->SetScale3Color(c.scale[2]);
    // A label's two colours follow the power; which one shows follows its lit flag.
    const bool on = player_->View().powerOn;
    const TColourSlots& s = slots_;
    // Slots are numbered from 1 here: col(8) reads slots_[7].
    auto col = [&s](int n) { return s[static_cast<std::size_t>(n - 1)]; };
    SetLitColours(*Label9, col(8), on ? col(7) : col(24));
    SetLitColours(*Label11, col(10), on ? col(9) : col(23));
    SetLitColours(*Label10, col(12), on ? col(11) : col(22));
    for (controls::LitLabel* l : {lblLayer, lblLayer2}) {
        SetLitColours(*l, col(14), on ? col(13) : col(21));
    }
    // Captions show one colour whether lit or not, and stay lit.
    for (controls::LitLabel* l : captions_) {
        SetLitColours(*l, c.captions, c.captions);
        l->SetLit(true);
    }
    SetLitColours(*lblBitRate, c.captions, c.captions);
    lblBitRate->SetLit(true);
    RzTrackBar1->SetTrackColor(ColorFromRef(c.track));
}

void MainWindow::Apply() {
    // Returns early while the player does not exist yet, or when a call comes back in during an
    // Apply. Any code added below must not return before applying_ is reset at the end.
    if (!player_ || applying_) {
        return;
    }
    applying_ = true;
    const TFilePlayerView& v = player_->View();
    const TPlayerColours c = Colours();
    // Every colour change repaints its control: the display tick would repaint the whole face.
    if (!shownColours_ || *shownColours_ != c) {
        ApplyColours(c);
        shownColours_ = c;
        update(kDisplay); // the glass gradient follows the power
    }
    if (shownWheelColour_ != v.wheelColour) {
        MMWheel1->SetHandleColor(ColorFromRef(v.wheelColour));
        MMWheel1->SetFocusColor(ColorFromRef(v.wheelColour));
        shownWheelColour_ = v.wheelColour;
    }

    const QString line1 = QString::fromStdString(v.line1.text);
    if (VrMatrix1->Text() != line1) {
        VrMatrix1->SetText(line1);
    }
    VrMatrix1->SetScroll(v.line1.scroll);
    const QString line2 = QString::fromStdString(v.line2.text);
    if (VrMatrix2->Text() != line2) {
        VrMatrix2->SetText(line2);
    }
    VrMatrix2->SetScroll(v.line2.scroll);
    // A display that only waits does not wake the program every 150 ms.
    const bool scrolling = exposed_ && (v.line1.scroll || v.line2.scroll);
    if (scrolling && !scrollTimer_.isActive()) {
        scrollTimer_.start();
    } else if (!scrolling && scrollTimer_.isActive()) {
        scrollTimer_.stop();
    }

    VrClock2->SetFirst(v.elapsed.first);
    VrClock2->SetSecond(v.elapsed.second);
    VrClock3->SetFirst(v.length.first);
    VrClock3->SetSecond(v.length.second);
    ShowLed(*ledPanel1_, v.entry);
    ShowLed(*ledPanel2_, v.entries);
    ShowLed(*ledBitRate_, v.bitRate);
    ShowLed(*ledRate_, v.rate);
    lblBitRate->SetText(QString::fromStdString(v.bitRateUnit));
    ledMode_->SetMode(v.stereo ? mStereo : mMono);
    if (ledMode_->Enabled() != v.modeEnabled) {
        ledMode_->SetEnabled(v.modeEnabled);
    }

    Label9->SetLit(v.playLit);
    Label11->SetLit(v.pauseLit);
    Label10->SetLit(v.stopLit);
    lblLayer->SetLit(v.layerLit);
    lblLayer2->SetLit(v.layerLit);
    lblLayer2->SetText(QString::fromStdString(v.layerNumber));

    RzTrackBar1->setEnabled(v.trackEnabled);
    // The range and position are left alone during a drag, so the thumb stays under the mouse
    // instead of jumping to the playing position.
    if (!RzTrackBar1->Dragging()) {
        RzTrackBar1->SetRange(0, ToInt(v.trackMax));
        RzTrackBar1->SetPosition(ToInt(v.trackPosition));
    }

    MMWheel1->setEnabled(v.wheelEnabled);
    MMWheel1->SetValue(v.wheelValue);
    VrSwitch1->SetPosition(v.powerOn ? 1 : 0);

    RzBmpButton1->setEnabled(v.Button(TPlayerButton::Play));
    RzBmpButton2->setEnabled(v.Button(TPlayerButton::Pause));
    RzBmpButton3->setEnabled(v.Button(TPlayerButton::Stop));
    RzBmpButton5->setEnabled(v.Button(TPlayerButton::Previous));
    RzBmpButton6->setEnabled(v.Button(TPlayerButton::Next));
    RzBmpButton7->setEnabled(v.Button(TPlayerButton::Open));
    RzBmpButton8->setEnabled(v.Button(TPlayerButton::Playlist));

    // Apply can run before the menu exists or without a compact panel, so both are checked.
    if (menu_ != nullptr) {
        menu_->Sync(v);
    }
    if (compact_ != nullptr) {
        compact_->Apply(v, c);
    }
    applying_ = false;
}

// Shows hours and minutes only. The 1-second timer brings in a new minute within a second of its
// start.
void MainWindow::ShowTimeOfDay() {
    const QTime now = QTime::currentTime();
    VrClock1->SetFirst(now.hour());
    VrClock1->SetSecond(now.minute());
}

void MainWindow::StepLines() {
    VrMatrix1->Step();
    VrMatrix2->Step();
}

// ---------------------------------------------------------------- the window side

void MainWindow::ProcessMessages() {
    // Paint what was just set ("LOADING..."); user input waits until the open is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The editor runs modally, centred on its screen. On accept, the list and its file name are
// replaced by the editor's work list and list name. On cancel, both are left untouched and false
// is returned.
bool MainWindow::EditPlaylist(std::vector<std::string>& list, std::string& listFileName, std::size_t index) {
    PlaylistEditorWindow editor(platform::ProgramFolder(), this);
    editor.OnHelp = [this](int topic) { ShowHelp(topic); };
    editor.Start(list, listFileName, index);
    if (const QScreen* screen = editor.screen()) {
        editor.move(screen->availableGeometry().center() - editor.rect().center());
    }
    if (editor.exec() != QDialog::Accepted) {
        return false;
    }
    list = editor.Controller().WorkList();
    listFileName = editor.Controller().ListName();
    return true;
}

// Does nothing when no handler is set.
void MainWindow::ShowPreferences() {
    if (OnPreferences) {
        OnPreferences();
    }
}

void MainWindow::ShowAbout() {
    platform::MessageBoxRequest box;
    box.caption = "About Tunefold";
    box.text = std::string("Tunefold File Player\nVersion ") + ProgramVersion() +
               "\n\nA skinned desktop player for WAVE and MPEG audio files and playlists, with level "
               "meters, an equalizer and a compact control panel.";
    box.icon = platform::MsgIcon::Information;
    box.buttons = platform::MsgButtons::Ok;
    platform::Dialogs().MessageBox(box);
}

// Returns the first candidate that exists as a file, as a file URL ending in "#contents". Returns
// an empty string when none of them exists.
QString MainWindow::HelpUrl() {
    const QString exe = QCoreApplication::applicationDirPath();
    // The program's folder; an installed program's share/tunefold; the build tree's mirror of it,
    // beside the program in the build folder.
    const QString candidates[] = {
        QString::fromStdString(platform::JoinPath(platform::ProgramFolder(), "Tunefold.html")),
        QDir::cleanPath(exe + "/../share/tunefold/Tunefold.html"),
        QDir::cleanPath(exe + "/share/tunefold/Tunefold.html")};
    for (const QString& file : candidates) {
        if (QFileInfo(file).isFile()) {
            QUrl url = QUrl::fromLocalFile(file);
            url.setFragment(QStringLiteral("contents"));
            return url.toString();
        }
    }
    return {};
}

// Topic 0 or below keeps "#contents"; topic 3 gives "#topic-3". A missing help file stays an empty
// string.
QString MainWindow::HelpUrl(int topic) {
    QUrl url(HelpUrl());
    if (url.isEmpty() || topic <= 0) {
        return url.toString();
    }
    url.setFragment(QStringLiteral("topic-%1").arg(topic));
    return url.toString();
}

void MainWindow::ShowHelp() {
    ShowHelp(0);
}

// The request is counted even when the help file is missing. An OpenHelpPage handler takes
// precedence over the desktop's URL handler.
void MainWindow::ShowHelp(int topic) {
    ++helpRequests_;
    const QString url = HelpUrl(topic);
    if (url.isEmpty()) {
        platform::MessageBoxRequest box;
        box.caption = "Tunefold";
        box.text = "The help file Tunefold.html was not found.";
        box.icon = platform::MsgIcon::Warning;
        platform::Dialogs().MessageBox(box);
        return;
    }
    if (OpenHelpPage) {
        OpenHelpPage(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

// Showing the window also raises and activates it; hiding it does neither.
void MainWindow::ShowMain(bool show) {
    setVisible(show);
    if (show) {
        raise();
        activateWindow();
    }
}

void MainWindow::ShowCompact(bool show) {
    if (compact_ != nullptr) {
        compact_->setVisible(show);
    }
}

void MainWindow::ShowCover(bool show) {
    if (cover_ == nullptr) {
        return;
    }
    if (!show) {
        cover_->hide();
        return;
    }
    // The controller then brings the player's windows in front of it.
    cover_->ShowOverScreen();
}

void MainWindow::FocusMain() {
    raise();
    activateWindow();
}

bool MainWindow::CompactVisible() const {
    return compact_ != nullptr && compact_->isVisible();
}

// ---------------------------------------------------------------- events

void MainWindow::paintEvent(QPaintEvent*) {
    // The face is drawn stretched to the window rectangle without smoothing. The bevel and the
    // glass gradient are then painted over the display recess.
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(rect(), face_);
    const TPlayerColours c = Colours();
    // The glass is the recess inset by 2 pixels, at (16, 16) and 374 by 106. The four 2-pixel
    // bands drawn around it exactly fill the rest of the recess, down to its last row at 123.
    const QRect glass = kDisplay.adjusted(2, 2, -2, -2);
    // The display panel's bevel: its shadows and highlights are one scheme colour.
    const QColor bevel = ColorFromRef(c.bevel);
    p.fillRect(QRect(kDisplay.left(), kDisplay.top(), kDisplay.width(), 2), bevel);
    p.fillRect(QRect(kDisplay.left(), glass.bottom() + 1, kDisplay.width(), 2), bevel);
    p.fillRect(QRect(kDisplay.left(), glass.top(), 2, glass.height()), bevel);
    p.fillRect(QRect(glass.right() + 1, glass.top(), 2, glass.height()), bevel);
    // The colour runs from start to end over the top 45% of the glass, about 48 rows, and then
    // stays at the end colour.
    QLinearGradient gradient(glass.topLeft(), glass.bottomLeft());
    gradient.setColorAt(0, ColorFromRef(c.gradientStart));
    gradient.setColorAt(0.45, ColorFromRef(c.gradientEnd));
    gradient.setColorAt(1, ColorFromRef(c.gradientEnd));
    p.fillRect(glass, gradient);
}

// A left press on the face starts a window drag. The offset from the frame's corner keeps the
// grabbed point under the cursor. Other buttons are ignored, so their events go on to the parent.
void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
    }
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is synced before it pops up, so its items match the current view.
    menu_->Sync(player_->View());
    menu_->Popup(event->globalPos());
}

// Escape goes to the player; every other key goes to QWidget's default handling.
void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        player_->EscapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Returns an empty list for null data or for data with no local files. Files on a remote host go
// through toLocalFile and QFile::encodeName.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data == nullptr) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        // The name's bytes as the file system has them. Bytes that are no UTF-8 stay percent-encoded
        // in the url, where toLocalFile() would turn them into stand-in characters: no such file.
        const QByteArray name = url.host().isEmpty()
                                    ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
                                    : QFile::encodeName(url.toLocalFile());
        files.emplace_back(name.constData(), static_cast<std::size_t>(name.size()));
    }
    return files;
}

// The drag is accepted only when at least one local file is offered, so nothing else shows a drop
// cursor.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFiles(event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

// The list is built again from the drop's own data, and nothing is accepted when it is empty.
void MainWindow::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = DroppedFiles(event->mimeData());
    if (files.empty()) {
        return;
    }
    event->acceptProposedAction();
    player_->DropFiles(files);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reported on every show. OnFirstShow runs once, queued until after the window has been
    // painted.
    player_->MainShown(true);
    if (!firstShown_) {
        firstShown_ = true;
        // After the window is painted: opening a file lets messages run and shows "LOADING...".
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (OnFirstShow) {
                    OnFirstShow();
                }
            },
            Qt::QueuedConnection);
    }
}

void MainWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hides the system makes on its own are not reported to the player. The player_ check covers a
    // hide after the destructor has reset the player.
    if (player_ && !event->spontaneous()) {
        player_->MainShown(false);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (player_->Opening()) {
        // Asked to close (Exit, a signal, the desktop) while an open lets messages run: the player
        // closes once the open has finished, not in the middle of it.
        event->ignore();
        // The close is tried again once the open has finished, which runs this handler a second
        // time.
        player_->WhenNotOpening([this] { close(); });
        return;
    }
    // The player is closed and OnClosing runs before the base class accepts the close.
    player_->Close();
    if (OnClosing) {
        OnClosing();
    }
    QWidget::closeEvent(event);
}

} // namespace tunefold::windows
