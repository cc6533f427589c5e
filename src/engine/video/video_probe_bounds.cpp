// The bounds of a video's format probe, put into the environment at start
// (video_signatures.h): before any decoder is loaded, so no decoder here.

#include "engine/video/video_signatures.h"

namespace plx_hashing {

QByteArray bounded_capture_options(const QByteArray& existing) {
    QByteArray out = existing;
    const auto add = [&out, &existing](const QByteArray& key, int value) {
        for (const QByteArray& pair : existing.split('|'))
            if (pair.split(';').value(0).trimmed() == key) return;
        if (!out.isEmpty()) out += '|';
        out += key + ';' + QByteArray::number(value);
    };
    add("probesize", VIDEO_PROBE_BYTES);
    add("analyzeduration", VIDEO_PROBE_MICROSECONDS);
    return out;
}

void bound_video_probe() {
    qputenv(VIDEO_CAPTURE_OPTIONS_VARIABLE, bounded_capture_options(qgetenv(VIDEO_CAPTURE_OPTIONS_VARIABLE)));
}

}  // namespace plx_hashing
