#include "ui/services/quarantine_index.h"

#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/json.h"
#include "core/log.h"
#include "core/own_folders.h"
#include "core/path_text.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "ui/services/path_keys.h"
#include "ui/services/quarantine_intents.h"
#include "ui/services/removal.h"
#include "ui/services/ui_state.h"

#include <QDir>

#include <algorithm>

namespace plx_ui {

using plx_const::base_name;

namespace {

// The index as last read or written, and the file it came from. Every file
// quarantined outside a batch, and every batch, rewrites the index, and
// reading 10,000 members back each time cost more than the GUI thread's
// budget (bench/removal_bench.cpp); an atomic write gives the file a new
// identity, so a file changed by anyone else never matches.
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
QuarantineIndex g_unwritten;        // see detail::unwritten_origins

// At least the bytes of one quoted text: a character outside printable
// ASCII may take a six-character escape.
std::int64_t quoted_bytes_bound(const QString& s) {
    std::int64_t n = 2;
    for (const QChar c : s) n += (c.unicode() >= 0x20 && c.unicode() < 0x7f) ? (c == u'"' || c == u'\\' ? 2 : 1) : 6;
    return n;
}

// The memo brought up to date with the file on disk; its index is empty when
// the file is missing or cannot be read (a size of -1 never matches a file).
IndexMemo& current_index() {
    plx_platform::NativeFile file;
    std::optional<plx_platform::EntryStatus> st;
    if (plx_platform::NativeFile::open_read(_quarantine_index_path(), &file)) st = file.status();
    if (!st) return g_memo.emplace();
    if (g_memo && g_memo->matches(*st)) return *g_memo;
    // Read as damaged, unread: the rewrite guard sets it aside.
    if (st->size > QUARANTINE_INDEX_MAX_BYTES) {
        PLX_WARNING("the quarantine index is %1 bytes, more than it may hold — it is not read, and is set aside "
                    "before the next write",
                    st->size);
        return g_memo.emplace(IndexMemo{st->id, st->size, st->mtime, {}});
    }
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

plx_platform::FolderId QuarantineIndex::origin_folder(const QString& name) const {
    const auto it = at_.constFind(name);
    return it == at_.cend() ? plx_platform::FolderId{} : members_[std::size_t(*it)].folder;
}

std::int64_t QuarantineIndex::member_bytes_bound(const QString& name, const QString& origin,
                                                 plx_platform::FolderId folder) {
    // {"origin": , "folder": "<20 digits>:<20 digits>"}
    const std::int64_t identity = folder.known() ? 72 : 0;
    return quoted_bytes_bound(name) + quoted_bytes_bound(origin) + identity + 4;   // ": " and ", "
}

void QuarantineIndex::set(const QString& name, const QString& origin, plx_platform::FolderId folder) {
    if (const auto it = at_.constFind(name); it != at_.cend()) {
        Member& m = members_[std::size_t(*it)];
        bytes_ += member_bytes_bound(name, origin, folder) - member_bytes_bound(name, m.origin, m.folder);
        m.origin = origin;
        m.folder = folder;
        return;
    }
    at_.insert(name, qsizetype(members_.size()));
    members_.push_back({name, origin, folder});
    bytes_ += member_bytes_bound(name, origin, folder);
}

bool QuarantineIndex::remove(const QString& name) {
    if (!at_.contains(name)) return false;
    return remove_all(QSet<QString>{name}) == 1;
}

qsizetype QuarantineIndex::remove_all(const QSet<QString>& names) {
    const std::size_t before = members_.size();
    std::erase_if(members_, [&](const Member& m) {
        if (!names.contains(m.name)) return false;
        bytes_ -= member_bytes_bound(m.name, m.origin, m.folder);
        return true;
    });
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
        append_member_value(out, m.origin, m.folder);
    }
    out += '}';
    return out;
}

void QuarantineIndex::append_member_value(QByteArray& out, const QString& origin, plx_platform::FolderId folder) {
    if (!folder.known()) {
        plx_json::append_quoted(out, origin);
        return;
    }
    out += "{\"origin\": ";
    plx_json::append_quoted(out, origin);
    out += ", \"folder\": \"";
    out += QByteArray::number(folder.device);
    out += ':';
    out += QByteArray::number(folder.inode);
    out += "\"}";
}

QuarantineIndex QuarantineIndex::from_text(QByteArrayView bytes) {
    QuarantineIndex index;
    const std::optional<plx_json::Value> doc = plx_json::parse(bytes);
    if (!doc || !doc->is_object()) return index;
    for (const auto& member : doc->as_object()) {
        const QString* origin = member.value.if_string();
        plx_platform::FolderId folder;
        if (member.value.is_object()) {
            const plx_json::Value* o = member.value.as_object().find(u"origin");
            origin = o ? o->if_string() : nullptr;
            const plx_json::Value* f = member.value.as_object().find(u"folder");
            if (const QString* text = f ? f->if_string() : nullptr) {
                const qsizetype colon = text->indexOf(u':');
                bool dev_ok = false, ino_ok = false;
                const quint64 device = QStringView(*text).first(std::max<qsizetype>(colon, 0)).toULongLong(&dev_ok);
                const quint64 inode = colon < 0 ? 0 : QStringView(*text).sliced(colon + 1).toULongLong(&ino_ok);
                if (dev_ok && ino_ok) folder = {device, inode};
            }
        }
        if (member.key().isEmpty() || !origin || origin->isEmpty()) continue;
        index.set(member.key(), *origin, folder);
    }
    return index;
}

// ---- On disk ------------------------------------------------------------------------------------

QString _quarantine_index_path() {
    return QDir(plx_const::QUARANTINE_DIR()).filePath(QUARANTINE_INDEX.toString());
}

bool is_quarantine_own_name(QStringView name) {
    for (const QStringView own : {QStringView(QUARANTINE_INDEX), QStringView(QUARANTINE_INTENTS)}) {
        if (!name.startsWith(own)) continue;
        const QStringView rest = name.sliced(own.size());
        if (rest.isEmpty() || rest == u".bad" || rest == u".bad2") return true;
        // An atomic write's temporary: "." + 16 hex digits + ".tmp".
        if (rest.size() == 21 && rest.front() == u'.' && rest.endsWith(u".tmp") &&
            std::all_of(rest.begin() + 1, rest.begin() + 17, [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
            }))
            return true;
    }
    // A copy on its way in (plx_const::MOVE_TMP_PREFIX), or another of the
    // careful file operations' temporaries.
    return plx_const::link_temp_age(name.toString(), 0.0).has_value();
}

QuarantineIndex _read_quarantine_index() {
    QuarantineIndex index = current_index().index;
    for (const QuarantineIndex::Member& m : g_unwritten.members()) index.set(m.name, m.origin, m.folder);
    return index;
}

QuarantineIndex& detail::index_in_memory() { return current_index().index; }
QuarantineIndex& detail::unwritten_origins() { return g_unwritten; }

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
    const QByteArray text = index.text();
    if (text.size() > QUARANTINE_INDEX_MAX_BYTES) {
        // The next read would set it aside: the file stays as it is.
        if (why) *why = QStringLiteral("the quarantine index is full");
        g_memo.reset();
        return false;
    }
    if (!removal_system().write_index(path, text, why)) {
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

void _forget_quarantine_origin(const QString& dest, const QString& origin) {
    if (dest.isEmpty()) return;
    PathKeys& keys = path_keys();
    const QString folder = keys.fold(keys.absolute(plx_const::QUARANTINE_DIR()));
    const QString file = keys.fold(keys.absolute(dest));
    if (!file.startsWith(folder + keys.separator()) || file.size() == folder.size() + 1) return;
    const QString name = base_name(dest);
    IndexMemo& memo = current_index();
    if (!origin.isEmpty()) {
        const QString* known = memo.index.origin(name);
        if (!known) known = g_unwritten.origin(name);
        if (known && keys.fold(*known) != keys.fold(keys.absolute(origin))) return;
    }
    g_unwritten.remove(name);
    if (!memo.index.remove(name)) return;
    if (!detail::write_quarantine_index(memo.index)) PLX_DEBUG("could not prune the quarantine index");
}

}  // namespace plx_ui
