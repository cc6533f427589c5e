#include "engine/video/video_decoder_threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace plx_hashing {
namespace {

std::atomic<int> decoder_threads{0};

using OpenCodecFn = int (*)(AVCodecContext*, const AVCodec*, AVDictionary**);

// FFmpeg's own avcodec_open2: the next definition after the executable's.
OpenCodecFn ffmpeg_open_codec() {
    static const OpenCodecFn fn = reinterpret_cast<OpenCodecFn>(::dlsym(RTLD_NEXT, "avcodec_open2"));
    return fn;
}

}  // namespace

void set_video_decoder_threads(int n) { decoder_threads.store(std::max(0, n), std::memory_order_relaxed); }

int video_decoder_threads() { return decoder_threads.load(std::memory_order_relaxed); }

}  // namespace plx_hashing

// Every avcodec_open2 of the process comes here first: OpenCV's capture sets
// thread_count just before its call, so this is the last word on it. Other
// codecs and a limit of 0 pass through untouched.
extern "C" __attribute__((visibility("default"))) int avcodec_open2(AVCodecContext* context, const AVCodec* codec,
                                                                    AVDictionary** options) {
    const plx_hashing::OpenCodecFn open = plx_hashing::ffmpeg_open_codec();
    if (!open) return AVERROR(ENOSYS);
    const int limit = plx_hashing::video_decoder_threads();
    const AVCodec* opening = codec ? codec : context ? context->codec : nullptr;
    if (limit > 0 && context && opening && opening->type == AVMEDIA_TYPE_VIDEO && av_codec_is_decoder(opening))
        context->thread_count = limit;
    return open(context, codec, options);
}
