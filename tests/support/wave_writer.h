// WAVE files of any shape for tests: integer PCM of 8 to 32 bits or float, any rate (also ones no
// chain takes) and any number of channels, holding a tone or silence.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/files.h"

namespace tunefold::test {

struct WaveShape {
    std::uint32_t rate = 44100;
    int bits = 16;
    int channels = 2;
    bool isFloat = false;
    std::uint32_t frames = 4410;
    double amplitude = 0.5; // of full scale; every channel gets the same tone
    double hz = 1000;
};

inline void PutLE(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// The file's bytes: RIFF, an 18-byte fmt chunk (tag 1 or 3), data.
inline std::string WaveBytes(const WaveShape& w) {
    const int sampleBytes = w.bits / 8;
    const std::uint64_t align =
        static_cast<std::uint64_t>(sampleBytes) * static_cast<std::uint64_t>(w.channels);
    std::string data;
    data.reserve(static_cast<std::size_t>(align * w.frames));
    const double rate = w.rate == 0 ? 1.0 : static_cast<double>(w.rate);
    for (std::uint32_t i = 0; i < w.frames; ++i) {
        const double v = w.amplitude * std::sin(2 * M_PI * w.hz * i / rate);
        for (int c = 0; c < w.channels; ++c) {
            if (w.isFloat && w.bits == 32) {
                const float f = static_cast<float>(v);
                std::uint32_t u = 0;
                std::memcpy(&u, &f, 4);
                PutLE(data, u, 4);
            } else if (w.isFloat) {
                std::uint64_t u = 0;
                std::memcpy(&u, &v, 8);
                PutLE(data, u, 8);
            } else if (w.bits == 8) {
                data += static_cast<char>(static_cast<int>(std::lround(v * 127)) + 128);
            } else {
                const double scale = std::ldexp(1.0, w.bits - 1) - 1;
                const auto s = static_cast<std::int64_t>(std::llround(v * scale));
                PutLE(data, static_cast<std::uint64_t>(s), sampleBytes);
            }
        }
    }
    std::string file = "RIFF";
    PutLE(file, 4 + 26 + 8 + data.size(), 4);
    file += "WAVEfmt ";
    PutLE(file, 18, 4);
    PutLE(file, w.isFloat ? 3 : 1, 2);
    PutLE(file, static_cast<std::uint64_t>(w.channels), 2);
    PutLE(file, w.rate, 4);
    PutLE(file, align * w.rate, 4);
    PutLE(file, align, 2);
    PutLE(file, static_cast<std::uint64_t>(w.bits), 2);
    PutLE(file, 0, 2);
    file += "data";
    PutLE(file, data.size(), 4);
    return file + data;
}

inline std::string WriteWave(const std::filesystem::path& path, const WaveShape& w) {
    WriteBytes(path, WaveBytes(w));
    return path.string();
}

} // namespace tunefold::test
