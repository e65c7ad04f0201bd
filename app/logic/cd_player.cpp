/*
 * Each handler drives either the drive or the digital deck, then updates the TCdPlayerView and
 * tells the window through Changed. FirstInd rebuilds the displays from scratch after a door, tray
 * or power change, while SetInd updates them from the disc's position on each poll or track key.
 * The watcher's timer and door callbacks feed these two. The Busy counter and the held door queue
 * keep door events out of handlers that let messages run. The playing tag and the window's
 * exposure together decide whether the watcher polls at all.
 */
#include "app/logic/cd_player.h"

#include <algorithm>
#include <cctype>

#include "app/logic/settings.h"
#include "platform/message_loop.h"
#include "platform/wave_device.h"

namespace tunefold {

namespace {

constexpr std::uint32_t kAqua = 0xFFFF00;
constexpr std::uint32_t kTeal = 0x808000;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kMaroon = 0x000080;
constexpr std::uint32_t kGreen = 0x008000;
constexpr std::uint32_t kLime = 0x00FF00;
constexpr std::uint32_t kYellow = 0x00FFFF;
constexpr std::uint32_t kOlive = 0x008080;
constexpr std::uint32_t kBlack = 0x000000;

// The seek bar's units: minutes x 60000 + seconds x 1000 + frames.
int SeekUnits(int minute, int second, int frame) {
    // Example: 3:25 and frame 10 give 180000 + 25000 + 10 = 205010. Each second gets 1000 units,
    // so the 75 frames of an audio CD second never spill into the seconds.
    return minute * 60000 + second * 1000 + frame;
}

// The drive's own reply to a tray command can take a moment; the window waits this long at most.
constexpr long kTrayWaitMs = 3000;

} // namespace

void TCdPlayerWindow::ProcessMessages() {
    platform::MessageLoop::Gui().ProcessMessages();
}

TCdRoute StoredCdRoute() {
    // The stored name is compared case-insensitively: "DIGITAL" or "digital" give Digital,
    // "analog" gives Analog, and any other name gives Auto.
    const SettingValue stored = ReadSettingValue(platform::HKEY_CURRENT_USER, SettingsKeyPath,
                                                 settings_value::CDAudio, std::string());
    std::string name = std::get<std::string>(stored);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "digital") {
        return TCdRoute::Digital;
    }
    return name == "analog" ? TCdRoute::Analog : TCdRoute::Auto;
}

void StoreCdRoute(TCdRoute route) {
    const char* name = route == TCdRoute::Digital ? "Digital" : route == TCdRoute::Analog ? "Analog" : "Auto";
    WriteSettingValue(platform::HKEY_CURRENT_USER, SettingsKeyPath, settings_value::CDAudio,
                      std::string(name));
}

TCdPlayer::Busy::~Busy() {
    // Only the outermost Busy, the one that brings the count back to 0, runs the held door events,
    // and only if any are waiting.
    if (--cd_.busy_ == 0 && !cd_.heldDoor_.empty()) {
        cd_.RunHeldDoorEvents();
    }
}

TCdPlayer::TCdPlayer(TFilePlayer& player, TEqualizerController& equalizer, TCdPlayerWindow& window,
                     TCdRoute route, platform::CdAudioDevice* device, const std::string& database)
    : player_(player), eq_(equalizer), window_(window), media_(nullptr, device),
      deck_(media_, player.Chain()) {
    // The line input is the drive's analog cable into the sound card; a machine without an input
    // device cannot have one, and then the disc is read digitally.
    digital_ =
        route == TCdRoute::Digital || (route == TCdRoute::Auto && platform::WaveIn().GetNumDevs() == 0);
    view_.digital = digital_;

    // No drive is no failure: the window exists and its drive controls stay dark.
    media_.Open();
    view_.driveOpen = media_.DeviceID() != 0;
    // The watcher is set up between BeginLoading and Loaded: a 300 ms poll of media_, the title
    // database file, and three callbacks that route its timer and door events into this
    // controller.
    info_.BeginLoading();
    info_.SetInterval(300);
    info_.SetPlayer(&media_);
    info_.SetIniFile(database);
    info_.OnTimer = [this](TObject*) { MMCDInfo1Timer(); };
    info_.OnDoorOpen = [this](TObject*) { MMCDInfo1DoorOpen(); };
    info_.OnDoorClose = [this](TObject*) { MMCDInfo1DoorClose(); };
    info_.Loaded();
    // The window starts in the switched-off look until the power switch is used.
    PowerOffLook();
    // Registers with the equalizer only once the view and watcher are ready; the destructor clears
    // it again.
    eq_.SetCdPlayerSide(this);
}

TCdPlayer::~TCdPlayer() {
    // The callbacks are cleared and polling stopped first, so no timer or door event reaches a
    // controller that is being torn down.
    info_.OnTimer = nullptr;
    info_.OnDoorOpen = nullptr;
    info_.OnDoorClose = nullptr;
    info_.SetEnabled(false);
    eq_.SetCdPlayerSide(nullptr);
    // Tag 1 marks a playing disc; only then is the route in use stopped.
    if (info_.Tag() == 1) {
        if (digital_) {
            deck_.Stop();
        } else {
            media_.Stop();
        }
    }
    // The meters go with us: the connector must not keep them.
    player_.Connector().SetLevel1(&player_.Level1());
    player_.Connector().SetLevel2(&player_.Level2());
    media_.Close();
}

void TCdPlayer::Exposed(bool exposed) {
    exposed_ = exposed;
    FollowDrive();
}

void TCdPlayer::SetPlayingTag(int tag) {
    info_.SetTag(tag);
    FollowDrive();
}

void TCdPlayer::FollowDrive() {
    // Polling runs while the window is exposed or a disc plays. A hidden, stopped player turns it
    // off.
    info_.SetEnabled(exposed_ || info_.Tag() == 1);
}

void TCdPlayer::ProcessMessages() {
    window_.ProcessMessages();
}

TMSF TCdPlayer::Position() {
    return digital_ ? deck_.Position() : media_.Position();
}

int TCdPlayer::CountTracks() {
    const int drive = media_.Tracks();
    bool audio = false;
    // The loop stops at the first audio track; a disc with data tracks only counts as 0.
    for (int t = 1; t <= drive && !audio; ++t) {
        audio = media_.TrackIsAudio(t);
    }
    if (!audio) {
        return 0; // nothing this player can play
    }
    // The database may list fewer tracks (the user's count is the one shown), never more: a stale
    // entry must not let Next run past the disc. Until the disc was read the entry is the last one's.
    const int listed = info_.NumTracks();
    // Example: a drive reporting 12 tracks gives 10 when 10 are listed and 12 when 14 are listed.
    // Before the disc has been read, or with no listing, the drive's count stands.
    if (!info_.NeedRead() && listed > 0) {
        return std::min(drive, listed);
    }
    return drive;
}

void TCdPlayer::Grid(int current, int count) {
    view_.cells.fill(false);
    // Cells from the current track to the last light up: track 3 of 5 lights indices 2 to 4. With
    // no current track, or a count outside 1..25, every cell stays clear.
    if (current >= 1 && count >= 1 && count <= 25) {
        for (int n = current; n <= count; ++n) {
            view_.cells[static_cast<std::size_t>(n - 1)] = true;
        }
    }
}

void TCdPlayer::SetLength(int track) {
    // Only tracks on the disc have a length; neither track 0 nor the lead-out is asked.
    platform::CdMsf length;
    if (track >= 1 && track <= media_.Tracks()) {
        length = media_.TrackLength(track);
    }
    view_.lengthMinutes = length.minute;
    view_.lengthSeconds = length.second;
    // seekMax is the track's length in seek units, the bar's upper end for that track.
    view_.seekMax = SeekUnits(length.minute, length.second, length.frame);
}

void TCdPlayer::SetWheelValue(int value) {
    // Only the stored value changes; no volume is set here.
    view_.wheelValue = std::clamp(value, 0, 32768);
    Changed();
}

// ---------------------------------------------------------------- keys

void TCdPlayer::RzBmpButton1Click() {
    if (trackCount_ < 1) {
        return; // no disc: nothing to play, and the window must not claim it plays
    }
    // Tag 1 also turns polling on, so the displays follow the disc even while the window is
    // hidden.
    SetPlayingTag(1);
    if (digital_) {
        // Unless the player's active source is already 2, the equalizer selects the digital CD
        // before the deck plays.
        if (player_.ActiveSource() != 2) {
            eq_.SelectDigitalCd();
        }
        deck_.Play();
    } else {
        if (player_.ActiveSource() == 2) {
            media_.Play();
        } else {
            // Coming from another source, the equalizer's ring buffer queue is emptied before the
            // drive starts, and the equalizer's RzBmpButton5Click runs after it.
            eq_.RingBuffer().ResetQueue();
            media_.Play();
            eq_.RzBmpButton5Click();
        }
        // Analog play also starts the wave output.
        Out().Start();
    }
    // Play goes dark while playing, and Pause and Stop become usable.
    view_.playEnabled = false;
    view_.pauseEnabled = true;
    view_.stopEnabled = true;
    view_.stopColour = kMaroon;
    view_.playColour = kLime;
    Changed();
}

void TCdPlayer::RzBmpButton2Click() {
    // Digitally, the deck is paused only when going into pause. Analog pauses the drive and stops
    // the wave output on both presses, and the resume branch below starts them again.
    if (digital_) {
        if (!view_.paused) {
            deck_.Pause();
        }
    } else {
        media_.Pause();
        Out().Stop();
    }
    if (!view_.paused) {
        view_.pauseColour = kYellow;
        view_.paused = true;
    } else {
        view_.pauseColour = kOlive;
        view_.paused = false;
        // Resuming reopens and starts the wave output before the drive plays again.
        if (digital_) {
            deck_.Play();
        } else {
            Out().Open();
            Out().Start();
            media_.Play();
        }
    }
    Changed();
}

void TCdPlayer::RzBmpButton3Click() {
    // Busy holds any door events met in the ProcessMessages calls below until Stop has finished.
    Busy busy(*this);
    if (digital_) {
        deck_.Stop();
    } else {
        media_.Stop();
    }
    Out().Stop();
    SetPlayingTag(0);
    // With the tray open there is no disc to rewind; otherwise the next Play starts at track 1.
    if (!trayOpen_) {
        const TMSF first{1, 0, 0, 0};
        if (digital_) {
            deck_.SetStartPos(first);
        } else {
            media_.SetStartPos(first);
        }
    }
    // Messages run once after the drive stops and again after the view is reset, so the window
    // repaints the stopped state.
    ProcessMessages();
    view_.elapsedMinutes = 0;
    view_.elapsedSeconds = 0;
    view_.seekPosition = 0;
    view_.playEnabled = true;
    view_.pauseEnabled = false;
    view_.stopEnabled = false;
    view_.playColour = kGreen;
    view_.stopColour = kRed;
    view_.pauseColour = kOlive;
    view_.paused = false;
    Changed();
    ProcessMessages();
}

void TCdPlayer::ClickStop() {
    RzBmpButton3Click();
}

void TCdPlayer::RzBmpButton5Click() {
    if (digital_) {
        deck_.Previous();
    } else {
        media_.Previous();
    }
    // Stopped, no poll follows the move: the displays show where the disc now stands.
    SetInd();
}

void TCdPlayer::RzBmpButton6Click() {
    if (digital_) {
        deck_.Next();
    } else {
        media_.Next();
    }
    SetInd();
}

void TCdPlayer::RzBmpButton7Click() {
    Busy busy(*this);
    SetPlayingTag(0);
    // A playing disc is stopped first, and the keys that need a disc go dark before the tray
    // moves.
    if (view_.stopEnabled) {
        RzBmpButton3Click();
        view_.playEnabled = false;
        view_.prevEnabled = false;
        view_.nextEnabled = false;
        Changed();
        ProcessMessages();
    }
    if (media_.DeviceID() != 0) {
        // The same key closes an open tray and ejects a closed one, then waits at most kTrayWaitMs
        // while the device refreshes.
        if (media_.Mode() == mpOpen) {
            media_.CloseDoor();
        } else {
            media_.Eject();
        }
        media_.Device()->Refresh(kTrayWaitMs);
    }
    // The displays are rebuilt, messages run, then they are rebuilt again to take in what those
    // messages changed. Door events met meanwhile wait until Busy ends.
    FirstInd();
    ProcessMessages();
    FirstInd();
}

void TCdPlayer::RzBmpButton4Click() {
    window_.ShowWindow(false);
}

void TCdPlayer::MMWheel1Change(int value) {
    view_.wheelValue = value;
    // The value is always kept; the volume changes only with the power on and the player's active
    // source at 2.
    if (view_.wheelEnabled && player_.ActiveSource() == 2) {
        player_.Chain().Volume().SetVolume(value);
    }
}

// ---------------------------------------------------------------- power

void TCdPlayer::PowerOffLook() {
    // Changes the view only and calls no Changed; VrSwitch1Change calls Changed after it.
    view_.playEnabled = false;
    view_.prevEnabled = false;
    view_.nextEnabled = false;
    view_.stopColour = kMaroon;
    view_.gridColour = kTeal;
    view_.panelCaptionColour = kTeal;
    view_.panelsEnabled = false;
    view_.trayEnabled = false;
    view_.wheelEnabled = false;
    view_.wheelColour = kMaroon;
    view_.elapsedMinutes = view_.elapsedSeconds = 0;
    view_.lengthMinutes = view_.lengthSeconds = 0;
    view_.clockHigh = kTeal;
    view_.clockLow = kBlack;
    view_.captionColour = kTeal;
    view_.scaleColours = {kTeal, kOlive, kMaroon};
    view_.seekPosition = 0;
    view_.seekEnabled = false;
    view_.seekTrackColour = kBlack;
    view_.cells.fill(false);
    view_.powerOn = false;
}

void TCdPlayer::VrSwitch1Change() {
    // Switching on lights the panels, then FirstInd reads the drive and reports the change.
    if (!view_.powerOn) {
        view_.panelCaptionColour = kAqua;
        view_.panelsEnabled = true;
        view_.trayEnabled = true;
        view_.wheelEnabled = true;
        view_.wheelColour = kRed;
        view_.gridColour = kAqua;
        view_.elapsedMinutes = view_.elapsedSeconds = 0;
        view_.lengthMinutes = view_.lengthSeconds = 0;
        view_.clockHigh = kAqua;
        view_.clockLow = kTeal;
        view_.captionColour = kAqua;
        view_.scaleColours = {kAqua, kYellow, kRed};
        view_.powerOn = true;
        FirstInd();
        return;
    }
    // Switching off stops a playing disc first, inside Busy, so door events wait.
    Busy busy(*this);
    if (view_.stopEnabled) {
        RzBmpButton3Click();
    }
    ProcessMessages();
    PowerOffLook();
    Changed();
}

// ---------------------------------------------------------------- the drive's events

void TCdPlayer::MMCDInfo1Timer() {
    // Only a playing disc is refreshed on each poll; door changes arrive through the door
    // callbacks.
    if (info_.Tag() == 1) {
        SetInd();
    }
}

void TCdPlayer::RunHeldDoorEvents() {
    // Events run first in, first out. A handler run here may hold new events, and its own Busy
    // runs them as it ends.
    while (!heldDoor_.empty()) {
        const char event = heldDoor_.front();
        heldDoor_.erase(0, 1);
        if (event == 'o') {
            MMCDInfo1DoorOpen();
        } else {
            MMCDInfo1DoorClose();
        }
    }
}

void TCdPlayer::MMCDInfo1DoorOpen() {
    if (busy_ > 0) {
        // Inside a handler that lets messages run: its own steps come first, then this.
        heldDoor_ += 'o';
        return;
    }
    Busy busy(*this);
    // trayOpen_ keeps FirstInd from reading the drive, and Stop from rewinding, until the door
    // closes.
    trayOpen_ = true;
    if (view_.stopEnabled) {
        RzBmpButton3Click();
    }
    view_.playEnabled = false;
    view_.prevEnabled = false;
    view_.nextEnabled = false;
    view_.stopColour = kMaroon;
    Changed();
    // Messages run before the refresh, so the window shows the dark keys first.
    ProcessMessages();
    FirstInd();
}

void TCdPlayer::MMCDInfo1DoorClose() {
    if (busy_ > 0) {
        heldDoor_ += 'c';
        return;
    }
    Busy busy(*this);
    // Clearing trayOpen_ lets FirstInd read the disc again.
    trayOpen_ = false;
    FirstInd();
}

// ---------------------------------------------------------------- displays

void TCdPlayer::FirstInd() {
    if (!view_.powerOn) {
        return; // switched off, the panel stays dark; switching on refreshes it
    }
    Busy busy(*this);
    // Counts refreshes for FirstIndCount.
    ++firstIndCount_;
    currentTrack_ = 0;
    trackCount_ = 0;
    // Closing and reopening the drive and making the deck forget picks up a changed disc.
    // driveOpen then follows whether the reopen found a drive.
    media_.Close();
    media_.Open();
    deck_.Forget();
    view_.driveOpen = media_.DeviceID() != 0;
    ProcessMessages();
    if (!trayOpen_ && media_.DeviceID() != 0) {
        const TMSF position = Position();
        currentTrack_ = position.track;
        ProcessMessages();
        // Tracks are counted only when the drive reports any.
        trackCount_ = media_.Tracks() > 0 ? CountTracks() : 0;
        ProcessMessages();
        // One audio track is a disc like any other.
        if (trackCount_ >= 1 && currentTrack_ >= 1 && currentTrack_ <= trackCount_) {
            SetLength(currentTrack_);
            view_.elapsedMinutes = position.minute;
            view_.elapsedSeconds = position.second;
            view_.seekEnabled = true;
            view_.seekTrackColour = kAqua;
            view_.playEnabled = true;
            view_.stopColour = kRed;
            // Example: track 1 of 10 enables Next but not Previous.
            view_.nextEnabled = currentTrack_ < trackCount_;
            view_.prevEnabled = currentTrack_ > 1;
        } else {
            trackCount_ = 0;
        }
    }
    // An open tray, no drive, no playable disc or a current track out of range all end here with
    // empty displays.
    if (trackCount_ < 1) {
        currentTrack_ = 0;
        trackCount_ = 0;
        view_.elapsedMinutes = view_.elapsedSeconds = 0;
        view_.lengthMinutes = view_.lengthSeconds = 0;
        view_.seekMax = 0;
        view_.seekPosition = 0;
        view_.seekEnabled = false;
        view_.seekTrackColour = kBlack;
        view_.playEnabled = false;
        view_.prevEnabled = false;
        view_.nextEnabled = false;
        view_.stopColour = kMaroon;
    }
    view_.currentTrack = currentTrack_;
    view_.trackCount = trackCount_;
    Grid(currentTrack_, trackCount_);
    Changed();
}

void TCdPlayer::SetInd() {
    trackCount_ = CountTracks();
    const TMSF position = Position();
    // A subchannel may name the lead-out (or nothing): that is no track of the disc.
    const int t = position.track >= 1 && position.track <= media_.Tracks() ? position.track : 0;
    // A new track resets the seek bar to its start, moves the grid and sets the new length.
    if (t != currentTrack_) {
        view_.seekPosition = 0;
        view_.seekEnabled = true;
        view_.seekTrackColour = kAqua;
        Grid(t, trackCount_);
        SetLength(t);
    }
    // While paused the clock holds the moment of pausing, and while the bar is dragged its thumb
    // stays where the user holds it.
    if (!view_.paused) {
        view_.elapsedMinutes = position.minute;
        view_.elapsedSeconds = position.second;
    }
    if (!seeking_) {
        view_.seekPosition = SeekUnits(position.minute, position.second, position.frame);
    }
    currentTrack_ = t;
    view_.currentTrack = t;
    view_.trackCount = trackCount_;
    // With the power off both keys stay dark whatever the position.
    view_.nextEnabled = view_.powerOn && currentTrack_ < trackCount_;
    view_.prevEnabled = view_.powerOn && currentTrack_ > 1;
    Changed();
}

// ---------------------------------------------------------------- seek bar

void TCdPlayer::RzTrackBar1MouseDown() {
    // A seek needs a disc; seeking_ makes the move and release handlers act.
    if (!view_.seekEnabled) {
        return;
    }
    seeking_ = true;
    // At position 0 the disc is started first, so the pause that follows has something to pause
    // and the release can resume it.
    if (view_.seekPosition == 0) {
        RzBmpButton1Click();
    }
    if (!view_.paused) {
        RzBmpButton2Click();
    }
}

void TCdPlayer::RzTrackBar1MouseMove(int position) {
    if (!seeking_) {
        return;
    }
    // Example: a drag to 205010 units shows 3:25; positions past seekMax stop at it.
    view_.seekPosition = std::clamp(position, 0, view_.seekMax);
    const int p = view_.seekPosition < 1 ? 0 : view_.seekPosition;
    view_.elapsedMinutes = p / 60000;
    view_.elapsedSeconds = (p % 60000) / 1000;
    Changed();
}

void TCdPlayer::RzTrackBar1MouseUp() {
    if (!seeking_) {
        return;
    }
    seeking_ = false;
    // The seek drops the frames: the disc starts at the whole second shown on the clock.
    const TMSF to{currentTrack_, view_.elapsedMinutes, view_.elapsedSeconds, 0};
    if (digital_) {
        deck_.SetStartPos(to);
    } else {
        media_.SetStartPos(to);
    }
    // Toggling pause again resumes play from the new start position.
    RzBmpButton2Click();
}

} // namespace tunefold
