/*
 * Turns the player's argument list into a TCommandLine and supplies the fixed texts for --help and
 * --version. ParseCommandLine reads the arguments once, left to right, and recognises options only
 * until the first "--".
 */
#include "app/logic/command_line.h"

#ifndef TUNEFOLD_VERSION
#error "TUNEFOLD_VERSION comes from the project's version in the top CMakeLists.txt"
#endif

namespace tunefold {

const char* ProgramVersion() {
    return TUNEFOLD_VERSION;
}

const char* CommandLineUsage() {
    return "Usage: tunefold [options] [FILE]\n"
           "\n"
           "Opens FILE (a WAVE or MPEG audio file, or a playlist) in the running player, or starts the\n"
           "player with it. The file is loaded, not played, unless --play is given.\n"
           "\n"
           "Options:\n"
           "  --play          start playing FILE\n"
           "  --cd-player     show the CD player window\n"
           "  --cd-digital    the CD player reads discs digitally (kept for later starts)\n"
           "  --cd-analog     the CD player hears discs through the line input (kept)\n"
           "  --cd-auto       the line input when the machine has one, else digital (kept)\n"
           "  --help          this text\n"
           "  --version       the program's version\n"
           "  --              what follows is a file, even when it starts with \"-\"\n";
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine line;
    // Cleared by the first "--" and never set again, so a second "--" is taken as the file when
    // none has been given yet.
    bool options = true;
    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--play") {
            line.play = true;
        } else if (options && a == "--cd-player") {
            line.cdPlayer = true;
        } else if (options && a == "--cd-digital") {
            // Each CD route option overwrites the last, so the last one given wins.
            line.cdRoute = TCdRoute::Digital;
        } else if (options && a == "--cd-analog") {
            line.cdRoute = TCdRoute::Analog;
        } else if (options && a == "--cd-auto") {
            line.cdRoute = TCdRoute::Auto;
        } else if (options && (a == "--help" || a == "-h")) {
            line.help = true;
        } else if (options && a == "--version") {
            line.version = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            // A file whose name starts with "-" is reached with "--" or "./-name".
            if (line.error.empty()) {
                // Only the first unknown option is kept, so "--x --y" reports "unknown option
                // --x".
                line.error = "unknown option " + a;
            }
        } else if (line.file.empty()) {
            // A lone "-" fails the size test above and ends up here as a file name.
            line.file = a;
        }
    }
    // Parsing goes on after an error, so options given later are still set.
    return line;
}

} // namespace tunefold
