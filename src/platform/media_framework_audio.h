#pragma once
// Audio decoding through the system's media framework, as Windows Media
// Foundation offers it through OpenCV's capture back end (CAP_MSMF with
// audio stream properties). It reads formats the portable decoders do not
// (AAC, ALAC, WMA in their containers). Other systems have no such framework:
// their implementation answers "not available" and opens nothing.
//
// A Windows implementation opens a cv::VideoCapture on the path with the
// CAP_MSMF back end and the parameters CAP_PROP_AUDIO_STREAM 0 (the first
// audio stream), CAP_PROP_VIDEO_STREAM -1 (no video) and
// CAP_PROP_AUDIO_DATA_DEPTH CV_16S; its rate is
// CAP_PROP_AUDIO_SAMPLES_PER_SECOND, and a chunk is one grab followed by a
// retrieve at CAP_PROP_AUDIO_BASE_INDEX. Every call catches its own errors.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace plx_platform {

// One opened audio stream; destroying it releases the capture. Used by one
// thread at a time.
class MediaAudioCapture {
public:
    virtual ~MediaAudioCapture() = default;
    // Samples per second as the framework reports it; 0 or less when unknown.
    virtual double sample_rate() = 0;
    // The next decoded chunk: `samples` holds `channels` runs of equal length,
    // one per channel (channel-major), as 16-bit signed values. False on a
    // failed grab or retrieve; an empty chunk is returned as true with no
    // samples. Must not throw.
    virtual bool next_chunk(std::vector<std::int16_t>& samples, int& channels) = 0;
};

class MediaFrameworkAudio {
public:
    virtual ~MediaFrameworkAudio() = default;
    // Whether the framework offers audio here. Decided on the first call and
    // fixed for the life of the process; any error while deciding gives false.
    virtual bool available() = 0;
    // The first audio stream of the file, or nothing when it cannot be opened.
    // The caller has checked that `path` is a regular file. Must not throw.
    virtual std::unique_ptr<MediaAudioCapture> open(const QString& path) = 0;
};

MediaFrameworkAudio& media_framework_audio();

}  // namespace plx_platform
