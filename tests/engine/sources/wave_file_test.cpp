// TMMWave and the wave file stage: positions, reading to the end, names and their errors, looping,
// silence, and the file the sink mode writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine/sources/wave_file.h"
#include "support/pull.h"
#include "support/riff_builder.h"
#include "support/test_env.h"

namespace tunefold {
namespace {

using test::RiffBuilder;

// Builds a fmt chunk from channels, rate and bits, then a single "data" chunk holding `data` byte
// for byte. Writes the RIFF image to the sandbox under `name` and returns its path.
std::string MakeWave(const std::string& name, int channels, int rate, int bits,
                     const std::vector<std::uint8_t>& data) {
    RiffBuilder b;
    b.Pcm(static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate),
          static_cast<std::uint16_t>(bits))
        .Chunk("data", data);
    const std::string path = (test::Sandbox() / name).string();
    test::WriteFile(path, RiffBuilder::Wave(b));
    return path;
}

TEST(Wave, PropertiesAndPositionsByTimeFormat) {
    TMMWave wave;
    // Before any file is set: position -1, no bit length, mono, tag 0 named "Unknown", 11025 Hz,
    // no data.
    EXPECT_EQ(wave.Position(), -1);
    EXPECT_EQ(wave.BitLength(), 0);
    EXPECT_EQ(wave.Mode(), mMono);
    EXPECT_EQ(wave.FormatTag(), 0);
    EXPECT_EQ(wave.FormatString(), "Unknown");
    EXPECT_EQ(wave.SampleRate(), 11025);
    EXPECT_EQ(wave.DataSize(), 0);
    EXPECT_TRUE(wave.IsEmpty());
    // A size of 100 is not kept; the stage reports 8192 instead.
    wave.SetIOBufferSize(100);
    EXPECT_EQ(wave.IOBufferSize(), 8192);

    // 88200 frames of 16-bit stereo are 4 bytes each, so two seconds at 44100 Hz and 352800 bytes.
    const auto data = test::Ramp16(88200, 2); // two seconds
    wave.SetFileName(MakeWave("pos.wav", 2, 44100, 16, data));
    EXPECT_EQ(wave.BitLength(), 16);
    EXPECT_EQ(wave.Mode(), mStereo);
    EXPECT_EQ(wave.FormatString(), "PCM");
    EXPECT_EQ(wave.SampleRate(), 44100);
    EXPECT_EQ(wave.DataSize(), 88200);
    // DataSize follows the time format: 88200 in samples (frames), 2000 in milliseconds.
    wave.SetTimeFormat(tfMillisecond);
    EXPECT_EQ(wave.DataSize(), 2000);
    EXPECT_EQ(wave.Length(), 2000);
    wave.SetTimeFormat(tfByte);
    // In bytes the length is 88200 frames times 4 bytes.
    EXPECT_EQ(wave.Length(), 88200 * 4);

    wave.SetTimeFormat(tfMillisecond);
    wave.OpenFile();
    // 1500 ms at 44100 Hz is sample 66150, leaving (88200 - 66150) * 4 = 88200 bytes. A 16-byte
    // read returns the 4 frames from byte 66150 * 4 and moves the position to 66154.
    wave.SetPosition(1500);
    wave.SetTimeFormat(tfSample);
    EXPECT_EQ(wave.Position(), 66150);
    EXPECT_EQ(wave.BytesLeft(), (88200 - 66150) * 4);
    std::vector<std::uint8_t> buf(16);
    ASSERT_EQ(wave.ReadData(buf.data(), 16), 16);
    EXPECT_EQ(std::memcmp(buf.data(), data.data() + 66150 * 4, 16), 0);
    EXPECT_EQ(wave.Position(), 66154);
    // Clamped to the end: nothing is left to read.
    wave.SetPosition(1000000);
    EXPECT_EQ(wave.Position(), 88200);
    EXPECT_EQ(wave.BytesLeft(), 0);
    // At the end ReadData returns -1, not 0.
    EXPECT_EQ(wave.ReadData(buf.data(), 16), -1);
    wave.CloseFile();
    EXPECT_EQ(wave.BytesLeft(), 0);
    // A position set while closed is only remembered.
    wave.SetPosition(1234);
    EXPECT_EQ(wave.Position(), 1234);
}

// A sparse file of `size` bytes that starts with `header` and holds `patches` at their offsets;
// removed again when the test ends.
struct SparseFile {
    // The header goes at offset 0 and ftruncate stretches the file to `size`. The gap is never
    // written, so it reads back as zeros. `ok` stays true only if the open and every write and
    // truncate succeeded; after the first failure, && skips the remaining patches. The descriptor
    // is closed in either case, and the destructor unlinks the path.
    std::string path;
    SparseFile(const std::string& name, const std::vector<std::uint8_t>& header, std::int64_t size,
               const std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>>& patches)
        : path((test::Sandbox() / name).string()) {
        int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        ok = fd >= 0 &&
             ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
             ::ftruncate(fd, size) == 0;
        for (const auto& [offset, bytes] : patches) {
            ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ~SparseFile() { ::unlink(path.c_str()); }
    bool ok = false;
};

TEST(Wave, FilesPastTwoAndFourGiBParseSeekAndRead) {
    // 16-bit stereo, a data chunk of 3 GiB: sizes, positions and seeks beyond 31 bits.
    const std::uint32_t dataBytes = 0xC0000000u;
    RiffBuilder b;
    b.Pcm(2, 44100, 16).Str("data").U32(dataBytes);
    // The explicit RIFF size is "WAVE" (4) + fmt chunk (8 + 16) + data chunk header (8) + the data
    // bytes. It is computed in 64 bits.
    const auto header = RiffBuilder::Wave(b, 4 + 24 + 8 + static_cast<std::int64_t>(dataBytes));
    const std::int64_t dataOffset = static_cast<std::int64_t>(header.size());
    const std::int64_t lastFrame = dataBytes / 4 - 1;
    const std::vector<std::uint8_t> marker = {1, 2, 3, 4, 5, 6, 7, 8};
    // The marker fills the last two frames, lastFrame - 1 and lastFrame. Everything else in the
    // data reads as zero.
    SparseFile big("big.wav", header, dataOffset + dataBytes, {{dataOffset + (lastFrame - 1) * 4, marker}});
    ASSERT_TRUE(big.ok);
    TMMWave wave;
    wave.SetFileName(big.path);
    EXPECT_EQ(wave.FileSize(), dataOffset + dataBytes);
    EXPECT_EQ(wave.DataSize(), lastFrame + 1);
    wave.SetTimeFormat(tfByte);
    EXPECT_EQ(wave.Length(), static_cast<std::int64_t>(dataBytes));
    wave.SetTimeFormat(tfMillisecond);
    EXPECT_EQ(wave.Length(), 18260915); // 805306368 frames at 44100 Hz
    wave.SetTimeFormat(tfSample);
    wave.OpenFile();
    wave.SetPosition(lastFrame - 1);
    EXPECT_EQ(wave.Position(), lastFrame - 1);
    // After the seek two frames, 8 bytes, remain. The 64-byte read below therefore returns only
    // those 8 and stops at the end.
    EXPECT_EQ(wave.BytesLeft(), 8);
    std::uint8_t buf[64] = {};
    ASSERT_EQ(wave.ReadData(buf, sizeof buf), 8);
    EXPECT_EQ(std::memcmp(buf, marker.data(), 8), 0);
    EXPECT_EQ(wave.Position(), lastFrame + 1);
    wave.CloseFile();

    // Close to 4 GiB of data with an INFO list behind it, whose header lies past 32-bit offsets.
    const std::uint32_t hugeBytes = 0xFFFFFF00u;
    RiffBuilder info;
    info.Chunk("INAM", {'B', 'i', 'g', 0});
    std::vector<std::uint8_t> list = {'I', 'N', 'F', 'O'};
    list.insert(list.end(), info.bytes.begin(), info.bytes.end());
    RiffBuilder listChunk;
    listChunk.Chunk("LIST", list);
    RiffBuilder h;
    h.Pcm(1, 8000, 8).Str("data").U32(hugeBytes);
    const auto hugeHeader =
        RiffBuilder::Wave(h, 4 + 24 + 8 + static_cast<std::int64_t>(hugeBytes) + listChunk.Size());
    const std::int64_t listAt = static_cast<std::int64_t>(hugeHeader.size()) + hugeBytes;
    SparseFile huge("huge.wav", hugeHeader, listAt + static_cast<std::int64_t>(listChunk.Size()),
                    {{listAt, listChunk.bytes}, {listAt - 1, {0x42}}});
    ASSERT_TRUE(huge.ok);
    PWaveIORecord rec = nullptr;
    // `rec` is filled in by the call, and 0 means success. WaveIOReopen must come before the seek
    // and read that use it.
    ASSERT_EQ(WaveIOOpenInfo(rec, huge.path, platform::mmioFOURCC('W', 'A', 'V', 'E'), wioFile), 0);
    EXPECT_EQ(rec->DataSize, static_cast<std::int64_t>(hugeBytes));
    EXPECT_EQ(rec->TotalSamples, static_cast<std::int64_t>(hugeBytes));
    ASSERT_EQ(rec->InfoList.size(), 1u) << "the list past 4 GiB is found";
    ASSERT_EQ(WaveIOReopen(*rec), 0);
    ASSERT_EQ(WaveIOSeek(*rec, rec->TotalSamples - 1), 0);
    std::uint8_t last = 0;
    EXPECT_EQ(WaveIORead(rec, &last, 1), 1);
    EXPECT_EQ(last, 0x42);
    WaveIOClose(rec);
}

TEST(Wave, FileNamesAndTheirErrors) {
    TMMWave wave;
    int notified = 0;
    // The observer counts each time a new file is taken.
    wave.AddObserver([&] { ++notified; });
    const std::string good = MakeWave("good.wav", 1, 8000, 8, std::vector<std::uint8_t>(800, 128));
    wave.SetFileName(good);
    EXPECT_EQ(notified, 1);
    wave.SetFileName(good); // same name, same size: nothing happens
    EXPECT_EQ(notified, 1);

    const std::string text = (test::Sandbox() / "text.wav").string();
    // Five bytes of text give "Invalid wave file...", and a missing file gives "Error reading wave
    // file". Both throw and leave name, size and notification count as they were.
    test::WriteFile(text, {'h', 'e', 'l', 'l', 'o'});
    try {
        wave.SetFileName(text);
        ADD_FAILURE();
    } catch (const EMMWaveError& e) {
        EXPECT_STREQ(e.what(), "Invalid wave file...");
    }
    try {
        wave.SetFileName((test::Sandbox() / "missing.wav").string());
        ADD_FAILURE();
    } catch (const EMMWaveError& e) {
        EXPECT_STREQ(e.what(), "Error reading wave file");
    }
    EXPECT_EQ(wave.FileName(), good) << "a failed parse keeps the previous file";
    EXPECT_EQ(wave.DataSize(), 800);
    EXPECT_EQ(notified, 1);

    // A file to be created may be missing.
    wave.SetFileMustExist(false);
    const std::string fresh = (test::Sandbox() / "new.wav").string();
    // With SetFileMustExist(false) a missing name is accepted as an empty wave and notifies, as
    // does clearing the name.
    wave.SetFileName(fresh);
    EXPECT_EQ(wave.FileName(), fresh);
    EXPECT_TRUE(wave.IsEmpty());
    EXPECT_EQ(notified, 2);
    wave.SetFileName("");
    EXPECT_EQ(wave.FileName(), "");
    EXPECT_EQ(notified, 3);
    // Names are kept as full paths.
    std::filesystem::current_path(test::Sandbox());
    wave.SetFileName("good.wav");
    EXPECT_EQ(wave.FileName(), good);
}

TEST(WaveFileStage, PlaysToTheEndInOrder) {
    // 10001 frames are 40004 bytes: nine full 4096-byte buffers and a last one of 3140.
    // shortBeforeLast == 0 checks that only the last buffer is short.
    const auto data = test::Ramp16(10001, 2);
    TMMWaveFile source;
    int changed = 0;
    source.OnChanged = [&](TObject*) { ++changed; };
    source.Wave().SetFileName(MakeWave("play.wav", 2, 22050, 16, data));
    // Setting the file through Wave() fires the stage's OnChanged once.
    EXPECT_EQ(changed, 1);
    ASSERT_NE(source.PWaveFormat(), nullptr);
    EXPECT_EQ(source.PWaveFormat()->nSamplesPerSec, 22050u);
    int opened = 0, closed = 0;
    source.OnOpen = [&](TObject*) { ++opened; };
    source.OnClose = [&](TObject*) { ++closed; };
    source.Opened();
    source.Started();
    EXPECT_EQ(opened, 1);
    auto r = test::PullAll(source, 4096);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.emptyBuffers, 0);
    EXPECT_EQ(r.shortBeforeLast, 0);
    EXPECT_EQ(r.data, data);
    source.Closed();
    EXPECT_EQ(closed, 1);

    // A position set while stopped is where playback begins.
    source.Wave().SetPosition(10000);
    source.Opened();
    source.Started();
    auto tail = test::PullAll(source, 4096);
    EXPECT_EQ(tail.data.size(), 4u);
    EXPECT_EQ(std::memcmp(tail.data.data(), data.data() + 40000, 4), 0);
    source.Closed();
}

TEST(WaveFileStage, FileShorterThanParsedEndsWithFourZeroBytes) {
    // 3000 samples of 16-bit mono are 6000 data bytes after a 44-byte header.
    const std::string path = MakeWave("shrink.wav", 1, 8000, 16, test::Ramp16(3000, 1));
    TMMWaveFile source;
    source.Wave().SetFileName(path);
    // The file loses its tail after it was parsed.
    std::filesystem::resize_file(path, 44 + 1000);
    source.Opened();
    source.Started();
    test::PullBuffer buf(4000);
    EXPECT_TRUE(buf.Load(source));
    EXPECT_EQ(buf.Recorded(), 1000u);
    EXPECT_FALSE(buf.Load(source));
    EXPECT_EQ(buf.Recorded(), 4u);
    EXPECT_EQ(std::memcmp(buf.Data(), "\0\0\0\0", 4), 0);
    source.Closed();
}

TEST(WaveFileStage, AResetAfterASeekStartsWhereTheSeekWent) {
    const auto data = test::Ramp16(8000, 1);
    TMMWaveFile source;
    source.Wave().SetFileName(MakeWave("seek.wav", 1, 8000, 16, data));
    source.Opened();
    source.Started();
    // 400 bytes of 16-bit mono are 200 samples per load.
    test::PullBuffer buf(400);
    ASSERT_TRUE(buf.Load(source));
    // The track bar moves the source; the device loads a buffer from there before the release
    // drops its queue; the next buffer starts at the place sought again.
    source.SetPlayPosition(4000);
    ASSERT_TRUE(buf.Load(source));
    // The load after the seek read samples 4000 to 4199. The reset returns to 4000, so the next
    // buffer starts at byte 8000 again.
    source.Reset();
    ASSERT_TRUE(buf.Load(source));
    EXPECT_EQ(std::memcmp(buf.Data(), data.data() + 4000 * 2, 400), 0);
    // A reset without a seek keeps the place.
    source.Reset();
    ASSERT_TRUE(buf.Load(source));
    EXPECT_EQ(std::memcmp(buf.Data(), data.data() + 4200 * 2, 400), 0);
    source.Closed();
}

TEST(WaveFileStage, LoopingAndSilence) {
    const auto data = test::Ramp16(1000, 1);
    TMMWaveFile source;
    source.Wave().SetFileName(MakeWave("loop.wav", 1, 8000, 16, data));
    int loops = 0;
    source.OnLooping = [&](TObject*) { ++loops; };
    source.Opened();
    source.Started();
    // 1000 samples are 2000 bytes, loaded in 700-byte buffers.
    test::PullBuffer buf(700);
    std::vector<std::uint8_t> all;
    // LoopsLeft is set once, and the loop fields are set again before every load. The bound of 100
    // ends the test if the source never reports its end.
    buf.Header()->LoopsLeft = 2;
    for (int i = 0; i < 100; ++i) {
        buf.Header()->LoopEnabled = -1;
        buf.Header()->LoopCount = 2;
        buf.Header()->LoopRestart = 0;
        bool more = buf.Load(source);
        all.insert(all.end(), buf.Data(), buf.Data() + buf.Recorded());
        if (!more) {
            break;
        }
    }
    // Two loops give three passes of the data, and the last pass matches the file exactly.
    EXPECT_EQ(loops, 2);
    ASSERT_EQ(all.size(), 3 * data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), all.begin() + static_cast<long>(2 * data.size())));
    source.Closed();

    // Opened but disabled: full buffers of silence, 128 for 8-bit PCM and 0 otherwise.
    for (int bits : {8, 16}) {
        TMMWaveFile quiet;
        quiet.Wave().SetFileName(MakeWave("quiet" + std::to_string(bits) + ".wav", 1, 8000, bits,
                                          std::vector<std::uint8_t>(64, 7)));
        quiet.SetEnabled(false);
        quiet.Opened();
        quiet.Started();
        test::PullBuffer b(32);
        EXPECT_TRUE(b.Load(quiet));
        EXPECT_EQ(b.Recorded(), 32u);
        // The whole 32-byte buffer is filled, and its last byte shows the silence value.
        EXPECT_EQ(b.Data()[31], bits == 8 ? 128 : 0);
        quiet.Closed();
    }
    // Empty: no data and MoreBuffers untouched.
    TMMWaveFile empty;
    // A stage with no file set.
    test::PullBuffer e(32);
    EXPECT_FALSE(e.Load(empty));
    EXPECT_EQ(e.Recorded(), 0u);
}

TEST(WaveFileStage, SinkWritesWhatPassesThrough) {
    const auto data = test::Ramp16(5000, 2);
    TMMWaveFile source;
    source.Wave().SetFileName(MakeWave("src.wav", 2, 32000, 16, data));
    TMMWaveFile sink;
    sink.Wave().SetFileMustExist(false);
    const std::string out = (test::Sandbox() / "copy.wav").string();
    sink.Wave().SetFileName(out);
    // The sink takes its data from `source`. The puller reads the sink and must get the source's
    // bytes unchanged.
    sink.SetInput(&source);
    ASSERT_EQ(sink.Input(), &source);
    source.Opened();
    sink.Opened();
    source.Started();
    sink.Started();
    auto r = test::PullAll(sink, 3000);
    EXPECT_EQ(r.data, data);
    sink.Closed();
    source.Closed();
    // The file read back holds the same 5000 frames at 32000 Hz.
    TMMWave check;
    check.SetFileName(out);
    EXPECT_EQ(check.DataSize(), 5000);
    EXPECT_EQ(check.SampleRate(), 32000);
    check.OpenFile();
    std::vector<std::uint8_t> back(data.size());
    EXPECT_EQ(check.ReadData(back.data(), static_cast<std::int32_t>(back.size())),
              static_cast<std::int32_t>(back.size()));
    EXPECT_EQ(back, data);
    check.CloseFile();

    // A memory wave cannot be written.
    auto image = RiffBuilder::Wave(RiffBuilder().Pcm(1, 8000, 8).Chunk("data", {1, 2}));
    TMMWave memory;
    memory.SetMemoryWave(image.data(), static_cast<long>(image.size()));
    EXPECT_EQ(memory.DataSize(), 2);
    WAVEFORMATEX f{};
    MakePCMFormat(f, 8, 1, 8000);
    try {
        memory.CreateFile(f);
        ADD_FAILURE();
    } catch (const EMMWaveError& e) {
        EXPECT_STREQ(e.what(), "Can't write to MemoryWave");
    }
}

} // namespace
} // namespace tunefold
