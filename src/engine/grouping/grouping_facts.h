#pragma once
// Facts the demotion steps need about a file: its capture time and camera
// body, and its number of frames. Both are read from the file once per file
// version and kept in two tables of the hash-cache database, capture_time2
// and frame_count, keyed by path; a row serves while the record's size and
// modification time still match it, and is replaced otherwise.
//
// Failure costs only facts. A store that cannot be opened, is locked or
// fails a statement is logged at debug level: capture times not found by
// then stay unknown, frame counts are read from the files instead. A file
// that cannot be opened by path (an archive member, a named pipe, a folder)
// has no facts. File contents are untrusted: every reader here is bounded
// and gives nothing rather than fail.
//
// Threads: any; each call opens, uses and closes its own connection.

#include "core/path_text.h"
#include "core/models.h"
#include "store/sqlite.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

class QIODevice;

namespace plx_const {
struct TiffExif;
}

namespace plx_grouping {

struct CaptureFacts {
    // Seconds since 1970 of the EXIF capture date and time read as UTC, with
    // the sub-second digits; nothing when the file has none.
    std::optional<double> ts;
    // "make|model" with "|" and blanks stripped at both ends; nothing when
    // unknown.
    std::optional<QString> body;
    friend bool operator==(const CaptureFacts&, const CaptureFacts&) = default;
};
using CaptureMap = QHash<QString, CaptureFacts>;
// Path → frame count, or nothing when it could not be learnt.
using FrameMap = QHash<QString, std::optional<std::int64_t>>;

// Where the two tables live: the hash-cache database unless a path is given.
struct FactsStore {
    QString db_path;
    plx_store::OpenOptions options;
};

// Paths per SELECT of stored rows.
inline constexpr int FACTS_QUERY_PATHS = 400;

// Capture facts of the records in the capture formats, by path, from the
// table where a row is valid and from the files otherwise. A file read
// again is stored when it gave a time or could be read, so a photo without
// a capture time is not read again while one that could not be opened is.
CaptureMap _capture_meta(const plx_models::PhotoList& infos, const FactsStore& store = {});
// Frame counts of the records in the animation formats, by path, likewise;
// only known counts are stored.
FrameMap _frames_meta(const plx_models::PhotoList& infos, const FactsStore& store = {});

// Make sure of the table on an open connection (throws DbError); give it back.
plx_store::Connection& _capture_table(plx_store::Connection& con);
plx_store::Connection& _frames_table(plx_store::Connection& con);

// Capture facts of one file: the image's own EXIF block first, then, when
// that gave no time, the TIFF structure of the file (RAW files).
CaptureFacts _read_capture_exif(const QString& path);
// Through the EXIF block that JPEG, WebP, TIFF, HEIF and AVIF files embed:
// DateTimeOriginal and SubSecTimeOriginal of its EXIF directory, Make and
// Model of its first. Nothing at all without that date.
CaptureFacts _pil_capture_exif(const QString& path);
// Through the TIFF reader over the whole file (DateTimeOriginal, else
// DateTime). Nothing at all without a date.
CaptureFacts _tiff_capture_exif(const QString& path);
// The facts of reader fields: nothing at all unless the date text parses.
CaptureFacts capture_facts_of(const plx_const::TiffExif& fields);

// The EXIF block (a TIFF structure) that a JPEG, WebP or TIFF file on
// `device` carries, or nothing. Reads only what the container's structure
// leads to, at most 1 MiB of block.
std::optional<QByteArray> embedded_exif_block(QIODevice& device, qint64 size);

// The EXIF block of a HEIF or AVIF file on `device` (its primary image's
// first "Exif" item, at most 1 MiB), or nothing. `opened`, when given, tells
// whether libheif could read the file's structure at all.
std::optional<QByteArray> heif_exif_block(QIODevice& device, qint64 size, bool* opened = nullptr);

// The frame count of a PNG (APNG), GIF, WebP or FLI/FLC file on `device`,
// read by walking its structure: `count` is nothing when that structure is
// broken. Nothing at all for any other format.
struct WalkedFrames {
    std::optional<std::int64_t> count;
};
std::optional<WalkedFrames> walked_frame_count(QIODevice& device, qint64 size);

// The number of frames the file holds (1 when the decoder reports none or
// 0), or nothing when it cannot be opened or read as an image.
std::optional<std::int64_t> _read_frame_count(const QString& path);

// True when the file opens as a regular file (never blocking, a named pipe
// included) and a first read succeeds.
bool _file_readable(const QString& path);

namespace detail {
using plx_const::lower_ext;
// Real EXIF blocks fit in one JPEG segment (64 KiB); anything far larger is
// not worth holding in memory for four values.
inline constexpr qint64 EXIF_BLOCK_MAX = 1 << 20;
// The block without the "Exif\0\0" some containers put before it.
QByteArray without_exif_prefix(QByteArray block);
// The images at the top level of a HEIF or AVIF file on `device` (at least
// 1), or nothing when libheif cannot read its structure.
std::optional<std::int64_t> heif_frame_count(QIODevice& device, qint64 size);
}  // namespace detail

}  // namespace plx_grouping
