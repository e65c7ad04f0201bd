/*
 * Reads and writes playlist files. ReadPlaylistFile loads the whole file through the platform
 * reader and rejects anything that is not text. It strips a UTF-8 byte order mark and feeds the
 * rest in one piece to a PlaylistLineSplitter, which collects the non-empty lines. When the first
 * entry is "[playlist]", those lines are replaced by their .pls FileN values. The entries are
 * appended to the caller's list only once everything has been read. WritePlaylist joins the
 * entries with CR LF and hands the text to the platform's file replacement.
 */
#include "app/logic/playlist_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <map>
#include <system_error>

#include "engine/framework/errors.h"
#include "platform/atomic_file.h"
#include "platform/input_file.h"

namespace tunefold {

namespace {

constexpr char kLF = '\n';
constexpr char kEndOfFile = '\x1a';

// Builds the message from the code and the system's text for it, so "I/O error 5: ..." shows the
// cause.
[[noreturn]] void RaiseInOut(int code) {
    throw EInOutError("I/O error " + std::to_string(code) + ": " + std::system_category().message(code));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Only spaces and tabs are stripped, at both ends: "  a\t" becomes "a".
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// The entries of a .pls list (an INI section "[playlist]" with File1=, Title1=, ... lines): the
// FileN values in the order of N, the first of a repeated N. Titles, lengths and the counts are
// not needed to play the list.
std::vector<std::string> PlsEntries(const std::vector<std::string>& lines) {
    // Keyed by N, so the map sorts the entries by number, and emplace keeps the first value of a
    // repeated N.
    std::map<unsigned long, std::string> files;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = Trimmed(lines[i]);
        const auto eq = line.find('=');
        // eq < 5 needs at least one character between "file" and "=". Title1=, Length1= and
        // similar lines fail the "file" test, which ignores case.
        if (eq == std::string_view::npos || eq < 5 || !EqualsIgnoringCase(line.substr(0, 4), "file")) {
            continue;
        }
        const std::string_view number = Trimmed(line.substr(4, eq - 4));
        // With digits only and at most 9 of them, the number fits in 32 bits, so stoul can neither
        // throw nor overflow.
        if (number.empty() || number.size() > 9 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const std::string_view value = Trimmed(line.substr(eq + 1));
        // A "File3=" line with an empty value does not claim number 3, so a later "File3=x" is
        // still taken.
        if (!value.empty()) {
            files.emplace(std::stoul(std::string(number)), std::string(value));
        }
    }
    std::vector<std::string> entries;
    for (auto& [n, file] : files) {
        entries.push_back(std::move(file));
    }
    return entries;
}

} // namespace

bool IsPlsName(const std::string& fileName) {
    return fileName.size() >= 4 &&
           EqualsIgnoringCase(std::string_view(fileName).substr(fileName.size() - 4), ".pls");
}

bool PlaylistLineSplitter::Feed(std::string_view bytes) {
    // Pieces can split a CR LF. For "a\r" followed by "\nb", the first call ends line "a" and sets
    // afterCR_. The second call drops the LF and starts "b".
    while (!ended_ && !bytes.empty()) {
        if (afterCR_) {
            afterCR_ = false;
            if (bytes.front() == kLF) {
                bytes.remove_prefix(1);
                continue;
            }
        }
        std::size_t stop = bytes.find_first_of(std::string_view("\r\n\x1a", 3));
        line_.append(bytes.substr(0, stop));
        if (stop == std::string_view::npos) {
            break;
        }
        // The partial line before Ctrl-Z stays in line_ and Finish still emits it.
        if (bytes[stop] == kEndOfFile) {
            ended_ = true;
            break;
        }
        EndLine();
        // A CR may be the first half of CR LF, whose LF can come with the next piece.
        afterCR_ = bytes[stop] == '\r';
        bytes.remove_prefix(stop + 1);
    }
    return !ended_;
}

void PlaylistLineSplitter::Finish() {
    EndLine();
    afterCR_ = false;
}

void PlaylistLineSplitter::EndLine() {
    // Blank lines leave line_ empty, so they never become entries.
    if (!line_.empty()) {
        entries_.push_back(std::move(line_));
    }
    line_.clear();
}

bool LooksLikePlaylistText(std::string_view bytes) {
    return bytes.substr(0, kPlaylistTextProbe).find('\0') == std::string_view::npos;
}

TPlaylistRead ReadPlaylistFile(const std::string& fileName, std::vector<std::string>& list) {
    std::string bytes;
    int code = 0;
    // The read is capped at kPlaylistFileCap. A missing file, a file that is not regular, or one
    // that is too large counts as NotAList.
    switch (platform::ReadRegularFile(fileName, kPlaylistFileCap, bytes, &code)) {
    case platform::InputFileError::None:
        break;
    case platform::InputFileError::Unreadable:
        // When the platform reports no code, EIO stands in for it.
        RaiseInOut(code != 0 ? code : EIO);
    default:
        return TPlaylistRead::NotAList;
    }
    if (!LooksLikePlaylistText(bytes)) {
        return TPlaylistRead::NotAList;
    }
    // Entries are collected apart and appended at the end, so nothing half-read reaches the caller.
    std::vector<std::string> entries;
    PlaylistLineSplitter splitter(entries);
    // A UTF-8 list (.m3u8) may begin with a byte order mark, which belongs to no entry.
    splitter.Feed(std::string_view(bytes).substr(bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0));
    splitter.Finish();
    // A .pls list whose lines hold no FileN value ends here as NoEntries.
    if (!entries.empty() && EqualsIgnoringCase(Trimmed(entries.front()), "[playlist]")) {
        entries = PlsEntries(entries);
    }
    if (entries.empty()) {
        return TPlaylistRead::NoEntries;
    }
    list.insert(list.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    return TPlaylistRead::Ok;
}

bool ReadPlaylist(const std::string& fileName, std::vector<std::string>& list) {
    return ReadPlaylistFile(fileName, list) == TPlaylistRead::Ok;
}

bool WritePlaylist(const std::string& fileName, const std::vector<std::string>& list) {
    if (fileName.empty()) {
        return true;
    }
    std::string text;
    std::size_t size = 0;
    for (const auto& entry : list) {
        // The estimate also counts the empty entries that are skipped, so it can only overshoot.
        size += entry.size() + 2;
    }
    text.reserve(size);
    for (const auto& entry : list) {
        if (entry.empty()) {
            continue;
        }
        text += entry;
        text += "\r\n";
    }
    return platform::ReplaceFileContents(fileName, text);
}

} // namespace tunefold
