/*
 * Turns a decoder library's name into a loaded library by trying a fixed list of places in order;
 * the first place that loads wins.
 */
#include "engine/sources/decoder_library.h"

namespace tunefold {

std::unique_ptr<platform::DynamicLibrary> LoadDecoderLibrary(const std::string& name) {
    // A name with a slash is taken as a path and tried only as given.
    if (name.find('/') != std::string::npos) {
        return platform::LoadDynamicLibrary(name);
    }
    std::unique_ptr<platform::DynamicLibrary> lib;
    const std::string dir = platform::ExecutableDirectory();
    if (!dir.empty()) {
        lib = platform::LoadDynamicLibrary(dir + "/" + name);
#ifdef TUNEFOLD_PLUGIN_DIR_FROM_BIN
        // An installed program: the libraries' own folder below the prefix.
        if (!lib) {
            lib = platform::LoadDynamicLibrary(dir + "/" TUNEFOLD_PLUGIN_DIR_FROM_BIN "/" + name);
        }
#endif
        if (!lib) {
            lib = platform::LoadDynamicLibrary(dir + "/../lib/" + name);
        }
    }
    // Last, the bare name, left to the platform's own search.
    if (!lib) {
        lib = platform::LoadDynamicLibrary(name);
    }
    return lib;
}

} // namespace tunefold
