// The codec source over the codec decoder library: stream information and tags of every kind, the
// PCM against what ffmpeg decodes of the same file, lengths to the sample, seeking, looping, the
// life cycle, damaged and foreign files, and a missing or old library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/sources/codec_file.h"
#include "platform/dialogs.h"
#include "platform/virtual/scripted_dialogs.h"
#include "support/pull.h"
#include "support/test_env.h"

namespace tunefold {
namespace {

using test::Fixture;

struct CodecFixture {
    const char* name; // fixture base name
    const char* ext;
    int kind;
    const char* codecName;
    int rate;
    int bits; // 0 for lossy
    bool tagged;
};

const CodecFixture kFixtures[] = {
    {"codec_flac", "flac", CODEC_KIND_FLAC, "FLAC", 44100, 16, true},
    {"codec_flac_ogg", "oga", CODEC_KIND_FLAC, "FLAC", 44100, 16, false},
    {"codec_alac", "m4a", CODEC_KIND_ALAC, "ALAC", 44100, 16, false},
    {"codec_aac", "m4a", CODEC_KIND_AAC, "AAC LC", 44100, 0, true},
    {"codec_vorbis", "ogg", CODEC_KIND_VORBIS, "Vorbis", 44100, 0, true},
    {"codec_opus", "opus", CODEC_KIND_OPUS, "Opus", 48000, 0, true},
    {"codec_wavpack", "wv", CODEC_KIND_WAVPACK, "WavPack", 44100, 16, true}, // APEv2
};

std::string File(const CodecFixture& fx) {
    return Fixture(std::string(fx.name) + "." + fx.ext);
}

std::vector<std::uint8_t> Reference(const std::string& name) {
    return test::ReadBytes(Fixture(name + ".s16"));
}

// The largest magnitude of 16-bit samples.
int Peak(const void* samples, std::size_t count) {
    int peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t v;
        std::memcpy(&v, static_cast<const std::uint8_t*>(samples) + i * 2, 2);
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    return peak;
}

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadCodecDecoder()) << "the codec library must be built"; }
};

TEST_F(CodecTest, StreamInformationAndTagsOfEveryKind) {
    for (const auto& fx : kFixtures) {
        SCOPED_TRACE(fx.name);
        TMMCodecInfo info{};
        TMMCodecTextTags tags;
        ASSERT_TRUE(GetCodecFileInfo(File(fx), info, tags));
        EXPECT_EQ(info.Kind, fx.kind);
        EXPECT_STREQ(info.CodecName, fx.codecName);
        EXPECT_EQ(info.SampleRate, fx.rate);
        EXPECT_EQ(info.Channels, 2);
        EXPECT_EQ(info.PlaybackChannels, 2);
        EXPECT_EQ(info.BitsPerSample, fx.bits);
        // The length to the sample: the 65 s the encoders were given, their delay and padding cut
        // as the files declare.
        EXPECT_EQ(info.Samples, 65 * fx.rate);
        if (fx.bits == 0) {
            EXPECT_GT(info.BitRate, 64);
            EXPECT_LT(info.BitRate, 320);
        } else {
            EXPECT_GT(info.BitRate, 400); // lossless noise: most of 1411 kbit/s
        }
        if (fx.tagged) {
            EXPECT_EQ(tags.Title, "Codec Title ÄÖÜ");
            EXPECT_EQ(tags.Artist, "Codec Artist 日本");
            EXPECT_EQ(tags.Album, "Codec Album");
        } else {
            EXPECT_EQ(tags, TMMCodecTextTags{});
        }
    }
}

TEST_F(CodecTest, DecodedPcmIsWhatFfmpegDecodes) {
    for (const auto& fx : kFixtures) {
        SCOPED_TRACE(fx.name);
        TMMCodecFile source;
        source.SetFileName(File(fx));
        ASSERT_NE(source.PWaveFormat(), nullptr);
        EXPECT_EQ(source.PWaveFormat()->nChannels, 2);
        EXPECT_EQ(source.PWaveFormat()->nSamplesPerSec, static_cast<DWORD>(fx.rate));
        EXPECT_EQ(source.PWaveFormat()->wBitsPerSample, 16);
        source.Opened();
        source.Started();
        // 2500 frames a buffer: reads end inside the codecs' frames.
        auto r = test::PullAll(source, 10000);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.emptyBuffers, 0) << "the last data came with MoreBuffers false";
        EXPECT_EQ(r.shortBeforeLast, 0);
        auto reference = Reference(fx.name);
        const std::size_t length = 4u * 65 * static_cast<std::size_t>(fx.rate);
        // ffmpeg plays the AAC encoder's padding at the end, which the file's edit list cuts; the
        // other kinds it ends where we do.
        if (fx.kind == CODEC_KIND_AAC) {
            ASSERT_GT(reference.size(), length);
            reference.resize(length);
        }
        ASSERT_EQ(reference.size(), length);
        ASSERT_EQ(r.data.size(), length);
        const auto diff = test::Compare16(r.data, reference);
        // The same decoders as ffmpeg's: lossless kinds bit for bit, lossy ones within one step.
        EXPECT_LE(diff.maxAbs, fx.bits > 0 ? 0 : 1) << "first difference at sample " << diff.firstIndex;
        EXPECT_EQ(source.Position(), 65 * fx.rate);
        source.Closed();
    }
}

TEST_F(CodecTest, WideSamplesAndManyChannels) {
    // 24 bits at 96 kHz: rounded to 16 bits where ffmpeg truncates, so one step apart at most.
    TMMCodecFile wide;
    wide.SetFileName(Fixture("codec_flac24_96000.flac"));
    EXPECT_EQ(wide.Info().BitsPerSample, 24);
    EXPECT_EQ(wide.PWaveFormat()->nSamplesPerSec, 96000u);
    wide.Opened();
    wide.Started();
    auto r = test::PullAll(wide, 8192);
    const auto reference = Reference("codec_flac24_96000");
    ASSERT_EQ(r.data.size(), reference.size());
    EXPECT_LE(test::Compare16(r.data, reference).maxAbs, 1);
    wide.Closed();

    // Six channels fold into two as sox folds them with the ITU coefficients.
    TMMCodecFile six;
    six.SetFileName(Fixture("codec_flac_6ch.flac"));
    EXPECT_EQ(six.Info().Channels, 6);
    EXPECT_EQ(six.PWaveFormat()->nChannels, 2);
    six.Opened();
    six.Started();
    r = test::PullAll(six, 8192);
    const auto folded = Reference("codec_flac_6ch");
    ASSERT_EQ(r.data.size(), folded.size());
    EXPECT_LE(test::Compare16(r.data, folded).maxAbs, 1);
    six.Closed();
}

// The offset (in sample frames, -limit .. limit) at which `ours` matches `reference` best, and the
// largest difference there over `frames` frames after `settle` frames.
struct Alignment {
    int offset = 0;
    int maxAbs = 1 << 20;
};
Alignment Align(const std::vector<std::uint8_t>& ours, const std::vector<std::uint8_t>& reference, int limit,
                int settle, int frames) {
    auto at = [](const std::vector<std::uint8_t>& v, long i) {
        return static_cast<int>(static_cast<std::int16_t>(v[2 * i] | (v[2 * i + 1] << 8)));
    };
    Alignment best;
    for (int offset = -limit; offset <= limit; ++offset) {
        int worst = 0;
        for (long f = settle; f < settle + frames && worst < best.maxAbs; ++f) {
            const long a = f + offset;
            if (a < 0 || 4 * a + 4 > static_cast<long>(ours.size()) ||
                4 * f + 4 > static_cast<long>(reference.size())) {
                worst = 1 << 20;
                break;
            }
            worst = std::max({worst, std::abs(at(ours, 2 * a) - at(reference, 2 * f)),
                              std::abs(at(ours, 2 * a + 1) - at(reference, 2 * f + 1))});
        }
        if (worst < best.maxAbs) {
            best = Alignment{offset, worst};
        }
    }
    return best;
}

TEST_F(CodecTest, ASeekToOneMinuteGivesWhatFfmpegGivesFromThere) {
    for (const auto& fx : kFixtures) {
        SCOPED_TRACE(fx.name);
        TMMCodecFile source;
        source.SetFileName(File(fx));
        source.Opened();
        source.Started();
        // Some of the stream first, as a player that plays and then moves the track bar.
        test::PullBuffer buffer(16384);
        ASSERT_TRUE(buffer.Load(source));
        source.SetPositionMs(60000);
        EXPECT_EQ(source.PositionMs(), 60000) << "the clock shows where it landed";
        std::vector<std::uint8_t> ours;
        for (int i = 0; i < 30 && buffer.Load(source); ++i) {
            ours.insert(ours.end(), buffer.Data(), buffer.Data() + buffer.Recorded());
        }
        const auto reference = test::ReadBytes(Fixture(std::string(fx.name) + ".at60.s16"));
        ASSERT_GT(reference.size(), 4u * 40000);
        // Within one codec frame of ffmpeg's position; lossless kinds land exactly.
        const Alignment a = Align(ours, reference, fx.bits > 0 ? 0 : 2048, 4096, 30000);
        EXPECT_LE(a.maxAbs, fx.bits > 0 ? 0 : 1) << "best offset " << a.offset;
        source.Closed();
    }
}

TEST_F(CodecTest, SeventyMinutesKeepTheirLengthAndPositionsToTheSample) {
    TMMCodecFile source;
    source.SetFileName(Fixture("codec_long.flac"));
    EXPECT_EQ(source.Info().Samples, 4200 * 44100);
    EXPECT_EQ(source.LengthMs(), 4200000);
    source.Opened();
    source.Started();
    // A second before the end: the position is that second's first sample, and exactly one
    // second of sound follows.
    source.SetPositionMs(4199000);
    EXPECT_EQ(source.Position(), std::int64_t{4199} * 44100);
    EXPECT_EQ(source.PositionMs(), 4199000);
    auto r = test::PullAll(source, 4 * 1000);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.data.size(), 4u * 44100);
    EXPECT_EQ(source.PositionMs(), 4200000);
    // Each second starts with the square wave's edge: the first sample after a seek is that edge.
    source.SetPositionMs(3000000);
    test::PullBuffer buffer(8);
    buffer.Load(source);
    const auto* s = reinterpret_cast<const std::int16_t*>(buffer.Data());
    source.SetPositionMs(3000000 - 1);
    test::PullBuffer before(4 * 45);
    before.Load(source);
    const auto* b = reinterpret_cast<const std::int16_t*>(before.Data());
    EXPECT_NE(b[0], s[0]) << "a millisecond earlier is the other half of the wave";
    EXPECT_EQ(b[2 * 44], s[0]);
    source.Closed();
}

TEST_F(CodecTest, LoopingPlaysTheFileAgainAndStartIsWhereTheDeviceOpened) {
    TMMCodecFile source;
    source.SetFileName(Fixture("codec_flac.flac"));
    const std::int64_t total = source.Info().Samples;
    source.SetPosition(total - 1000);
    source.Opened();
    source.Started();
    test::PullBuffer buffer(4 * 3000);
    buffer.Header()->LoopEnabled = 1;
    buffer.Header()->LoopCount = 1;
    buffer.Header()->LoopsLeft = 1;
    EXPECT_TRUE(buffer.Load(source));
    EXPECT_EQ(buffer.Recorded(), 4u * 1000) << "the pass ends inside this buffer";
    EXPECT_EQ(buffer.Header()->LoopRestart, -1);
    EXPECT_EQ(source.Position(), 0);
    // The second pass is the file from its start.
    buffer.Header()->LoopRestart = 0;
    EXPECT_TRUE(buffer.Load(source));
    const auto reference = Reference("codec_flac");
    EXPECT_EQ(std::memcmp(buffer.Data(), reference.data(), buffer.Recorded()), 0);
    // Once the passes are used up the stream ends.
    source.SetPosition(total - 10);
    EXPECT_FALSE(buffer.Load(source));
    EXPECT_EQ(buffer.Recorded(), 40u);
    source.Closed();

    // Stopped and started again: the start plays from where the device was opened.
    source.SetPosition(44100);
    source.Opened();
    source.Started();
    buffer.Header()->LoopEnabled = 0;
    buffer.Load(source);
    source.Stopped();
    source.Started();
    EXPECT_EQ(source.Position(), 44100);
    source.Closed();
}

TEST_F(CodecTest, ResetKeepsThePositionAndDropsNothingAudible) {
    TMMCodecFile source;
    source.SetFileName(Fixture("codec_opus.opus"));
    source.Opened();
    source.Started();
    test::PullBuffer buffer(4 * 1000);
    buffer.Load(source);
    source.SetPositionMs(30000);
    source.Reset();
    EXPECT_EQ(source.PositionMs(), 30000);
    buffer.Load(source);
    EXPECT_EQ(source.Position(), 30 * 48000 + 1000);
    source.Closed();
}

TEST_F(CodecTest, DamagedAndForeignFilesEndOrAreRefused) {
    // Refused with the library's reason; the stage is left without a file.
    for (const char* name : {"codec_no_moov.m4a", "codec_random.ogg", "codec_random_magic.ogg",
                             "codec_empty.opus", "codec_video.mp4", "codec_picture.flac"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsCodecFile(Fixture(name)));
        TMMCodecFile source;
        EXPECT_THROW(source.SetFileName(Fixture(name)), EMMCodecError);
        EXPECT_TRUE(source.IsEmpty());
        EXPECT_EQ(source.PWaveFormat(), nullptr);
    }
    EXPECT_FALSE(IsCodecFile(Fixture("")));
    EXPECT_FALSE(IsCodecFile(Fixture("no-such-file.flac")));
    EXPECT_FALSE(IsCodecFile(TUNEFOLD_FIXTURE_DIR)) << "a folder";

    // A file cut short plays what it holds and ends.
    TMMCodecFile cut;
    cut.SetFileName(Fixture("codec_truncated.flac"));
    cut.Opened();
    cut.Started();
    auto r = test::PullAll(cut, 16384);
    ASSERT_TRUE(r.ended);
    const auto reference = Reference("codec_flac");
    ASSERT_GT(r.data.size(), 44100u * 4);
    ASSERT_LT(r.data.size(), reference.size());
    EXPECT_EQ(std::memcmp(r.data.data(), reference.data(), 44100 * 4), 0);
    cut.Closed();

    // A broken frame in the middle (the fixture): what follows it still plays to the file's end.
    TMMCodecFile broken;
    broken.SetFileName(Fixture("codec_broken_frame.flac"));
    broken.Opened();
    broken.Started();
    r = test::PullAll(broken, 16384);
    ASSERT_TRUE(r.ended);
    EXPECT_GT(r.data.size(), reference.size() * 9 / 10);
    EXPECT_LE(Peak(r.data.data(), r.data.size() / 2), Peak(reference.data(), reference.size() / 2));
    // The tail is the file's tail.
    ASSERT_GE(r.data.size(), 4000u);
    EXPECT_EQ(
        std::memcmp(r.data.data() + r.data.size() - 4000, reference.data() + reference.size() - 4000, 4000),
        0);
    broken.Closed();
}

// Random bytes (up to `most` of them, half of the times starting like a FLAC frame) written over a
// random place in [from, to) of a copy of `bytes`; then the stream is played from `startSeconds`
// (estimated from where the damage lies in the file when negative) for at most `seconds`. Nothing
// when the damage is refused as a file.
struct DamagedPlay {
    std::vector<std::int16_t> pcm;
    bool refused = false;
};

DamagedPlay PlayDamaged(std::vector<std::uint8_t> bytes, std::uint32_t seed, std::size_t from, std::size_t to,
                        std::size_t most, double seconds, double lengthSeconds) {
    std::mt19937 random(seed);
    const std::size_t at = from + random() % (to - from);
    const std::size_t count = std::min<std::size_t>(1 + random() % most, bytes.size() - at - 2);
    std::generate_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count,
                    [&] { return static_cast<std::uint8_t>(random()); });
    if (random() % 2 == 0) {
        bytes[at] = 0xFF;
        bytes[at + 1] = 0xF8;
    }
    DamagedPlay play;
    TMMCodec codec;
    try {
        codec.SetMemory(bytes.data(), bytes.size());
    } catch (const EMMCodecError&) {
        play.refused = true; // the damage hit what describes the stream: refused, as it may be
        return play;
    }
    if (lengthSeconds > 0) {
        const double damagedAt = lengthSeconds * static_cast<double>(at) / static_cast<double>(bytes.size());
        codec.SetPositionMs(static_cast<std::int64_t>(std::max(damagedAt - seconds * 2 / 3, 0.0) * 1000));
    }
    const std::size_t wanted = static_cast<std::size_t>(seconds * codec.Info().SampleRate) *
                               static_cast<std::size_t>(codec.Info().PlaybackChannels);
    std::vector<std::int16_t> chunk(8192);
    std::int32_t got = 0;
    while (play.pcm.size() < wanted &&
           (got = codec.ReadData(chunk.data(), static_cast<std::int32_t>(chunk.size() * 2))) > 0) {
        play.pcm.insert(play.pcm.end(), chunk.begin(), chunk.begin() + got / 2);
    }
    return play;
}

TEST_F(CodecTest, RandomDamageInsideAFileNeverSoundsLouderThanTheMusic) {
    // Damage in the middle of a file, on many seeds: the frames it hits are left out or held to the
    // music's level, never played as noise; what it did not hit plays. A lossy decoder may overshoot
    // the music's peak by a little where it conceals a lost frame, never by more than 1 dB. ALAC has
    // no checksum and its decoder takes damage without complaint: it is only asked to play on.
    // Twelve seconds around the damage are played; where it lies in time is estimated from where it
    // lies in the file.
    for (const auto& fx : kFixtures) {
        SCOPED_TRACE(fx.name);
        const auto bytes = test::ReadBytes(File(fx));
        const auto reference = Reference(fx.name);
        const double limit = Peak(reference.data(), reference.size() / 2) * (fx.bits > 0 ? 1.0 : 1.122);
        int played = 0;
        for (std::uint32_t seed = 1; seed <= 24; ++seed) {
            SCOPED_TRACE(seed);
            const auto play =
                PlayDamaged(bytes, seed, bytes.size() / 4, bytes.size() * 3 / 4, 4000, 12.0, 65.0);
            if (play.refused) {
                continue;
            }
            ++played;
            if (fx.kind != CODEC_KIND_ALAC) {
                EXPECT_LE(Peak(play.pcm.data(), play.pcm.size()), limit);
            }
            EXPECT_GT(play.pcm.size(), 12u * 7 / 10 * static_cast<std::size_t>(fx.rate) * 2);
        }
        EXPECT_GE(played, 20) << "most damage lies in the music, not in what describes it";
    }

    // A few bytes inside a FLAC frame now and then still decode as a valid frame of noise: only its
    // checksum tells. Two hundred seeds over the first seven seconds, each played whole.
    auto flac = test::ReadBytes(Fixture("codec_flac.flac"));
    flac.resize(600000);
    const auto reference = Reference("codec_flac");
    const int musicPeak = Peak(reference.data(), reference.size() / 2);
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        const auto play = PlayDamaged(flac, seed, 100000, 500000, 64, 60.0, 0.0);
        ASSERT_FALSE(play.refused);
        EXPECT_LE(Peak(play.pcm.data(), play.pcm.size()), musicPeak);
        EXPECT_GT(play.pcm.size(), 6u * 44100 * 2);
    }
}

TEST_F(CodecTest, MemoryStreamsAndSeekingPastTheEnd) {
    const auto bytes = test::ReadBytes(Fixture("codec_flac_ogg.oga"));
    TMMCodec codec;
    codec.SetMemory(bytes.data(), bytes.size());
    EXPECT_EQ(codec.Info().Kind, CODEC_KIND_FLAC);
    codec.SetPosition(codec.Length() + 100000);
    EXPECT_EQ(codec.Position(), codec.Length());
    std::vector<std::int16_t> pcm(4096);
    EXPECT_EQ(codec.ReadData(pcm.data(), 8192), 0);
    codec.SetPosition(0);
    EXPECT_EQ(codec.ReadData(pcm.data(), 8192), 8192);
    const auto reference = Reference("codec_flac_ogg");
    EXPECT_EQ(std::memcmp(pcm.data(), reference.data(), 8192), 0);
}

TEST(CodecLoader, MissingAndOldLibraries) {
    platform::ScriptedDialogs dialogs;
    platform::ScopedDialogs scope(dialogs);
    UnloadCodecDecoder();
    SetCodecDecoderLibraryName("libmmcodec32_missing.so");
    EXPECT_FALSE(IsCodecFile(Fixture("codec_flac.flac")));
    EXPECT_FALSE(IsCodecFile(Fixture("codec_opus.opus")));
    TMMCodecFile source;
    try {
        source.SetFileName(Fixture("codec_flac.flac"));
        ADD_FAILURE() << "no error";
    } catch (const EMMCodecError& e) {
        EXPECT_NE(std::string(e.what()).find("libmmcodec32.so"), std::string::npos) << e.what();
    }
    // Said once, not once per file.
    auto shown = dialogs.MessageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, kCodecLibraryMissing);
    EXPECT_EQ(shown[0].icon, platform::MsgIcon::Error);
    // Files that are no such container never ask for the library.
    EXPECT_FALSE(IsCodecFile(Fixture("l3_cbr128_joint_44100.mp3")));

    SetCodecDecoderLibraryName("libmmcodec32_old.so");
    EXPECT_FALSE(LoadCodecDecoder());
    shown = dialogs.MessageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, kCodecLibraryTooOld);
    SetCodecDecoderLibraryName("");
    EXPECT_TRUE(LoadCodecDecoder()) << "the next call tries again";
    EXPECT_TRUE(IsCodecFile(Fixture("codec_flac.flac")));
    EXPECT_EQ(CodecDecoder().Version(), MMCODEC_VERSION);
}

} // namespace
} // namespace tunefold
