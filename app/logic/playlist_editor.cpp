/*
 * Runs the playlist editor window and supplies its helpers. Free functions compute shuffle and
 * move permutations, the audio file mask, folder containment and drag geometry. TPlaylistEditor
 * keeps the edited list in workList_ and everything the window shows in view_. Each handler
 * changes those two, then UpdateControls works out which buttons are enabled and calls Changed().
 * The serial counters go up whenever the folder, list or scroll position must be shown anew.
 * FormShow must run first: it loads the player's list and folder. FormHide decides whether the
 * list is saved.
 */
#include "app/logic/playlist_editor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <string_view>

#include "app/logic/file_info.h"
#include "app/logic/play_entries.h"
#include "app/logic/playlist_file.h"
#include "engine/sources/codec_file.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

namespace tunefold {

namespace {

constexpr const char* kBaseCaption = "Playlist Editor";
constexpr const char* kNonameLst = "noname.lst";
constexpr const char* kNonameM3u = "noname.m3u";
constexpr const char* kBoxCaption = "Audio Play";

// ASCII-only upper case: bytes outside a..z, including UTF-8, are left as they are.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return s;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Names as a person reads a listing: case aside first, then byte order so the order is total.
bool NameBefore(const std::string& a, const std::string& b) {
    // Case is ignored first: "abc" comes before "ABD" because 'c' < 'd'. A prefix comes first.
    // Names equal but for case fall back to byte order, so "Ab" comes before "ab" ('A' is 0x41).
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) == Lower(y); });
    if (ia != a.end() && ib != b.end()) {
        return static_cast<unsigned char>(Lower(*ia)) < static_cast<unsigned char>(Lower(*ib));
    }
    if (ia != a.end() || ib != b.end()) {
        return ia == a.end();
    }
    return a < b;
}

// "/a/b/" and "/a/b" are one folder; "/" stays "/".
std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

// No slash gives "", which FormShow treats as having no folder. "/x.lst" gives "/".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FilePart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `order` names, for each new position, the old index to take. It must hold each index of `items`
// exactly once, because every item is moved out as it is taken.
template <typename T>
void Reorder(std::vector<T>& items, const std::vector<std::uint32_t>& order) {
    std::vector<T> result;
    result.reserve(items.size());
    for (const std::uint32_t from : order) {
        result.push_back(std::move(items[from]));
    }
    items = std::move(result);
}

} // namespace

const char* const TPlaylistEditor::kOpenFilter =
    "Playlist Files (*.lst)|*.lst|Playlist Files (*.m3u; *.m3u8)|"
    "*.m3u;*.m3u8|Playlist Files (*.pls)|*.pls";
const char* const TPlaylistEditor::kLstFilter = "Playlist Files (*.lst)|*.lst";
const char* const TPlaylistEditor::kM3uFilter = "Playlist Files (*.m3u; *.m3u8)|*.m3u;*.m3u8";

std::uint32_t UtcMillisecondsOfDay() {
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
    // The second modulo keeps the result in 0..86399999 even for a clock before the epoch, where %
    // would go negative.
    return static_cast<std::uint32_t>(((now % kDay) + kDay) % kDay);
}

std::uint32_t ShuffleSeed(int hour, int minute, int second, int millisecond) {
    // Milliseconds since midnight, on the same scale as UtcMillisecondsOfDay. 01:02:03.004 gives
    // ((1*60+2)*60+3)*1000+4 = 3723004.
    return static_cast<std::uint32_t>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond);
}

std::vector<std::uint32_t> ShuffleOrder(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    TShuffleRandom random(seed);
    const auto n = static_cast<std::uint32_t>(count);
    // For each i, the entry at i moves to the position j given by random.Next(n). With [0,1,2,3],
    // i=0 and j=2 give [1,2,0,3], and i=3 and j=1 give [0,3,1,2].
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = random.Next(n);
        // Moving entry i to position j: the entries between shift by one towards i.
        if (j > i) {
            std::rotate(order.begin() + i, order.begin() + i + 1, order.begin() + j + 1);
        } else if (j < i) {
            std::rotate(order.begin() + j, order.begin() + i, order.begin() + i + 1);
        }
    }
    return order;
}

// Stable block move: the unselected entries before the target, then every selected entry in its
// old order, then the remaining unselected entries. With selection [F,T,F,F] and target 3 the
// result is [0,2,1,3]. The target is clamped to 0..n.
std::vector<std::uint32_t> MoveOrder(const std::vector<bool>& selected, int target) {
    const auto n = static_cast<std::uint32_t>(selected.size());
    const std::uint32_t t = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(target, 0)), n);
    std::vector<std::uint32_t> order;
    order.reserve(n);
    for (std::uint32_t i = 0; i < t; ++i) {
        if (!selected[i]) {
            order.push_back(i);
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (selected[i]) {
            order.push_back(i);
        }
    }
    for (std::uint32_t i = t; i < n; ++i) {
        if (!selected[i]) {
            order.push_back(i);
        }
    }
    return order;
}

// The name's tail is compared in lower case, so "SONG.MP3" passes.
bool PassesAudioMask(const std::string& name) {
    static const std::array<std::string_view, 6> kExtensions = {".wav", ".mp2", ".mp3", ".l2", ".l3", ".atx"};
    auto endsWith = [&name](std::string_view ext) {
        return name.size() >= ext.size() &&
               std::equal(ext.begin(), ext.end(), name.end() - static_cast<std::ptrdiff_t>(ext.size()),
                          [](char e, char c) { return e == Lower(c); });
    };
    return std::any_of(kExtensions.begin(), kExtensions.end(), endsWith) ||
           std::any_of(kCodecFileExtensions.begin(), kCodecFileExtensions.end(), endsWith);
}

// Trailing slashes are removed first, and a match must end at a "/". "/a/b/c" is in "/a/b" but
// "/a/bc" is not. "/" holds every absolute path, and an empty path or folder is in nothing.
bool IsInFolder(const std::string& path, const std::string& folder) {
    const std::string f = WithoutTrailingSlash(folder);
    const std::string p = WithoutTrailingSlash(path);
    if (f.empty() || p.empty()) {
        return false;
    }
    if (f == "/") {
        return p[0] == '/';
    }
    return p.size() >= f.size() && p.compare(0, f.size(), f) == 0 &&
           (p.size() == f.size() || p[f.size()] == '/');
}

// Returns the insertion index for a drop at height `y`. With rowHeight 0 or less, the drop
// appends. A y above the box gives topRow, and a row past the end gives count.
int DropPosition(int y, int rowHeight, int boxHeight, int topRow, int count) {
    if (rowHeight <= 0) {
        return count;
    }
    const int visible = boxHeight / rowHeight;
    int row = y < 0 ? topRow : topRow + y / rowHeight;
    if (row >= count) {
        row = count;
    }
    if (visible - 1 >= count) {
        return row;
    }
    // The rows do not all fit: the last visible row's lower half inserts after it.
    if (row == topRow + visible - 1 && y > boxHeight - rowHeight / 2) {
        return row + 1;
    }
    return row;
}

int AutoScrollTop(int mouseX, int mouseY, int listLeft, int listTop, int listWidth, int listHeight,
                  int topRow, int count, int visibleRows) {
    // Scrolling happens only while the pointer is within the list's horizontal span, one row per
    // call. It goes up while above the list, and down while below it and rows remain hidden below.
    if (mouseX < listLeft || mouseX >= listLeft + listWidth) {
        return topRow;
    }
    if (mouseY < listTop && topRow > 0) {
        return topRow - 1;
    }
    if (mouseY >= listTop + listHeight && topRow < count - visibleRows) {
        return topRow + 1;
    }
    return topRow;
}

// ------------------------------------------------------------------ the controller

TPlaylistEditor::TPlaylistEditor(TPlaylistEditorWindow& window, std::string programFolder,
                                 TTimeOfDayClock clock)
    : window_(window), programFolder_(WithoutTrailingSlash(std::move(programFolder))),
      clock_(std::move(clock)) {
    // The shuffle seed comes from this clock, so a clock passed in can make shuffles repeatable.
    if (!clock_) {
        clock_ = UtcMillisecondsOfDay;
    }
    view_.caption = kBaseCaption;
    SetListName(kNonameLst);
    view_.flavour = TPlaylistFlavour::LST;
    view_.places = platform::Folders().Places();
}

// The caption follows the name: "Playlist Editor - x.lst", or the bare caption for an empty name.
void TPlaylistEditor::SetListName(const std::string& name) {
    listName_ = name;
    view_.caption = name.empty() ? std::string(kBaseCaption) : std::string(kBaseCaption) + " - " + name;
}

void TPlaylistEditor::FormShow(const std::vector<std::string>& fileList, const std::string& listFileName,
                               std::size_t listIndex) {
    workList_ = fileList;
    playerListFileName_ = listFileName;
    SetListName(listFileName);
    const std::string upper = Upper(listFileName);
    // ".LST" or ".M3U" anywhere in the name sets the flavour, and M3U wins when both appear. A
    // name with neither keeps the current flavour.
    if (upper.find(".LST") != std::string::npos) {
        view_.flavour = TPlaylistFlavour::LST;
    }
    if (upper.find(".M3U") != std::string::npos) {
        view_.flavour = TPlaylistFlavour::M3U;
    }
    // Must run before playSelected is marked below, because it resizes and clears the selection.
    FillPlayListBox();
    // An unnamed list counts as modified from the start, so closing with OK asks to save it.
    modified_ = listName_.empty() || listName_ == kNonameM3u || listName_ == kNonameLst;

    // The file list starts in the list's folder when it has one, else at the first place.
    std::string folder = FolderOf(listFileName);
    if (folder.empty() || folder[0] != '/' || !platform::Folders().List(folder).readable) {
        folder = view_.places.empty() ? std::string("/") : view_.places.front().path;
    }
    view_.folder = WithoutTrailingSlash(folder);
    ReadFolder();

    if (listIndex < workList_.size()) {
        view_.playSelected[listIndex] = true;
        view_.playCurrent = static_cast<int>(listIndex);
        // Scrolls so the player's entry is the last visible row. Index 12 with 10 visible rows
        // gives top 3.
        if (static_cast<int>(listIndex) >= visibleRows_) {
            ScrollPlayList(static_cast<int>(listIndex) - visibleRows_ + 1);
        }
        SetFileInfo();
    }
    UpdateControls();
}

bool TPlaylistEditor::FormHide(bool ok) {
    // Closing without OK neither asks nor saves and returns false. Otherwise it returns true
    // whether the user saves or not.
    if (!ok) {
        return false;
    }
    if (modified_) {
        platform::MessageBoxRequest box;
        box.caption = kBoxCaption;
        box.text = "Save Changes to the PlayList ?";
        box.icon = platform::MsgIcon::Question;
        box.buttons = platform::MsgButtons::YesNo;
        if (platform::Dialogs().MessageBox(box) == platform::MsgResult::Yes) {
            // An empty name has nowhere to go: it asks for one, as an unnamed list does.
            if (listName_.empty() || listName_ == kNonameM3u || listName_ == kNonameLst) {
                SavePlaylistAs1Click();
            } else {
                SavePlaylist1Click();
            }
        }
    }
    return true;
}

void TPlaylistEditor::UpdateControls() {
    const bool anyFile =
        std::find(view_.fileSelected.begin(), view_.fileSelected.end(), true) != view_.fileSelected.end();
    const bool anyEntry =
        std::find(view_.playSelected.begin(), view_.playSelected.end(), true) != view_.playSelected.end();
    const bool empty = workList_.empty();
    view_.addEnabled = anyFile && AddAllowed();
    view_.addAllEnabled = view_.addEnabled;
    view_.removeEnabled = anyEntry;
    view_.clearEnabled = !empty;
    view_.randomizeEnabled = !empty;
    view_.saveEnabled = !empty;
    // Open only works on an empty list, and the flavour may change only while the list is empty or
    // already has that flavour, so entries of one kind are never saved as the other.
    view_.openEnabled = empty;
    view_.lstEnabled = empty || view_.flavour == TPlaylistFlavour::LST;
    view_.m3uEnabled = empty || view_.flavour == TPlaylistFlavour::M3U;
    view_.fileDragEnabled = view_.addEnabled;
    // The placeholder name follows the flavour, so an unnamed list is saved with the matching
    // extension.
    if (view_.flavour == TPlaylistFlavour::LST && listName_ == kNonameM3u) {
        SetListName(kNonameLst);
    }
    if (view_.flavour == TPlaylistFlavour::M3U && listName_ == kNonameLst) {
        SetListName(kNonameM3u);
    }
    Changed();
}

bool TPlaylistEditor::AddAllowed() const {
    // M3U entries are written relative to the program folder, so files can be added only from
    // inside it. LST takes any folder.
    return view_.flavour != TPlaylistFlavour::M3U || IsInFolder(view_.folder, programFolder_);
}

// ---- folders

void TPlaylistEditor::PlaceChange(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= view_.places.size()) {
        return;
    }
    // Out-of-range place indices are ignored.
    DirectoryListBox1Change(view_.places[static_cast<std::size_t>(index)].path);
}

void TPlaylistEditor::DirectoryListBox1Change(const std::string& folder) {
    // Only absolute folders are taken, and others leave the view unchanged.
    if (folder.empty() || folder[0] != '/') {
        return;
    }
    view_.folder = WithoutTrailingSlash(folder);
    ReadFolder();
    UpdateControls();
}

void TPlaylistEditor::ReadFolder() {
    const platform::FolderContents contents = platform::Folders().List(view_.folder);
    // Selection and the info pane are reset, because row numbers now refer to a different listing.
    view_.files.clear();
    for (const std::string& name : contents.files) {
        if (PassesAudioMask(name)) {
            view_.files.push_back(name);
        }
    }
    std::sort(view_.files.begin(), view_.files.end(), NameBefore);
    view_.fileSelected.assign(view_.files.size(), false);
    view_.fileCurrent = -1;
    view_.leftPane.clear();

    // The place the folder lies in: the deepest one that holds it ("/" holds every folder).
    view_.placeIndex = -1;
    std::size_t best = 0;
    for (std::size_t i = 0; i < view_.places.size(); ++i) {
        const std::string path = WithoutTrailingSlash(view_.places[i].path);
        // The longest place path that holds the folder wins, and the first match on equal length
        // stays.
        if (IsInFolder(view_.folder, path) && (view_.placeIndex < 0 || path.size() > best)) {
            view_.placeIndex = static_cast<int>(i);
            best = path.size();
        }
    }
    std::vector<std::string> folders = contents.folders;
    std::sort(folders.begin(), folders.end(), NameBefore);

    view_.folderRows.clear();
    const std::string root =
        view_.placeIndex >= 0
            ? WithoutTrailingSlash(view_.places[static_cast<std::size_t>(view_.placeIndex)].path)
            : std::string("/");
    // Rows run from the place's root down to the current folder, one level deeper each, then its
    // subfolders one level below that. With place "/home/u" and folder "/home/u/Music/Rock" that
    // gives "/home/u" at 0, "Music" at 1, "Rock" at 2 and subfolders at 3. The fourth field is
    // true only for rows on that path, and the fifth marks the current folder.
    view_.folderRows.push_back({root, root, 0, true, view_.folder == root});
    std::string path = root;
    int depth = 0;
    std::size_t at = root.size();
    while (at < view_.folder.size()) {
        // Skips the "/" that follows the root, or the previous component. With root "/" the root
        // has already used it.
        if (view_.folder[at] == '/') {
            ++at;
        }
        const std::size_t next = view_.folder.find('/', at);
        const std::string name =
            view_.folder.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next == std::string::npos ? view_.folder.size() : next;
        if (name.empty()) {
            continue;
        }
        path = platform::JoinPath(path, name);
        view_.folderRows.push_back({name, path, ++depth, true, path == view_.folder});
    }
    for (const std::string& name : folders) {
        view_.folderRows.push_back({name, platform::JoinPath(view_.folder, name), depth + 1, false, false});
    }
    ++view_.folderSerial;
}

// ---- selections

void TPlaylistEditor::SelectFiles(const std::vector<std::size_t>& rows, int current) {
    // Indices past the listing are ignored, and an out-of-range current row becomes -1.
    view_.fileSelected.assign(view_.files.size(), false);
    for (const std::size_t row : rows) {
        if (row < view_.fileSelected.size()) {
            view_.fileSelected[row] = true;
        }
    }
    view_.fileCurrent = current >= 0 && static_cast<std::size_t>(current) < view_.files.size() ? current : -1;
    UpdateControls();
}

void TPlaylistEditor::SelectEntries(const std::vector<std::size_t>& rows, int current) {
    view_.playSelected.assign(workList_.size(), false);
    for (const std::size_t row : rows) {
        if (row < view_.playSelected.size()) {
            view_.playSelected[row] = true;
        }
    }
    view_.playCurrent = current >= 0 && static_cast<std::size_t>(current) < workList_.size() ? current : -1;
    UpdateControls();
}

void TPlaylistEditor::FillPlayListBox() {
    view_.playSelected.assign(workList_.size(), false);
    // A current row that fell off the end moves to the first row, or to -1 on an empty list.
    if (view_.playCurrent >= static_cast<int>(workList_.size())) {
        view_.playCurrent = workList_.empty() ? -1 : 0;
    }
    ++view_.listSerial;
}

void TPlaylistEditor::ScrollPlayList(int top) {
    // The top row ranges over 0..size-visibleRows_, so the last page is never short. A list that
    // fits keeps top 0.
    const int last = std::max(0, static_cast<int>(workList_.size()) - visibleRows_);
    view_.playTop = std::clamp(top, 0, last);
    ++view_.scrollSerial;
}

// ---- adding, removing, moving

std::string TPlaylistEditor::EntryFor(const std::string& fileName) const {
    // LST stores the absolute path. M3U stores a path below the program folder, which AddAllowed
    // guarantees the current folder lies in.
    const std::string path = platform::JoinPath(view_.folder, fileName);
    if (view_.flavour == TPlaylistFlavour::LST) {
        return path;
    }
    // "\" and the part below the program's folder; the player drops the "\" and looks the rest up
    // in the program's folder.
    const std::string below = programFolder_ == "/" ? path.substr(1) : path.substr(programFolder_.size() + 1);
    return "\\" + below;
}

void TPlaylistEditor::AddFiles(const std::vector<std::size_t>& rows, int position) {
    if (!AddAllowed() || rows.empty()) {
        return;
    }
    const auto count = static_cast<int>(workList_.size());
    // Any position outside 0..count appends, which is how -1 is used by the buttons.
    if (position < 0 || position > count) {
        position = count;
    }
    std::vector<std::string> entries;
    entries.reserve(rows.size());
    for (const std::size_t row : rows) {
        if (row < view_.files.size()) {
            entries.push_back(EntryFor(view_.files[row]));
        }
    }
    workList_.insert(workList_.begin() + position, entries.begin(), entries.end());
    position += static_cast<int>(entries.size());
    modified_ = true;
    FillPlayListBox();
    // `position` now indexes the row just after the inserted block. Scrolling puts that row at the
    // bottom, so the block's end is in view.
    if (position >= visibleRows_) {
        ScrollPlayList(position - visibleRows_ + 1);
    }
}

void TPlaylistEditor::AddSelectedFiles(int position) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < view_.fileSelected.size(); ++i) {
        if (view_.fileSelected[i]) {
            rows.push_back(i);
        }
    }
    AddFiles(rows, position);
}

void TPlaylistEditor::AddButtonClick() {
    if (view_.addEnabled) {
        AddSelectedFiles(-1);
    }
    UpdateControls();
}

void TPlaylistEditor::Button1Click() {
    if (view_.addAllEnabled) {
        // "Add all" takes every file of the folder listing, whatever is selected.
        std::vector<std::size_t> rows(view_.files.size());
        std::iota(rows.begin(), rows.end(), std::size_t{0});
        AddFiles(rows, -1);
    }
    UpdateControls();
}

void TPlaylistEditor::FileListDoubleClick() {
    AddButtonClick();
}

void TPlaylistEditor::RemoveSelectedEntries() {
    std::vector<std::string> kept;
    kept.reserve(workList_.size());
    for (std::size_t i = 0; i < workList_.size(); ++i) {
        // Modified is set only when something is actually removed. The current row goes back to
        // the first entry.
        if (i < view_.playSelected.size() && view_.playSelected[i]) {
            modified_ = true;
        } else {
            kept.push_back(std::move(workList_[i]));
        }
    }
    workList_ = std::move(kept);
    view_.playCurrent = workList_.empty() ? -1 : 0;
    FillPlayListBox();
    if (!workList_.empty()) {
        ScrollPlayList(0);
    }
}

void TPlaylistEditor::RemoveButtonClick() {
    RemoveSelectedEntries();
    view_.rightPane.clear();
    UpdateControls();
}

void TPlaylistEditor::PlayListDoubleClick() {
    RemoveButtonClick();
}

void TPlaylistEditor::ClearButtonClick() {
    workList_.clear();
    view_.playCurrent = -1;
    FillPlayListBox();
    modified_ = true;
    view_.rightPane.clear();
    UpdateControls();
}

void TPlaylistEditor::RandomizeButtonClick() {
    if (workList_.empty()) {
        return;
    }
    // Each shuffle is seeded from the time of day, so repeated clicks give different orders.
    Reorder(workList_, ShuffleOrder(workList_.size(), clock_()));
    modified_ = true;
    view_.rightPane.clear();
    FillPlayListBox();
    UpdateControls();
}

void TPlaylistEditor::MoveSelectedEntries(int target) {
    // Fewer than two entries or no selection leaves the list and Modified untouched.
    if (workList_.size() < 2) {
        return;
    }
    // Padding covers a selection vector that is shorter than the list, as MoveOrder indexes every
    // entry.
    view_.playSelected.resize(workList_.size(), false);
    if (std::find(view_.playSelected.begin(), view_.playSelected.end(), true) == view_.playSelected.end()) {
        return;
    }
    Reorder(workList_, MoveOrder(view_.playSelected, target));
    modified_ = true;
    view_.playCurrent = 0;
    FillPlayListBox();
    ScrollPlayList(0);
}

// ---- flavours

void TPlaylistEditor::RadioButton1Click() {
    // The click only takes effect while UpdateControls allows that flavour; otherwise it just
    // refreshes.
    if (view_.lstEnabled) {
        view_.flavour = TPlaylistFlavour::LST;
    }
    UpdateControls();
}

void TPlaylistEditor::RadioButton2Click() {
    if (view_.m3uEnabled) {
        view_.flavour = TPlaylistFlavour::M3U;
    }
    UpdateControls();
}

// ---- info lines

std::string TPlaylistEditor::EntryInfoLine(const std::string& entry) const {
    // Entries are resolved against the list the player passed to FormShow, not against a list
    // opened or saved here.
    return DescribeFile(ResolvePlaylistEntry(entry, playerListFileName_, programFolder_)).infoLine;
}

void TPlaylistEditor::SetFileInfo() {
    if (workList_.empty() || view_.playCurrent < 0 ||
        static_cast<std::size_t>(view_.playCurrent) >= workList_.size()) {
        return;
    }
    view_.rightPane = EntryInfoLine(workList_[static_cast<std::size_t>(view_.playCurrent)]);
}

void TPlaylistEditor::ShowFileListInfo() {
    if (view_.fileCurrent < 0 || static_cast<std::size_t>(view_.fileCurrent) >= view_.files.size()) {
        return;
    }
    view_.leftPane = DescribeFile(platform::JoinPath(
                                      view_.folder, view_.files[static_cast<std::size_t>(view_.fileCurrent)]))
                         .infoLine;
}

void TPlaylistEditor::ListMouseUp(TEditorList list) {
    if (list == TEditorList::Play) {
        SetFileInfo();
    } else if (list == TEditorList::Files) {
        ShowFileListInfo();
    }
    UpdateControls();
}

void TPlaylistEditor::ListKeyUp() {
    SetFileInfo();
    UpdateControls();
}

// ---- dragging

bool TPlaylistEditor::AcceptsDrop(TEditorList source, TEditorList target, bool insideClient) {
    // Drops count only inside the window's client area and between known lists.
    return insideClient && source != TEditorList::None && target != TEditorList::None;
}

void TPlaylistEditor::ListDragOver(TEditorList source, TEditorList target) {
    if (source == target) {
        // A drag within one list moves, files to list adds, and list to files removes.
        view_.dragCursor = TDragCursor::TrackDrag;
    } else if (source == TEditorList::Files && target == TEditorList::Play) {
        view_.dragCursor = TDragCursor::TrackAdd;
    } else if (source == TEditorList::Play && target == TEditorList::Files) {
        view_.dragCursor = TDragCursor::TrackDelete;
    }
    view_.scrollTimerEnabled = false;
    view_.dragList = target;
    Changed();
}

void TPlaylistEditor::ListDragLeave() {
    // Leaving a list while a drag target is set turns on the scroll timer.
    view_.scrollTimerEnabled = view_.dragList != TEditorList::None;
    Changed();
}

void TPlaylistEditor::ListDragDrop(TEditorList source, TEditorList target, int position) {
    if (target == TEditorList::Play && source == TEditorList::Files) {
        AddSelectedFiles(position);
    } else if (target == TEditorList::Play && source == TEditorList::Play) {
        MoveSelectedEntries(position);
    } else if (target == TEditorList::Files && source == TEditorList::Play) {
        RemoveSelectedEntries();
        view_.rightPane.clear();
    }
    UpdateControls();
}

void TPlaylistEditor::ListEndDrag() {
    view_.scrollTimerEnabled = false;
    view_.dragList = TEditorList::None;
    view_.dragCursor = TDragCursor::None;
    Changed();
}

// ---- files

void TPlaylistEditor::Message(const std::string& text) {
    platform::MessageBoxRequest box;
    box.caption = kBoxCaption;
    box.text = text;
    box.icon = platform::MsgIcon::Error;
    box.buttons = platform::MsgButtons::Ok;
    platform::Dialogs().MessageBox(box);
}

void TPlaylistEditor::OpenPlaylist1Click() {
    // Opening only works on an empty list, matching openEnabled. Otherwise the click just
    // refreshes the controls.
    if (!workList_.empty()) {
        UpdateControls();
        return;
    }
    platform::FileDialogRequest request;
    request.title = "Open Playlist";
    request.initialDir = view_.folder;
    request.filter = kOpenFilter;
    // Filter 2 is the m3u/m3u8 entry of kOpenFilter, so the dialog starts on the current flavour.
    request.filterIndex = view_.flavour == TPlaylistFlavour::M3U ? 2 : 1;
    request.fileMustExist = true;
    const platform::FileDialogResult chosen = platform::Dialogs().OpenFile(request);
    if (!chosen.accepted || chosen.FileName().empty()) {
        UpdateControls();
        return;
    }
    workList_.clear();
    view_.playCurrent = -1;
    FillPlayListBox();
    // A read error of the system goes on to the application's handler; the list is empty then.
    if (ReadPlaylist(chosen.FileName(), workList_)) {
        FillPlayListBox();
        modified_ = false;
        SetListName(chosen.FileName());
        // The flavour follows the filter chosen in the dialog, not the file's extension. The .pls
        // filter (3) gives LST.
        view_.flavour = chosen.filterIndex == 2 ? TPlaylistFlavour::M3U : TPlaylistFlavour::LST;
        // A .pls list is read, never written: saving it asks for a name of the list's own kind.
        if (IsPlsName(chosen.FileName())) {
            SetListName(kNonameLst);
            view_.flavour = TPlaylistFlavour::LST;
            modified_ = true;
        }
    } else {
        Message("Unable to load Playlist!");
    }
    UpdateControls();
}

void TPlaylistEditor::AppendPlaylist1Click() {
    platform::FileDialogRequest request;
    request.title = "Append Playlist";
    request.initialDir = view_.folder;
    // Only lists of the current flavour are offered, so appended entries match the list's kind.
    request.filter = view_.flavour == TPlaylistFlavour::M3U ? kM3uFilter : kLstFilter;
    request.fileMustExist = true;
    const platform::FileDialogResult chosen = platform::Dialogs().OpenFile(request);
    if (!chosen.accepted || chosen.FileName().empty()) {
        UpdateControls();
        return;
    }
    if (ReadPlaylist(chosen.FileName(), workList_)) {
        FillPlayListBox();
        modified_ = true;
    } else {
        Message("Unable to append Playlist!");
    }
    UpdateControls();
}

void TPlaylistEditor::SavePlaylistAs1Click() {
    platform::FileDialogRequest request;
    request.title = "Save Playlist As";
    const std::string folder = FolderOf(listName_);
    // The dialog opens in the list's own folder and name when it has one, and otherwise in the
    // browsed folder.
    request.initialDir = folder.empty() ? view_.folder : folder;
    request.fileName = FilePart(listName_);
    request.filter = view_.flavour == TPlaylistFlavour::M3U ? kM3uFilter : kLstFilter;
    request.overwritePrompt = true;
    const platform::FileDialogResult chosen = platform::Dialogs().SaveFile(request);
    // An empty name would "save" nothing and still clear Modified: it counts as no choice.
    if (chosen.accepted && !chosen.FileName().empty()) {
        if (WritePlaylist(chosen.FileName(), workList_)) {
            modified_ = false;
            SetListName(chosen.FileName());
        } else {
            Message("Unable to save Playlist!");
        }
    }
    UpdateControls();
}

void TPlaylistEditor::SavePlaylist1Click() {
    // Writes to the current name as it stands. FormHide sends unnamed lists to
    // SavePlaylistAs1Click instead. Unlike the other handlers, this one does not call
    // UpdateControls.
    if (WritePlaylist(listName_, workList_)) {
        modified_ = false;
    } else {
        Message("Unable to save Playlist!");
    }
}

} // namespace tunefold
