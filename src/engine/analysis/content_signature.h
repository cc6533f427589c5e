#pragma once
// Whether a file's first bytes can be what its extension says (module
// plx_hashing). The analysis asks before it hands a file to a decoder: a
// file of random bytes named .mp4 costs FFmpeg's whole probe and its
// messages, while its first bytes show at once that it is no video.
//
// The test is by kind, not by format: an image whose bytes are another
// image format (a PNG named .jpg) fits, as the decoders read it by content;
// a video whose bytes are another container (a Matroska file named .mp4)
// fits likewise. Extensions whose formats carry no signature (TGA, DV,
// headerless RAW) are never refused.
//
// Threads: any. Nothing throws.

#include <QByteArrayView>
#include <QString>

namespace plx_hashing {

// What the test needs of a file: the first bytes, fewer for a shorter file.
inline constexpr qsizetype SIGNATURE_HEAD_BYTES = 4096;

// The reason of the video stub for a file that is no video container.
inline constexpr char VIDEO_NO_SIGNATURE_REASON[] = "UnidentifiedVideoError: no video container signature";

enum class SignatureFit {
    fits,        // the head holds a signature of the extension's kind
    foreign,     // the extension's kind has signatures and the head holds none
    unchecked,   // the extension names no kind with signatures
};

// `lower_ext` with its dot (".mp4").
SignatureFit signature_fit(const QString& lower_ext, QByteArrayView head);

}  // namespace plx_hashing
