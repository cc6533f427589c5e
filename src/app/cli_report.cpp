/*
 * Turns the sets of a scan into a CSV or JSON report and publishes it at the target path.
 * write_cli_report checks the target, picks the form from the extension and hands a writer to
 * atomic_publish. Both writers send their opening text straight to the device, then pass
 * write_rows a function that formats one piece of whole sets into bytes. That function gets its
 * rows from for_each_row_of, the one place where keeper, group number and label are settled, so
 * both forms agree. Each piece is formatted in its own buffer or JSON writer, and pieces share
 * nothing that is written to.
 */
#include "app/cli_report.h"

#include "app/cli_streams.h"
#include "app/report_guard.h"
#include "core/csv_text.h"
#include "core/file_ops.h"
#include "core/json.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/piece_writer.h"
#include "core/probes.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

namespace plovex {

namespace {

using plx_models::PhotoSet;
using plx_models::ScanResult;

// A null flag means the run cannot be interrupted. Relaxed order is enough because the flag guards
// no other data.
bool is_interrupted(const std::atomic_bool* flag) { return flag && flag->load(std::memory_order_relaxed); }

// The text of one piece, built in place.
class Bytes {
public:
    // The buffer's size is its capacity, and used_ marks where the text ends. The floor of 4096
    // keeps the doubling in room() from starting at zero.
    explicit Bytes(qsizetype expected) { buffer_.resize(std::max<qsizetype>(expected, 4096)); }
    // Room for n more bytes at the end; commit() says how many were used.
    char* room(qsizetype n) {
        // Growth at least doubles: with 4090 of 4096 bytes used, asking for 24 gives 8192. The
        // resize may move the buffer, so a pointer from an earlier room() must not be used after
        // this.
        if (buffer_.size() - used_ < n) buffer_.resize(std::max(buffer_.size() * 2, used_ + n));
        return buffer_.data() + used_;
    }
    // Takes the end of the written text, not a count; it must point into the block the latest
    // room() returned.
    void commit(char* end) { used_ = end - buffer_.constData(); }
    void put(char c) { *room(1) = c, ++used_; }
    void put(const char* text, qsizetype n) { commit(std::copy_n(text, n, room(n))); }
    template <class Int>
    void put_int(Int v) {
        // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out
        // of room and its error code needs no check.
        char* at = room(24);
        commit(std::to_chars(at, at + 24, v).ptr);
    }
    void put_real(double v) {
        char* at = room(plx_const::FLOAT_REPR_MAX);
        // float_repr_chars gives a length where to_chars gives an end pointer, hence the addition.
        commit(at + plx_const::float_repr_chars(v, at));
    }
    void put_bool(bool b) { b ? put("True", 4) : put("False", 5); }
    // Ends the use of this object: the buffer is moved out and used_ is not reset.
    QByteArray take() {
        buffer_.truncate(used_);
        return std::move(buffer_);
    }

private:
    QByteArray buffer_;
    qsizetype used_ = 0;
};

using Piece = plx_const::ReportPiece;

// The rows of the sets, piece by piece (core/piece_writer.h).
bool write_rows(QIODevice& device, const ScanResult& sets, const std::function<QByteArray(const Piece&)>& format,
                const std::atomic_bool* interrupted, QString* why) {
    // The second function gives the row count of set i, so the work can be divided by rows while a
    // set stays whole.
    return plx_const::write_in_pieces(
        device, sets.size(), [&sets](std::size_t i) { return std::int64_t(sets[i].size()); }, format, interrupted, why);
}

// One CSV field (core/csv_text.h), after a "'" when `guard` is set.
void put_csv_field(Bytes& out, QStringView s, bool guard = false) {
    out.commit(plx_const::write_csv_field(out.room(plx_const::csv_field_room(s.size())), s, guard));
}

void for_each_row_of(const ScanResult& sets, const Piece& piece, bool scan_complete,
                     const std::function<void(const ReportRow&)>& take);

bool write_csv(QIODevice& device, const ScanResult& sets, const ReportScope& scope,
               const std::atomic_bool* interrupted, QString* why) {
    const QByteArray header = CLI_CSV_FIELDS().join(u',').toUtf8() + "\r\n";
    // A short write counts as a failure too. The header goes out before any piece, so a result
    // with no sets still gives a CSV with its column names.
    if (device.write(header) != header.size()) {
        *why = device.errorString();
        return false;
    }
    const bool complete = scope.scan_complete();
    const auto format = [&](const Piece& piece) {
        Bytes out(160 * qsizetype(piece.rows));   // a typical row is about 110 bytes
        for_each_row_of(sets, piece, complete, [&](const ReportRow& row) {
            out.put_int(row.group);
            out.put(',');
            put_csv_field(out, row.path, csv_needs_guard(row.path));
            out.put(',');
            out.put_int(row.size);
            out.put(',');
            out.put_int(row.width);
            out.put(',');
            out.put_int(row.height);
            out.put(',');
            out.put_bool(row.keeper);
            out.put(',');
            out.put_bool(row.removable);
            out.put(',');
            put_csv_field(out, row.label);
            out.put(',');
            out.put_bool(row.scan_complete);
            out.put(',');
            out.put_real(row.mtime);
            out.put("\r\n", 2);
        });
        return out.take();
    };
    return write_rows(device, sets, format, interrupted, why);
}

bool write_json(QIODevice& device, const ScanResult& sets, const ReportScope& scope,
                const std::atomic_bool* interrupted, QString* why) {
    plx_json::Writer w(2);
    w.begin_object();
    w.key(u"schema_version");
    w.value(CLI_JSON_SCHEMA);
    w.key(u"scope");
    w.begin_object();
    w.key(u"unread_files");
    w.value(scope.unread_files);
    w.key(u"unread_reasons");
    w.begin_object();
    for (const auto& [reason, count] : scope.unread_reasons) {
        w.key(reason);
        w.value(count);
    }
    w.end_object();
    w.key(u"unreadable_folders");
    w.value(scope.unreadable_folders);
    w.key(u"cloud_skipped");
    w.value(scope.cloud_skipped);
    w.key(u"analyze_failed");
    w.value(scope.analyze_failed);
    w.key(u"scan_complete");
    w.value(scope.scan_complete());
    w.end_object();
    w.key(u"rows");
    w.begin_array();
    // The head stops with the "rows" array still open; the pieces and then the tail continue the
    // same document. The view belongs to w, which must outlive the write.
    const QByteArrayView head = w.pending();
    if (device.write(head.constData(), head.size()) != head.size()) {
        *why = device.errorString();
        return false;
    }

    // The rows continue the document inside the object and its "rows" array.
    const bool complete = scope.scan_complete();
    const auto format = [&](const Piece& piece) {
        // The last argument says whether rows came before this piece, so its first row is joined
        // to them as a further element instead of opening the array.
        plx_json::Writer rows(2, {true, false}, piece.rows_before > 0);
        for_each_row_of(sets, piece, complete, [&](const ReportRow& row) {
            rows.begin_object();
            rows.key(u"group");
            rows.value(row.group);
            rows.key(u"path");
            rows.value(row.path);
            rows.key(u"size");
            rows.value(row.size);
            rows.key(u"width");
            rows.value(row.width);
            rows.key(u"height");
            rows.value(row.height);
            rows.key(u"keeper");
            rows.value(row.keeper);
            rows.key(u"removable");
            rows.value(row.removable);
            rows.key(u"label");
            rows.value(row.label);
            rows.key(u"scan_complete");
            rows.value(row.scan_complete);
            rows.key(u"mtime");
            rows.value(row.mtime);
            rows.end_object();
        });
        return rows.pending().toByteArray();
    };
    if (!write_rows(device, sets, format, interrupted, why)) return false;

    // The tail's writer has seen no rows itself, so it must be told whether the array holds any:
    // sets of 2 and 3 members give 5, hence true.
    std::int64_t total_rows = 0;
    for (const PhotoSet& set : sets) total_rows += std::int64_t(set.size());
    plx_json::Writer tail(2, {true, false}, total_rows > 0);
    tail.end_array();
    tail.end_object();
    const QByteArrayView end = tail.pending();
    if (device.write(end.constData(), end.size()) != end.size()) {
        *why = device.errorString();
        return false;
    }
    return true;
}

void for_each_row_of(const ScanResult& sets, const Piece& piece, bool scan_complete,
                     const std::function<void(const ReportRow&)>& take) {
    ReportRow row;
    row.scan_complete = scan_complete;
    for (std::size_t g = piece.from; g < piece.to; ++g) {
        const PhotoSet& set = sets[g];
        // Skipped before the keeper is looked up, which needs a member. The number is still spent:
        // with the second of three sets empty, the groups are 1 and 3.
        if (set.empty()) continue;
        const bool labelled = set.is_related;
        const std::size_t keeper = labelled ? 0 : cli_keeper_index(set);
        const QString& keeper_path = set[keeper]->path;
        // Keys are made only for paths that are not their own key already.
        const bool keeper_own_key = !labelled && plx_const::is_own_path_key(keeper_path);
        // A labelled set never compares keys, so its path merely fills the place and no key is
        // made.
        const QString keeper_key = labelled || keeper_own_key ? keeper_path : plx_const::normpath_key(keeper_path);
        row.group = std::int64_t(g) + 1;
        row.removable = !labelled;
        row.label = labelled ? QStringView(set.label) : QStringView();
        for (std::size_t i = 0; i < set.size(); ++i) {
            const plx_models::PhotoInfo& m = *set[i];
            row.path = m.path;
            row.size = m.size;
            row.width = m.width;
            row.height = m.height;
            // The cheap answers come first. With the keeper "/a/b.jpg", "/a/c.jpg" is no longer
            // than it and is ruled out below without a key, while "/a/./b.jpg" is longer and not
            // normal, so its key is made and matches.
            if (labelled || i == keeper || m.path == keeper_path) {
                row.keeper = true;
            } else if (keeper_own_key && m.path.startsWith(u'/')) {
                // Making an absolute path normal only ever shortens it, so a
                // path no longer than the keeper's, or already normal, names
                // another file.
                row.keeper = m.path.size() > keeper_path.size() && !plx_const::is_own_path_key(m.path) &&
                             plx_const::normpath_key(m.path) == keeper_key;
            } else {
                // Reached when the keeper's path is not its own key or the member's path is
                // relative. Lengths prove nothing then, since making a path absolute can lengthen
                // it.
                row.keeper = plx_const::normpath_key(m.path) == keeper_key;
            }
            row.mtime = m.mtime;
            take(row);
        }
    }
}

}  // namespace

std::size_t cli_keeper_index(const PhotoSet& set) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < set.size(); ++i) {
        const plx_models::PhotoInfo& a = *set[i];
        const plx_models::PhotoInfo& b = *set[best];
        // Both comparisons are strict, so a full tie keeps the earlier member: with equal pixels
        // and sizes of 2, 3 and 3 MB, index 1 wins.
        if (a.resolution() > b.resolution() || (a.resolution() == b.resolution() && a.size > b.size)) best = i;
    }
    return best;
}

void for_each_report_row(const ScanResult& sets, bool scan_complete,
                         const std::function<void(const ReportRow&)>& take) {
    // One piece spanning all sets; the row counts stay 0 because for_each_row_of reads only the
    // range.
    for_each_row_of(sets, Piece{0, sets.size(), 0, 0}, scan_complete, take);
}

ReportFormChoice report_form_for(const QString& path) {
    const QString ext = plx_const::splitext(path).second.toString().toLower();
    if (ext == u".json") return {ReportForm::Json, {}};
    if (ext == u".csv") return {ReportForm::Csv, {}};
    const QString what = ext == u".html" || ext == u".htm"
                             ? QStringLiteral("HTML reports are a GUI export (File ▸ Export); the CLI writes CSV or JSON")
                             : QStringLiteral("the CLI writes CSV or JSON");
    // Both texts go into a single arg call, so a "%2" within the file name is not taken for a
    // place marker. Only the form falls back to CSV; the target keeps its name.
    return {ReportForm::Csv, QStringLiteral("warning: --report '%1' — %2. Wrote CSV.").arg(report_name_of(path), what)};
}

ReportOutcome write_cli_report(const QString& path, const ScanResult& sets, const std::optional<ReportScope>& scope,
                               const ReportOptions& options) {
    using Status = ReportOutcome::Status;
    // The target may have appeared while the scan ran.
    if (std::optional<QString> refusal = report_target_refusal(path)) return {Status::Refused, *refusal};
    // Without a scope all counts are 0, so the report calls the scan complete.
    const ReportScope full_scope = scope.value_or(ReportScope{});
    const ReportFormChoice choice = report_form_for(path);
    if (!choice.warning.isEmpty()) {
        if (options.warn) options.warn(choice.warning);
        else cli_err(choice.warning);
    }
    const auto writer = [&](QIODevice& out, QString* why) {
        return choice.form == ReportForm::Json ? write_json(out, sets, full_scope, options.interrupted, why)
                                               : write_csv(out, sets, full_scope, options.interrupted, why);
    };
    // The target check is handed on as well, so publishing can refuse a target that changed while
    // the rows were being written.
    const plx_const::PublishResult published =
        plx_const::atomic_publish(path, writer, [&path] { return report_target_refusal(path); });
    // Success is tested before the flag: an interrupt raised once the report is published does not
    // turn it into Interrupted.
    if (published) return {Status::Written, {}};
    // A write stopped by the flag also comes back as unpublished, so the flag is tested before the
    // other reasons.
    if (is_interrupted(options.interrupted)) return {Status::Interrupted, QStringLiteral("interrupted")};
    if (published.status == plx_const::PublishResult::Status::Refused) return {Status::Refused, published.detail};
    // Failed always carries a reason, even when publishing gave no detail.
    return {Status::Failed, published.detail.isEmpty() ? QStringLiteral("nothing was written") : published.detail};
}

}  // namespace plovex
