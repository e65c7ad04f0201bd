#include "app/logic/file_types.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/resources.h"
#include "platform/atomic_file.h"
#include "platform/dynamic_library.h"
#include "platform/input_file.h"
#include "platform/mime_apps.h"
#include "platform/registry.h"

namespace tunefold {

namespace {

std::vector<std::string_view> SplitList(std::string_view value) {
    std::vector<std::string_view> items;
    while (!value.empty()) {
        std::size_t semi = value.find(';');
        std::string_view item = platform::TrimBlanks(value.substr(0, semi));
        if (!item.empty()) {
            items.push_back(item);
        }
        if (semi == std::string_view::npos) {
            break;
        }
        value.remove_prefix(semi + 1);
    }
    return items;
}

// Our entry first; the others stay behind it, so the desktop falls back to them if we go away.
std::string ClaimedValue(const std::vector<std::string_view>& previous) {
    std::string value(DesktopEntryId);
    value += ';';
    for (std::string_view item : previous) {
        if (item != DesktopEntryId) {
            value.append(item);
            value += ';';
        }
    }
    return value;
}

// All previous defaults in one update of the store.
bool StorePreviousDefaults(const std::vector<std::pair<std::string, std::string>>& olds) {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& [extension, old] : olds) {
        std::string fullName;
        if (!platform::FullKeyName(platform::HKEY_CLASSES_ROOT, extension, fullName)) {
            return false;
        }
        keys.emplace_back(std::move(fullName), old);
    }
    try {
        platform::RegistryTree tree;
        return platform::CurrentRegistryStore()->Update(
            [&](platform::RegistryTree& current) {
                for (const auto& [fullName, old] : keys) {
                    current.keys[fullName].insert_or_assign("old", platform::RegistryValue::String(old));
                }
                return true;
            },
            tree);
    } catch (...) {
        return false;
    }
}

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool ValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        const std::uint32_t least = length == 3 ? 0x800u : 0x10000u;
        if ((length > 2 && code < least) || (code >= 0xD800u && code <= 0xDFFFu) || code > 0x10FFFFu) {
            return false;
        }
        i += length;
    }
    return true;
}

// A desktop entry's string value: a backslash is written doubled.
std::string EntryString(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\\') {
            out += '\\';
        }
    }
    return out;
}

// One argument of an Exec line: in double quotes when it holds a character the line gives a meaning
// to, with '"', '`', '$' and '\' escaped inside them; '%' doubled. The string value's own escaping
// comes on top (so a backslash ends up as four).
std::string ExecArgument(std::string_view argument) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quoted = argument.find_first_of(reserved) != std::string_view::npos;
    std::string out;
    for (const char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
        }
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return EntryString(quoted ? "\"" + out + "\"" : out);
}

// Our entry in the user's applications folder, for the program at `executable`.
bool WriteOwnDesktopEntry(const std::string& executable) {
    const std::string entry = DesktopEntryText(executable);
    const std::string folder = platform::UserApplicationFolder();
    if (entry.empty() || folder.empty()) {
        return false;
    }
    std::error_code ignored; // a folder that cannot be made fails the write below
    std::filesystem::create_directories(folder, ignored);
    return platform::ReplaceFileContents(folder + "/" + std::string(DesktopEntryId), entry);
}

} // namespace

std::string DesktopEntryText(std::string_view executable) {
    if (executable.empty() || executable.front() != '/' || !ValidUtf8(executable)) {
        return {};
    }
    for (const char c : executable) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return {};
        }
    }
    const auto installed = FindResource("tunefold");
    if (!installed) {
        return {};
    }
    const std::string_view text(reinterpret_cast<const char*>(installed->data()), installed->size());
    std::string entry =
        "# Written by Tunefold, which found no installed entry of its own: it names the program\n"
        "# where it ran. An installed Tunefold brings its own entry; this one may then go.\n";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(pos, end - pos);
        pos = end;
        if (line.substr(0, 5) == "Exec=") {
            // The program is the first word; its arguments (the file code) stay.
            const std::string_view value = line.substr(5);
            const std::size_t blank = value.find_first_of(" \r\n");
            entry += "Exec=" + ExecArgument(executable);
            entry.append(blank == std::string_view::npos ? "\n" : value.substr(blank));
        } else if (line.substr(0, 8) == "TryExec=") {
            entry += "TryExec=" + EntryString(executable) + "\n";
        } else {
            entry.append(line);
        }
    }
    if (!entry.empty() && entry.back() != '\n') {
        entry += '\n';
    }
    return entry;
}

std::string InstalledDesktopEntry() {
    for (const std::string& folder : platform::ApplicationFolders()) {
        const std::string path = folder + "/" + std::string(DesktopEntryId);
        if (platform::IsRegularFile(path)) {
            return path;
        }
    }
    return {};
}

bool ClaimFileTypes() {
    return ClaimFileTypes(platform::ExecutablePath());
}

bool ClaimFileTypes(const std::string& executable) {
    if (InstalledDesktopEntry().empty() && !WriteOwnDesktopEntry(executable)) {
        return false; // no entry the desktop could find: no claim that would send files nowhere
    }
    const std::string path = platform::MimeAppsListPath();
    if (path.empty()) {
        return false;
    }
    std::string text;
    const platform::InputFileError read = platform::ReadRegularFile(path, platform::MaxMimeAppsList, text);
    if ((read != platform::InputFileError::None && read != platform::InputFileError::Missing) ||
        !platform::MayReplaceFile(path)) {
        return false; // not a list we may rewrite
    }
    std::vector<std::pair<std::string, std::string>> olds;
    std::vector<std::pair<std::string, std::string>> claims;
    for (std::string_view extension : ClaimedExtensions) {
        const std::string_view mimeType = platform::MimeTypeOfExtension(extension);
        if (mimeType.empty()) {
            continue; // no type to claim it through
        }
        bool found = false;
        const std::string current = platform::DefaultApplicationEntry(text, mimeType, found);
        const std::vector<std::string_view> items = SplitList(current);
        if (!items.empty() && items.front() == DesktopEntryId) {
            continue; // ours already: the earlier default was kept when we claimed it
        }
        olds.emplace_back(std::string(extension), current);
        claims.emplace_back(std::string(mimeType), ClaimedValue(items));
    }
    if (claims.empty()) {
        return true;
    }
    if (!StorePreviousDefaults(olds)) {
        return false;
    }
    return platform::ReplaceFileContents(path, platform::SetDefaultApplications(text, claims));
}

} // namespace tunefold
