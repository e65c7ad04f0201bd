// A decoder library of an old release: only the version entry point, below what the player needs.
#include "platform/codec/mmcodec.h"

extern "C" int32_t codec_Version(void) {
    return 0;
}
