// Finding one of the player's own decoder libraries, which are loaded at run time.
#pragma once

#include "platform/dynamic_library.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tunefold {

// A name with a folder is loaded as it is. A bare name is looked for beside the program (the build
// tree, a portable copy), then in the installed program's private library folder, then in "../lib",
// then in the system's library folders. Null when none of them holds it.
std::unique_ptr<platform::DynamicLibrary> LoadDecoderLibrary(const std::string& name);

// Fills one entry point of a decoder library (null when the library lacks it).
template <typename Fn>
void LookupEntry(const platform::DynamicLibrary& lib, Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(lib.Symbol(name));
}

// One decoder library, loaded on first use: its name, the library and its entry points. `Entry` has
// a `Version` entry point; `lookup` fills every entry point and tells whether all the player calls
// are there.
template <typename Entry>
class TDecoderLoader {
public:
    using Lookup = bool (*)(const platform::DynamicLibrary& lib, Entry& entry);
    // Why a library is refused: it is not found, or it is too old (or lacks an entry point).
    enum class Refusal { Missing, TooOld };

    TDecoderLoader(const char* defaultName, std::int32_t minVersion, Lookup lookup)
        : defaultName_(defaultName), name_(defaultName), minVersion_(minVersion), lookup_(lookup) {}

    // True once the library is loaded; else `refused` says why (under the loader's lock).
    bool Load(const std::function<void(Refusal)>& refused) {
        std::lock_guard guard(lock_);
        if (library_) {
            return true;
        }
        std::unique_ptr<platform::DynamicLibrary> lib = LoadDecoderLibrary(name_);
        if (!lib) {
            refused(Refusal::Missing);
            return false;
        }
        Entry entry{};
        const bool complete = lookup_(*lib, entry);
        if (entry.Version == nullptr || entry.Version() < minVersion_ || !complete) {
            refused(Refusal::TooOld);
            return false;
        }
        entry_ = entry;
        library_ = std::move(lib);
        return true;
    }
    // Another file name (empty: the default) for the next load.
    void SetName(const std::string& name) {
        std::lock_guard guard(lock_);
        name_ = name.empty() ? defaultName_ : name;
    }
    void Unload() {
        std::lock_guard guard(lock_);
        library_.reset();
        entry_ = Entry{};
    }
    const Entry& Entries() const { return entry_; }

private:
    std::recursive_mutex lock_;
    std::string defaultName_;
    std::string name_;
    std::int32_t minVersion_;
    Lookup lookup_;
    std::unique_ptr<platform::DynamicLibrary> library_;
    Entry entry_{};
};

} // namespace tunefold
