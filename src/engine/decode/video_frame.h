#pragma once
// The representative frame of a video (module plx_hashing): the picture that
// stands for a video wherever a still image is wanted (hashing through the
// image opener, thumbnails, previews). No OpenCV here.
//
// Threads: any; each call opens its own captures and releases them before it
// returns. Cost: one positioned read plus at most FLAT_SKIP_MAX_FRAMES more;
// a seek-unsafe video at most SEQ_SEEK_MAX_FRAMES + 1 sequential reads.

#include "engine/decode/opened_image.h"
#include "engine/video/video_signatures.h"

#include <QImage>
#include <QString>

#include <variant>

namespace plx_hashing {

// The message of the error when a video gives no frame at all.
inline constexpr char NO_FRAME_ERROR[] = "no frame";

// The middle frame of the video at `path` (by its frame-count property), or,
// when that one is flat, the first frame with content among the next
// FLAT_SKIP_MAX_FRAMES; the first frame when the middle one cannot be read.
// An RGB image (QImage::Format_RGB888) of the capture's frame size, or an
// ImageError of kind ERROR_DECODE with the message NO_FRAME_ERROR when the
// capture has no video stream or gives no frame.
std::variant<QImage, ImageError> video_representative_frame(const QString& path, const VideoSeams& seams = {});

}  // namespace plx_hashing
