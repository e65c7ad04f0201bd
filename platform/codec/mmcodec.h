/* The decoder library for the file kinds beside MPEG and WAVE (FLAC, ALAC and AAC in MP4, Ogg
 * Vorbis, Opus, WavPack, Monkey's Audio): a shared library with a C interface over FFmpeg, loaded by
 * the player at run time on first use. It opens a file (or bytes in memory), reports the stream and
 * its tags, decodes the first audio stream to 16-bit PCM of one or two channels at the stream's own
 * rate, and seeks to the sample. */
#ifndef TUNEFOLD_MMCODEC_H
#define TUNEFOLD_MMCODEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The file name the loader looks for, and the interface version it needs at least. */
#define MMCODEC_LIBRARY_NAME "libmmcodec32.so"
#define MMCODEC_VERSION 1

/* What a stream holds. */
enum {
    CODEC_KIND_NONE = 0,
    CODEC_KIND_FLAC = 1,
    CODEC_KIND_ALAC = 2,
    CODEC_KIND_AAC = 3,
    CODEC_KIND_VORBIS = 4,
    CODEC_KIND_OPUS = 5,
    CODEC_KIND_WAVPACK = 6,
    CODEC_KIND_APE = 7
};

typedef struct TMMCodecInfo {
    int32_t Kind;             /* CODEC_KIND_* */
    int32_t SampleRate;       /* Hz, as stored and as decoded */
    int32_t Channels;         /* channels stored */
    int32_t PlaybackChannels; /* channels decoded: 1, or 2 (more are folded into two) */
    int32_t BitsPerSample;    /* bits of a lossless stream's samples, 0 for a lossy one */
    int32_t BitRate;          /* average kbit/s */
    int64_t Samples;          /* length in sample frames, gapless trimming applied */
    char CodecName[32];       /* "FLAC", "ALAC", "AAC LC", "HE-AAC", "Vorbis", "Opus", ... */
} TMMCodecInfo;

typedef void* TCodecHandle;

enum {
    CODEC_OK = 0,
    CODEC_ERR_OPEN = 1,      /* the file cannot be read */
    CODEC_ERR_NOT_AUDIO = 2, /* no audio stream of a kind this library plays, or a video */
    CODEC_ERR_HANDLE = 3,
    CODEC_ERR_PARAM = 4,
    CODEC_ERR_MEMORY = 5,
    CODEC_ERR_SEEK = 6,
    CODEC_ERR_DECODE = 7
};

/* The text fields of the file's tags (Vorbis comments, MP4 atoms, APEv2), as UTF-8. */
enum { CODEC_TEXT_TITLE = 0, CODEC_TEXT_ARTIST = 1, CODEC_TEXT_ALBUM = 2 };

int32_t codec_Version(void);
/* Opens a file; null with *code set when it is no such audio file. */
TCodecHandle codec_Open(const char* name, int32_t* code);
/* The same for `size` bytes at `data`, which must stay valid until the handle is closed. */
TCodecHandle codec_OpenMemory(const void* data, size_t size, int32_t* code);
void codec_Close(TCodecHandle* handle);
int32_t codec_GetInfo(TCodecHandle handle, TMMCodecInfo* info);
/* Copies one field (its first value, NUL-terminated, cut at a character boundary to fit `size`);
 * an empty text when the file has no such field. */
int32_t codec_GetTextTag(TCodecHandle handle, int32_t field, char* buffer, int32_t size);
/* Decodes up to `frames` sample frames of PlaybackChannels 16-bit samples into `buffer`: the count
 * decoded, 0 at the end of the stream, minus an error code. A damaged stretch is skipped. */
int32_t codec_Read(TCodecHandle handle, int16_t* buffer, int32_t frames);
/* 1 when no sample follows (decoding ahead to find out, what it decodes is kept), else 0. */
int32_t codec_GetDone(TCodecHandle handle);
/* Moves to sample frame `sample` (0 .. Samples); the next read starts exactly there. */
int32_t codec_Seek(TCodecHandle handle, int64_t sample);
/* The sample frame the next read starts at. */
int64_t codec_GetPosition(TCodecHandle handle);
int32_t codec_GetErrorText(int32_t code, char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
