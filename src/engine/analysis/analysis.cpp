/*
 * Turns one path into an analysis record: size and times first, then either the video signatures
 * or the still's metadata, hashes and optional embedding. analyze_one is the outer guard: an
 * exception from the work becomes an error kind that goes through the same path as a returned
 * error. That path ends in a stub, a record without signatures that keeps the file's size and a
 * short reason, or in nothing when the file is unreadable or empty. A path may also be the key of
 * an archive member, whose size and time come from the archive's index and which gets no creation
 * time.
 */
#include "engine/analysis/analysis.h"

#include "core/file_identity.h"
#include "core/log.h"
#include "core/member_key.h"
#include "engine/deep/cnn_embedding.h"
#include "engine/analysis/hash_base.h"
#include "engine/analysis/image_facts.h"
#include "engine/decode/image_open.h"
#include "engine/video/video_signatures.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "store/archive.h"

#include <QFile>
#include <QRegularExpression>

#include <exception>
#include <new>

namespace plx_hashing {
namespace {

// Code points kept when a reason is cut; with the one ellipsis added, a cut text has REASON_MAX -
// 2 of them.
constexpr int REASON_KEEP = REASON_MAX - 3;

AnalysisError io_error(const QString& message) { return {QString::fromLatin1(ERROR_IO), message}; }

// A computation that yields no hashes is stored as an empty list, which is distinct from the null
// list.
HashList hash_list(const std::vector<Hash>& values) {
    return values.empty() ? HashList::empty_list() : HashList(values);
}

// What the analysis had read before it failed, for the stub.
struct Partial {
    // Both stay 0 until the image has been opened.
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A failure after the arguments were taken: the stub of a readable, non-empty
// file, else nothing.
std::optional<AnalysisRecord> failed(const AnalysisArgs& args, const AnalysisError& error, Partial seen) {
    // analyze_one calls this from its catch handlers, where a second exception would escape to its
    // caller, so everything here is caught.
    try {
        PLX_DEBUG("analyze_one failed for '%1': %2", args.path,
                  error.message.isEmpty() ? error.kind : error.message);
        const QString reason = fail_reason(error);
        if (!_is_readable(args.path)) return std::nullopt;
        // The status is read afresh because the failure may have been the first status call
        // itself, or the file may have changed since.
        const auto again = _stat_for(args.path);
        const auto* status = std::get_if<StatFor>(&again);
        if (!status || status->size <= 0) return std::nullopt;
        return _exact_only_stub(args.path, status->size, status->mtime, plx_const::_is_video(args.path),
                                seen.width, seen.height, reason);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<AnalysisRecord> analyze_video_file(const AnalysisArgs& args, const StatFor& status, OptReal created) {
    auto outcome = analyze_video(args.path, args.find_similar);
    if (auto* stub = std::get_if<VideoStub>(&outcome)) {
        // Unlike failed(), this reuses the status taken before the analysis; an empty file still
        // gets no stub.
        if (!_is_readable(args.path) || status.size <= 0) return std::nullopt;
        return _exact_only_stub(args.path, status.size, status.mtime, true, stub->width, stub->height,
                                stub->reason.isEmpty() ? QString() : stub->reason);
    }
    auto& v = std::get<VideoSignatures>(outcome);
    AnalysisRecord r;
    r.path = args.path;
    r.size = status.size;
    r.width = v.width;
    r.height = v.height;
    r.mtime = status.mtime;
    r.phash_ints = std::move(v.phash_ints);
    r.dhash_ints = std::move(v.dhash_ints);
    r.video_temporal = std::move(v.video_temporal);
    r.video_color = std::move(v.video_color);
    r.video_secs = v.video_secs;
    r.created = created;
    return r;
}

// The network's view of a still: a fresh open, a reduced RGB decode of at
// least its input side. Null on any failure.
FloatVec embedding_of(const QString& path) {
    auto opened = open_pil_image(path);
    auto* image = std::get_if<std::unique_ptr<PilImage>>(&opened);
    // A null embedding leaves the rest of the record intact, so no error is passed on from here.
    if (!image) return FloatVec::null_list();
    (*image)->draft(QSize(CNN_INPUT_SIDE, CNN_INPUT_SIDE));
    // The draft size has to be requested before this decode, which is where the pixels are
    // produced.
    auto rgb = (*image)->to_rgb();
    (*image)->close();
    const QImage* pixels = std::get_if<QImage>(&rgb);
    if (!pixels) return FloatVec::null_list();
    const auto embedding = _cnn_embedding_from_pil(*pixels);
    return embedding ? FloatVec(*embedding) : FloatVec::null_list();
}

std::optional<AnalysisRecord> analyze(const AnalysisArgs& args) {
    const auto stat = _stat_for(args.path);
    if (const auto* error = std::get_if<AnalysisError>(&stat)) return failed(args, *error, {});
    const StatFor& status = std::get<StatFor>(stat);
    // An archive member has no creation time of its own on disk, so none is asked for.
    const OptReal created = status.member ? OptReal() : OptReal(_created_ts(args.path));

    // Decided after the status call, so a missing video fails with the I/O error before any
    // decoding is tried.
    if (plx_const::_is_video(args.path)) return analyze_video_file(args, status, created);

    AnalysisRecord r;
    r.path = args.path;
    r.size = status.size;
    r.mtime = status.mtime;
    r.created = created;
    Partial seen;
    {
        auto opened = open_pil_image(args.path);
        if (const auto* error = std::get_if<ImageError>(&opened)) return failed(args, *error, seen);
        // Closed on every path when it leaves this block.
        const std::unique_ptr<PilImage> image = std::move(std::get<std::unique_ptr<PilImage>>(opened));
        // The image's true size wins where it has one; otherwise its plain size is used.
        const QSize size = image->true_size().value_or(image->size());
        // Set before the steps that can fail: if a 4000 x 3000 image opens but hashing returns an
        // error, the stub still says 4000 x 3000. An exception instead reaches analyze_one, which
        // passes 0 x 0.
        seen = {size.width(), size.height()};
        r.width = seen.width;
        r.height = seen.height;
        r.dpi = Dpi(_dpi_of_pil(*image));
        r.camera = _camera_of_pil(*image);
        r.colour_space = _colour_space_of_pil(*image);
        if (args.find_similar) {
            auto base = make_hash_base(*image, args.path, args.wants_fast_thumb());
            if (const auto* error = std::get_if<ImageError>(&base)) return failed(args, *error, seen);
            StillHashes hashes = still_hashes(std::get<HashBase>(base), args.detect_rotation, args.detect_crop);
            r.phash_ints = hash_list(hashes.phash_ints);
            r.dhash_ints = hash_list(hashes.dhash_ints);
            r.sharpness = hashes.sharpness;
            r.exposure = hashes.exposure;
            r.phash_rotations = hash_list(hashes.phash_rotations);
            r.fft_hash = hashes.fft_hash;
        }
    }
    // Runs after the block above has closed the first image, so the two opens of the file never
    // overlap.
    if (args.wants_ai_embed()) {
        try {
            r.cnn_emb = embedding_of(args.path);
        } catch (...) {
            // An exception here would otherwise reach analyze_one and replace the finished record
            // with a stub.
            r.cnn_emb = FloatVec::null_list();
        }
    }
    return r;
}

// Code points, so a cut never splits a surrogate pair.
QString cut_reason(const QString& text) {
    const QList<uint> points = text.toUcs4();
    if (points.size() <= REASON_MAX) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), REASON_KEEP) + QChar(0x2026);
}

}  // namespace

std::optional<AnalysisRecord> analyze_one(const AnalysisArgs& args) {
    try {
        return analyze(args);
    } catch (const std::bad_alloc&) {
        // Must come before the std::exception handler, which would also match bad_alloc. The empty
        // message makes the reason the bare kind, "MemoryError".
        return failed(args, {QStringLiteral("MemoryError"), QString()}, {});
    } catch (const std::exception& e) {
        return failed(args, {QStringLiteral("RuntimeError"), QString::fromUtf8(e.what())}, {});
    } catch (...) {
        return failed(args, {QStringLiteral("Exception"), QString()}, {});
    }
}

AnalysisRecord _exact_only_stub(const QString& path, std::int64_t size, double mtime, bool is_video,
                                std::int32_t width, std::int32_t height, const QString& reason) {
    AnalysisRecord r;
    r.path = path;
    r.size = size;
    r.width = width;
    r.height = height;
    r.mtime = mtime;
    // An empty list marks a video without signatures and null marks a still; video_secs below
    // makes the same distinction with 0.0 and no value.
    r.video_temporal = is_video ? HashList::empty_list() : HashList::null_list();
    r.video_color = RealList::empty_list();
    r.video_secs = is_video ? OptReal(0.0) : OptReal();
    r.created = plx_const::is_member_key(path) ? OptReal() : OptReal(_created_ts(path));
    r.reason = reason;
    return r;
}

// Strips what varies from file to file, so that like failures share one reason. With kind
// "RuntimeError", the message "cannot open '/a/b.jpg' at 120" loses the quoted part and the space
// before it, 120 becomes a single N, and the result is "RuntimeError: cannot open at N".
QString fail_reason(const AnalysisError& error) {
    try {
        static const QRegularExpression single_quoted(QStringLiteral("\\s*'[^']*'"));
        static const QRegularExpression double_quoted(QStringLiteral("\\s*\"[^\"]*\""));
        // The Unicode option lets \d match digits of other scripts as well as 0 to 9.
        static const QRegularExpression digits(QStringLiteral("\\d+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
        static const QRegularExpression line_break(QStringLiteral("[\\r\\n]"));
        QString text = error.message;
        text.remove(single_quoted);
        text.remove(double_quoted);
        text.replace(digits, QStringLiteral("N"));
        // Only the first line is kept. Quoted parts are removed before this, since a quoted name
        // may itself contain a line break and would be left half open by the cut.
        text = cut_reason(text.section(line_break, 0, 0).trimmed());
        const QString kind = error.kind.isEmpty() ? QStringLiteral("Exception") : error.kind;
        return text.isEmpty() ? kind : kind + QStringLiteral(": ") + text;
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

std::variant<StatFor, AnalysisError> _stat_for(const QString& path) {
    if (plx_const::is_member_key(path)) {
        const auto [archive, name] = plx_const::split_key(path);
        // A key that yields no member name ends in the same error as a name the index lacks.
        const auto member = name ? plx_archive::member_stat(archive, *name) : std::nullopt;
        if (!member) return io_error(QStringLiteral("archive member not in its index: %1").arg(path));
        return StatFor{member->size, member->mtime, true};
    }
    plx_platform::OsError error;
    const auto status = plx_platform::entry_status(path, true, &error);
    if (!status) return io_error(error.text());
    return StatFor{status->size, status->mtime, false};
}

// For an archive member this tests the archive file and then the index entry; the member's own
// data is not read.
bool _is_readable(const QString& path) {
    QString file = path;
    std::optional<QString> member;
    if (plx_const::is_member_key(path)) std::tie(file, member) = plx_const::split_key(path);
    QFile f;
    if (!plx_platform::open_regular_for_read(file, f)) return false;
    char byte;
    // Reading 0 bytes at the end of an empty file counts as readable; only an error gives a
    // negative count. Callers therefore check the size separately.
    if (f.read(&byte, 1) < 0) return false;
    return !member || plx_archive::member_stat(file, *member).has_value();
}

}  // namespace plx_hashing
