// The decoder library over FFmpeg. Files are read through an I/O context of our own (plain reads of
// a regular file, or bytes in memory), so no name ever reaches one of FFmpeg's network protocols;
// only the containers and codecs of the kinds the player lists are accepted, and a file with a video
// stream is no audio file. Samples are turned into 16 bits here rather than by libswresample: the
// rounding and the fold of many channels into two must be those the WAVE path uses, sample for
// sample.
#include "platform/codec/mmcodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace {

constexpr int kIOBufferBytes = 64 * 1024;
// Damaged packets in a row before a stream counts as ended: a file of garbage must end, not spin.
constexpr int kMaxBadPackets = 200;
// Decoded frames after a damaged packet that may still carry its damage (a lossy decoder's overlap,
// a packet the decoder took without complaint).
constexpr int kGuardedFrames = 2;
// How far past a damaged WavPack block header the next block is looked for.
constexpr std::int64_t kMaxResyncBytes = 4 * 1024 * 1024;

// Frames next to damage are held to the level of the music before them. Damage is what the decoder
// reports: a packet it refuses (checksums included, see OpenDecoder), or an error it logs while it
// takes one. Frames right after it are guarded too. Codecs without a checksum can still decode
// damage silently (ALAC): that is not seen here.
class DamageGuard {
public:
    void Damaged() { guarded_ = kGuardedFrames; }
    // Called for each decoded frame's samples, in order: limits them when they may be damaged.
    void Frame(std::int16_t* samples, std::size_t count, bool damaged) {
        int peak = 0;
        for (std::size_t i = 0; i < count; ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        }
        if (damaged) {
            guarded_ = kGuardedFrames;
        } else if (guarded_ > 0) {
            --guarded_;
            damaged = true;
        }
        if (!damaged) {
            peaks_[next_] = peak;
            next_ = (next_ + 1) % peaks_.size();
            return;
        }
        const int level = *std::max_element(peaks_.begin(), peaks_.end());
        if (peak > level) {
            // Brought down to the music's level; with no music before it, silence.
            const double gain = static_cast<double>(level) / peak;
            for (std::size_t i = 0; i < count; ++i) {
                samples[i] = static_cast<std::int16_t>(std::lround(samples[i] * gain));
            }
        }
    }
    void Reset() {
        guarded_ = 0;
        peaks_.fill(0);
    }

private:
    std::array<int, 8> peaks_{}; // the last good frames' peaks
    std::size_t next_ = 0;
    int guarded_ = 0;
};

// Where the bytes come from: a file of ours, or memory the caller keeps.
struct ByteSource {
    FILE* file = nullptr;
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t pos = 0;

    ~ByteSource() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }

    static int Read(void* opaque, std::uint8_t* buf, int n) {
        auto* s = static_cast<ByteSource*>(opaque);
        if (s->file != nullptr) {
            const std::size_t got = std::fread(buf, 1, static_cast<std::size_t>(n), s->file);
            return got == 0 ? AVERROR_EOF : static_cast<int>(got);
        }
        const std::int64_t left = s->size - s->pos;
        if (left <= 0) {
            return AVERROR_EOF;
        }
        const int count = static_cast<int>(std::min<std::int64_t>(left, n));
        std::memcpy(buf, s->data + s->pos, static_cast<std::size_t>(count));
        s->pos += count;
        return count;
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
        auto* s = static_cast<ByteSource*>(opaque);
        if ((whence & AVSEEK_SIZE) != 0) {
            return s->size;
        }
        whence &= ~AVSEEK_FORCE;
        std::int64_t base = 0;
        if (whence == SEEK_CUR) {
            base = s->file != nullptr ? ftello(s->file) : s->pos;
        } else if (whence == SEEK_END) {
            base = s->size;
        } else if (whence != SEEK_SET) {
            return -1;
        }
        const std::int64_t target = base + offset;
        if (target < 0) {
            return -1;
        }
        if (s->file != nullptr) {
            return fseeko(s->file, target, SEEK_SET) == 0 ? target : -1;
        }
        s->pos = std::min(target, s->size);
        return s->pos;
    }
};

struct KindRow {
    AVCodecID id;
    int kind;
    const char* name;
    bool lossless;
};
constexpr KindRow kKinds[] = {
    {AV_CODEC_ID_FLAC, CODEC_KIND_FLAC, "FLAC", true},
    {AV_CODEC_ID_ALAC, CODEC_KIND_ALAC, "ALAC", true},
    {AV_CODEC_ID_AAC, CODEC_KIND_AAC, "AAC", false},
    {AV_CODEC_ID_VORBIS, CODEC_KIND_VORBIS, "Vorbis", false},
    {AV_CODEC_ID_OPUS, CODEC_KIND_OPUS, "Opus", false},
    {AV_CODEC_ID_WAVPACK, CODEC_KIND_WAVPACK, "WavPack", true},
    {AV_CODEC_ID_APE, CODEC_KIND_APE, "Monkey's Audio", true},
};

// The containers those come in: FLAC and Ogg, MP4, WavPack and Monkey's Audio files.
bool KnownContainer(const char* name) {
    static const char* const kNames[] = {"flac", "ogg", "mov,mp4,m4a,3gp,3g2,mj2", "wv", "ape"};
    for (const char* n : kNames) {
        if (std::strcmp(name, n) == 0) {
            return true;
        }
    }
    return false;
}

struct Decoder {
    ByteSource source;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    TMMCodecInfo info{};
    std::string texts[3];
    // Left and right gain of each decoded channel.
    std::vector<double> gainLeft, gainRight;
    int inChannels = 0;
    // Decoded samples not read yet, interleaved.
    std::vector<std::int16_t> pending;
    std::size_t pendingFrame = 0;
    std::int64_t position = 0; // sample frame of the next read
    std::int64_t startPts = 0; // stream time of sample frame 0
    bool startKnown = false;
    std::int64_t seekTarget = -1; // a seek's sample frame until its first samples arrive
    bool demuxDone = false;
    bool drained = false;
    bool endKnown = false; // info.Samples is the end of the music
    DamageGuard guard;
    bool errorLogged = false; // the decoder complained since the last frame
    bool wavPack = false;

    ~Decoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    std::size_t PendingFrames() const {
        return pending.size() / static_cast<std::size_t>(info.PlaybackChannels) - pendingFrame;
    }
};

void QuietOnce() {
    static std::once_flag once;
    // Damaged files are expected here and answered by the player; FFmpeg's own complaints on the
    // terminal would only repeat them, once per damaged packet. An error the decoder or the demuxer
    // reports (a packet it refuses, a page whose checksum fails) marks the next frame damaged: both
    // contexts carry their Decoder as user data, and they run on the thread that asked for the frame.
    std::call_once(once, [] {
        av_log_set_callback([](void* context, int level, const char*, va_list) {
            if (level > AV_LOG_ERROR || context == nullptr) {
                return;
            }
            const AVClass* kind = *static_cast<const AVClass* const*>(context);
            void* user = nullptr;
            if (kind == avcodec_get_class()) {
                user = static_cast<AVCodecContext*>(context)->opaque;
            } else if (kind == avformat_get_class()) {
                user = static_cast<AVFormatContext*>(context)->opaque;
            }
            if (user != nullptr) {
                static_cast<Decoder*>(user)->errorLogged = true;
            }
        });
    });
}

// A WavPack file has no way back into step after a damaged block header: the demuxer only reads
// the next 32 bytes as the next header. The next block's mark is looked for instead.
bool ResyncWavPack(Decoder& d) {
    AVIOContext* pb = d.fmt->pb;
    std::uint32_t window = 0;
    for (std::int64_t n = 0; n < kMaxResyncBytes && avio_feof(pb) == 0; ++n) {
        window = (window << 8) | static_cast<std::uint32_t>(avio_r8(pb));
        if (n >= 3 && window == MKBETAG('w', 'v', 'p', 'k')) {
            return avio_seek(pb, -4, SEEK_CUR) >= 0;
        }
    }
    return false;
}

// A sample scaled to 16-bit steps, rounded half away from zero and saturated, as the WAVE path
// rounds (std::lround). Scaled samples of float and integer streams are exact in a double and so
// is adding one half to them: the cast after it rounds as lround does, without its library call.
std::int16_t Round16Scaled(double scaled) {
    if (!(scaled > -32768.0)) {
        return scaled != scaled ? 0 : -32768;
    }
    if (scaled >= 32767.0) {
        return 32767;
    }
    return static_cast<std::int16_t>(scaled >= 0.0 ? static_cast<int>(scaled + 0.5)
                                                   : static_cast<int>(scaled - 0.5));
}

// The same for a sample that may not be exact in steps of a half (a double, a weighted sum).
std::int16_t Round16(double v) {
    const double scaled = v * 32768.0;
    if (!(scaled > -32768.0)) {
        return scaled != scaled ? 0 : -32768;
    }
    if (scaled >= 32767.0) {
        return 32767;
    }
    return static_cast<std::int16_t>(std::lround(scaled));
}

// The gains of each channel: one or two channels as they are, more folded into two with the ITU-R
// BS.775 proportions (front left and right at 1, centre and surrounds at -3 dB, the low-frequency
// channel left out).
void BuildGains(Decoder& d, const AVChannelLayout& stored) {
    constexpr double kMinus3dB = 0.70710678118654752;
    const int n = stored.nb_channels;
    d.inChannels = n;
    d.gainLeft.assign(static_cast<std::size_t>(n), 0.0);
    d.gainRight.assign(static_cast<std::size_t>(n), 0.0);
    if (n <= 2) {
        d.info.PlaybackChannels = n;
        return;
    }
    d.info.PlaybackChannels = 2;
    AVChannelLayout layout{};
    if (stored.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, n);
    } else {
        av_channel_layout_copy(&layout, &stored);
    }
    for (int i = 0; i < n; ++i) {
        double& left = d.gainLeft[static_cast<std::size_t>(i)];
        double& right = d.gainRight[static_cast<std::size_t>(i)];
        switch (av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(i))) {
        case AV_CHAN_FRONT_LEFT:
        case AV_CHAN_FRONT_LEFT_OF_CENTER:
            left = 1.0;
            break;
        case AV_CHAN_FRONT_RIGHT:
        case AV_CHAN_FRONT_RIGHT_OF_CENTER:
            right = 1.0;
            break;
        case AV_CHAN_FRONT_CENTER:
        case AV_CHAN_BACK_CENTER:
            left = right = kMinus3dB;
            break;
        case AV_CHAN_BACK_LEFT:
        case AV_CHAN_SIDE_LEFT:
            left = kMinus3dB;
            break;
        case AV_CHAN_BACK_RIGHT:
        case AV_CHAN_SIDE_RIGHT:
            right = kMinus3dB;
            break;
        default:
            break;
        }
    }
    av_channel_layout_uninit(&layout);
    // Then each side is scaled so that its gains add up to at most 1: every channel at full scale
    // at once still fits, as on the WAVE path.
    for (std::vector<double>* side : {&d.gainLeft, &d.gainRight}) {
        double sum = 0;
        for (const double g : *side) {
            sum += g;
        }
        if (sum > 1.0) {
            for (double& g : *side) {
                g /= sum;
            }
        }
    }
}

// Sample `i` of channel `c` of a frame, scaled to -1 .. 1.
template <typename T, bool Planar>
double SampleAt(const AVFrame* f, int channels, int c, int i) {
    T v;
    if constexpr (Planar) {
        v = reinterpret_cast<const T*>(f->extended_data[c])[i];
    } else {
        v = reinterpret_cast<const T*>(f->extended_data[0])[static_cast<std::ptrdiff_t>(i) * channels + c];
    }
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return (static_cast<int>(v) - 128) / 128.0;
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
        return v / 32768.0;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return v / 2147483648.0;
    } else {
        return static_cast<double>(v);
    }
}

template <typename T, bool Planar>
void ConvertSamples(Decoder& d, const AVFrame* f, int skip, std::int16_t* out) {
    const int n = d.inChannels;
    const int count = f->nb_samples - skip;
    if constexpr (std::is_same_v<T, std::int16_t>) {
        // Already 16 bits: copied (interleaved where the decoder gives planes).
        if (n <= 2) {
            if constexpr (!Planar) {
                std::memcpy(out, reinterpret_cast<const std::int16_t*>(f->extended_data[0]) + skip * n,
                            static_cast<std::size_t>(count) * static_cast<std::size_t>(n) * 2);
            } else {
                for (int c = 0; c < n; ++c) {
                    const auto* p = reinterpret_cast<const std::int16_t*>(f->extended_data[c]) + skip;
                    for (int i = 0; i < count; ++i) {
                        out[i * n + c] = p[i];
                    }
                }
            }
            return;
        }
    }
    // A double sample may carry more bits than adding a half keeps exact: lround itself rounds it.
    const auto round = [](double v) {
        if constexpr (std::is_same_v<T, double>) {
            return Round16(v);
        } else {
            return Round16Scaled(v * 32768.0);
        }
    };
    if (n <= 2) {
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < n; ++c) {
                out[i * n + c] = round(SampleAt<T, Planar>(f, n, c, i + skip));
            }
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        double left = 0.0;
        double right = 0.0;
        for (int c = 0; c < n; ++c) {
            const double v = SampleAt<T, Planar>(f, n, c, i + skip);
            left += v * d.gainLeft[static_cast<std::size_t>(c)];
            right += v * d.gainRight[static_cast<std::size_t>(c)];
        }
        // Sums of weighted samples are not exact in halves: lround rounds them.
        out[2 * i] = Round16(left);
        out[2 * i + 1] = Round16(right);
    }
}

template <typename T>
void ConvertFrame(Decoder& d, const AVFrame* f, bool planar, int skip, std::int16_t* out) {
    if (planar) {
        ConvertSamples<T, true>(d, f, skip, out);
    } else {
        ConvertSamples<T, false>(d, f, skip, out);
    }
}

// Appends the frame's samples from `skip` on to the pending ones; false for a sample format this
// library does not know.
bool TakeFrame(Decoder& d, const AVFrame* f, int skip) {
    if (f->ch_layout.nb_channels != d.inChannels) {
        return false; // a stream that changes its channels midway is not followed
    }
    const std::size_t outCh = static_cast<std::size_t>(d.info.PlaybackChannels);
    const std::size_t start = d.pending.size();
    d.pending.resize(start + static_cast<std::size_t>(f->nb_samples - skip) * outCh);
    std::int16_t* out = d.pending.data() + start;
    const auto format = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        ConvertFrame<std::uint8_t>(d, f, planar, skip, out);
        return true;
    case AV_SAMPLE_FMT_S16:
        ConvertFrame<std::int16_t>(d, f, planar, skip, out);
        return true;
    case AV_SAMPLE_FMT_S32:
        ConvertFrame<std::int32_t>(d, f, planar, skip, out);
        return true;
    case AV_SAMPLE_FMT_FLT:
        ConvertFrame<float>(d, f, planar, skip, out);
        return true;
    case AV_SAMPLE_FMT_DBL:
        ConvertFrame<double>(d, f, planar, skip, out);
        return true;
    default:
        d.pending.resize(start);
        return false;
    }
}

// The sample frame a decoded frame starts at, -1 when it carries no time.
std::int64_t FrameStart(const Decoder& d, const AVFrame* f) {
    const std::int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE || !d.startKnown) {
        return -1;
    }
    return av_rescale_q(pts - d.startPts, d.timeBase, AVRational{1, d.info.SampleRate});
}

// Decodes until some samples are pending; false at the end of the stream (or on an error that
// ends it).
bool Fill(Decoder& d) {
    int bad = 0;
    while (d.PendingFrames() == 0) {
        if (d.pendingFrame > 0) {
            d.pending.clear();
            d.pendingFrame = 0;
        }
        int r = avcodec_receive_frame(d.ctx, d.frame);
        if (r == 0) {
            if (!d.startKnown && d.frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                d.startPts = d.frame->best_effort_timestamp;
                d.startKnown = true;
            }
            int skip = 0;
            const std::int64_t at = FrameStart(d, d.frame);
            if (d.seekTarget >= 0 && at >= 0) {
                if (at + d.frame->nb_samples <= d.seekTarget) {
                    av_frame_unref(d.frame);
                    continue; // wholly before the target
                }
                skip = static_cast<int>(std::max<std::int64_t>(d.seekTarget - at, 0));
                // Where it landed: the target, or a later frame's start when the target's frame is gone.
                d.position = std::max(at, d.seekTarget);
            }
            d.seekTarget = -1;
            const std::size_t start = d.pending.size();
            const bool ok = TakeFrame(d, d.frame, skip);
            av_frame_unref(d.frame);
            if (!ok) {
                return false;
            }
            d.guard.Frame(d.pending.data() + start, d.pending.size() - start, d.errorLogged);
            d.errorLogged = false;
            continue;
        }
        if (r == AVERROR_EOF) {
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            // A frame that cannot be decoded is left out; the stream goes on after it.
            d.guard.Damaged();
            if (++bad > kMaxBadPackets) {
                return false;
            }
            continue;
        }
        if (d.demuxDone) {
            if (d.drained) {
                return false;
            }
            d.drained = true;
            avcodec_send_packet(d.ctx, nullptr);
            continue;
        }
        r = av_read_frame(d.fmt, d.packet);
        if (r < 0) {
            if (r != AVERROR_EOF && d.wavPack && ++bad <= kMaxBadPackets && ResyncWavPack(d)) {
                d.guard.Damaged();
                continue;
            }
            d.demuxDone = true; // the end, or a file cut short: what was read plays to its end
            continue;
        }
        if (d.packet->stream_index == d.stream) {
            r = avcodec_send_packet(d.ctx, d.packet);
            if (r < 0 && r != AVERROR(EAGAIN)) {
                d.guard.Damaged();
                if (++bad > kMaxBadPackets) {
                    av_packet_unref(d.packet);
                    return false;
                }
            }
            if (r == 0) {
                bad = 0;
            }
        }
        av_packet_unref(d.packet);
    }
    return true;
}

std::string Tag(const AVDictionary* meta, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(meta, key, nullptr, 0);
    return e != nullptr && e->value != nullptr ? std::string(e->value) : std::string();
}

void ReadTags(Decoder& d) {
    static const char* const kKeys[] = {"title", "artist", "album"};
    const AVDictionary* streamMeta = d.fmt->streams[d.stream]->metadata;
    for (int i = 0; i < 3; ++i) {
        // Ogg keeps its comments with the stream, the other containers with the file.
        std::string v = Tag(d.fmt->metadata, kKeys[i]);
        if (v.empty()) {
            v = Tag(streamMeta, kKeys[i]);
        }
        d.texts[i] = std::move(v);
    }
}

std::int32_t Describe(Decoder& d, const KindRow& row) {
    const AVStream* st = d.fmt->streams[d.stream];
    const AVCodecParameters* par = st->codecpar;
    TMMCodecInfo& info = d.info;
    info.Kind = row.kind;
    d.wavPack = row.kind == CODEC_KIND_WAVPACK;
    info.SampleRate = d.ctx->sample_rate;
    info.Channels = d.ctx->ch_layout.nb_channels;
    std::string name = row.name;
    if (row.kind == CODEC_KIND_AAC) {
        switch (par->profile) {
        case FF_PROFILE_AAC_LOW:
            name = "AAC LC";
            break;
        case FF_PROFILE_AAC_HE:
            name = "HE-AAC";
            break;
        case FF_PROFILE_AAC_HE_V2:
            name = "HE-AACv2";
            break;
        default:
            break;
        }
    }
    std::snprintf(info.CodecName, sizeof info.CodecName, "%s", name.c_str());
    if (row.lossless) {
        int bits = d.ctx->bits_per_raw_sample > 0 ? d.ctx->bits_per_raw_sample : par->bits_per_raw_sample;
        if (bits <= 0) {
            bits = par->bits_per_coded_sample;
        }
        if (bits <= 0) {
            bits = av_get_bytes_per_sample(d.ctx->sample_fmt) * 8;
        }
        info.BitsPerSample = bits;
    }
    std::int64_t bitRate = par->bit_rate > 0 ? par->bit_rate : d.fmt->bit_rate;
    info.BitRate = static_cast<std::int32_t>(std::clamp<std::int64_t>((bitRate + 500) / 1000, 0, 1000000));
    std::int64_t samples = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        samples = av_rescale_q(st->duration, st->time_base, AVRational{1, info.SampleRate});
        // An Ogg Opus stream's time counts the decoder's pre-skip, which never plays.
        if (row.kind == CODEC_KIND_OPUS) {
            samples -= par->initial_padding;
        }
    } else if (d.fmt->duration != AV_NOPTS_VALUE && d.fmt->duration > 0) {
        samples = av_rescale_q(d.fmt->duration, AV_TIME_BASE_Q, AVRational{1, info.SampleRate});
    }
    info.Samples = std::max<std::int64_t>(samples, 0);
    // A length the file states (not one guessed from its bit rate) is where the music ends: the
    // padding an encoder adds to fill its last frame is not played, as the file asks.
    d.endKnown = info.Samples > 0 && d.fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    return CODEC_OK;
}

std::int32_t OpenDecoder(Decoder& d) {
    QuietOnce();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferBytes));
    if (buffer == nullptr) {
        return CODEC_ERR_MEMORY;
    }
    d.io = avio_alloc_context(buffer, kIOBufferBytes, 0, &d.source, &ByteSource::Read, nullptr,
                              &ByteSource::Seek);
    if (d.io == nullptr) {
        av_free(buffer);
        return CODEC_ERR_MEMORY;
    }
    d.fmt = avformat_alloc_context();
    if (d.fmt == nullptr) {
        return CODEC_ERR_MEMORY;
    }
    d.fmt->pb = d.io;
    d.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    d.fmt->opaque = &d;
    if (avformat_open_input(&d.fmt, nullptr, nullptr, nullptr) < 0) {
        return CODEC_ERR_NOT_AUDIO; // the context is freed by the failed open
    }
    if (!KnownContainer(d.fmt->iformat->name) || avformat_find_stream_info(d.fmt, nullptr) < 0) {
        return CODEC_ERR_NOT_AUDIO;
    }
    const KindRow* row = nullptr;
    for (unsigned i = 0; i < d.fmt->nb_streams; ++i) {
        const AVStream* st = d.fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            return CODEC_ERR_NOT_AUDIO; // a film is no audio file, even with a sound track
        }
        if (par->codec_type != AVMEDIA_TYPE_AUDIO || d.stream >= 0) {
            continue;
        }
        for (const KindRow& k : kKinds) {
            if (k.id == par->codec_id) {
                row = &k;
                d.stream = static_cast<int>(i);
            }
        }
        if (row == nullptr) {
            return CODEC_ERR_NOT_AUDIO; // the first audio stream is one of another kind
        }
    }
    if (row == nullptr) {
        return CODEC_ERR_NOT_AUDIO;
    }
    AVStream* st = d.fmt->streams[d.stream];
    for (unsigned i = 0; i < d.fmt->nb_streams; ++i) {
        if (static_cast<int>(i) != d.stream) {
            d.fmt->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) {
        return CODEC_ERR_NOT_AUDIO;
    }
    d.ctx = avcodec_alloc_context3(codec);
    if (d.ctx == nullptr) {
        return CODEC_ERR_MEMORY;
    }
    if (avcodec_parameters_to_context(d.ctx, st->codecpar) < 0) {
        return CODEC_ERR_NOT_AUDIO;
    }
    d.ctx->pkt_timebase = st->time_base;
    d.ctx->thread_count = 1;
    // A frame whose checksum fails (FLAC, WavPack) is refused instead of played: damage decoded as if
    // it were music is noise at full scale. The decoders only log a failed check unless told to give
    // the frame up.
    d.ctx->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
    d.ctx->opaque = &d;
    if (avcodec_open2(d.ctx, codec, nullptr) < 0) {
        return CODEC_ERR_NOT_AUDIO;
    }
    const int channels = d.ctx->ch_layout.nb_channels;
    if (d.ctx->sample_rate < 1000 || d.ctx->sample_rate > 768000 || channels < 1 || channels > 64) {
        return CODEC_ERR_NOT_AUDIO;
    }
    d.timeBase = st->time_base;
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (d.packet == nullptr || d.frame == nullptr) {
        return CODEC_ERR_MEMORY;
    }
    BuildGains(d, d.ctx->ch_layout);
    ReadTags(d);
    // What was said while the file was probed is no damage of the music.
    d.errorLogged = false;
    // The first samples decide: a file whose stream will not decode is no audio file.
    if (!Fill(d)) {
        return CODEC_ERR_NOT_AUDIO;
    }
    return Describe(d, *row);
}

Decoder* From(TCodecHandle handle) {
    return static_cast<Decoder*>(handle);
}

TCodecHandle Finish(Decoder* d, std::int32_t result, std::int32_t* code) {
    if (code != nullptr) {
        *code = result;
    }
    if (result != CODEC_OK) {
        delete d;
        return nullptr;
    }
    return d;
}

} // namespace

extern "C" {

int32_t codec_Version(void) {
    return MMCODEC_VERSION;
}

TCodecHandle codec_Open(const char* name, int32_t* code) {
    auto* d = new (std::nothrow) Decoder;
    if (d == nullptr) {
        return Finish(d, CODEC_ERR_MEMORY, code);
    }
    struct stat st {};
    if (name == nullptr || stat(name, &st) != 0 || !S_ISREG(st.st_mode)) {
        return Finish(d, CODEC_ERR_OPEN, code);
    }
    d->source.file = std::fopen(name, "rb");
    if (d->source.file == nullptr) {
        return Finish(d, CODEC_ERR_OPEN, code);
    }
    d->source.size = st.st_size;
    return Finish(d, OpenDecoder(*d), code);
}

TCodecHandle codec_OpenMemory(const void* data, size_t size, int32_t* code) {
    auto* d = new (std::nothrow) Decoder;
    if (d == nullptr) {
        return Finish(d, CODEC_ERR_MEMORY, code);
    }
    if (data == nullptr && size > 0) {
        return Finish(d, CODEC_ERR_PARAM, code);
    }
    d->source.data = static_cast<const std::uint8_t*>(data);
    d->source.size = static_cast<std::int64_t>(size);
    return Finish(d, OpenDecoder(*d), code);
}

void codec_Close(TCodecHandle* handle) {
    if (handle != nullptr) {
        delete From(*handle);
        *handle = nullptr;
    }
}

int32_t codec_GetInfo(TCodecHandle handle, TMMCodecInfo* info) {
    Decoder* d = From(handle);
    if (d == nullptr) {
        return CODEC_ERR_HANDLE;
    }
    if (info == nullptr) {
        return CODEC_ERR_PARAM;
    }
    *info = d->info;
    return CODEC_OK;
}

int32_t codec_GetTextTag(TCodecHandle handle, int32_t field, char* buffer, int32_t size) {
    Decoder* d = From(handle);
    if (d == nullptr) {
        return CODEC_ERR_HANDLE;
    }
    if (field < CODEC_TEXT_TITLE || field > CODEC_TEXT_ALBUM || buffer == nullptr || size < 1) {
        return CODEC_ERR_PARAM;
    }
    const std::string& text = d->texts[field];
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    // Never end on half a character.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return CODEC_OK;
}

int32_t codec_Read(TCodecHandle handle, int16_t* buffer, int32_t frames) {
    Decoder* d = From(handle);
    if (d == nullptr) {
        return -CODEC_ERR_HANDLE;
    }
    if (buffer == nullptr || frames < 0) {
        return -CODEC_ERR_PARAM;
    }
    const std::size_t ch = static_cast<std::size_t>(d->info.PlaybackChannels);
    if (d->endKnown) {
        frames = static_cast<int32_t>(std::clamp<std::int64_t>(d->info.Samples - d->position, 0, frames));
    }
    std::int32_t done = 0;
    while (done < frames) {
        if (d->PendingFrames() == 0 && !Fill(*d)) {
            break;
        }
        const std::size_t n =
            std::min<std::size_t>(d->PendingFrames(), static_cast<std::size_t>(frames - done));
        std::memcpy(buffer + static_cast<std::size_t>(done) * ch, d->pending.data() + d->pendingFrame * ch,
                    n * ch * sizeof(std::int16_t));
        d->pendingFrame += n;
        done += static_cast<std::int32_t>(n);
        d->position += static_cast<std::int64_t>(n);
    }
    return done;
}

int32_t codec_GetDone(TCodecHandle handle) {
    Decoder* d = From(handle);
    if (d == nullptr) {
        return 1;
    }
    if (d->endKnown && d->position >= d->info.Samples) {
        return 1;
    }
    return d->PendingFrames() > 0 || Fill(*d) ? 0 : 1;
}

int32_t codec_Seek(TCodecHandle handle, int64_t sample) {
    Decoder* d = From(handle);
    if (d == nullptr) {
        return CODEC_ERR_HANDLE;
    }
    if (sample < 0) {
        return CODEC_ERR_PARAM;
    }
    if (d->info.Samples > 0) {
        sample = std::min(sample, d->info.Samples);
    }
    const std::int64_t ts =
        d->startPts + av_rescale_q(sample, AVRational{1, d->info.SampleRate}, d->timeBase);
    int r = av_seek_frame(d->fmt, d->stream, ts, AVSEEK_FLAG_BACKWARD);
    if (r < 0) {
        r = avformat_seek_file(d->fmt, d->stream, std::numeric_limits<std::int64_t>::min(), ts, ts, 0);
    }
    if (r < 0 && sample == 0) {
        r = av_seek_frame(d->fmt, d->stream, 0, AVSEEK_FLAG_BYTE);
    }
    if (r < 0) {
        return CODEC_ERR_SEEK;
    }
    avcodec_flush_buffers(d->ctx);
    d->guard.Reset();
    d->errorLogged = false;
    d->pending.clear();
    d->pendingFrame = 0;
    d->demuxDone = false;
    d->drained = false;
    d->position = sample;
    d->seekTarget = sample;
    return CODEC_OK;
}

int64_t codec_GetPosition(TCodecHandle handle) {
    const Decoder* d = From(handle);
    return d == nullptr ? 0 : d->position;
}

int32_t codec_GetErrorText(int32_t code, char* buffer, int32_t size) {
    static const char* const kTexts[] = {"No error",
                                         "The file cannot be read",
                                         "The file holds no audio stream of a kind that can be played",
                                         "Invalid decoder handle",
                                         "Invalid parameter",
                                         "Out of memory",
                                         "The file cannot be positioned",
                                         "The stream cannot be decoded"};
    if (buffer == nullptr || size < 1 || code < 0 ||
        code >= static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0])) {
        return CODEC_ERR_PARAM;
    }
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", kTexts[code]);
    return CODEC_OK;
}

} // extern "C"
