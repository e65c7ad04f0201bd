/*
 * Plays files and playlists and keeps the player panel's view_ in step with the playback chain,
 * then publishes each change with Changed(). An open goes Open, OpenOne, LoadFileList, OpenFrom,
 * OpenListEntry, ShowFileInfo. Open queues paths so that a nested message loop never starts a
 * second open. fileList_ and listIndex_ hold the list and the current entry, and the chain holds
 * at most the selected entry. The device callbacks (WaveOutStart, WaveOutStop, WaveOutPause,
 * WaveOutRestart) set buttons and lights. WaveOutStop moves on to the next playable entry when
 * autoAdvance_ is set, starting it after pauseTimer_'s gap, while hiTimer_ drives meters and
 * clock. Most handlers act only while activeSource_ is 1, the file player.
 */
#include "app/logic/file_player.h"

#include <algorithm>

#include "app/logic/file_info.h"
#include "app/logic/mpeg_tag_line.h"
#include "app/logic/play_entries.h"
#include "app/logic/recent_files.h"
#include "engine/displays/player_displays.h"
#include "engine/sources/mpeg_file.h"
#include "engine/sources/wave_io.h"
#include "platform/dialogs.h"
#include "platform/input_file.h"
#include "platform/paths.h"

namespace tunefold {

// Alternating label and pattern fields separated by '|'; the patterns inside one field are
// separated by ';'.
const char* const TFilePlayer::kOpenFilter =
    "All Supported Formats|*.wav;*.mp2;*.mp3;*.l2;*.l3;*.atx;*.flac;*.m4a;*.mp4;*.ogg;*.oga;*.opus;*.wv;"
    "*.ape;*.lst;*.m3u;*.m3u8;*.pls|Wave Files (*.wav)|*.wav|"
    "MPEG Audio Files (*.mp2; *.mp3; *.l2; *.l3)|*.mp2;*.mp3;*.l2;*.l3|Antex MPEG Files (*.atx)|*.atx|"
    "Lossless (*.flac; *.m4a; *.wv; *.ape)|*.flac;*.m4a;*.wv;*.ape|"
    "Compressed (*.m4a; *.ogg; *.oga; *.opus)|*.m4a;*.ogg;*.oga;*.opus|"
    "Playlist Files (*.m3u)|*.m3u|Playlist Files (*.m3u8)|*.m3u8|Playlist Files (*.pls)|*.pls|"
    "Playlist Files (*.txt)|*.lst|All Files|*.*";

namespace {

// Wheel colour while the power is on; kMaroon is the colour while it is off.
constexpr std::uint32_t kRed = 255;
constexpr std::uint32_t kMaroon = 128;
// A line with more characters than this is flagged in its TMatrixLine by Line.
constexpr std::size_t kLineLength = 12;

// Equalizer on, 132 buffers of 2048; ApplyTick later sizes completion batches from the buffer
// count.
TPlayerChainSettings PlayerChainSettings() {
    TPlayerChainSettings s;
    s.equalizer = true;
    s.numBuffers = 132;
    s.bufferSize = 2048;
    // The system's default device (ALSA's "default": the sound server the desktop runs).
    s.deviceId = -1;
    return s;
}

// Counters stop at 99: a list of 150 entries shows 99.
int Counter(std::size_t n) {
    return static_cast<int>(std::min<std::size_t>(n, 99));
}

// Splits on '/' only: "a/b/c.mp3" gives "c.mp3", a path without a slash is returned whole, and a
// trailing slash gives "".
std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ASCII letters only; every other byte, including UTF-8 sequences, is left as it is, which is
// enough for the extension test in OpenOne.
std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// The length in characters the dot matrix counts: UTF-8 continuation bytes are not characters.
std::size_t Characters(const std::string& text) {
    // Counts every byte whose top two bits are not 10: "Ü" (two bytes) counts as one character.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

TMatrixLine Line(const std::string& text) {
    return TMatrixLine{text, Characters(text) > kLineLength};
}

} // namespace

// Anything below 1 ms returns the default TSplitTime. Example: 3 723 456 ms gives 62 total minutes
// and 3456 ms rest, so 1 h, 2 min, 3 s, 456 ms.
TSplitTime SplitMilliseconds(std::int64_t ms) {
    TSplitTime t;
    if (ms < 1) {
        return t;
    }
    const std::int64_t totalMinutes = ms / 60000;
    const std::int64_t rest = ms % 60000;
    t.hours = static_cast<int>(totalMinutes / 60);
    t.minutes = static_cast<int>(totalMinutes % 60);
    t.seconds = static_cast<int>(rest / 1000);
    t.milliseconds = static_cast<int>(rest % 1000);
    return t;
}

// The device events are wired to their handlers before anything can start the device.
TFilePlayer::TFilePlayer(TFilePlayerWindow& window) : window_(window), chain_(PlayerChainSettings()) {
    TMMWaveOut& out = chain_.WaveOut();
    out.OnStart = [this](TObject*) { WaveOutStart(); };
    out.OnStop = [this](TObject*) { WaveOutStop(); };
    out.OnPause = [this](TObject*) { WaveOutPause(); };
    out.OnRestart = [this](TObject*) { WaveOutRestart(); };

    UsePlayerMeterSettings(level1_, chLeft);
    UsePlayerMeterSettings(level2_, chRight);
    // The connector feeds both level meters only when triggered: HiTimerTimer and ShownAgain call
    // Trigger themselves.
    connector_.SetAutoTrigger(false);
    TMMConnector::SetEnterIdle(false);
    connector_.SetLevel1(&level1_);
    connector_.SetLevel2(&level2_);
    out.SetOutput(&connector_);

    // The timer is configured between BeginLoading and Loaded and starts disabled; ApplyTick
    // enables it once WaveOutStart sets tickWanted_.
    hiTimer_.BeginLoading();
    hiTimer_.SetInterval(30);
    // The tick runs on the GUI thread, posted there straight from the timer's own thread: a
    // worker thread that only hands each tick on (and waits for it) would cost two more wake-ups
    // every 30 ms for the same order of events. Ticks the GUI thread has not run yet are not
    // posted again.
    hiTimer_.SetCallBackMode(cmWindow);
    hiTimer_.SetEnabled(false);
    hiTimer_.SetOnTimer([this](TObject*) { HiTimerTimer(); });
    hiTimer_.Loaded();

    pauseTimer_.BeginLoading();
    // The gap between two entries: WaveOutStop arms this timer after opening the next entry, and
    // MMPauseTimerTimer starts that entry when it fires.
    pauseTimer_.SetInterval(2000);
    pauseTimer_.SetCallBackMode(cmWindow);
    pauseTimer_.SetEnabled(false);
    pauseTimer_.SetOnTimer([this](TObject*) { MMPauseTimerTimer(); });
    pauseTimer_.Loaded();

    // The equalizer's curve is the equalizer window's (its controller loads normal.eq0).
    chain_.Volume().SetVolume(view_.wheelValue);
}

// The gap and ticks stop first, and the device callbacks are cleared before Close, so a stop
// raised by Close does not run WaveOutStop on the player being destroyed.
TFilePlayer::~TFilePlayer() {
    CancelGap();
    tickWanted_ = false;
    hiTimer_.SetEnabled(false);
    chain_.WaveOut().OnStart = nullptr;
    chain_.WaveOut().OnStop = nullptr;
    chain_.WaveOut().OnPause = nullptr;
    chain_.WaveOut().OnRestart = nullptr;
    chain_.WaveOut().Close();
}

// A gap is pending exactly while pauseTimer_ is enabled.
bool TFilePlayer::GapPending() const {
    return pauseTimer_.Enabled();
}

void TFilePlayer::CancelGap() {
    pauseTimer_.SetEnabled(false);
}

// The gap is cancelled before the stop, or the timer would start the device again afterwards.
void TFilePlayer::StopDevice() {
    CancelGap();
    WaveOut().Stop();
}

void TFilePlayer::SetLines(const std::string& line1, const std::string& line2) {
    view_.line1 = Line(line1);
    view_.line2 = Line(line2);
}

// ---------------------------------------------------------------- power, wheel

void TFilePlayer::VrSwitch1Change(bool on) {
    // Repeating the current state does nothing. Power on enables the wheel, Open and Playlist,
    // zeroes the four LED numbers and reloads the recent list; the list and track stay empty until
    // something is opened.
    if (on == view_.powerOn) {
        return;
    }
    if (on) {
        view_.wheelEnabled = true;
        view_.wheelColour = kRed;
        SetButton(TPlayerButton::Open, true);
        SetButton(TPlayerButton::Playlist, true);
        view_.powerOn = true;
        for (TLedNumber* led : {&view_.entry, &view_.entries, &view_.bitRate, &view_.rate}) {
            *led = TLedNumber{0, true};
        }
        mrud_read(view_.recent, view_.recentEnabled);
        Changed();
        return;
    }
    view_.wheelEnabled = false;
    view_.trackEnabled = false;
    view_.powerOn = false;
    // The device is stopped only while the file player owns it; another source's playback is left
    // alone.
    if (activeSource_ == 1) {
        btnStopClick();
    }
    // A start that waits in the gap would play with the power off.
    CancelGap();
    for (TPlayerButton b :
         {TPlayerButton::Play, TPlayerButton::Pause, TPlayerButton::Stop, TPlayerButton::Previous,
          TPlayerButton::Next, TPlayerButton::Open, TPlayerButton::Playlist}) {
        SetButton(b, false);
    }
    view_.modeEnabled = false;
    // With the list cleared, nothing from before the power-off can be played or stepped to.
    fileList_.clear();
    SetLines("", "");
    view_.layerLit = false;
    view_.stopLit = false;
    view_.wheelColour = kMaroon;
    view_.entry.enabled = false;
    view_.entries.enabled = false;
    view_.bitRate.enabled = false;
    view_.rate.enabled = false;
    view_.length = TClockFields{};
    view_.recentEnabled = false;
    Changed();
}

// Clamped to 0..32768, so 40000 becomes 32768. The chain's volume follows only while the wheel is
// enabled and the file player is the source; otherwise the value is just kept in view_.
void TFilePlayer::MMWheel1Change(int value) {
    view_.wheelValue = std::clamp(value, 0, 32768);
    if (view_.wheelEnabled && activeSource_ == 1) {
        chain_.Volume().SetVolume(view_.wheelValue);
    }
    Changed();
}

// The same clamp as the wheel, but applied to the chain whether or not the power is on.
void TFilePlayer::SetPreVolume(int value) {
    view_.wheelValue = std::clamp(value, 0, 32768);
    if (activeSource_ == 1) {
        chain_.Volume().SetVolume(view_.wheelValue);
    }
    Changed();
}

// ---------------------------------------------------------------- opening

void TFilePlayer::OPN(const std::string& path) {
    Open(path, false);
}

// Every path is queued first. The outermost call drains the queue, and a call made while opening_
// is set only adds to it.
void TFilePlayer::Open(const std::string& path, bool play) {
    waitingOpens_.push_back(TWaitingOpen{path, play});
    // Painting "LOADING..." lets pending messages run, and the message box of a file that did not
    // open runs its own loop; a drop or a hand-over among them waits for this open to finish
    // rather than start another in the middle of it, and is not lost.
    if (opening_) {
        return;
    }
    {
        // Clears opening_ when the block is left, even if OpenOne throws, so later opens are not
        // refused for good.
        struct Done {
            bool& opening;
            ~Done() { opening = false; }
        } done{opening_};
        opening_ = true;
        while (!waitingOpens_.empty()) {
            TWaitingOpen next = std::move(waitingOpens_.front());
            waitingOpens_.pop_front();
            OpenOne(next.path);
            // A queued play starts only if the open left Play enabled, which means an entry was
            // actually selected.
            if (next.play && view_.Button(TPlayerButton::Play)) {
                btnPlayClick();
            }
        }
    }
    // The deferred actions run after opening_ is false; the list is moved out and cleared first,
    // so an action that queues more work does not run inside this loop.
    auto after = std::move(afterOpen_);
    afterOpen_.clear();
    for (const auto& action : after) {
        action();
    }
}

// Runs the action now, or after the current open finishes if one is in progress.
void TFilePlayer::WhenNotOpening(std::function<void()> action) {
    if (opening_) {
        afterOpen_.push_back(std::move(action));
    } else {
        action();
    }
}

// An empty path only shows and powers up the windows; otherwise the power goes on before the open,
// so the panel is live when the file is shown.
void TFilePlayer::HandOver(const std::string& path, bool play) {
    if (!path.empty()) {
        SwitchPowerOn();
        Open(path, play);
    }
    eq_->Show(true);
    window_.ShowMain(true);
    SwitchPowerOn();
    eq_->SwitchPowerOn();
}

// autoAdvance_ is cleared before the stop, so the stop event does not open the next entry of the
// old list.
void TFilePlayer::OpenOne(const std::string& path) {
    autoAdvance_ = false;
    StopDevice();
    SetLines("LOADING...", "");
    Changed();
    // Lets "LOADING..." paint; this is the nested message loop that Open's queue guards against.
    window_.ProcessMessages();
    if (LoadFileList(path)) {
        const std::string upper = Upper(path);
        // A substring test on the upper-cased whole path: "song.mp3" is renamed "noname.lst",
        // while "Mix.M3U8" keeps its own name.
        if (upper.find(".LST") == std::string::npos && upper.find(".M3U") == std::string::npos) {
            listFileName_ = "noname.lst";
        }
    } else {
        Nofile();
        platform::MessageBoxRequest box;
        box.caption = "Audio Play";
        box.text = PrintableText(path) + " is not a valid Audiofile";
        box.icon = platform::MsgIcon::Error;
        box.buttons = platform::MsgButtons::Ok;
        platform::Dialogs().MessageBox(box);
    }
    Changed();
}

// An empty or non-regular path returns false and leaves the current list untouched. Otherwise the
// list is rebuilt: an audio file becomes a one-entry list, and any other file is read as a
// playlist.
bool TFilePlayer::LoadFileList(const std::string& path) {
    if (path.empty() || !platform::IsRegularFile(path)) {
        return false;
    }
    listIndex_ = 0;
    fileList_.clear();
    chain_.DeselectFiles();
    const bool audio = DescribeFile(path).kind != FileKind::Unknown;
    if (audio) {
        fileList_.push_back(path);
    } else {
        listFileName_ = path;
        // Text only: a binary, a huge file or a file named as audio is not read as a list.
        ReadPlayerList(path, fileList_);
        // "#EXTM3U", "#EXTINF:..." and other comment lines are no entries: the counters count songs.
        DropCommentLines(fileList_);
    }
    // A playlist counts as loaded when it has entries, even if none of them opens (the panel then
    // shows NO FILE and no message box appears). A single audio file counts only if it opens.
    bool result = !fileList_.empty();
    if (!OpenFrom(0, 1)) {
        Nofile();
        // An audio file the chain cannot take is refused like any other path that is no audio:
        // nothing of it is kept to be played.
        if (audio) {
            fileList_.clear();
            result = false;
        }
    }
    return result;
}

// The chain is deselected first, so every failure path below leaves nothing selected.
bool TFilePlayer::OpenListEntry(std::size_t index) {
    chain_.DeselectFiles();
    if (index >= fileList_.size()) {
        return false;
    }
    const std::string& raw = fileList_[index];
    // Comment lines of a list are kept as entries but never played.
    if (raw.empty() || raw[0] == '#') {
        return false;
    }
    // Entries are resolved against listFileName_, so the list's own name matters for each later
    // open.
    const std::string entry = ResolvePlaylistEntry(raw, listFileName_);
    if (entry.empty() || !platform::IsRegularFile(entry)) {
        return false;
    }
    try {
        // DescribeFile's memo answers a path it has already probed, so this second probe after
        // LoadFileList's costs no new read.
        if (!chain_.SelectFile(entry, DescribeFile(entry).kind)) {
            return false;
        }
        // Elapsed time restarts for each newly selected entry.
        elapsedMs_ = 0;
        lastPosition_ = 0;
        ShowFileInfo();
    } catch (const std::exception&) {
        // A file the chain cannot take (a rate, a width or a channel count beyond it, a header
        // that does not parse) is an entry that does not open, as a missing one: nothing of it
        // stays selected, and the chain is left free for the next file.
        try {
            chain_.DeselectFiles();
        } catch (const std::exception&) {
        }
        return false;
    }
    return true;
}

// Negative lengths give a track range of 0. The length display holds minutes and seconds only, so
// 3 723 456 ms shows as 2:03.
void TFilePlayer::ShowLength(std::int64_t ms) {
    const TSplitTime t = SplitMilliseconds(ms);
    view_.trackMax = std::max<std::int64_t>(ms, 0);
    view_.length = TClockFields{t.minutes, t.seconds};
}

// Checks each of the three sources in turn and fills the panel from whichever holds a file, then
// calls FOpen and records the path in the recent list. If none holds a file, NO FILE is shown.
void TFilePlayer::ShowFileInfo() {
    TMMMPEGFile& mpeg = chain_.MpegFile();
    TMMWave& wave = chain_.WaveFile().Wave();
    if (!mpeg.Mpeg().IsEmpty()) {
        view_.trackEnabled = true;
        view_.trackLit = true;
        TMMMpegInfo info{};
        mpeg.GetInfo(info);
        // Without a tag the three fields are empty.
        SetLines(BaseName(mpeg.FileName()), MpegTagLine(info, mpeg.TextTags()));
        ShowLength(mpeg.Time());
        // Integer kHz: 44100 Hz shows 44.
        view_.rate.value = mpeg.PlayBackRate() / 1000;
        view_.layerLit = true;
        switch (mpeg.Layer()) {
        case 1:
            view_.layerNumber = "I";
            break;
        case 2:
            view_.layerNumber = "II";
            break;
        case 3:
            view_.layerNumber = "III";
            break;
        default:
            break;
        }
        const TSampleMode mode = mpeg.Mode();
        // Only stereo and joint stereo light the stereo mode; dual channel and mono do not.
        view_.stereo = mode == smStereo || mode == smJointStereo;
        view_.modeEnabled = true;
        view_.bitRate.value = mpeg.BitRate();
        view_.bitRateUnit = "KBit/s";
        FOpen();
        mrud_write(mpeg.FileName());
        ShowRecent();
    }
    if (!wave.IsEmpty()) {
        view_.trackEnabled = true;
        view_.trackLit = true;
        SetLines(BaseName(wave.FileName()), "");
        ShowLength(wave.Length());
        view_.rate.value = wave.SampleRate() / 1000;
        view_.layerLit = false;
        // More than two channels play as stereo.
        view_.stereo = wave.PWaveFormat() != nullptr && wave.PWaveFormat()->nChannels >= 2;
        view_.modeEnabled = true;
        // For WAVE, the bit-rate field shows the sample width, with the unit "Bit".
        view_.bitRate.value = wave.BitLength();
        view_.bitRateUnit = "Bit";
        FOpen();
        mrud_write(wave.FileName());
        ShowRecent();
    }
    TMMCodecFile& codec = chain_.CodecFile();
    if (!codec.IsEmpty()) {
        view_.trackEnabled = true;
        view_.trackLit = true;
        const TMMCodecTextTags tags = codec.TextTags();
        SetLines(BaseName(codec.FileName()),
                 MpegTagLine(TMMMpegInfo{}, TMMMpegTextTags{tags.Title, tags.Artist, tags.Album}));
        ShowLength(codec.LengthMs());
        const TMMCodecInfo info = codec.Info();
        view_.rate.value = info.SampleRate / 1000;
        // The layer labels belong to MPEG files.
        view_.layerLit = false;
        view_.stereo = info.PlaybackChannels >= 2;
        view_.modeEnabled = true;
        view_.bitRate.value = info.BitRate;
        view_.bitRateUnit = "KBit/s";
        FOpen();
        mrud_write(codec.FileName());
        ShowRecent();
    }
    if (mpeg.Mpeg().IsEmpty() && wave.IsEmpty() && codec.IsEmpty()) {
        Nofile();
    }
    // Selecting a file takes the chain over from another source but leaves the device closed.
    if (activeSource_ != 1) {
        SwitchToFilePlayer();
        // The device stays closed until Play opens it: an open idle device would refuse the
        // preferences' changes.
        WaveOut().Stop();
        WaveOut().Close();
    }
    Changed();
}

void TFilePlayer::ShowRecent() {
    mrud_read(view_.recent, view_.recentEnabled);
    if (!view_.powerOn) {
        view_.recentEnabled = false;
    }
}

// The entry counter is 1-based: index 0 of 3 entries shows 1 and 3; both counters are capped by
// Counter.
void TFilePlayer::ShowCounters() {
    view_.entry.value = fileList_.empty() ? 0 : Counter(listIndex_ + 1);
    view_.entries.value = Counter(fileList_.size());
}

void TFilePlayer::FOpen() {
    ShowCounters();
    SetButton(TPlayerButton::Play, true);
    SetButton(TPlayerButton::Pause, false);
    SetButton(TPlayerButton::Stop, false);
    const std::size_t count = fileList_.size();
    // Previous needs an entry before the current one, and Next needs one after it.
    SetButton(TPlayerButton::Previous, count >= 2 && listIndex_ > 0);
    SetButton(TPlayerButton::Next, count > 1 && listIndex_ + 1 < count);
    view_.playLit = false;
    view_.pauseLit = false;
    view_.stopLit = true;
}

// Resets every display that describes a file and disables Play, Previous and Next; the list itself
// is kept.
void TFilePlayer::Nofile() {
    SetLines("NO FILE", "");
    view_.rate.value = 0;
    SetButton(TPlayerButton::Play, false);
    view_.trackEnabled = false;
    view_.trackLit = false;
    view_.trackMax = 0;
    view_.trackPosition = 0;
    view_.entry.value = 0;
    view_.entries.value = 0;
    view_.elapsed = TClockFields{};
    view_.length = TClockFields{};
    shownMinutes_ = 0;
    shownSeconds_ = 0;
    view_.stopLit = false;
    view_.layerLit = false;
    view_.modeEnabled = false;
    view_.bitRate.value = 0;
    SetButton(TPlayerButton::Previous, false);
    SetButton(TPlayerButton::Next, false);
    Changed();
}

// ---------------------------------------------------------------- transport

void TFilePlayer::SwitchToFilePlayer() {
    eq_->SelectFilePlayer();
    activeSource_ = 1;
}

// Three cases. When stopped, the current entry is reopened and started. When paused, the device
// resumes. When already playing, the device stops and starts again.
void TFilePlayer::btnPlayClick() {
    eq_->SwitchPowerOn();
    CancelGap();
    if (activeSource_ != 1) {
        SwitchToFilePlayer();
        WaveOut().Stop();
        WaveOut().Close();
    }
    // Cleared before any Stop below, so the stop event of a replay does not advance the list; it
    // is set again once playing.
    autoAdvance_ = false;
    if (fileList_.empty()) {
        // With an empty list there is nothing to play, and autoAdvance_ is left set.
        autoAdvance_ = true;
        return;
    }
    if (!IsPlaying()) {
        // The entry may have vanished since it was shown: then there is nothing to start.
        if (!OpenListEntry(listIndex_)) {
            Nofile();
            return;
        }
        WaveOut().Start();
    } else if (IsPaused()) {
        WaveOut().Restart();
    } else {
        WaveOut().Stop();
        WaveOut().Start();
    }
    autoAdvance_ = true;
}

void TFilePlayer::btnPauseClick() {
    if (!IsPlaying()) {
        return;
    }
    if (IsPaused()) {
        WaveOut().Restart();
    } else {
        WaveOut().Pause();
    }
}

// Clearing autoAdvance_ keeps WaveOutStop from opening and starting the next entry.
void TFilePlayer::btnStopClick() {
    autoAdvance_ = false;
    StopDevice();
}

// Tries entries from `from` in the direction of `step` until one opens or the end of the list is
// reached, leaving listIndex_ at the last entry tried. Example: with 4 entries, from 1 and step 1,
// if 1 and 2 fail and 3 opens, the index is 3 and the result is true.
bool TFilePlayer::OpenFrom(std::size_t from, int step) {
    for (std::size_t i = from;; i += static_cast<std::size_t>(step)) {
        listIndex_ = i;
        if (OpenListEntry(i)) {
            return true;
        }
        if ((step < 0 && i == 0) || (step > 0 && i + 1 >= fileList_.size())) {
            return false;
        }
    }
}

void TFilePlayer::btnPrevClick() {
    StepThroughList(-1);
}

void TFilePlayer::btnNextClick() {
    StepThroughList(1);
}

// At the start or end of the list nothing happens. Otherwise the device is stopped while
// autoAdvance_ is false, the next playable entry in that direction is opened, and it is started if
// the player was playing.
void TFilePlayer::StepThroughList(int step) {
    autoAdvance_ = false;
    const bool atEnd = step < 0 ? listIndex_ == 0 || fileList_.empty() : listIndex_ + 1 >= fileList_.size();
    if (atEnd) {
        autoAdvance_ = true;
        return;
    }
    CancelGap();
    const std::size_t remembered = listIndex_;
    const bool playing = IsPlaying();
    if (playing) {
        WaveOut().Stop();
    }
    // min() keeps a backward step inside the list even when listIndex_ lies past its end.
    const std::size_t from = step < 0 ? std::min(listIndex_ - 1, fileList_.size() - 1) : listIndex_ + 1;
    if (OpenFrom(from, step)) {
        if (playing) {
            WaveOut().Start();
        }
        autoAdvance_ = true;
        return;
    }
    // Nothing opens that way: the entry it came from is opened again, not started.
    listIndex_ = remembered;
    OpenListEntry(listIndex_);
}

void TFilePlayer::btnOpenClick() {
    platform::FileDialogRequest request;
    request.filter = kOpenFilter;
    request.filterIndex = 1;
    request.initialDir = platform::ProgramFolder();
    request.fileMustExist = true;
    const auto chosen = platform::Dialogs().OpenFile(request);
    if (chosen.accepted && !chosen.FileName().empty()) {
        OPN(chosen.FileName());
    }
}

// The editor works on copies, so a cancelled edit changes nothing. An accepted edit replaces the
// list and resumes play if the player was playing.
void TFilePlayer::btnPlayListClick() {
    std::vector<std::string> list = fileList_;
    std::string name = listFileName_;
    if (!window_.EditPlaylist(list, name, listIndex_)) {
        return;
    }
    autoAdvance_ = false;
    const bool wasPlaying = IsPlaying();
    StopDevice();
    fileList_ = std::move(list);
    // A list the editor opened may carry comment lines; they are no entries here either.
    DropCommentLines(fileList_);
    listFileName_ = name;
    // An index past the new list's end goes back to 0: index 5 in a list of 3 becomes 0.
    if (listIndex_ + 1 > fileList_.size()) {
        listIndex_ = 0;
    }
    if (!OpenFrom(listIndex_, 1)) {
        Nofile();
        return;
    }
    if (wasPlaying) {
        btnPlayClick();
    }
}

void TFilePlayer::Click(TPlayerButton button) {
    switch (button) {
    case TPlayerButton::Play:
        btnPlayClick();
        break;
    case TPlayerButton::Pause:
        btnPauseClick();
        break;
    case TPlayerButton::Stop:
        btnStopClick();
        break;
    case TPlayerButton::Previous:
        btnPrevClick();
        break;
    case TPlayerButton::Next:
        btnNextClick();
        break;
    case TPlayerButton::Open:
        btnOpenClick();
        break;
    case TPlayerButton::Playlist:
        btnPlayListClick();
        break;
    }
}

void TFilePlayer::PreferencesClick() {
    window_.ShowPreferences();
}

void TFilePlayer::Info1Click() {
    window_.ShowAbout();
}

void TFilePlayer::Help1Click() {
    window_.ShowHelp();
}

// Indices outside 0..8 and empty recent slots are ignored.
void TFilePlayer::mrud(int index) {
    if (index < 0 || index >= 9) {
        return;
    }
    const std::string path = view_.recent[static_cast<std::size_t>(index)].path;
    if (!path.empty()) {
        OPN(path);
    }
}

// Only the first dropped path is opened; the power goes on first.
void TFilePlayer::DropFiles(const std::vector<std::string>& files) {
    if (files.empty()) {
        return;
    }
    SwitchPowerOn();
    OPN(files.front());
}

// ---------------------------------------------------------------- seeking

void TFilePlayer::RzTrackBar1MouseDown() {
    if (!view_.trackEnabled) {
        return;
    }
    trackDragging_ = true;
    seeking_ = true;
    sought_ = false;
    pausedBeforeSeek_ = IsPlaying() && IsPaused();
    if (view_.trackPosition == 0) {
        WaveOut().Start();
        eq_->SwitchPowerOn();
    }
    WaveOut().Pause();
}

// Each source that holds a file is moved. MPEG moves by frame index, elapsed divided by frame
// time: 61 000 ms with 26 ms frames gives frame 2346. WAVE and the codec source move by
// milliseconds.
void TFilePlayer::RzTrackBar1MouseMove(std::int64_t position) {
    if (!trackDragging_) {
        return;
    }
    view_.trackPosition = std::clamp<std::int64_t>(position, 0, view_.trackMax);
    sought_ = true;
    elapsedMs_ = view_.trackPosition;
    if (!chain_.MpegFile().Mpeg().IsEmpty()) {
        const std::int32_t frameTime = chain_.MpegFile().Mpeg().FrameTime();
        if (frameTime > 0) {
            chain_.MpegFile().SetPosition(static_cast<std::int32_t>(elapsedMs_ / frameTime));
        }
    }
    if (!chain_.WaveFile().Wave().IsEmpty()) {
        chain_.WaveFile().SetPlayPosition(elapsedMs_);
    }
    if (!chain_.CodecFile().IsEmpty()) {
        chain_.CodecFile().SetPositionMs(elapsedMs_);
    }
    ShowElapsed(elapsedMs_);
    Changed();
}

void TFilePlayer::RzTrackBar1MouseUp() {
    if (!trackDragging_) {
        return;
    }
    trackDragging_ = false;
    // A press that moved nothing (on the thumb) left the source where it was: the queued audio is
    // what comes next, so it stays; dropping it would skip ahead, up to the end of the file.
    if (sought_) {
        seekBase_ = view_.trackPosition;
        WaveOut().Flush();
        lastPosition_ = 0;
    }
    // A seek while paused moves the place and stays paused; Pause/Unpause plays on from there.
    if (!pausedBeforeSeek_) {
        WaveOut().Restart();
    }
    seeking_ = false;
}

// ---------------------------------------------------------------- timers, device events

void TFilePlayer::ShowElapsed(std::int64_t ms) {
    const TSplitTime t = SplitMilliseconds(ms);
    if (t.seconds != shownSeconds_) {
        view_.elapsed.second = t.seconds;
        shownSeconds_ = t.seconds;
    }
    if (t.minutes != shownMinutes_) {
        view_.elapsed.first = t.minutes;
        shownMinutes_ = t.minutes;
    }
}

// The meters are triggered on every tick while the displays are shown, whatever the source. The
// clock moves on every fifth 30 ms tick (150 ms); without displays, every 1000 ms tick moves it.
void TFilePlayer::HiTimerTimer() {
    const bool displays = DisplaysExposed();
    if (displays) {
        connector_.Trigger();
    }
    if (activeSource_ != 1) {
        return;
    }
    ++tickCount_;
    // With the displays shown the clock moves every fifth tick; the compact panel's tick is slow.
    if (displays && tickCount_ % 5 != 0) {
        return;
    }
    if (UpdatePosition()) {
        Changed();
    }
}

// Not updated while stopped, while another source plays, or during a drag. Elapsed time grows by
// the change in device position: from 4000 to 4150 adds 150 ms.
bool TFilePlayer::UpdatePosition() {
    if (activeSource_ != 1 || !IsPlaying() || seeking_) {
        return false;
    }
    // The device position is read as an unsigned 32-bit value before it is widened.
    const std::int64_t pos = static_cast<std::uint32_t>(WaveOut().Position());
    view_.trackPosition = pos + seekBase_;
    elapsedMs_ += pos - lastPosition_;
    ShowElapsed(elapsedMs_);
    lastPosition_ = pos;
    return true;
}

std::int64_t TFilePlayer::HeardPosition() {
    UpdatePosition();
    return view_.trackPosition;
}

// The tick runs only while playing and while something shows it: the displays, or the compact
// panel on an unlocked screen. With 132 buffers and no displays, completion is batched 16 at a
// time. The timer is touched only when its interval or state changes.
void TFilePlayer::ApplyTick() {
    const bool displays = DisplaysExposed();
    const bool counters = !screenLocked_ && exposed_[static_cast<std::size_t>(TPlayerWindow::Compact)];
    const int interval = displays ? 30 : 1000;
    const bool run = tickWanted_ && (displays || counters);
    // The displays follow each buffer as it is heard; without them the queue refills in eighths.
    WaveOut().SetCompletionBatch(displays ? 1 : std::max(1, WaveOut().NumBuffers() / 8));
    if (hiTimer_.Interval() != interval) {
        hiTimer_.SetInterval(interval);
    }
    if (hiTimer_.Enabled() != run) {
        hiTimer_.SetEnabled(run);
    }
}

// Repeated reports are ignored. Any window other than the compact panel counts as showing displays
// when it is shown again.
void TFilePlayer::WindowExposed(TPlayerWindow window, bool exposed) {
    bool& flag = exposed_[static_cast<std::size_t>(window)];
    if (flag == exposed) {
        return;
    }
    flag = exposed;
    ApplyTick();
    if (exposed && !screenLocked_) {
        ShownAgain(window != TPlayerWindow::Compact);
    }
}

void TFilePlayer::ScreenLocked(bool locked) {
    if (screenLocked_ == locked) {
        return;
    }
    screenLocked_ = locked;
    ApplyTick();
    if (!locked) {
        ShownAgain(DisplaysExposed());
    }
}

// Shown again: the displays take the audio heard now and the clock the device's position, without
// waiting for the next tick.
void TFilePlayer::ShownAgain(bool displays) {
    if (!tickWanted_) {
        return;
    }
    if (displays) {
        connector_.Trigger();
    }
    if (UpdatePosition()) {
        Changed();
    }
}

// One shot: the timer is disabled before the start, so each gap starts the device once.
void TFilePlayer::MMPauseTimerTimer() {
    pauseTimer_.SetEnabled(false);
    WaveOut().Start();
}

// Resetting tickCount_ restarts the fifth-tick schedule. The preferences stay disabled while the
// device plays.
void TFilePlayer::WaveOutStart() {
    tickCount_ = 0;
    tickWanted_ = true;
    ApplyTick();
    if (activeSource_ != 1) {
        return;
    }
    view_.preferencesEnabled = false;
    SetButton(TPlayerButton::Play, false);
    SetButton(TPlayerButton::Pause, true);
    SetButton(TPlayerButton::Stop, true);
    view_.playLit = true;
    view_.pauseLit = false;
    view_.stopLit = false;
    Changed();
}

void TFilePlayer::WaveOutPause() {
    if (activeSource_ == 1) {
        view_.pauseLit = true;
        Changed();
    }
}

void TFilePlayer::WaveOutRestart() {
    if (activeSource_ == 1) {
        view_.pauseLit = false;
        Changed();
    }
}

// Ticks stop and the device closes; the clock and position go back to 0. With autoAdvance_ set,
// the next playable entry is opened and started after the 2 s gap.
void TFilePlayer::WaveOutStop() {
    tickWanted_ = false;
    ApplyTick();
    if (activeSource_ != 1) {
        return;
    }
    WaveOut().Close();
    seeking_ = false;
    ShowElapsed(0);
    view_.trackPosition = 0;
    seekBase_ = 0;
    view_.preferencesEnabled = true;
    SetButton(TPlayerButton::Play, true);
    SetButton(TPlayerButton::Pause, false);
    SetButton(TPlayerButton::Stop, false);
    view_.playLit = false;
    view_.pauseLit = false;
    view_.stopLit = true;
    if (!autoAdvance_) {
        Changed();
        return;
    }
    if (listIndex_ + 1 < fileList_.size() && OpenFrom(listIndex_ + 1, 1)) {
        pauseTimer_.SetEnabled(true);
        Changed();
        return;
    }
    // The end of the list: the first playable entry is shown, and the player stays stopped.
    OpenFrom(0, 1);
    Changed();
}

// autoAdvance_ is cleared before the close, so a stop event cannot open the next entry.
void TFilePlayer::Close() {
    autoAdvance_ = false;
    CancelGap();
    WaveOut().Close();
}

// ---------------------------------------------------------------- window menu

void TFilePlayer::ShowFilePlayer1Click() {
    if (!view_.showFilePlayerChecked) {
        window_.ShowMain(true);
    } else if (eq_->Visible() || window_.CompactVisible()) {
        window_.ShowMain(false);
    }
}

void TFilePlayer::ShowEqualizer1Click() {
    if (!view_.showEqualizerChecked) {
        eq_->Show(true);
    } else if (window_.MainVisible() || window_.CompactVisible()) {
        eq_->Show(false);
    }
}

void TFilePlayer::CompactPanel1Click() {
    if (!view_.compactPanelChecked) {
        window_.ShowCompact(true);
    } else if (window_.MainVisible() || eq_->Visible()) {
        window_.ShowCompact(false);
    }
}

// Toggles the cover; when the cover is shown, the player windows are brought in front of it.
void TFilePlayer::HideDesktop1Click() {
    if (view_.hideDesktopChecked) {
        window_.ShowCover(false);
        view_.hideDesktopChecked = false;
        Changed();
        return;
    }
    view_.hideDesktopChecked = true;
    window_.ShowCover(true);
    PlayerInFront();
    Changed();
}

void TFilePlayer::PlayerInFront() {
    // The equalizer last: the cover lies behind both, the equalizer window on top as it is docked.
    if (window_.MainVisible()) {
        window_.FocusMain();
    }
    if (eq_->Visible()) {
        eq_->Focus();
    }
}

// Activating the cover while it is on removes it.
void TFilePlayer::CoverActivated() {
    if (view_.hideDesktopChecked) {
        HideDesktop1Click();
    }
}

// Hide Desktop stays enabled while the main window or the equalizer is visible.
void TFilePlayer::MainShown(bool shown) {
    view_.showFilePlayerChecked = shown;
    if (shown) {
        view_.hideDesktopEnabled = true;
    } else if (!eq_->Visible()) {
        view_.hideDesktopEnabled = false;
    }
    Changed();
}

void TFilePlayer::EqualizerShown(bool shown) {
    view_.showEqualizerChecked = shown;
    if (shown) {
        view_.hideDesktopEnabled = true;
    } else if (!window_.MainVisible()) {
        view_.hideDesktopEnabled = false;
    }
    Changed();
}

void TFilePlayer::CompactShown(bool shown) {
    view_.compactPanelChecked = shown;
    Changed();
}

// Hides the main window and the equalizer; the compact panel stays as it is.
void TFilePlayer::EscapePressed() {
    window_.ShowMain(false);
    eq_->Show(false);
}

} // namespace tunefold
