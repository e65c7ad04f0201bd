// The last few answers about files, each kept with the file's size and modification time: a file
// asked about again unchanged gets the kept answer, a file that changed is asked about afresh.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace tunefold {

template <typename T, std::size_t Entries>
class TFileMemo {
public:
    struct Stamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type written{};
        bool operator==(const Stamp&) const = default;
    };

    // Size and modification time; nothing for names that are no plain files. Take it before the
    // file is read, so a change made meanwhile is not taken for the file that was read.
    static std::optional<Stamp> StampOf(const std::string& name) {
        std::error_code ec;
        const std::filesystem::path path(name);
        if (!std::filesystem::is_regular_file(path, ec)) {
            return std::nullopt;
        }
        Stamp stamp;
        stamp.size = std::filesystem::file_size(path, ec);
        if (ec) {
            return std::nullopt;
        }
        stamp.written = std::filesystem::last_write_time(path, ec);
        if (ec) {
            return std::nullopt;
        }
        return stamp;
    }

    std::optional<T> Find(const std::string& name, const std::optional<Stamp>& stamp) {
        if (!stamp) {
            return std::nullopt;
        }
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->name == name && it->stamp == *stamp) {
                entries_.splice(entries_.begin(), entries_, it);
                return it->value;
            }
        }
        return std::nullopt;
    }

    // A file written moments ago may be written again within the same tick of its clock, with the
    // same size: only files that have rested a while are kept.
    void Keep(const std::string& name, const std::optional<Stamp>& stamp, const T& value) {
        constexpr auto kSettled = std::chrono::seconds(2);
        if (!stamp || std::filesystem::file_time_type::clock::now() - stamp->written <= kSettled) {
            return;
        }
        std::lock_guard lock(mutex_);
        entries_.remove_if([&](const Entry& e) { return e.name == name; });
        entries_.push_front(Entry{name, *stamp, value});
        if (entries_.size() > Entries) {
            entries_.pop_back();
        }
    }

private:
    struct Entry {
        std::string name;
        Stamp stamp;
        T value;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;
};

} // namespace tunefold
