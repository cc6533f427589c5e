/*
 * Turns the exported sets into CSV, a plain text list or JSON, written to a device or, for CSV
 * cells and text lines, returned in memory with an optional limit. The CSV and JSON writers send
 * their opening to the device first and then give write_in_pieces a function that formats a range
 * of sets into bytes. That function may run on several threads, so it makes its own buffers and
 * only reads the sets and what was resolved before. The text list goes through one Sink set by
 * set. CSV rows are built in two places, cells_of and write_csv_report, which have to agree on the
 * columns.
 */
#include "ui/automation/report_records.h"

#include "core/csv_text.h"
#include "core/display_format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/path_text.h"
#include "core/piece_writer.h"
#include "core/version.h"
#include "i18n/i18n.h"
#include "ui/results/keeper.h"
#include "ui/results/set_classification.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <exception>

namespace plx_ui {

using plx_models::PhotoInfo;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// The buffer is handed to the device whenever it holds this much.
constexpr qsizetype FLUSH_BYTES = 1 << 18;

// Bytes built in place and handed on in pieces (to the device when there is
// one, else taken whole).
class Sink {
public:
    // With a null device the bytes can only leave through take(), because flush() writes through
    // the pointer unchecked. The buffer never starts below 4096 bytes, so doubling it in room()
    // has something to work on.
    Sink(QIODevice* out, QString* why, qsizetype expected = FLUSH_BYTES + 4096) : out_(out), why_(why) {
        buf_.resize(std::max<qsizetype>(expected, 4096));
    }
    // Cuts off the unused room and gives the bytes away. The count of used bytes is not reset, so
    // the Sink is finished after this.
    QByteArray take() {
        buf_.truncate(used_);
        return std::move(buf_);
    }
    // Gives a place for at least n more bytes. With 4096 bytes of which 4000 are used, asking for
    // 500 grows the buffer to 8192. Growing may move it, so a pointer from an earlier call is no
    // longer valid.
    char* room(qsizetype n) {
        if (buf_.size() - used_ < n) buf_.resize(std::max(buf_.size() * 2, used_ + n));
        return buf_.data() + used_;
    }
    // `end` must point into the buffer as the latest room() call left it, since the used length is
    // the distance from its start.
    void commit(char* end) { used_ = end - buf_.constData(); }
    void put(char c) { *room(1) = c, ++used_; }
    void put(const char* s, qsizetype n) { commit(std::copy_n(s, n, room(n))); }
    void put_utf8(QStringView s) {
        // The encoder is given no limit for its target, so six bytes per UTF-16 unit are set aside
        // first. Ten units reserve 60 bytes, and commit() counts just those written.
        char* at = room(6 * s.size());
        commit(at + plx_log::encode_escaped_into(at, s.utf16(), s.size()));
    }
    void put_int(std::int64_t v) {
        // The longest 64-bit value, the most negative one, takes 20 characters, so the conversion
        // cannot run out of room.
        char* at = room(24);
        commit(std::to_chars(at, at + 24, v).ptr);
    }
    void put_field(QStringView s, bool guard) {
        commit(plx_const::write_csv_field(room(plx_const::csv_field_room(s.size())), s, guard));
    }
    void put_bytes(QByteArrayView b) { put(b.constData(), b.size()); }
    // Hands the buffer on when it is full enough (always with `all`).
    bool flush(bool all = false) {
        // Below FLUSH_BYTES this just reports the state. After a failed write ok_ stays false:
        // later calls write nothing and `why` keeps the first reason, so a caller has to stop on
        // false.
        if (ok_ && used_ > 0 && (all || used_ >= FLUSH_BYTES)) {
            // A short write counts as a failure too, because the rest of the buffer is not tried
            // again.
            if (out_->write(buf_.constData(), used_) != used_) {
                ok_ = false;
                if (why_) *why_ = out_->errorString().isEmpty() ? QStringLiteral("the report could not be written")
                                                                : out_->errorString();
            }
            used_ = 0;
        }
        return ok_;
    }

private:
    QIODevice* out_;
    QString* why_;
    QByteArray buf_;
    qsizetype used_ = 0;
    bool ok_ = true;
};

// What the rows of one set share. `type` views the text kept by the
// RelationTexts it came from, until its next call: a copy would count
// references on the catalogue's own text, which every formatting thread
// shares, once per set.
struct SetFacts {
    // Points at a record of the set itself and is compared by address with the members, so the set
    // must outlive these facts. Null when there is no keeper.
    const PhotoInfo* keeper = nullptr;
    bool removable = false;
    QStringView type;
};
SetFacts facts_of(const PhotoSet& set, const KeeperChoice& keepers, RelationTexts& texts) {
    return {keepers.best_record(set), _group_is_removable(set), texts.of(set)};
}

// The keeper test comes first, so a chosen record reads KEEP even in a set that is not removable,
// where its neighbours read "related".
QStringView role_of(const PhotoInfo* m, const SetFacts& f) {
    if (f.keeper && m == f.keeper) return u"KEEP";
    return f.removable ? QStringView(u"duplicate") : QStringView(u"related");
}

// A plain scan back to the last "/": every row of a report asks.
QStringView file_name_of(const QString& path) {
    // For "a/b.jpg" the scan stops at 2 and gives "b.jpg"; without a slash it reaches 0 and gives
    // the whole path. The result is a view into `path`, which must outlive it.
    const QChar* units = path.constData();
    qsizetype from = path.size();
    while (from > 0 && units[from - 1] != u'/') --from;
    return QStringView(path).sliced(from);
}

// Bit i set: column i of _CSV_COLUMNS is written. None named means all.
unsigned column_mask(const std::optional<QStringList>& columns) {
    // Asking for the first and the third column gives 5. The mask keeps no order, so the columns
    // come out in table order whatever the order of the request. Unknown names are passed over,
    // and a request with no known name gives all columns.
    unsigned mask = 0;
    if (columns) {
        for (std::size_t i = 0; i < _CSV_COLUMNS.size(); ++i)
            if (columns->contains(_CSV_COLUMNS[i].name.toString())) mask |= 1u << i;
    }
    return mask ? mask : (1u << _CSV_COLUMNS.size()) - 1;
}

QString age_of(const PhotoInfo& m, double now_secs) { return plx_const::_fmt_age(m.mtime, now_secs); }

// The cell texts of one member, for the preview and the records.
QStringList cells_of(unsigned mask, std::int64_t set_no, const PhotoInfo& m, const SetFacts& f, double now_secs) {
    // The case numbers are positions in _CSV_COLUMNS: moving or adding a column there means
    // changing this switch and the one in write_csv_report, or headings and cells drift apart.
    // Name, type, age and path go through _csv_safe; the others are built from numbers here.
    QStringList row;
    for (std::size_t c = 0; c < _CSV_COLUMNS.size(); ++c) {
        if (!(mask & (1u << c))) continue;
        switch (c) {
        case 0: row << QString::number(set_no); break;
        case 1: row << role_of(&m, f).toString(); break;
        case 2: row << _csv_safe(file_name_of(m.path).toString()); break;
        case 3: row << _csv_safe(f.type.toString()); break;
        case 4: row << QStringLiteral("%1x%2").arg(m.width).arg(m.height); break;
        case 5: row << QString::number(m.size); break;
        case 6: row << plx_const::human_size(m.size); break;
        case 7: row << _csv_safe(age_of(m, now_secs)); break;
        default: row << _csv_safe(m.path); break;
        }
    }
    return row;
}

}  // namespace

// ---- Formats -------------------------------------------------------------------------------

QString export_filter(QStringView format) {
    // HTML is the fallback, so an empty or unknown format gets its filter as well.
    if (format == u"csv") return QStringLiteral("CSV (*.csv)");
    if (format == u"json") return QStringLiteral("JSON (*.json)");
    if (format == u"txt") return QStringLiteral("Text list (*.txt)");
    return QStringLiteral("HTML report with thumbnails (*.html)");
}

// The comparison is exact, so upper and lower case count and nothing is trimmed.
std::optional<QString> export_format_of(const QString& value) {
    for (const QStringView f : EXPORT_FORMATS)
        if (value == f) return f.toString();
    return std::nullopt;
}

QString _csv_safe(const QString& value) { return plx_const::csv_safe(value); }

// ---- Sets ----------------------------------------------------------------------------------

std::vector<SetPtr> _export_groups(ReportHost& host) {
    // `sorted` stays untouched while `kept` fills. If the predicate cannot be built, or throws on
    // some set, the full list is returned rather than the part tested so far.
    std::vector<SetPtr> sorted = host._sorted_groups();
    try {
        const SetPredicate passes = host._filter_predicate();
        std::vector<SetPtr> kept;
        kept.reserve(sorted.size());
        // An empty predicate lets each set pass.
        for (const SetPtr& set : sorted)
            if (!passes || passes(*set)) kept.push_back(set);
        return kept;
    } catch (const std::exception& e) {
        PLX_WARNING("[export] could not build the export filter: %1", QString::fromUtf8(e.what()));
    } catch (...) {
        PLX_WARNING("[export] could not build the export filter");
    }
    return sorted;
}

QString _export_view_name(const ReportHost& host) {
    // A review view takes precedence over the group-by view; an empty name counts as none.
    if (const std::optional<QString> review = host._review_view(); review && !review->isEmpty()) return *review;
    // write_json_report compares the view with this exact word to decide whether the report is
    // filtered, so the two must change together.
    if (host._cur_view_idx() == 0) return QStringLiteral("duplicates");
    // The list is read unchecked, so the host has to return one here. The first related set with a
    // label names the view, and "group-by" stands in when there is none.
    const SetListPtr shown = host._shown_sets();
    for (const SetPtr& set : *shown)
        if (set->is_related && !set->label.isEmpty()) return set->label;
    return QStringLiteral("group-by");
}

// ---- CSV and text --------------------------------------------------------------------------

CsvRecords _csv_records(const std::vector<SetPtr>& sets, QStringView rule, const std::optional<QStringList>& columns,
                        std::optional<int> limit, double now_secs) {
    CsvRecords out;
    const unsigned mask = column_mask(columns);
    for (std::size_t c = 0; c < _CSV_COLUMNS.size(); ++c)
        if (mask & (1u << c)) out.names << _CSV_COLUMNS[c].name.toString();
    std::int64_t set_no = 0;
    RelationTexts texts;
    const KeeperChoice keepers(rule);
    for (const SetPtr& set : sets) {
        ++set_no;
        // The limit counts rows over the whole report and is tested again inside the set, so a set
        // may be cut short. With a limit of 5, sets of 3 and 4 members give 3 and 2 rows; a limit
        // of 0 leaves just the column names.
        if (limit && qsizetype(out.rows.size()) >= *limit) break;
        const SetFacts f = facts_of(*set, keepers, texts);
        for (const PhotoPtr& m : *set) {
            if (limit && qsizetype(out.rows.size()) >= *limit) break;
            out.rows.push_back(cells_of(mask, set_no, *m, f, now_secs));
        }
    }
    return out;
}

QStringList _txt_lines(const std::vector<SetPtr>& sets, QStringView rule, std::optional<int> limit) {
    QStringList lines{plx_i18n::tr("ex_txt_head")};
    // The heading counts as a line: a limit of 5 gives the heading and up to 4 paths, and a limit
    // of 0 or 1 still returns the heading.
    const auto full = [&] { return limit && lines.size() >= *limit; };
    const KeeperChoice keepers(rule);
    for (const SetPtr& set : sets) {
        if (full()) break;
        // A set is listed only if it is removable and has a keeper, and the keeper itself is left
        // out. write_txt_report applies the same tests, so both give the same files.
        if (!_group_is_removable(*set)) continue;
        const PhotoInfo* keeper = keepers.best_record(*set);
        if (!keeper) continue;
        for (const PhotoPtr& m : *set) {
            if (full()) break;
            if (m.get() != keeper) lines << plx_const::listing_text(m->path);
        }
    }
    return lines;
}

bool write_csv_report(QIODevice& device, const std::vector<SetPtr>& sets, QStringView rule,
                      const std::optional<QStringList>& columns, double now_secs, QString* why) {
    const unsigned mask = column_mask(columns);
    {
        // The heading row has its own short-lived Sink and is flushed in full before the pieces
        // start. They go to the same device by another way, so a heading still in the buffer would
        // end up missing or misplaced.
        Sink head(&device, why);
        bool first = true;
        for (std::size_t c = 0; c < _CSV_COLUMNS.size(); ++c) {
            if (!(mask & (1u << c))) continue;
            if (!first) head.put(',');
            head.put_utf8(_CSV_COLUMNS[c].name);
            first = false;
        }
        head.put("\r\n", 2);
        if (!head.flush(true)) return false;
    }
    // Pieces may be formatted on several threads: everything below only
    // reads the sets and the rule resolved here.
    const KeeperChoice keepers(rule);
    const auto format = [&](const plx_const::ReportPiece& piece) {
        // 160 bytes per row is an estimate for the first allocation: 1000 rows start with 160,000
        // bytes, and room() adds more for long paths. Buffer and relation texts are made per call,
        // so threads do not share them.
        Sink out(nullptr, nullptr, 160 * qsizetype(piece.rows));
        RelationTexts texts;
        for (std::size_t g = piece.from; g < piece.to; ++g) {
            // Numbered from the position in the whole list, as a piece knows nothing of those
            // before it: a piece starting at index 200 begins with set 201.
            const std::int64_t set_no = std::int64_t(g) + 1;
            const SetFacts f = facts_of(*sets[g], keepers, texts);
            // Decided once per set, because its rows share the same type text.
            const bool type_guard = plx_const::csv_needs_guard(f.type);
            for (const PhotoPtr& member : *sets[g]) {
                const PhotoInfo& m = *member;
                bool first_cell = true;
                for (std::size_t c = 0; c < _CSV_COLUMNS.size(); ++c) {
                    if (!(mask & (1u << c))) continue;
                    if (!first_cell) out.put(',');
                    first_cell = false;
                    // The same positions as in cells_of, with the same choice of guarded columns,
                    // so that a preview row and a written row hold the same cells.
                    switch (c) {
                    case 0: out.put_int(set_no); break;
                    case 1: out.put_utf8(role_of(&m, f)); break;
                    case 2: {
                        const QStringView name = file_name_of(m.path);
                        out.put_field(name, plx_const::csv_needs_guard(name));
                        break;
                    }
                    case 3: out.put_field(f.type, type_guard); break;
                    case 4:
                        out.put_int(m.width);
                        out.put('x');
                        out.put_int(m.height);
                        break;
                    case 5: out.put_int(m.size); break;
                    // The two short texts are built on the stack: a string
                    // each would cost two allocations per row.
                    case 6: {
                        char16_t text[plx_const::TEXT_BUF_UNITS];
                        out.put_field(QStringView(text, plx_const::human_size_into(text, m.size)), false);
                        break;
                    }
                    case 7: {
                        char16_t text[plx_const::TEXT_BUF_UNITS];
                        const QStringView age(text, plx_const::fmt_age_into(text, m.mtime, now_secs));
                        out.put_field(age, plx_const::csv_needs_guard(age));
                        break;
                    }
                    default: out.put_field(m.path, plx_const::csv_needs_guard(m.path)); break;
                    }
                }
                out.put("\r\n", 2);
            }
        }
        return out.take();
    };
    // The weight of a set is its number of members, which is also the number of rows it yields.
    return plx_const::write_in_pieces(
        device, sets.size(), [&sets](std::size_t i) { return std::int64_t(sets[i]->size()); }, format, nullptr, why);
}

bool write_txt_report(QIODevice& device, const std::vector<SetPtr>& sets, QStringView rule, QString* why) {
    Sink out(&device, why);
    out.put_utf8(plx_i18n::tr("ex_txt_head"));
    out.put('\n');
    const KeeperChoice keepers(rule);
    for (const SetPtr& set : sets) {
        if (!_group_is_removable(*set)) continue;
        const PhotoInfo* keeper = keepers.best_record(*set);
        if (!keeper) continue;
        for (const PhotoPtr& m : *set) {
            if (m.get() == keeper) continue;
            // One file, one line: a name holding a line break or a terminal
            // escape is written as the command line's listing writes it.
            if (plx_const::needs_listing_escape(m->path)) out.put_utf8(plx_const::listing_text(m->path));
            else out.put_utf8(m->path);
            out.put('\n');
        }
        // Passes the buffer on once it holds 262,144 bytes, so memory stays near that plus the
        // lines of one set, and a failing device ends the loop early.
        if (!out.flush()) return false;
    }
    // Writes what is left below the threshold, which for a short list is the whole report.
    return out.flush(true);
}

// ---- JSON ----------------------------------------------------------------------------------

QString iso_local_time(const QDateTime& when) {
    const QDateTime local = when.toLocalTime();
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Milliseconds are written as six digits: 250 gives ".250000" and 7 gives ".007000". A whole
    // second has no fraction at all.
    if (const int ms = local.time().msec(); ms != 0) text += u'.' + QString::number(ms * 1000).rightJustified(6, u'0');
    const int offset = local.offsetFromUtc();
    // The sign is taken apart from the size, otherwise both hours and minutes would carry it. An
    // offset of -12600 seconds is 210 minutes and gives "-03:30".
    const int minutes = std::abs(offset) / 60;
    text += QStringLiteral("%1%2:%3")
                .arg(QChar(offset < 0 ? u'-' : u'+'))
                .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return text;
}

// The document is written by several Writers in turn. The first opens the report object and the
// "groups" array and leaves both open, one per piece adds sets, and the last closes the two.
// Moving "groups" or adding a key after it means changing all three stages.
bool write_json_report(QIODevice& device, const JsonReportInputs& in, QString* why) {
    using plx_json::Charset;
    Sink out(&device, why);
    const std::vector<SetPtr>& sets = *in.sets;
    std::int64_t total_files = 0;
    for (const SetPtr& set : sets) total_files += std::int64_t(set->size());
    const JsonReportScope& s = in.scope;
    // True if 45 of 120 sets are exported, and also if the counts agree but the view is not the
    // plain duplicates one.
    const bool filtered = s.sets_in_results > std::int64_t(sets.size()) || s.view != u"duplicates";

    plx_json::Writer w(2, Charset::Utf8);
    w.begin_object();
    w.key(u"report");
    w.value(QStringLiteral("Quobrix \u2014 Duplicate Files Report"));
    w.key(u"generator");
    w.begin_object();
    w.key(u"app");
    w.value(REPORT_PRODUCT);
    w.key(u"version");
    w.value(plx_const::APP_VERSION);
    w.key(u"site");
    w.value(in.site);
    w.end_object();
    w.key(u"schema_version");
    w.value(REPORT_JSON_SCHEMA);
    w.key(u"exported_at");
    w.value(iso_local_time(in.now));
    w.key(u"total_sets");
    w.value(std::int64_t(sets.size()));
    w.key(u"removable_sets");
    w.value(in.totals.sets);
    w.key(u"total_files");
    w.value(total_files);
    w.key(u"scope");
    w.begin_object();
    w.key(u"filtered");
    w.value(filtered);
    w.key(u"view");
    w.value(s.view);
    w.key(u"sets_in_report");
    w.value(std::int64_t(sets.size()));
    w.key(u"sets_in_results");
    w.value(s.sets_in_results);
    w.key(u"chip_kind");
    w.value(s.chip_kind);
    w.key(u"chip_ext");
    // No extension chip is written as null, which a reader can tell from an empty text.
    if (s.chip_ext) w.value(*s.chip_ext);
    else w.null();
    w.key(u"tab");
    w.value(s.tab);
    w.key(u"unread_files");
    w.value(s.facts.unread_files);
    w.key(u"unread_reasons");
    w.begin_object();
    for (const auto& [reason, count] : s.facts.unread_reasons) {
        w.key(reason);
        w.value(count);
    }
    w.end_object();
    w.key(u"cloud_skipped");
    w.value(s.facts.cloud_skipped);
    w.key(u"unreadable_folders");
    w.value(s.facts.unreadable_folders);
    w.key(u"capabilities_unavailable");
    w.begin_array();
    for (const QString& cap : s.facts.capabilities_unavailable) w.value(cap);
    w.end_array();
    w.key(u"scan_complete");
    w.value(s.facts.scan_complete);
    w.end_object();
    w.key(u"reclaimable_bytes");
    w.value(in.totals.bytes);
    w.key(u"groups");
    w.begin_array();
    out.put_bytes(w.pending());

    // The opening has to be on the device before write_in_pieces starts, since the pieces do not
    // pass through this Sink.
    if (!out.flush(true)) return false;

    // A hard-link reader is the window's and keeps a memo: with one, the
    // reclaimable bytes are counted here, and each set is formatted on other
    // threads (core/piece_writer.h); without one, there too.
    std::vector<std::int64_t> reclaimable;
    // Left empty without a reader, which is how the formatter below knows that it has to count by
    // itself.
    if (in.link_reader) {
        reclaimable.resize(sets.size());
        for (std::size_t i = 0; i < sets.size(); ++i) reclaimable[i] = _group_reclaimable(*sets[i], in.link_reader);
    }
    // The sets continue the document inside the object and its "groups" array.
    const auto format = [&](const plx_const::ReportPiece& piece) {
        // The two flags stand for the open object and the open array inside it. The third argument
        // says whether sets come before this piece, so that the separator in front of its first
        // set comes out right: the piece from index 0 has none before it.
        plx_json::Writer g(2, {true, false}, piece.from > 0, Charset::Utf8);
        RelationTexts texts;
        for (std::size_t i = piece.from; i < piece.to; ++i) {
            const PhotoSet& set = *sets[i];
            g.begin_object();
            g.key(u"set_index");
            // Counted from 1 over the whole list, like the set numbers of the CSV rows.
            g.value(std::int64_t(i) + 1);
            g.key(u"file_count");
            g.value(std::int64_t(set.size()));
            g.key(u"removable");
            g.value(_group_is_removable(set));
            g.key(u"reclaimable_bytes");
            g.value(reclaimable.empty() ? _group_reclaimable(set) : reclaimable[i]);
            g.key(u"relationship");
            g.value(texts.of(set));
            g.key(u"files");
            g.begin_array();
            for (const PhotoPtr& m : set) {
                g.begin_object();
                g.key(u"path");
                g.value(m->path);
                g.key(u"size");
                g.value(m->size);
                g.key(u"width");
                g.value(m->width);
                g.key(u"height");
                g.value(m->height);
                g.key(u"mtime");
                g.value(m->mtime);
                g.key(u"sharpness");
                // A missing measurement becomes null and not 0, which would read as a measured
                // value.
                if (m->sharpness) g.value(*m->sharpness);
                else g.null();
                g.key(u"quality_score");
                g.value(_quality_score(*m));
                g.end_object();
            }
            g.end_array();
            g.end_object();
        }
        // The pending bytes belong to the local Writer, which ends with this call, so the piece is
        // returned as a copy of its own.
        return g.pending().toByteArray();
    };
    // On failure the closing brackets are not written either. The device then holds an incomplete
    // document, which the caller must not publish.
    if (!plx_const::write_in_pieces(
            device, sets.size(), [&sets](std::size_t i) { return std::int64_t(sets[i]->size()); }, format, nullptr,
            why))
        return false;
    // Told whether the array holds any set, so that it closes properly after an empty export as
    // well as after a full one.
    plx_json::Writer tail(2, {true, false}, !sets.empty(), Charset::Utf8);
    tail.end_array();
    tail.end_object();
    out.put_bytes(tail.pending());
    return out.flush(true);
}

}  // namespace plx_ui
