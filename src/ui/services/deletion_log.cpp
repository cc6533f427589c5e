#include "ui/services/deletion_log.h"

#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/own_folders.h"
#include "core/stored_file.h"
#include "i18n/i18n.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "ui/services/deletion_batches.h"
#include "ui/services/ui_state.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>

namespace plx_ui {

namespace {

std::atomic<long long> g_batch_counter{0};
std::function<QDateTime()> g_clock;   // GUI thread, like every writer of the log

QString stamp(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// A text field on one line: TAB, CR, LF and NUL become spaces.
QString one_line(QString text) {
    for (QChar& c : text)
        if (c == u'\t' || c == u'\r' || c == u'\n' || c == u'\0') c = u' ';
    return text;
}

// Groups of three digits with commas, whatever the interface language.
QString comma_grouped(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u',');
    return n < 0 ? u'-' + digits : digits;
}

// The line's length in UTF-8.
qint64 utf8_length(QStringView line) {
    qint64 n = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c < 0x80) n += 1;
        else if (c < 0x800) n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            n += 4;
            ++i;
        } else n += 3;
    }
    return n;
}

std::optional<std::int64_t> whole_number(QStringView field) {
    const QByteArray ascii = field.toLatin1();
    qsizetype digits_at = ascii.startsWith('-') ? 1 : 0;
    if (ascii.size() == digits_at || field.size() != ascii.size()) return std::nullopt;
    for (qsizetype i = digits_at; i < ascii.size(); ++i)
        if (ascii[i] < '0' || ascii[i] > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.constData() + ascii.size()) return std::nullopt;
    return value;
}

// `after` (when given) gains the file's status once the bytes are in, when
// it can be had from the open file.
plx_platform::FileResult append_line(const QByteArray& bytes, std::optional<plx_platform::EntryStatus>* after = nullptr) {
    // Only into a log of the user's own, in a data home that is used: never
    // through a link, nor into a file another user left there (they could
    // read every path removed).
    QString why;
    if (!plx_const::own_file_writable(plx_const::LOG_PATH(), &why)) {
        return plx_platform::FileResult(plx_platform::OsError{EACCES, 0, plx_const::LOG_PATH(), why});
    }
    plx_platform::NativeFile file;
    plx_platform::FileResult r = plx_platform::NativeFile::open_append(plx_const::LOG_PATH(), 0600, &file);
    if (!r) return r;
    // The file that opened is judged, whatever was at the name a moment before.
    if (const auto st = file.status(); !st || !st->owned_by_current_user)
        return plx_platform::FileResult(
            plx_platform::OsError{EACCES, 0, plx_const::LOG_PATH(), QStringLiteral("it belongs to another user")});
    r = file.write_all(bytes);
    if (r && after) *after = file.status();
    const plx_platform::FileResult closed = file.close();
    return r ? closed : r;
}

}  // namespace

QDateTime detail::log_now() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }

detail::ScopedLogClock::ScopedLogClock(std::function<QDateTime()> clock) : previous_(std::move(g_clock)) {
    g_clock = std::move(clock);
}
detail::ScopedLogClock::~ScopedLogClock() { g_clock = std::move(previous_); }

QString new_log_batch() {
    const long long n = g_batch_counter.fetch_add(1) + 1;
    return detail::log_now().toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + u'-' + QString::number(n);
}

namespace {

QString record_line(const QString& when, const QString& path, const QString& action, const QString& batch,
                    std::int64_t size, const QString& group) {
    return when + u'\t' + one_line(action) + u'\t' + one_line(batch) + u'\t' + QString::number(size) + u'\t' +
           one_line(group) + u'\t' + one_line(path) + u'\n';
}

// `bytes`: the lines as the log holds them (plx_log::encode_escaped).
bool append_records(const QByteArray& bytes, const QString& first_path, qsizetype count) {
    std::optional<plx_platform::EntryStatus> after;
    if (const plx_platform::FileResult r = append_line(bytes, &after); !r) {
        if (count == 1)
            PLX_WARNING("could not record %1 in the deletions log: %2", first_path,
                        r.error().at(plx_const::LOG_PATH()).full_text());
        else
            PLX_WARNING("could not record %1 and %2 other file(s) in the deletions log: %3", first_path, count - 1,
                        r.error().at(plx_const::LOG_PATH()).full_text());
        return false;
    }
    // The open file answers both questions, so a line costs no further look
    // at the path: the mode is put right only when it is wrong, and the log is
    // trimmed only once it has reached the size at which trimming starts.
    if (!after || after->mode != 0600) plx_const::_restrict_perms(plx_const::LOG_PATH());
    if (!after || after->size >= _log_trim_budget().second) _trim_deletion_log();
    return true;
}

}  // namespace

bool log_deletion(const QString& path, const QString& action, const QString& batch, std::int64_t size,
                  const QString& group) {
    return append_records(plx_log::encode_escaped(record_line(stamp(detail::log_now()), path, action, batch, size, group)),
                          path, 1);
}

bool log_deletions(const QStringList& paths, const QString& action, const QString& batch) {
    if (paths.isEmpty()) return true;
    // Every line is record_line()'s, encoded straight into one buffer: a
    // batch can hold tens of thousands of paths.
    const QByteArray head = plx_log::encode_escaped(stamp(detail::log_now()) + u'\t' + one_line(action) + u'\t' +
                                                    one_line(batch) + QStringLiteral("\t-1\t\t"));
    constexpr qsizetype MOST_BYTES_PER_UNIT = 6;   // an escaped lone surrogate
    qsizetype most = 0;
    for (const QString& p : paths) most += head.size() + MOST_BYTES_PER_UNIT * p.size() + 1;
    QByteArray bytes(most, Qt::Uninitialized);
    char* out = bytes.data();
    for (const QString& p : paths) {
        out = std::copy(head.cbegin(), head.cend(), out);
        char* const path_at = out;
        out += plx_log::encode_escaped_into(out, reinterpret_cast<const char16_t*>(p.utf16()), p.size());
        // TAB, CR, LF and NUL are single bytes in UTF-8 and never inside another character's bytes.
        std::replace_if(path_at, out, [](char c) { return c == '\t' || c == '\r' || c == '\n' || c == '\0'; }, ' ');
        *out++ = '\n';
    }
    bytes.truncate(out - bytes.data());
    return append_records(bytes, paths.front(), paths.size());
}

std::optional<LogRecord> parse_log_line(QStringView line) {
    while (line.endsWith(u'\n') || line.endsWith(u'\r')) line.chop(1);
    const QList<QStringView> f = line.split(u'\t');
    if (f.size() >= 6) {
        const auto size = whole_number(f[3]);
        if (!size) return std::nullopt;
        const qsizetype path_at = f[5].data() - line.data();
        return LogRecord{f[0].toString(), f[1].toString(), f[2].toString(), *size, f[4].toString(),
                         line.mid(path_at).toString()};
    }
    if (f.size() == 5) {
        const auto size = whole_number(f[3]);
        if (!size) return std::nullopt;
        return LogRecord{f[0].toString(), f[1].toString(), f[2].toString(), *size, {}, f[4].toString()};
    }
    if (f.size() == 3) return LogRecord{f[0].toString(), f[1].toString(), {}, -1, {}, f[2].toString()};
    return std::nullopt;
}

std::pair<qint64, qint64> _log_trim_budget() {
    const qint64 lines = std::clamp<qint64>(DELETION_LOG_MAX_LINES(), 1, LOG_MAX_LINES_CAP);
    const qint64 gate = std::max<qint64>(lines * LOG_BYTES_PER_RECORD, LOG_TRIM_MIN_GATE);
    return {gate * 2 / 3, gate};
}

void _trim_deletion_log() {
    const auto [target, gate] = _log_trim_budget();
    const QString path = plx_const::LOG_PATH();
    const auto st = plx_platform::entry_status(path, true);
    if (!st || st->size < gate) return;
    // Only the newest records stay: the end of the log is all that is read.
    plx_const::StoredRead read = plx_const::read_stored_tail(path, LOG_READ_MAX_BYTES);
    if (read.state != plx_const::StoredReadState::Read) return;
    const QString text = QString::fromUtf8(read.bytes);
    read.bytes = QByteArray();

    QList<QStringView> lines = QStringView(text).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();   // the end of the last line
    for (QStringView& l : lines)
        if (l.endsWith(u'\r')) l.chop(1);
    long long before = 0;
    if (!lines.isEmpty() && lines.first().startsWith(LOG_TRIM_MARK)) {
        const QList<QStringView> words = lines.first().split(u' ', Qt::SkipEmptyParts);
        if (words.size() >= 2) {
            QString count = words[1].toString();
            count.remove(u',');
            bool ok = false;
            const long long n = count.toLongLong(&ok);
            if (ok && n >= 0) before = n;
        }
        lines.removeFirst();
    }

    const qint64 budget = std::max<qint64>(1024, target - LOG_MARK_RESERVE);
    const qint64 limit = std::clamp<qint64>(DELETION_LOG_MAX_LINES(), 1, LOG_MAX_LINES_CAP);
    qsizetype keep_from = lines.size();
    qint64 kept_bytes = 0;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const qint64 b = utf8_length(lines[i]) + 1;
        const qint64 kept = lines.size() - keep_from;
        if (kept > 0 && (kept + 1 > limit || kept_bytes + b > budget)) break;   // the newest line always stays
        kept_bytes += b;
        keep_from = i;
    }
    if (keep_from == 0) return;
    QString out = LOG_TRIM_MARK.toString() + comma_grouped(before + keep_from) +
                  QStringLiteral(" older records removed to keep this log under ") + plx_i18n::group_num(target / 1024) +
                  QStringLiteral(" KB, last on ") + stamp(detail::log_now()) + u'\n';
    out.reserve(out.size() + qsizetype(kept_bytes));
    for (qsizetype i = keep_from; i < lines.size(); ++i) {
        out += lines[i];
        out += u'\n';
    }
    plx_const::_atomic_write(path, out.toUtf8());
}

}  // namespace plx_ui
