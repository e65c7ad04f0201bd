// Finding one of the player's own decoder libraries, which are loaded at run time.
#pragma once

#include "platform/dynamic_library.h"

#include <memory>
#include <string>

namespace tunefold {

// A name with a folder is loaded as it is. A bare name is looked for beside the program (the build
// tree, a portable copy), then in the installed program's private library folder, then in "../lib",
// then in the system's library folders. Null when none of them holds it.
std::unique_ptr<platform::DynamicLibrary> LoadDecoderLibrary(const std::string& name);

} // namespace tunefold
