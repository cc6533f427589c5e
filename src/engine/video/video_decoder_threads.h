#pragma once
// How many threads a video decoder may start (module plx_hashing).
//
// OpenCV 4.6 opens its FFmpeg decoders with one thread per online processor
// and has no parameter to ask for fewer. A pool already runs one worker per
// processor, so each worker's decoder threads multiply the load
// (bench_pool_video measures that). The limit set here reaches the decoder
// through our own avcodec_open2, which the executable exports in front of
// FFmpeg's: it sets the thread count of a video decoder about to open and
// hands over to FFmpeg's own. No header of FFmpeg or OpenCV here.

namespace plx_hashing {

// The decoder threads of every video capture opened from now on in this
// process: n > 0 caps them at n; 0 (the start) leaves OpenCV's choice.
// Any thread; a capture already open keeps what it had.
void set_video_decoder_threads(int n);
int video_decoder_threads();

}  // namespace plx_hashing
