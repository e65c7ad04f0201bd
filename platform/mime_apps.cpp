/*
 * Reads and rewrites the text of an XDG mimeapps.list while keeping every byte it does not change.
 * SplitLines cuts the text into lines that keep their own endings, GroupHeader and Entry classify
 * each line, and the lookup and rewrite walk those lines and rejoin them unchanged elsewhere.
 * Extensions map to fixed MIME type strings. Config and application folder paths come from the XDG
 * environment variables, falling back to HOME.
 */
#include "platform/mime_apps.h"

#include <cstdlib>
#include <utility>

namespace tunefold::platform {

namespace {

struct Line {
    std::string content;
    // The original ending of each line is kept, so joining content and ending reproduces the input
    // exactly.
    std::string ending; // "\r\n", "\n", "\r", or "" for a last line without one
};

// A "\r\n" pair counts as a single ending. For example, "a\r\nb\rc" gives {"a","\r\n"}, {"b","\r"}
// and {"c",""}. Empty text gives no lines, and a final newline adds no empty line.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back({std::string(text.substr(pos)), ""});
            break;
        }
        std::size_t next = end + 1;
        if (text[end] == '\r' && next < text.size() && text[next] == '\n') {
            ++next;
        }
        lines.push_back(
            {std::string(text.substr(pos, end - pos)), std::string(text.substr(end, next - end))});
        pos = next;
    }
    return lines;
}

// The group a header line opens ("[Name]"), or false for any other line.
bool GroupHeader(std::string_view content, std::string& group) {
    std::string_view t = TrimBlanks(content);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') {
        return false;
    }
    // Blanks inside the brackets are kept, so "[ Default Applications ]" names a different group.
    group.assign(t.substr(1, t.size() - 2));
    return true;
}

// The key and value of an entry line; false for comments, blank and other lines.
bool Entry(std::string_view content, std::string_view& key, std::string_view& value) {
    std::string_view t = TrimBlanks(content);
    // A '#' line is never an entry, even when it contains '='.
    if (t.empty() || t.front() == '#') {
        return false;
    }
    // The text is split at the first '=', so a value may itself contain '='. An empty key is
    // rejected.
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    key = TrimBlanks(t.substr(0, eq));
    value = TrimBlanks(t.substr(eq + 1));
    return !key.empty();
}

} // namespace

// Extensions are compared exactly, so ".WAV" has no type.
std::string_view MimeTypeOfExtension(std::string_view extension) {
    // As shared-mime-info names them (the types its globs give these extensions).
    if (extension == ".wav") {
        return "audio/x-wav";
    }
    if (extension == ".mp2") {
        return "audio/mp2";
    }
    if (extension == ".mp3") {
        return "audio/mpeg";
    }
    if (extension == ".m3u") {
        return "audio/x-mpegurl";
    }
    static constexpr std::pair<std::string_view, std::string_view> kCodecKinds[] = {
        {".flac", "audio/flac"}, {".m4a", "audio/mp4"},         {".ogg", "audio/x-vorbis+ogg"},
        {".oga", "audio/ogg"},   {".opus", "audio/x-opus+ogg"}, {".wv", "audio/x-wavpack"},
        {".ape", "audio/x-ape"}, {".pls", "audio/x-scpls"}};
    for (const auto& [ext, type] : kCodecKinds) {
        if (extension == ext) {
            return type;
        }
    }
    return {};
}

std::string DefaultApplicationEntry(std::string_view text, std::string_view mimeType, bool& found) {
    found = false;
    bool inGroup = false;
    for (const Line& line : SplitLines(text)) {
        std::string group;
        if (GroupHeader(line.content, group)) {
            // Every header resets inGroup, so entries in later groups of the same name are
            // searched too; the first match in file order wins.
            inGroup = group == DefaultApplicationsGroup;
            continue;
        }
        std::string_view key, value;
        if (inGroup && Entry(line.content, key, value) && key == mimeType) {
            found = true;
            return std::string(value);
        }
    }
    return {};
}

std::string SetDefaultApplications(std::string_view text,
                                   const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<Line> lines = SplitLines(text);
    // The first line ending found in the file is reused for added lines; "\n" is used when there
    // is none.
    std::string newline = "\n";
    for (const Line& line : lines) {
        if (!line.ending.empty()) {
            newline = line.ending;
            break;
        }
    }
    std::vector<bool> done(entries.size(), false);
    std::vector<Line> out;
    out.reserve(lines.size() + entries.size() + 2);
    bool inGroup = false;
    long firstGroupEnd = -1; // index in `out` after the last non-blank line of the first group
    bool firstGroupOpen = false;
    bool groupSeen = false;
    for (Line& line : lines) {
        std::string group;
        if (GroupHeader(line.content, group)) {
            inGroup = group == DefaultApplicationsGroup;
            // This stays true only inside the first [Default Applications] group; a later group of
            // that name leaves it false.
            firstGroupOpen = inGroup && !groupSeen;
            if (firstGroupOpen) {
                groupSeen = true;
                // The index points just past the header, so missing keys for an empty first group
                // go right after it.
                firstGroupEnd = static_cast<long>(out.size()) + 1;
            }
            out.push_back(std::move(line));
            continue;
        }
        std::string_view key, value;
        if (inGroup && Entry(line.content, key, value)) {
            bool dropped = false;
            // When entries repeats a key, only the first pair with that key is ever matched.
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (key != entries[i].first) {
                    continue;
                }
                if (done[i]) {
                    dropped = true; // a later duplicate would contradict the value we set
                } else {
                    line.content = entries[i].first + "=" + entries[i].second;
                    done[i] = true;
                }
                break;
            }
            if (dropped) {
                continue;
            }
        }
        const bool blank = TrimBlanks(line.content).empty();
        out.push_back(std::move(line));
        // Blank lines do not advance firstGroupEnd, so added keys go before the blank lines that
        // separate groups. For example, with a header at 0, an entry at 1 and a blank line at 2,
        // inserting at 2 keeps the blank line after the new keys.
        if (firstGroupOpen && !blank) {
            firstGroupEnd = static_cast<long>(out.size());
        }
    }
    std::vector<Line> added;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!done[i]) {
            added.push_back({entries[i].first + "=" + entries[i].second, newline});
        }
    }
    if (!added.empty()) {
        if (firstGroupEnd < 0) {
            // A final line without an ending gets one, so the new group header starts on its own
            // line.
            if (!out.empty() && out.back().ending.empty()) {
                out.back().ending = newline;
            }
            if (!out.empty()) {
                out.push_back({"", newline});
            }
            out.push_back({"[" + std::string(DefaultApplicationsGroup) + "]", newline});
            firstGroupEnd = static_cast<long>(out.size());
        }
        // The line just before the insert point gets an ending if it lacked one; only the file's
        // last line can.
        Line& before = out[static_cast<std::size_t>(firstGroupEnd - 1)];
        if (before.ending.empty()) {
            before.ending = newline;
        }
        out.insert(out.begin() + firstGroupEnd, added.begin(), added.end());
    }
    std::string result;
    result.reserve(text.size() + 64 * added.size());
    for (const Line& line : out) {
        result += line.content;
        result += line.ending;
    }
    return result;
}

std::string MimeAppsListPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A value that is not absolute is ignored. With neither variable usable, the path is empty.
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/mimeapps.list";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/mimeapps.list";
    }
    return {};
}

std::string UserApplicationFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/applications";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/share/applications";
    }
    return {};
}

std::vector<std::string> ApplicationFolders() {
    std::vector<std::string> folders;
    if (std::string user = UserApplicationFolder(); !user.empty()) {
        folders.push_back(std::move(user));
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // The default folder list applies when the variable is unset or empty.
    std::string_view rest = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // Trailing slashes are stripped but "/" itself is kept, so "/usr/share//" becomes
        // "/usr/share/applications" and "/" becomes "/applications".
        while (folder.size() > 1 && folder.back() == '/') {
            folder.remove_suffix(1);
        }
        // A relative entry names no place the desktop would look in.
        if (!folder.empty() && folder.front() == '/') {
            folders.push_back(std::string(folder) + (folder == "/" ? "applications" : "/applications"));
        }
        // The last segment has no colon after it. Empty segments, as in "a::b", fail the absolute
        // check above.
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

std::string_view TrimBlanks(std::string_view s) {
    // Only spaces and tabs are trimmed. A line's "\r" never reaches this because SplitLines has
    // already removed it.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace tunefold::platform
