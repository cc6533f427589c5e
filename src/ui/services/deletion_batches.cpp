/*
 * Turns the tail of the log into grouped records in one pass from oldest to newest, then reverses
 * them. The line limit picks a starting point, which moves back while the lines before it belong
 * to the same group. Undo marks come last, because they compare positions in the finished
 * newest-first list. The cut is kept in one static value that every read resets.
 */
#include "ui/services/deletion_batches.h"

#include "core/data_home.h"
#include "core/stored_file.h"
#include "ui/services/deletion_log.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace plx_ui {

namespace {

HistoryCut& history_cut() {
    static HistoryCut cut;
    return cut;
}

// (token or "~" and the time, action); nothing for a line that is no record.
using GroupKey = std::optional<std::pair<QString, QString>>;

// A line without a token is keyed by "~" and its time, so such lines group when they share the
// second and the action. One token with two actions gives two groups.
GroupKey key_of(const std::optional<LogRecord>& rec) {
    if (!rec) return std::nullopt;
    return std::pair{rec->batch.isEmpty() ? QStringLiteral("~") + rec->time : rec->batch, rec->action};
}

struct Building {
    DeletionBatchRecord record;
    QSet<QString> set_ids;
};

// Expects newest-first records, where a smaller position means a later group. With X:redo at 0,
// X:undo at 1 and X at 2, the redo is later and X stays unmarked; without the redo, X is marked.
void mark_undone(std::vector<DeletionBatchRecord>& records) {
    static constexpr QStringView UNDO = u":undo";
    static constexpr QStringView REDO = u":redo";
    QSet<QString> bases;
    for (const auto& r : records)
        if (r.action == u"restored" && r.batch.endsWith(UNDO)) bases.insert(r.batch.chopped(UNDO.size()));
    if (bases.isEmpty()) return;
    // The last position of each token: the group that began earliest.
    QHash<QString, qsizetype> last_at;
    for (qsizetype i = 0; i < qsizetype(records.size()); ++i) last_at[records[std::size_t(i)].batch] = i;
    QSet<QString> undone;
    for (const QString& base : std::as_const(bases)) {
        const qsizetype undo_at = last_at.value(base + UNDO.toString(), -1);
        const qsizetype redo_at = last_at.value(base + REDO.toString(), -1);
        if (redo_at >= 0 && redo_at < undo_at) continue;   // redone after the undo
        undone.insert(base);
    }
    for (auto& r : records)
        if (!r.batch.isEmpty() && undone.contains(r.batch)) r._undone = true;
}

}  // namespace

HistoryCut _HISTORY_CUT() { return history_cut(); }

DeletionBatches read_deletion_batches(const QString& path, int limit) {
    // Cleared before anything can fail, so a missing or unreadable log leaves (0, 0) and not the
    // cut of an earlier read.
    history_cut() = {};
    DeletionBatches out;
    const QString file_path = path.isEmpty() ? plx_const::LOG_PATH() : path;
    // Never blocks on a named pipe or a device put at the log's path, and
    // reads no more than its newest LOG_READ_MAX_BYTES.
    plx_const::StoredRead read = plx_const::read_stored_tail(file_path, LOG_READ_MAX_BYTES);
    if (read.state == plx_const::StoredReadState::Missing) {
        out.status = DeletionBatches::Status::missing;
        return out;
    }
    if (read.state == plx_const::StoredReadState::Failed) {
        out.status = DeletionBatches::Status::unreadable;
        out.error = read.error;
        return out;
    }
    // Undecodable bytes become replacement characters.
    const QString text = QString::fromUtf8(read.bytes);
    read.bytes = QByteArray();
    // The lines are views into `text`, which must outlive them.
    QList<QStringView> lines = QStringView(text).split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    const qsizetype n = lines.size();

    std::vector<std::optional<LogRecord>> parsed(static_cast<std::size_t>(n));
    const auto parsed_at = [&](qsizetype i) -> const std::optional<LogRecord>& { return parsed[std::size_t(i)]; };
    // A zero or negative limit gives skip == n, so nothing is parsed and the list is empty.
    qsizetype skip = std::max<qsizetype>(0, n - std::max(limit, 0));
    // Only the lines used and the border's group are parsed.
    for (qsizetype i = skip; i < n; ++i) parsed[std::size_t(i)] = parse_log_line(lines[i]);
    if (skip > 0 && skip < n) {
        const GroupKey first = key_of(parsed_at(skip));
        if (first) {
            while (skip > 0) {
                parsed[std::size_t(skip - 1)] = parse_log_line(lines[skip - 1]);
                if (key_of(parsed_at(skip - 1)) != first) break;
                --skip;
            }
        }
    }
    out.cut = {skip, n};
    history_cut() = out.cut;

    std::vector<Building> building;
    // Holds positions, not pointers, because `building` may reallocate as it grows.
    QHash<std::pair<QString, QString>, std::size_t> index;
    for (qsizetype i = skip; i < n; ++i) {
        const auto& rec = parsed_at(i);
        const GroupKey key = key_of(rec);
        if (!key) continue;
        auto found = index.find(*key);
        if (found == index.end()) {
            found = index.insert(*key, building.size());
            Building b;
            b.record.action = rec->action;
            b.record.batch = rec->batch;
            building.push_back(std::move(b));
        }
        Building& b = building[*found];
        DeletionBatchRecord& r = b.record;
        ++r.files;
        if (!rec->group.isEmpty() && b.set_ids.size() < LOG_SETS_PER_BATCH_CAP) b.set_ids.insert(rec->group);
        r.when = rec->time;
        // A negative size means unknown and adds nothing; a known size of 0 still makes `freed`
        // present.
        if (rec->size >= 0) r.freed = r.freed.value_or(0) + rec->size;
        // The line after the last kept path appends the marker, which pushes the size past the
        // limit, so later lines match neither branch.
        if (r.paths.size() < LOG_PATHS_PER_BATCH)
            r.paths.append(rec->path);
        else if (r.paths.size() == LOG_PATHS_PER_BATCH)
            r.paths.append(LOG_PATHS_MORE.toString());
    }
    out.records.reserve(building.size());
    for (auto it = building.rbegin(); it != building.rend(); ++it) {
        it->record.sets = int(it->set_ids.size());
        // Ids stop being collected at the cap, so a group with exactly that many sets also reads
        // as capped.
        it->record.sets_capped = it->record.sets >= LOG_SETS_PER_BATCH_CAP;
        out.records.push_back(std::move(it->record));
    }
    mark_undone(out.records);
    return out;
}

}  // namespace plx_ui
