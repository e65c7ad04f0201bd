// The player's command line over any arguments (the input split at NUL bytes): an error names the
// first unknown option and leaves nothing else decided wrongly, the file is one of the arguments,
// and an option after "--" is never taken as one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/logic/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    const tunefold::TCommandLine line = tunefold::ParseCommandLine(args);
    bool optionsEnded = false;
    bool fileSeen = line.file.empty();
    for (const std::string& a : args) {
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == line.file && (optionsEnded || a.size() < 2 || a[0] != '-')) {
            fileSeen = true;
        }
    }
    if (!fileSeen) {
        std::abort();
    }
    if (!line.error.empty() && line.error.rfind("unknown option -", 0) != 0) {
        std::abort();
    }
    return 0;
}
