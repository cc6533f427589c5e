#include "app/cli_report.h"

#include "app/cli_streams.h"
#include "app/report_guard.h"
#include "core/file_ops.h"
#include "core/json.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/probes.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>

namespace plovex {

namespace {

using plx_models::PhotoSet;
using plx_models::ScanResult;

// Output is handed to the device in pieces of about this size.
constexpr qsizetype FLUSH_AT = 256 * 1024;

bool is_interrupted(const std::atomic_bool* flag) { return flag && flag->load(std::memory_order_relaxed); }

// Bytes gathered for the device; the first failed write is remembered.
class Sink {
public:
    explicit Sink(QIODevice& device) : device_(device) { buffer_.resize(FLUSH_AT + 4096); }
    // Room for n more bytes at the end; commit() says how many were used.
    char* room(qsizetype n) {
        if (buffer_.size() - used_ < n) buffer_.resize(std::max(buffer_.size() * 2, used_ + n));
        return buffer_.data() + used_;
    }
    void commit(char* end) { used_ = end - buffer_.constData(); }
    void put(char c) { *room(1) = c, ++used_; }
    void put(const char* text, qsizetype n) { commit(std::copy_n(text, n, room(n))); }
    template <class Int>
    void put_int(Int v) {
        char* at = room(24);
        commit(std::to_chars(at, at + 24, v).ptr);
    }
    void put_real(double v) {
        char* at = room(plx_const::FLOAT_REPR_MAX);
        commit(at + plx_const::float_repr_chars(v, at));
    }
    void put_bool(bool b) { b ? put("True", 4) : put("False", 5); }
    bool write(QByteArrayView bytes) {
        if (!bytes.isEmpty() && device_.write(bytes.constData(), bytes.size()) != bytes.size()) failed_ = true;
        return !failed_;
    }
    bool flush_if_full() { return used_ < FLUSH_AT || flush(); }
    bool flush() {
        const bool ok = write(QByteArrayView(buffer_.constData(), used_));
        used_ = 0;
        return ok;
    }
    QString failure() const {
        const QString why = device_.errorString();
        return why.isEmpty() ? QStringLiteral("the report could not be written") : why;
    }

private:
    QIODevice& device_;
    QByteArray buffer_;
    qsizetype used_ = 0;
    bool failed_ = false;
};

// One CSV field: enclosed in double quotes (inner ones doubled) when it
// holds ",", a double quote, CR or LF; UTF-8, with a lone surrogate (which
// UTF-8 cannot carry) written as "\u" and four hex digits.
void put_csv_field(Sink& out, QStringView s) {
    static const char digits[] = "0123456789abcdef";
    bool quote = false;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\r' || u == u'\n') {
            quote = true;
            break;
        }
    }
    const char16_t* units = reinterpret_cast<const char16_t*>(s.utf16());
    const qsizetype n = s.size();
    char* p = out.room(6 * n + 2);
    if (quote) *p++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            if (c == u'"') *p++ = '"';
            *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t cp = QChar::surrogateToUcs4(c, units[++i]);
            *p++ = char(0xF0 | (cp >> 18));
            *p++ = char(0x80 | ((cp >> 12) & 0x3F));
            *p++ = char(0x80 | ((cp >> 6) & 0x3F));
            *p++ = char(0x80 | (cp & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            *p++ = '\\';
            *p++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4) *p++ = digits[(c >> shift) & 0xF];
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    if (quote) *p++ = '"';
    out.commit(p);
}

bool write_csv(QIODevice& device, const ScanResult& sets, const ReportScope& scope,
               const std::atomic_bool* interrupted, QString* why) {
    Sink out(device);
    const QByteArray header = CLI_CSV_FIELDS().join(u',').toUtf8() + "\r\n";
    out.put(header.constData(), header.size());
    bool ok = true;
    for_each_report_row(sets, scope.scan_complete(), [&](const ReportRow& row) {
        if (!ok) return;
        if (is_interrupted(interrupted)) {
            ok = false;
            *why = QStringLiteral("interrupted");
            return;
        }
        out.put_int(row.group);
        out.put(',');
        put_csv_field(out, csv_safe(row.path));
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
        if (!out.flush_if_full()) {
            ok = false;
            *why = out.failure();
        }
    });
    if (ok && !out.flush()) {
        ok = false;
        *why = out.failure();
    }
    return ok;
}

bool write_json(QIODevice& device, const ScanResult& sets, const ReportScope& scope,
                const std::atomic_bool* interrupted, QString* why) {
    Sink out(device);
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
    bool ok = true;
    for_each_report_row(sets, scope.scan_complete(), [&](const ReportRow& row) {
        if (!ok) return;
        if (is_interrupted(interrupted)) {
            ok = false;
            *why = QStringLiteral("interrupted");
            return;
        }
        w.begin_object();
        w.key(u"group");
        w.value(row.group);
        w.key(u"path");
        w.value(row.path);
        w.key(u"size");
        w.value(row.size);
        w.key(u"width");
        w.value(row.width);
        w.key(u"height");
        w.value(row.height);
        w.key(u"keeper");
        w.value(row.keeper);
        w.key(u"removable");
        w.value(row.removable);
        w.key(u"label");
        w.value(row.label);
        w.key(u"scan_complete");
        w.value(row.scan_complete);
        w.key(u"mtime");
        w.value(row.mtime);
        w.end_object();
        if (w.pending().size() >= FLUSH_AT) {
            if (!out.write(w.pending())) {
                ok = false;
                *why = out.failure();
            }
            w.clear_pending();
        }
    });
    if (!ok) return false;
    w.end_array();
    w.end_object();
    if (!out.write(w.pending())) {
        *why = out.failure();
        return false;
    }
    w.clear_pending();
    return true;
}

}  // namespace

std::size_t cli_keeper_index(const PhotoSet& set) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < set.size(); ++i) {
        const plx_models::PhotoInfo& a = *set[i];
        const plx_models::PhotoInfo& b = *set[best];
        if (a.resolution() > b.resolution() || (a.resolution() == b.resolution() && a.size > b.size)) best = i;
    }
    return best;
}

void for_each_report_row(const ScanResult& sets, bool scan_complete,
                         const std::function<void(const ReportRow&)>& take) {
    ReportRow row;
    row.scan_complete = scan_complete;
    for (std::size_t g = 0; g < sets.size(); ++g) {
        const PhotoSet& set = sets[g];
        if (set.empty()) continue;
        const bool labelled = set.is_related;
        const std::size_t keeper = labelled ? 0 : cli_keeper_index(set);
        const QString keeper_key = labelled ? QString() : plx_const::normpath_key(set[keeper]->path);
        row.group = std::int64_t(g) + 1;
        row.removable = !labelled;
        row.label = labelled ? set.label : QString();
        for (std::size_t i = 0; i < set.size(); ++i) {
            const plx_models::PhotoInfo& m = *set[i];
            row.path = m.path;
            row.size = m.size;
            row.width = m.width;
            row.height = m.height;
            row.keeper = labelled || i == keeper || plx_const::normpath_key(m.path) == keeper_key;
            row.mtime = m.mtime;
            take(row);
        }
    }
}

ReportFormChoice report_form_for(const QString& path) {
    const QString ext = plx_const::splitext(path).second.toString().toLower();
    if (ext == u".json") return {ReportForm::Json, {}};
    if (ext == u".csv") return {ReportForm::Csv, {}};
    const QString what = ext == u".html" || ext == u".htm"
                             ? QStringLiteral("HTML reports are a GUI export (File ▸ Export); the CLI writes CSV or JSON")
                             : QStringLiteral("the CLI writes CSV or JSON");
    return {ReportForm::Csv, QStringLiteral("warning: --report '%1' — %2. Wrote CSV.").arg(report_name_of(path), what)};
}

QString csv_safe(const QString& value) {
    if (value.isEmpty()) return value;
    const auto risky = [](QChar c) { return c == u'=' || c == u'+' || c == u'-' || c == u'@'; };
    const QChar first = value.front();
    if (risky(first) || first == u'\t' || first == u'\r' || first == u'\n') return u'\'' + value;
    // Python's white space: Unicode White_Space and U+001C..U+001F.
    const auto is_white = [](char16_t c) {
        if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
        return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
               c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    };
    qsizetype i = 0;
    while (i < value.size() && is_white(value[i].unicode())) ++i;
    if (i < value.size() && risky(value[i])) return u'\'' + value;
    return value;
}

ReportOutcome write_cli_report(const QString& path, const ScanResult& sets, const std::optional<ReportScope>& scope,
                               const ReportOptions& options) {
    using Status = ReportOutcome::Status;
    // The target may have appeared while the scan ran.
    if (std::optional<QString> refusal = report_target_refusal(path)) return {Status::Refused, *refusal};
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
    const plx_const::PublishResult published =
        plx_const::atomic_publish(path, writer, [&path] { return report_target_refusal(path); });
    if (published) return {Status::Written, {}};
    if (is_interrupted(options.interrupted)) return {Status::Interrupted, QStringLiteral("interrupted")};
    if (published.status == plx_const::PublishResult::Status::Refused) return {Status::Refused, published.detail};
    return {Status::Failed, published.detail.isEmpty() ? QStringLiteral("nothing was written") : published.detail};
}

}  // namespace plovex
