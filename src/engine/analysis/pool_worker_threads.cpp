// The decoders' threads in a pool worker (pool_worker_init.h).

#include "engine/analysis/pool_worker_init.h"

#include "engine/video/video_decoder_threads.h"

#include <opencv2/core/utility.hpp>

#include <thread>

namespace plx_hashing {

void _limit_decoder_threads(int n_workers) {
    set_video_decoder_threads(POOL_VIDEO_DECODER_THREADS);
    try {
        cv::setNumThreads(pool_cv_threads(n_workers, int(std::thread::hardware_concurrency())));
    } catch (...) {
    }
}

}  // namespace plx_hashing
