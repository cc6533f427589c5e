#include "ui/services/quarantine_index.h"

#include "core/data_home.h"
#include "core/json.h"
#include "core/log.h"
#include "core/own_folders.h"
#include "core/path_text.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "ui/services/path_keys.h"
#include "ui/services/removal.h"
#include "ui/services/ui_state.h"

#include <QDir>

namespace plx_ui {

using plx_const::base_name;

namespace {

// The index as last read or written, and the file it came from. Every
// quarantined file rewrites the index, and reading 10,000 members back each
// time cost more than the GUI thread's budget (bench/removal_bench.cpp); an
// atomic write gives the file a new identity, so a file changed by anyone
// else never matches.
struct IndexMemo {
    plx_platform::FileIdentity id;
    std::int64_t size = -1;
    double mtime = 0.0;
    QuarantineIndex index;
    bool matches(const plx_platform::EntryStatus& st) const {
        return size == st.size && mtime == st.mtime && id.device == st.id.device && id.inode == st.id.inode;
    }
};
std::optional<IndexMemo> g_memo;   // GUI thread, like every user of the index

// The memo brought up to date with the file on disk; its index is empty when
// the file is missing or cannot be read (a size of -1 never matches a file).
IndexMemo& current_index() {
    plx_platform::NativeFile file;
    std::optional<plx_platform::EntryStatus> st;
    if (plx_platform::NativeFile::open_read(_quarantine_index_path(), &file)) st = file.status();
    if (!st) return g_memo.emplace();
    if (g_memo && g_memo->matches(*st)) return *g_memo;
    QByteArray bytes;
    QByteArray piece;
    for (;;) {
        if (!file.read_some(1 << 20, &piece)) return g_memo.emplace();
        if (piece.isEmpty()) break;
        bytes += piece;
    }
    return g_memo.emplace(IndexMemo{st->id, st->size, st->mtime, QuarantineIndex::from_text(bytes)});
}

}  // namespace

// ---- The map -----------------------------------------------------------------------------------

const QString* QuarantineIndex::origin(const QString& name) const {
    const auto it = at_.constFind(name);
    return it == at_.cend() ? nullptr : &members_[std::size_t(*it)].origin;
}

void QuarantineIndex::set(const QString& name, const QString& origin) {
    if (const auto it = at_.constFind(name); it != at_.cend()) {
        members_[std::size_t(*it)].origin = origin;
        return;
    }
    at_.insert(name, qsizetype(members_.size()));
    members_.push_back({name, origin});
}

bool QuarantineIndex::remove(const QString& name) {
    if (!at_.contains(name)) return false;
    return remove_all(QSet<QString>{name}) == 1;
}

qsizetype QuarantineIndex::remove_all(const QSet<QString>& names) {
    const std::size_t before = members_.size();
    std::erase_if(members_, [&](const Member& m) { return names.contains(m.name); });
    const qsizetype removed = qsizetype(before - members_.size());
    if (removed > 0) {
        at_.clear();
        at_.reserve(qsizetype(members_.size()));
        for (std::size_t i = 0; i < members_.size(); ++i) at_.insert(members_[i].name, qsizetype(i));
    }
    return removed;
}

QByteArray QuarantineIndex::text() const {
    QByteArray out;
    out.reserve(qsizetype(members_.size()) * 96 + 2);
    out += '{';
    bool first = true;
    for (const Member& m : members_) {
        if (!first) out += ", ";
        first = false;
        plx_json::append_quoted(out, m.name);
        out += ": ";
        plx_json::append_quoted(out, m.origin);
    }
    out += '}';
    return out;
}

QuarantineIndex QuarantineIndex::from_text(QByteArrayView bytes) {
    QuarantineIndex index;
    const std::optional<plx_json::Value> doc = plx_json::parse(bytes);
    if (!doc || !doc->is_object()) return index;
    for (const auto& member : doc->as_object()) {
        const QString* origin = member.value.if_string();
        if (member.key().isEmpty() || !origin || origin->isEmpty()) continue;
        index.set(member.key(), *origin);
    }
    return index;
}

// ---- On disk ------------------------------------------------------------------------------------

QString _quarantine_index_path() {
    return QDir(plx_const::QUARANTINE_DIR()).filePath(QUARANTINE_INDEX.toString());
}

QuarantineIndex _read_quarantine_index() { return current_index().index; }

bool _quarantine_index_is_safe_to_rewrite(const QuarantineIndex& index) {
    if (!index.empty()) return true;
    const QString path = _quarantine_index_path();
    const auto st = plx_platform::entry_status(path, true);
    if (!st || st->size <= 2) return true;
    const QString moved = plx_const::set_aside_damaged(path);
    if (moved.isEmpty()) {
        PLX_WARNING("the quarantine index could not be read AND could not be moved aside — leaving it alone rather than "
                    "writing over the origins it holds");
        return false;
    }
    PLX_WARNING("the quarantine index could not be read — moved it to %1 rather than writing over it; the origins it "
                "held are in that file",
                base_name(moved));
    return true;
}

bool detail::write_quarantine_index(const QuarantineIndex& index, QString* why) {
    const QString path = _quarantine_index_path();
    // Only in a quarantine folder of the user's own (never through a link).
    if (!plx_const::is_own_folder(plx_const::QUARANTINE_DIR(), why)) return false;
    const bool is_memo = g_memo && &g_memo->index == &index;
    if (!removal_system().write_index(path, index.text(), why)) {
        g_memo.reset();   // the file is as it was: read it again
        return false;
    }
    const auto st = plx_platform::entry_status(path, true);
    if (!st) {
        g_memo.reset();
    } else if (is_memo) {
        g_memo->id = st->id;
        g_memo->size = st->size;
        g_memo->mtime = st->mtime;
    } else {
        g_memo = IndexMemo{st->id, st->size, st->mtime, index};
    }
    return true;
}

// Both change the memo's index in place: a copy of 10,000 members per
// quarantined file showed in the benchmark.
void _remember_quarantine_origin(const QString& dest, const QString& origin) {
    if (dest.isEmpty()) return;
    IndexMemo& memo = current_index();
    if (!_quarantine_index_is_safe_to_rewrite(memo.index)) return;
    memo.index.set(base_name(dest), path_keys().absolute(origin));
    if (!detail::write_quarantine_index(memo.index)) PLX_WARNING("could not record the quarantine origin for %1", base_name(dest));
}

void _forget_quarantine_origin(const QString& dest) {
    if (dest.isEmpty()) return;
    PathKeys& keys = path_keys();
    const QString folder = keys.fold(keys.absolute(plx_const::QUARANTINE_DIR()));
    const QString file = keys.fold(keys.absolute(dest));
    if (!file.startsWith(folder + keys.separator()) || file.size() == folder.size() + 1) return;
    IndexMemo& memo = current_index();
    if (!memo.index.remove(base_name(dest))) return;
    if (!detail::write_quarantine_index(memo.index)) PLX_DEBUG("could not prune the quarantine index");
}

}  // namespace plx_ui
