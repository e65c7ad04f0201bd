/*
 * Wraps a library opened with dlopen in an object that closes it when destroyed and looks up its
 * symbols by name, and finds the running program's own file and folder through /proc/self/exe.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "platform/dynamic_library.h"

namespace tunefold::platform {

namespace {

class DlLibrary final : public DynamicLibrary {
public:
    DlLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~DlLibrary() override { ::dlclose(handle_); }
    void* Symbol(const char* name) const override { return ::dlsym(handle_, name); }
    const std::string& Path() const override { return path_; }

private:
    void* handle_;
    std::string path_;
};

} // namespace

std::unique_ptr<DynamicLibrary> LoadDynamicLibrary(const std::string& path, std::string* error) {
    // RTLD_NOW resolves every symbol at load, so a library with a missing symbol fails here rather
    // than at a later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char* why = ::dlerror();
            *error = why != nullptr ? why : "unknown error";
        }
        return nullptr;
    }
    return std::make_unique<DlLibrary>(handle, path);
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    // readlink does not end the text with a zero byte, so the string is built from the returned
    // length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0 || buffer[0] != '/') {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ExecutableDirectory() {
    const std::string path = ExecutablePath();
    // "/usr/bin/app" gives "/usr/bin"; an empty path gives empty.
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace tunefold::platform
