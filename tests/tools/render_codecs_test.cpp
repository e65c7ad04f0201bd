// tunefold-render with the codec source's kinds, as a user runs it: every kind rendered through the
// chain against what ffmpeg decodes of it, --info, damaged and foreign files, and a program folder
// without the codec library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pull.h"
#include "support/render_run.h"
#include "support/test_env.h"

namespace tunefold {
namespace {

namespace fs = std::filesystem;

// Our own writer's header: RIFF, fmt (18 bytes), data.
constexpr std::size_t kDataAt = 12 + 8 + 18 + 8;

// Runs the renderer without the equalizer into one fixed sandbox file and returns only the data
// chunk's bytes. When `status` is given, the exit code is handed back unchecked; otherwise a
// non-zero code fails the test.
std::vector<std::uint8_t> Rendered(const std::string& input, int* status = nullptr) {
    const std::string out = (test::Sandbox() / "codec.wav").string();
    // Without this, a run that writes nothing would leave an earlier test's output to be read as
    // this one's.
    fs::remove(out);
    // Only the input is put in single quotes, so a fixture path that holds a single quote would
    // break the command.
    const auto r = test::RunRender("--no-eq --out " + out + " '" + input + "'");
    if (status != nullptr) {
        *status = r.status;
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
    }
    auto bytes = test::ReadBytes(out);
    // kDataAt is 12 + 8 + 18 + 8 = 46. Output shorter than that header gives an empty vector,
    // which the callers' size checks then catch.
    if (bytes.size() < kDataAt) {
        return {};
    }
    std::uint32_t size = 0;
    // The data chunk's size field is the four bytes just before kDataAt. It is copied in host byte
    // order.
    std::memcpy(&size, bytes.data() + kDataAt - 4, 4);
    // The end is clamped to the file's length, so a size field larger than the file yields only
    // the bytes that are there.
    return std::vector<std::uint8_t>(
        bytes.begin() + kDataAt,
        bytes.begin() + static_cast<long>(std::min<std::size_t>(kDataAt + size, bytes.size())));
}

// The tolerance is 0 for the lossless kinds and 1 for the lossy ones. Opus is compared at 48 kHz,
// the rest at 44.1 kHz.
TEST(RenderCodecs, EveryKindThroughTheChainIsWhatFfmpegDecodes) {
    struct Kind {
        const char* name;
        const char* ext;
        int rate;
        int tolerance;
    };
    for (const Kind& k : {Kind{"codec_flac", "flac", 44100, 0}, Kind{"codec_flac_ogg", "oga", 44100, 0},
                          Kind{"codec_alac", "m4a", 44100, 0}, Kind{"codec_wavpack", "wv", 44100, 0},
                          Kind{"codec_aac", "m4a", 44100, 1}, Kind{"codec_vorbis", "ogg", 44100, 1},
                          Kind{"codec_opus", "opus", 48000, 1}}) {
        SCOPED_TRACE(k.name);
        const auto ours = Rendered(test::Fixture(std::string(k.name) + "." + k.ext));
        auto reference = test::ReadBytes(test::Fixture(std::string(k.name) + ".s16"));
        // 65 s to the sample; ffmpeg keeps the AAC encoder's end padding, which the file cuts.
        const std::size_t length = 4u * 65 * static_cast<std::size_t>(k.rate);
        ASSERT_GE(reference.size(), length);
        // The reference may be longer and is cut to the length. Our output must match that length
        // exactly.
        reference.resize(length);
        ASSERT_EQ(ours.size(), length);
        const auto d = test::Compare16(ours, reference);
        EXPECT_LE(d.maxAbs, k.tolerance) << "first difference at sample " << d.firstIndex;
    }
}

TEST(RenderCodecs, InfoTellsKindRateAndTags) {
    auto r = test::RunRender("--info " + test::Fixture("codec_flac.flac"));
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole output is compared byte for byte, including the non-ASCII tag text.
    EXPECT_EQ(r.out, "FLAC 44.100 kHz, 16 Bit, Stereo\nlength_ms=65000\n"
                     "TITLE: Codec Title ÄÖÜ ARTIST: Codec Artist 日本 ALBUM: Codec Album\n");
    r = test::RunRender("--info " + test::Fixture("codec_opus.opus"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Opus 48.000 kHz, ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" KBit/s, Stereo\nlength_ms=65000\nTITLE: Codec Title"), std::string::npos) << r.out;
    r = test::RunRender("--info " + test::Fixture("codec_flac_6ch.flac"));
    // A file without tags still prints all three labels, each followed by an empty value.
    EXPECT_EQ(r.out, "FLAC 48.000 kHz, 16 Bit, 6 Channels\nlength_ms=3000\nTITLE:  ARTIST:  ALBUM: \n");
}

TEST(RenderCodecs, DamagedAndForeignFilesEndInOrder) {
    // Each of these must fail with exit status 1 and name itself in the message.
    for (const char* name : {"codec_video.mp4", "codec_picture.flac", "codec_empty.opus", "codec_no_moov.m4a",
                             "codec_random.ogg", "codec_random_magic.ogg"}) {
        SCOPED_TRACE(name);
        const auto r = test::RunRender("--no-eq --out " + (test::Sandbox() / "bad.wav").string() + " " +
                                       test::Fixture(name));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string(name) + " is not a valid Audiofile"), std::string::npos) << r.err;
    }
    // Cut short, or a broken frame inside: what can be decoded plays, and the rendering ends.
    int status = -1;
    const auto cut = Rendered(test::Fixture("codec_truncated.flac"), &status);
    EXPECT_EQ(status, 0);
    // More than 10 s of 44.1 kHz stereo has to survive the cut file. The broken-frame file below
    // must keep more than 60 of its 65 s.
    EXPECT_GT(cut.size(), 4u * 44100 * 10);
    const auto broken = Rendered(test::Fixture("codec_broken_frame.flac"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_GT(broken.size(), 4u * 44100 * 60);
}

TEST(RenderCodecs, WithoutTheCodecLibraryMpegAndWaveStillPlay) {
    // The program folder holds the program and the MPEG library only.
    const fs::path folder = test::Sandbox() / "no-codec-library";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The build directory comes from a compile-time definition, and the copies below depend on its
    // layout.
    const fs::path build = TUNEFOLD_BINARY_DIR;
    fs::copy_file(build / "tools" / "tunefold-render", folder / "tunefold-render");
    fs::copy_file(build / "lib" / "libmmmpeg32.so", folder / "libmmmpeg32.so");
    const std::string render = (folder / "tunefold-render").string();
    auto run = [&](const std::string& args) {
        const auto err = test::Sandbox() / "no-codec-err.txt";
        test::RenderRun r;
        // std::system returns a wait status. Stdout is thrown away and stderr goes to a file,
        // which is read back as `err`.
        r.status = std::system((render + " " + args + " >/dev/null 2>" + err.string()).c_str());
        // A run that ends by a signal, not an exit, counts as -1.
        r.status = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
        r.err = test::ReadWhole(err);
        return r;
    };
    const std::string out = (test::Sandbox() / "no-codec.wav").string();
    EXPECT_EQ(run("--no-eq --out " + out + " " + test::Fixture("l3_cbr128_joint_44100.mp3")).status, 0);
    EXPECT_EQ(run("--no-eq --out " + out + " " + test::Fixture("pcm16_stereo_44100.wav")).status, 0);
    // FLAC needs the codec library, so it must fail with both the load error and the usual
    // invalid-file message.
    const auto flac = run("--no-eq --out " + out + " " + test::Fixture("codec_flac.flac"));
    EXPECT_EQ(flac.status, 1);
    EXPECT_NE(flac.err.find("Unable to load libmmcodec32.so"), std::string::npos) << flac.err;
    EXPECT_NE(flac.err.find("is not a valid Audiofile"), std::string::npos) << flac.err;
}

} // namespace
} // namespace tunefold
