#include "engine/analysis/content_signature.h"

#include "core/kinds.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

namespace plx_hashing {
namespace {

using namespace std::string_view_literals;

bool has_at(QByteArrayView head, qsizetype at, std::string_view magic) {
    return head.size() >= at + qsizetype(magic.size()) &&
           std::equal(magic.begin(), magic.end(), head.data() + at);
}

bool starts_any(QByteArrayView head, std::initializer_list<std::string_view> magics) {
    return std::any_of(magics.begin(), magics.end(), [head](std::string_view m) { return has_at(head, 0, m); });
}

bool contains(QByteArrayView head, std::string_view magic) {
    return QByteArrayView(head).indexOf(QByteArrayView(magic.data(), qsizetype(magic.size()))) >= 0;
}

// ISO base media (MP4, QuickTime, HEIF, AVIF, CR3, JPEG XL boxes): a box
// type the formats open with, after the four-byte box size.
bool iso_box_first(QByteArrayView head, bool video) {
    static constexpr std::array still_boxes{"ftyp"sv};
    static constexpr std::array video_boxes{"ftyp"sv, "moov"sv, "mdat"sv, "wide"sv, "free"sv,
                                            "skip"sv, "pnot"sv, "uuid"sv, "junk"sv};
    const auto fits = [head](std::string_view box) { return has_at(head, 4, box); };
    return video ? std::any_of(video_boxes.begin(), video_boxes.end(), fits)
                 : std::any_of(still_boxes.begin(), still_boxes.end(), fits);
}

// An MPEG transport stream: sync bytes one packet apart (188 bytes, or 192
// with the Blu-ray time stamp), from wherever the first packet starts.
bool transport_stream(QByteArrayView head) {
    for (const qsizetype packet : {qsizetype(188), qsizetype(192)})
        for (qsizetype k = 0; k < packet && k + 2 * packet < head.size(); ++k)
            if (head[k] == 0x47 && head[k + packet] == 0x47 && head[k + 2 * packet] == 0x47) return true;
    return false;
}

bool still_image(QByteArrayView head) {
    if (starts_any(head, {"\xFF\xD8\xFF"sv, "\x89PNG\r\n\x1A\n"sv, "GIF87a"sv, "GIF89a"sv, "BM"sv, "II*\0"sv,
                          "MM\0*"sv, "II+\0"sv, "MM\0+"sv, "\0\0\1\0"sv, "\0\0\2\0"sv, "\xFF\x0A"sv,
                          "\0\0\0\x0CJXL \r\n\x87\n"sv, "\0\0\0\x0CjP  \r\n\x87\n"sv, "\xFF\x4F\xFF\x51"sv,
                          "v/1\x01"sv, "#?"sv, "8BPS"sv, "icns"sv, "DDS "sv, "qoif"sv,
                          // RAW formats with signatures of their own
                          "IIRO"sv, "IIRS"sv, "MMOR"sv, "IIU\0"sv, "FUJIFILM"sv, "FOVb"sv, "\0MRM"sv}))
        return true;
    if (has_at(head, 0, "RIFF"sv) && has_at(head, 8, "WEBP"sv)) return true;
    if (has_at(head, 0, "II"sv) && has_at(head, 6, "HEAPCCDR"sv)) return true;   // Canon CRW
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
        QByteArrayView(" \t\r\n#").contains(head[2]))
        return true;   // the portable any-maps
    return iso_box_first(head, false);
}

bool svg_text(QByteArrayView head) {
    if (starts_any(head, {"\x1F\x8B"sv, "\xFF\xFE"sv, "\xFE\xFF"sv})) return true;   // gzip, UTF-16
    qsizetype at = has_at(head, 0, "\xEF\xBB\xBF"sv) ? 3 : 0;
    while (at < head.size() && QByteArrayView(" \t\r\n").contains(head[at])) ++at;
    return at < head.size() && head[at] == '<';
}

bool video_container(QByteArrayView head) {
    if (starts_any(head, {"\x1A\x45\xDF\xA3"sv, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv, "FLV"sv, ".RMF"sv, "OggS"sv,
                          "\xB7\xD8\x00\x20\x37\x49\xDA\x11"sv, "\xFF\xD8\xFF"sv}))
        return true;
    if (has_at(head, 0, "RIFF"sv) && (has_at(head, 8, "AVI "sv) || has_at(head, 8, "AVIX"sv))) return true;
    if (iso_box_first(head, true)) return true;
    // MPEG program and elementary streams may start after padding; MXF after a run-in.
    if (contains(head, "\0\0\1\xBA"sv) || contains(head, "\0\0\1\xB3"sv) || contains(head, "\x06\x0E\x2B\x34"sv))
        return true;
    return transport_stream(head);
}

enum class Kind { none, still, svg, video };

Kind kind_of(const QString& ext) {
    static const plx_const::ExtSet stills{
        ".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".gif", ".bmp", ".webp", ".tif", ".tiff",
        ".heic", ".heif", ".hif", ".avif", ".jxl", ".jp2", ".j2k", ".jpf", ".jpx", ".exr", ".hdr",
        ".psd", ".ico", ".cur", ".icns", ".pbm", ".pgm", ".ppm", ".pnm", ".dds", ".qoi",
        // RAW formats that are TIFF inside or carry a signature of their own;
        // headerless ones (.raw, .mdc, .k25, …) are known by size alone, and
        // .dib and .kdc name headerless variants too.
        ".cr2", ".cr3", ".nef", ".nrw", ".arw", ".srf", ".sr2", ".dng", ".pef", ".srw", ".3fr",
        ".dcr", ".erf", ".mef", ".mos", ".arq", ".orf", ".rw2", ".rwl", ".raf", ".x3f",
        ".mrw", ".crw"};
    static const plx_const::ExtSet videos{
        ".mp4", ".m4v", ".mov", ".qt", ".3gp", ".3g2", ".f4v", ".lrv", ".insv", ".mkv", ".webm",
        ".avi", ".divx", ".wmv", ".asf", ".flv", ".rm", ".rmvb", ".ogv", ".ogm", ".mpg", ".mpeg",
        ".mpe", ".m2p", ".vob", ".mod", ".mpv", ".m2v", ".ts", ".mts", ".m2ts", ".mxf", ".mjpg",
        ".wtv"};
    if (ext == ".svg" || ext == ".svgz") return Kind::svg;
    if (stills.contains(ext)) return Kind::still;
    if (videos.contains(ext)) return Kind::video;
    return Kind::none;
}

}  // namespace

SignatureFit signature_fit(const QString& lower_ext, QByteArrayView head) {
    bool fits = false;
    switch (kind_of(lower_ext)) {
    case Kind::none: return SignatureFit::unchecked;
    case Kind::still: fits = still_image(head); break;
    case Kind::svg: fits = svg_text(head) || still_image(head); break;
    case Kind::video: fits = video_container(head); break;
    }
    return fits ? SignatureFit::fits : SignatureFit::foreign;
}

}  // namespace plx_hashing
