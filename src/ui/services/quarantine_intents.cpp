#include "ui/services/quarantine_intents.h"

#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/json.h"
#include "core/log.h"
#include "core/own_folders.h"
#include "core/path_text.h"
#include "platform/file_identity.h"
#include "platform/file_rules.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/removal.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <optional>
#include <vector>

namespace plx_ui {

using plx_const::base_name;
using plx_const::join_path;
using plx_platform::EntryType;
using plx_platform::FileResult;
using plx_platform::OsError;

namespace {

struct Intent {
    QString name;     // in the quarantine folder
    QString origin;
    plx_platform::FolderId folder{};   // of the origin, once the file has left it
};

// One process's intents not yet settled. GUI thread.
struct State {
    bool batch = false;
    std::vector<QString> announced;          // the batch's sources, in order
    QHash<QString, qsizetype> announced_at;  // source → its first place
    QHash<QString, QString> wanted;          // source → the name it should take
    qsizetype next = 0;                      // announced[next…] have no intent yet
    QHash<QString, QString> reserved;        // source → quarantine path: intent written, not moved yet
    QSet<QString> reserved_names;            // names given out in this batch
    std::int64_t reserved_bytes = 0;         // what the reserved and moved ones add to the index
    std::vector<Intent> moved;               // moved in this batch, for the index at its end
    // The quarantine's names when the batch first picked one: one listing
    // instead of a look per file. A name taken since fails its move as taken.
    std::optional<QSet<QString>> present;
    bool folder_ready = false;               // made and restricted in this batch
    bool written = false;                    // the intents file may hold something
    bool dirty = false;                      // it holds intents the index has not taken
};

State& state() {
    static State s;
    return s;
}

QString intents_path() { return join_path(plx_const::QUARANTINE_DIR(), QUARANTINE_INTENTS.toString()); }

bool lexists(const QString& path) { return plx_platform::entry_status(path, false).has_value(); }

// A free name in the quarantine: not on the disk, not given out in this
// batch and not one of the program's own; numbered as unique_dest numbers.
QString free_name(const QString& wanted_name, const State& s) {
    QString base = wanted_name;
    // A file named like one of ours keeps its name behind a "_": numbering
    // alone could keep it in our form for ever.
    if (is_quarantine_own_name(base)) base.prepend(u'_');
    const QString folder = plx_const::QUARANTINE_DIR();
    auto taken = [&](const QString& name) {
        if (s.reserved_names.contains(name)) return true;
        return s.present ? s.present->contains(name) : lexists(join_path(folder, name));
    };
    if (!taken(base)) return base;
    const auto [stem, ext] = plx_const::splitext(base);
    for (qint64 i = 1;; ++i) {
        const QString name = stem.toString() + u'_' + QString::number(i) + ext.toString();
        if (!taken(name) && !is_quarantine_own_name(name)) return name;
    }
}

void append_line(QByteArray& out, const Intent& i) {
    out += '{';
    plx_json::append_quoted(out, i.name);
    out += ": ";
    QuarantineIndex::append_member_value(out, i.origin, i.folder);
    out += "}\n";
}

// What the index will take beyond what it holds, over the cap: EFBIG.
FileResult check_room(const State& s, std::int64_t more) {
    const std::int64_t now = detail::index_in_memory().text_bytes_bound() +
                             detail::unwritten_origins().text_bytes_bound();
    if (now + s.reserved_bytes + more <= QUARANTINE_INDEX_MAX_BYTES) return {};
    OsError e{EFBIG, 0};
    e.message = QStringLiteral("the quarantine index is full");
    return e;
}

// Writes the intents of `group` in one forced write and gives out their
// names. `exact`: the first one takes exactly its wanted name or fails.
FileResult write_group(State& s, std::vector<Intent>& group, bool exact) {
    if (s.batch && !s.present) {
        if (const auto listing = plx_platform::FolderListing::read(plx_const::QUARANTINE_DIR(), true)) {
            QSet<QString> names;
            names.reserve(qsizetype(listing->size()));
            for (std::size_t i = 0; i < listing->size(); ++i)
                names.insert(QFile::decodeName(listing->name(i).toByteArray()));
            s.present = std::move(names);
        }
    }
    std::int64_t bytes = 0;
    for (std::size_t k = 0; k < group.size(); ++k) {
        Intent& i = group[k];
        if (!(exact && k == 0)) i.name = free_name(i.name, s);
        s.reserved_names.insert(i.name);
        // With room for the identity of the folder it leaves, which the index takes after the move.
        bytes += QuarantineIndex::member_bytes_bound(i.name, i.origin, plx_platform::FolderId{1, 1});
    }
    auto give_back = [&] {
        for (const Intent& i : group) s.reserved_names.remove(i.name);
    };
    if (FileResult r = check_room(s, bytes); !r) {
        give_back();
        return r;
    }
    // A line cut short by a kill ends at the newline that starts the next group.
    QByteArray lines(1, '\n');
    lines.reserve(qsizetype(bytes) + 4 * qsizetype(group.size()) + 1);
    for (const Intent& i : group) append_line(lines, i);
    s.written = true;
    if (FileResult r = removal_system().write_intents(intents_path(), lines); !r) {
        give_back();
        return r;
    }
    if (s.batch) s.reserved_bytes += bytes;
    else s.reserved_names.clear();
    return {};
}

void clear_intents(State& s) {
    if (!s.written) return;
    plx_platform::NativeFile file;
    const FileResult opened = plx_platform::NativeFile::open_existing_rw(intents_path(), &file);
    if (!opened && opened.error().is_missing()) {
        s.written = false;
        return;
    }
    // Left as they are, the intents only repeat what the index holds.
    if (FileResult r = opened ? file.truncate(0) : opened; !r) {
        PLX_DEBUG("could not empty the quarantine intents: %1", r.error().text());
        return;
    }
    s.written = false;
}

QString names_of(const std::vector<Intent>& done) {
    if (done.size() == 1) return done.front().name;
    return QStringLiteral("%1 and %2 more").arg(done.front().name).arg(done.size() - 1);
}

// The index takes the finished moves; the intents go when nothing else in
// them waits for the index. False (the origins kept aside, read with the
// index) when the index could not be written.
bool take_into_index(State& s, const std::vector<Intent>& done) {
    QString why;
    bool ok = false;
    {
        QuarantineIndex& index = detail::index_in_memory();
        if (_quarantine_index_is_safe_to_rewrite(index)) {
            for (const Intent& d : done) index.set(d.name, d.origin, d.folder);
            // On failure the memo, and `index` with it, is dropped.
            ok = detail::write_quarantine_index(index, &why);
        } else {
            why = QStringLiteral("the index can neither be read nor set aside");
        }
    }
    QuarantineIndex& unwritten = detail::unwritten_origins();
    if (!ok) {
        for (const Intent& d : done) unwritten.set(d.name, d.origin, d.folder);
        s.dirty = true;
        PLX_WARNING("could not record the quarantine origin for %1 (%2) — the intents keep it until the index can be "
                    "written",
                    names_of(done), why);
        return false;
    }
    for (const Intent& d : done) unwritten.remove(d.name);
    if (!s.dirty) clear_intents(s);
    return true;
}

// The two files hold the same bytes.
bool same_bytes(const QString& a, const QString& b) {
    plx_platform::NativeFile fa, fb;
    if (!plx_platform::NativeFile::open_read(a, &fa) || !plx_platform::NativeFile::open_read(b, &fb)) return false;
    const auto sa = fa.status(), sb = fb.status();
    if (!sa || !sb || sa->size != sb->size) return false;
    QByteArray pa, pb;
    for (;;) {
        if (!fa.read_some(1 << 20, &pa) || !fb.read_some(1 << 20, &pb)) return false;
        if (pa != pb) return false;
        if (pa.isEmpty()) return true;
    }
}

// A name of an entry of the quarantine folder itself: settling removes and
// records files by it, so one that climbs out or reaches into a folder would
// act on a file outside.
bool is_entry_name(QStringView name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

// The intents on the disk, the last for each name in the place of its first.
std::optional<std::vector<Intent>> read_intents(const QString& path, std::int64_t size) {
    plx_platform::NativeFile file;
    if (!plx_platform::NativeFile::open_read(path, &file)) return std::nullopt;
    QByteArray bytes;
    bytes.reserve(qsizetype(size));
    QByteArray piece;
    for (;;) {
        if (!file.read_some(1 << 20, &piece)) return std::nullopt;
        if (piece.isEmpty()) break;
        bytes += piece;
        if (bytes.size() > QUARANTINE_INTENTS_MAX_BYTES) return std::nullopt;
    }
    std::vector<Intent> out;
    QHash<QString, qsizetype> at;
    for (qsizetype from = 0; from < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0) end = bytes.size();
        const QByteArrayView line = QByteArrayView(bytes).sliced(from, end - from);
        from = end + 1;
        if (line.isEmpty()) continue;
        // A line cut short by a kill does not parse: its move never began.
        const QuarantineIndex one = QuarantineIndex::from_text(line);
        if (one.size() != 1) continue;
        const QuarantineIndex::Member& m = one.members().front();
        if (!is_entry_name(m.name)) {
            PLX_WARNING("the quarantine intents name %1, which is no entry of the quarantine folder — left alone",
                        m.name);
            continue;
        }
        if (const auto it = at.constFind(m.name); it != at.cend()) {
            out[std::size_t(*it)].origin = m.origin;
            out[std::size_t(*it)].folder = m.folder;
        } else {
            at.insert(m.name, qsizetype(out.size()));
            out.push_back({m.name, m.origin, m.folder});
        }
    }
    return out;
}

}  // namespace

FileResult ensure_quarantine_folder() {
    const QString folder = plx_const::QUARANTINE_DIR();
    const bool existed = plx_platform::entry_status(folder, /*follow=*/false).has_value();
    // Never through a link or into a folder another user made: the files
    // would land where they can read them. A refused data home holds none.
    if (QString why; !plx_const::ensure_own_folder(folder, &why)) return FileResult(OsError{EACCES, 0, folder, why});
    // Its name on the device before anything is moved into it.
    if (!existed) plx_platform::file_system_rules().sync_folder(plx_const::folder_part(folder));
    return {};
}

namespace {

// The folder, made once per batch.
FileResult folder_for(State& s) {
    if (s.batch && s.folder_ready) return {};
    FileResult r = ensure_quarantine_folder();
    s.folder_ready = r.ok() && s.batch;
    return r;
}

}  // namespace

QuarantineBatch::QuarantineBatch(const QStringList& sources, const QHash<QString, QString>& names) {
    State& s = state();
    if (s.batch) return;
    settle_quarantine_intents();
    active_ = true;
    s.batch = true;
    s.announced.assign(sources.begin(), sources.end());
    s.announced_at.reserve(sources.size());
    for (qsizetype i = 0; i < sources.size(); ++i)
        if (!s.announced_at.contains(sources[i])) s.announced_at.insert(sources[i], i);
    s.wanted = names;
    s.next = 0;
}

QuarantineBatch::~QuarantineBatch() {
    if (!active_) return;
    State& s = state();
    std::vector<Intent> moved = std::move(s.moved);
    s.batch = false;
    s.announced.clear();
    s.announced_at.clear();
    s.wanted.clear();
    s.next = 0;
    s.reserved.clear();
    s.reserved_names.clear();
    s.reserved_bytes = 0;
    s.moved.clear();
    s.present.reset();
    s.folder_ready = false;
    // Older intents the index never took: settled from the disk, this
    // batch's among them.
    if (s.dirty) {
        settle_quarantine_intents();
        return;
    }
    if (moved.empty()) clear_intents(s);
    else take_into_index(s, moved);
}

FileResult intend_quarantine(const QString& origin, QString* dest) {
    State& s = state();
    if (!s.batch) settle_quarantine_intents();
    if (FileResult r = folder_for(s); !r) return r;
    const QString folder = plx_const::QUARANTINE_DIR();
    if (const auto it = s.reserved.find(origin); it != s.reserved.end()) {
        *dest = it.value();
        s.reserved.erase(it);
        return {};
    }
    std::vector<Intent> group;
    auto wanted_name = [&](const QString& o) { return s.wanted.value(o, base_name(o)); };
    if (s.batch) {
        const qsizetype at = s.announced_at.value(origin, -1);
        if (at >= s.next) {
            qsizetype i = at;
            for (; i < qsizetype(s.announced.size()) && group.size() < std::size_t(QUARANTINE_INTENT_GROUP); ++i)
                if (!s.reserved.contains(s.announced[std::size_t(i)]))
                    group.push_back({wanted_name(s.announced[std::size_t(i)]), s.announced[std::size_t(i)]});
            s.next = i;
        }
    }
    // Not announced, or its first name was taken before it could move.
    if (group.empty()) group.push_back({base_name(origin), origin});
    if (FileResult r = write_group(s, group, false); !r) return r;
    *dest = join_path(folder, group.front().name);
    for (std::size_t k = 1; k < group.size(); ++k)
        if (!s.reserved.contains(group[k].origin) && group[k].origin != origin)
            s.reserved.insert(group[k].origin, join_path(folder, group[k].name));
    return {};
}

FileResult intend_quarantine_at(const QString& origin, const QString& dest) {
    State& s = state();
    if (!s.batch) settle_quarantine_intents();
    if (FileResult r = folder_for(s); !r) return r;
    if (const auto it = s.reserved.find(origin); it != s.reserved.end() && it.value() == dest) {
        s.reserved.erase(it);
        return {};
    }
    if (s.batch && s.announced_at.value(origin, -1) >= s.next) {
        // Its group: the name it wants comes first, the rest as they come.
        QString first;
        if (FileResult r = intend_quarantine(origin, &first); !r) return r;
        if (first == dest) return {};
        // Its name was taken before its turn: it goes nowhere else.
        return OsError{EEXIST, 0, dest};
    }
    if (lexists(dest) || s.reserved_names.contains(base_name(dest))) return OsError{EEXIST, 0, dest};
    std::vector<Intent> one{{base_name(dest), origin}};
    return write_group(s, one, true);
}

void quarantine_moved(const QString& dest, const QString& origin, plx_platform::FolderId folder) {
    State& s = state();
    const Intent done{base_name(dest), origin, folder};
    if (s.batch) {
        s.moved.push_back(done);
        return;
    }
    take_into_index(s, {done});
}

void settle_quarantine_intents() {
    State& s = state();
    if (s.batch) return;
    const QString path = intents_path();
    OsError e;
    const auto st = plx_platform::entry_status(path, false, &e);
    if (!st || st->size == 0) {
        s.dirty = false;
        s.written = false;
        return;
    }
    s.written = true;
    if (st->type != EntryType::Regular) {
        PLX_WARNING("the quarantine intents are not a regular file — left alone");
        return;
    }
    std::optional<std::vector<Intent>> intents;
    if (st->size <= QUARANTINE_INTENTS_MAX_BYTES) intents = read_intents(path, st->size);
    if (!intents) {
        const QString moved = plx_const::set_aside_damaged(path);
        PLX_WARNING("the quarantine intents could not be read — %1",
                    moved.isEmpty() ? QStringLiteral("left alone") : QStringLiteral("moved to ") + base_name(moved));
        if (!moved.isEmpty()) {
            s.written = false;
            s.dirty = false;
        }
        return;
    }
    const QString folder = plx_const::QUARANTINE_DIR();
    std::vector<Intent> finished;
    int rolled_back = 0;
    {
        const QuarantineIndex& index = detail::index_in_memory();
        for (const Intent& i : *intents) {
            const QString in_quarantine = join_path(folder, i.name);
            const auto here = plx_platform::entry_status(in_quarantine, false);
            // Never moved (or put back since): nothing to finish.
            if (!here || here->type != EntryType::Regular) continue;
            if (const QString* known = index.origin(i.name); known && *known == i.origin) continue;
            const auto there = plx_platform::entry_status(i.origin, false);
            if (there && there->type == EntryType::Regular &&
                (there->id.device != here->id.device || there->id.inode != here->id.inode) &&
                same_bytes(i.origin, in_quarantine) && plx_const::remove_our_own_residue(in_quarantine)) {
                // A copy across volumes whose source was never removed.
                ++rolled_back;
                continue;
            }
            finished.push_back(i);
        }
    }
    s.dirty = false;
    if (!finished.empty()) {
        if (!take_into_index(s, finished)) return;
    } else {
        clear_intents(s);
    }
    if (!finished.empty() || rolled_back > 0)
        PLX_INFO("settled the quarantine moves an earlier run left open: %1 recorded, %2 rolled back",
                 finished.size(), rolled_back);
}

}  // namespace plx_ui

