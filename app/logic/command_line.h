// The player's command line: at most one file or playlist and a few options. It is read before
// anything else happens (before the hand-over to a running player and before a display is needed),
// so --help, --version and a mistyped option are answered on the terminal and never open a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/logic/cd_player.h"

namespace tunefold {

// The program's version, as the build names it (the project's version in the top CMakeLists.txt).
const char* ProgramVersion();

struct TCommandLine {
    std::string file; // the first argument that is no option, as given ("" when there is none)
    bool play = false;
    bool cdPlayer = false;
    std::optional<TCdRoute> cdRoute; // chosen on this command line
    bool help = false;
    bool version = false;
    std::string error; // not empty: the command line is wrong, and this says why
};

// `args` without the program's name. "--" ends the options: what follows is a file even when it
// starts with "-". Files after the first are ignored, as a drop of several files opens the first;
// an unknown option is an error.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// What --help prints.
const char* CommandLineUsage();

} // namespace tunefold
