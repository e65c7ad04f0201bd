/*
 * Decides what a file given to the player stands for and prepares names for display. Audio files
 * are taken as they are. Other files are read as playlists, whose entries are resolved against the
 * list's folder and the program's folder and kept only when they name existing files.
 * PrintableText escapes outside text byte by byte, using PrintableSequence to find the valid,
 * printable UTF-8 runs.
 */
#include "app/logic/play_entries.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "app/logic/file_info.h"
#include "app/logic/playlist_file.h"
#include "engine/sources/codec_file.h"
#include "platform/dynamic_library.h"
#include "platform/input_file.h"
#include "platform/paths.h"

namespace tunefold {

namespace {

// The folder part of a path: "x.m3u" gives ".", "/x.m3u" gives "/" and "/a/x.m3u" gives "/a".
std::string Folder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// A dot in a folder name does not count as an extension: "/a.b/c" gives "". Otherwise
// "/d/Song.MP3" gives "mp3".
std::string LowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// A file whose name says it is audio is never read as a list: a damaged "x.mp3" that happens to
// hold a path must not play some other file.
bool NamedAsAudio(const std::string& path) {
    static const std::array<std::string_view, 9> kAudio = {"wav", "mp1", "mp2", "mp3", "mpa",
                                                           "l1",  "l2",  "l3",  "atx"};
    const std::string ext = LowerExtension(path);
    return std::find(kAudio.begin(), kAudio.end(), ext) != kAudio.end() ||
           std::find(kCodecFileExtensions.begin(), kCodecFileExtensions.end(), "." + ext) !=
               kCodecFileExtensions.end();
}

// Length in bytes of the UTF-8 sequence at `s` that shows as printable text, 0 when there is none.
std::size_t PrintableSequence(std::string_view s) {
    // Precondition: `s` is not empty. PrintableText only calls this with i < size.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        return (b0 >= 0x20 && b0 != 0x7f) ? 1 : 0;
    }
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((b0 & 0xe0) == 0xc0) {
        n = 2;
        cp = b0 & 0x1f;
    } else if ((b0 & 0xf0) == 0xe0) {
        n = 3;
        cp = b0 & 0x0f;
    } else if ((b0 & 0xf8) == 0xf0) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not printable, so each of its bytes is escaped.
    if (s.size() < n) {
        return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xc0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3f);
    }
    // The smallest code point each length may encode, indexed by length. For example, C3 A9
    // decodes to 0xE9 and passes as 2 bytes, while C0 80 decodes to 0, is below 0x80 and so is
    // overlong.
    static constexpr std::array<std::uint32_t, 5> kMin = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms, surrogates, and the C1 controls (a terminal may take 0x9b as an escape).
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0x80 && cp < 0xa0)) {
        return 0;
    }
    return n;
}

} // namespace

std::string ResolvePlaylistEntry(std::string entry, const std::string& listFile) {
    return ResolvePlaylistEntry(std::move(entry), listFile, platform::ProgramFolder());
}

std::string ResolvePlaylistEntry(std::string entry, const std::string& listFile,
                                 const std::string& programFolder) {
    // Backslashes become slashes first, so "\music\a.mp3" is handled as "/music/a.mp3".
    std::replace(entry.begin(), entry.end(), '\\', '/');
    if (!entry.empty() && entry[0] == '/' && !platform::IsRegularFile(entry)) {
        entry.erase(0, 1);
    }
    // With the list at "/home/u/l.m3u" and the program at "/opt/p", "music/a.mp3" is tried as
    // "/home/u/music/a.mp3" and then as "/opt/p/music/a.mp3". The program folder wins when both
    // exist, and an entry that neither holds stays relative.
    if (!entry.empty() && entry[0] != '/') {
        const std::string a = Folder(listFile) + "/" + entry;
        const std::string b = platform::JoinPath(programFolder, entry);
        if (platform::IsRegularFile(a)) {
            entry = a;
        }
        if (platform::IsRegularFile(b)) {
            entry = b;
        }
    }
    return entry;
}

bool ReadPlayerList(const std::string& fileName, std::vector<std::string>& list) {
    if (NamedAsAudio(fileName)) {
        return false;
    }
    try {
        // Failures the list reader throws count as "not a list", so the caller only sees false.
        return ReadPlaylistFile(fileName, list) == TPlaylistRead::Ok;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsCommentLine(const std::string& line) {
    return !line.empty() && line[0] == '#';
}

void DropCommentLines(std::vector<std::string>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), IsCommentLine), list.end());
}

TPlayItems PlayItemsFor(const std::string& fileName) {
    TPlayItems items;
    if (!platform::IsRegularFile(fileName)) {
        items.notValid = true;
        return items;
    }
    // Any kind DescribeFile recognises plays as a single file, and only unrecognised files are
    // tried as lists.
    if (DescribeFile(fileName).kind != FileKind::Unknown) {
        items.files.push_back(fileName);
        return items;
    }
    std::vector<std::string> list;
    if (!ReadPlayerList(fileName, list)) {
        items.notValid = true;
        return items;
    }
    for (const auto& entry : list) {
        if (IsCommentLine(entry)) {
            continue;
        }
        // Resolution is checked again here, so entries that name missing files or folders are left
        // out without a message.
        std::string path = ResolvePlaylistEntry(entry, fileName);
        if (platform::IsRegularFile(path)) {
            items.files.push_back(std::move(path));
        }
    }
    return items;
}

std::string PrintableText(std::string_view text, std::size_t limit) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The limit is checked before each sequence, so the text can run up to four bytes past it
        // (one \xNN) before "..." is added. With limit 3, "abcd" gives "abc..." but "abc" stays
        // "abc".
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        const std::size_t n = PrintableSequence(text.substr(i));
        if (n > 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
        ++i;
    }
    return out;
}

} // namespace tunefold
