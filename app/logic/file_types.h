// Claiming the player's file types on the first run: the desktop's default application for the
// MIME type of each extension becomes our desktop entry, and what was the default before is kept in
// the settings store as the value "old" of HKEY_CLASSES_ROOT\<extension> (written, never read back:
// it is there for the user). Extensions without a MIME type cannot be claimed and are skipped.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tunefold {

// The desktop entry that names the program.
inline constexpr std::string_view DesktopEntryId = "tunefold.desktop";

// The extensions claimed, in the order they are claimed.
inline constexpr std::array<std::string_view, 15> ClaimedExtensions = {
    ".wav", ".mp2", ".mp3", ".l2",   ".l3", ".atx", ".m3u", ".flac",
    ".m4a", ".ogg", ".oga", ".opus", ".wv", ".ape", ".pls"};

// Sets our entry as the default for every claimable extension whose default it is not yet, in one
// rewrite of the user's mimeapps.list (every other line kept). A list that is no regular file, is too
// large, cannot be read or is read-only is left alone, and so is the list when the previous defaults could
// not be stored. True when the list holds our claims afterwards (also when nothing had to change).
//
// A claim for an entry the desktop cannot find would leave the user's audio files opening with
// nothing, so first, when no folder the desktop looks in holds our entry (a program run from its
// build tree or a copied folder), one is written to the user's applications folder for the program
// that runs now (`executable`, its absolute path); when that cannot be done nothing is claimed.
bool ClaimFileTypes(const std::string& executable);
// The same for the running program.
bool ClaimFileTypes();

// The path of our desktop entry in the first folder the desktop looks in that holds it; empty when
// none does.
std::string InstalledDesktopEntry();

// Our desktop entry as installed, with its Exec and TryExec naming the program at `executable`
// (quoted and escaped as desktop entries want). Empty when the path cannot be written into one: not
// absolute, not UTF-8, or with control characters in it.
std::string DesktopEntryText(std::string_view executable);

} // namespace tunefold
