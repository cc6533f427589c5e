#include "ui/services/restore.h"

#include "core/crash_report.h"
#include "core/data_home.h"
#include "core/file_identity.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/native_name.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/recycle_bin.h"
#include "platform/thread_name.h"
#include "ui/services/path_keys.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/quarantine_intents.h"
#include "ui/services/removal.h"
#include "ui/services/ui_state.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plx_ui {

using plx_const::base_name;
using plx_const::folder_part;
using plx_const::join_path;
using plx_platform::EntryType;
using plx_platform::FolderListing;
using plx_platform::ListedType;
using plx_platform::OpenFolder;

namespace {

bool lexists(const QString& path) { return plx_platform::entry_status(path, false).has_value(); }

// The entry is a regular file (a link to one counts) or a folder.
bool entry_is(const FolderListing& listing, std::size_t i, EntryType type) {
    const ListedType listed = listing.type(i);
    if (listed == ListedType::Regular) return type == EntryType::Regular;
    if (listed == ListedType::Directory) return type == EntryType::Directory;
    if (listed == ListedType::Other) return false;
    const auto st = listing.status(i, true);
    return st && st->type == type;
}

// QFile::encodeName, without the converter for a plain-ASCII name: its
// bytes are the same in the file-name encoding.
QByteArray encode_name(QStringView name) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) return QFile::encodeName(name.toString());
    QByteArray out(name.size(), Qt::Uninitialized);
    std::transform(name.begin(), name.end(), out.begin(), [](QChar c) { return char(c.unicode()); });
    return out;
}

// UTF-8 text with the bytes that do not decode left out.
QString utf8_dropping_invalid(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInvalidToNull);
    QString text = decoder.decode(bytes);
    text.remove(QChar(u'\0'));
    return text;
}

// How a move home went: done, failed, or refused because the folder the
// file left is not what its path leads to now (the file stays where it is).
struct HomeMove {
    FileResult result;
    bool refused = false;
    explicit operator bool() const { return result.ok(); }
};

// The words of a refused folder, for the log and the failure lists.
OsError refused_error(const plx_platform::ReachedFolder& home, const QString& target) {
    OsError e{home.refusal == plx_platform::ReachRefusal::Missing ? ENOENT : ELOOP, 0, target};
    switch (home.refusal) {
    case plx_platform::ReachRefusal::Link:
        e.message = QStringLiteral("a link lies on the way to its folder (at %1)").arg(home.where);
        break;
    case plx_platform::ReachRefusal::Replaced:
        e.message = QStringLiteral("its folder is no longer the one it left (at %1)").arg(home.where);
        break;
    case plx_platform::ReachRefusal::NotAFolder:
        e.message = QStringLiteral("something that is not a folder stands on the way (at %1)").arg(home.where);
        break;
    default: e = home.error.at(target); break;
    }
    return e;
}

// Moves the entry `name` of the open folder `from` (which `src` names) to
// `target`, inside the folder of `target` as `ways` reaches it: the very
// folder the file left, made again when it is missing. Never replaces.
HomeMove move_home(const OpenFolder& from, const QByteArray& name, const QString& src, const QString& target,
                   plx_platform::FolderWays& ways) {
    const QString folder = folder_part(target);
    const QByteArray target_name = encode_name(QStringView(target).sliced(target.lastIndexOf(u'/') + 1));
    for (int attempt = 0;; ++attempt) {
        const plx_platform::ReachedFolder& home = ways.reach(folder, true);
        if (!home) {
            const bool gone = home.refusal == plx_platform::ReachRefusal::Failed && home.error.is_missing();
            return {refused_error(home, target), !gone && home.refusal != plx_platform::ReachRefusal::Failed};
        }
        FileResult moved = _move_file_at(from, name, *home.folder, target_name, src, target);
        // A folder removed behind our back since it was reached: reached
        // (and made) again, once.
        if (!moved && attempt == 0 && moved.error().is_missing() && from.status(name, false)) {
            ways.forget(folder);
            continue;
        }
        return {moved, false};
    }
}

// ---- Pulling files out of the bin --------------------------------------------------------------

// Removes the records of files already put back. With many files a thread of
// its own does it while the moves go on: the records folder and the folders
// the files go to are updated side by side. A record is handed over only
// once its file is back, and every one is removed before the pull returns,
// so the bin is whole again when the caller goes on.
class RecordSweeper {
public:
    explicit RecordSweeper(bool threaded) {
        if (!threaded) return;
        try {
            worker_ = std::thread([this] {
                plx_platform::set_current_thread_name(QStringLiteral("plx-bin-records"));
                plx_log::guard_thread([this] { run(); });   // what a failed body leaves, finish() removes
                {
                    std::lock_guard lock(mutex_);
                    ended_ = true;
                }
                ended_cv_.notify_one();
            });
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "could not start the bin records thread — removing them in turn");
        }
    }
    RecordSweeper(const RecordSweeper&) = delete;
    RecordSweeper& operator=(const RecordSweeper&) = delete;
    ~RecordSweeper() { finish(); }

    // `folder` must outlive this sweeper.
    void remove(const OpenFolder& folder, QByteArray record) {
        if (!worker_.joinable()) {
            folder.remove(record);
            return;
        }
        // Woken a handful at a time: a wake per file costs about what the
        // removal it hands over does.
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({&folder, std::move(record)});
            wake = queue_.size() == HANDFUL;
        }
        if (wake) ready_.notify_one();
    }

    // Every record handed over is removed when this returns. On a busy disk
    // the thread's last records can take a while: `meanwhile` (when given)
    // runs every few milliseconds until they are gone (the caller's events).
    void finish(const std::function<void()>& meanwhile = {}) {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_one();
        if (meanwhile) {
            std::unique_lock lock(mutex_);
            while (!ended_cv_.wait_for(lock, std::chrono::milliseconds(10), [this] { return ended_; })) {
                lock.unlock();
                meanwhile();
                lock.lock();
            }
        }
        worker_.join();
        for (const Record& record : queue_) record.folder->remove(record.name);   // left by a failed body
        queue_.clear();
    }

private:
    struct Record {
        const OpenFolder* folder;
        QByteArray name;
    };

    void run() {
        std::vector<Record> taken;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return closing_ || queue_.size() >= HANDFUL; });
                if (queue_.empty()) return;
                taken.swap(queue_);
            }
            for (Record& record : taken) {
                record.folder->remove(record.name);
                record.name = QByteArray();
            }
            taken.clear();
        }
    }

    static constexpr std::size_t HANDFUL = 128;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable ended_cv_;
    std::vector<Record> queue_;
    bool closing_ = false;
    bool ended_ = false;   // the thread's body has returned
    std::thread worker_;
};

// Below this many files the thread costs more than it saves.
constexpr qsizetype RECORD_SWEEP_THREAD_MIN = 64;

// A file in the bin and its record, each named inside a folder held open.
struct BinFile {
    const OpenFolder& files;   // the folder the file lies in
    const OpenFolder& info;    // the folder its record lies in
    QByteArray name;           // its name there
    QByteArray record;         // its record's name
    QString path;              // its path in the bin
};

class TrashPull {
public:
    // One path asked for (a path asked twice is one), in the order first asked.
    struct Wanted {
        QString key;
        QString path;             // as last asked
        qsizetype asked_at = 0;   // where it was last asked
        bool open = true;         // neither back nor given up
        bool seen = false;        // some record names it
        bool back = false;
        bool refused = false;     // its folder is not the one it left: it stays in the bin
        std::int64_t size = -1;   // when it came back by its identity
    };

    // `keys` (when given) are the paths' keys, in the same order.
    TrashPull(const QStringList& paths, const QStringList* keys, QSet<QString>* seen,
              const plx_platform::RecordedFolders& folders, const RestoreTick& tick, std::function<void()> meanwhile)
        : seen_(seen), ways_(folders), tick_(tick), meanwhile_(std::move(meanwhile)) {
        wanted_.reserve(std::size_t(paths.size()));
        slot_of_.reserve(std::size_t(paths.size()));
        at_.reserve(paths.size());
        back_.reserve(paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString& p = paths[i];
            QString key = keys ? (*keys)[i] : plx_const::normpath_key(p);
            auto at = at_.constFind(key);
            if (at == at_.cend()) {
                at = at_.insert(key, qsizetype(wanted_.size()));
                wanted_.push_back({std::move(key), p, i});
                ++open_;
            } else {
                wanted_[std::size_t(*at)].path = p;
                wanted_[std::size_t(*at)].asked_at = i;
            }
            slot_of_.push_back(*at);
        }
    }
    bool done() const { return open_ == 0 || stopped_; }
    // While the pull waits for work it cannot stop (the records its thread
    // removes), the caller's events run.
    void meanwhile() {
        if (meanwhile_) meanwhile_();
    }
    bool stopped() const { return stopped_; }
    // Asks the caller's tick before the next step; false once it said stop.
    bool go_on() {
        if (stopped_) return false;
        if (tick_ && !tick_(int(wanted_.size()) - int(open_), int(wanted_.size()))) stopped_ = true;
        return !stopped_;
    }
    const std::vector<Wanted>& wanted() const { return wanted_; }
    // The slot of the path asked at `i`.
    const Wanted& asked(qsizetype i) const { return wanted_[std::size_t(slot_of_[std::size_t(i)])]; }
    const QStringList& back() const { return back_; }
    QStringList wanted_paths() const {
        QStringList out;
        for (const Wanted& w : wanted_)
            if (w.open) out << w.path;
        return out;
    }

    enum class Pulled { Home, Stays, Refused };
    // Moves the bin's file home to `w`'s path, only into the folder it
    // left; a refused folder closes `w` with its reason.
    Pulled pull(Wanted& w, const BinFile& file) {
        const HomeMove r = move_home(file.files, file.name, file.path, w.path, ways_);
        if (r) return Pulled::Home;
        if (r.refused) {
            refuse(w, r.result.error());
            return Pulled::Refused;
        }
        if (!r.result.error().is_exists())
            PLX_WARNING("undo: could not pull %1 out of the trash: %2", w.path, r.result.error().full_text());
        return Pulled::Stays;
    }

    // One bin entry and the path it was removed from.
    void offer(const BinFile& file, const QString& former, RecordSweeper& records) {
        if (former.isEmpty()) return;
        const QString key = plx_const::normpath_key(former);
        const auto at = at_.constFind(key);
        if (key.isEmpty() || at == at_.cend()) return;
        Wanted& w = wanted_[std::size_t(*at)];
        if (!w.open) return;
        mark_seen(w);
        // This record's data is gone: an older record of the same path may
        // still serve. A new file that took the place answers "exists".
        if (!file.files.status(file.name, false)) return;
        if (pull(w, file) != Pulled::Home) return;
        records.remove(file.info, file.record);
        close(w, true);
    }

    // The file of slot `u` found in the bin under its own name, its record
    // beside it. Put back only when it is still the file that went; otherwise
    // the records decide, as for any other path.
    void offer_known(std::size_t u, const BinFile& file, const BinIdentity& was, RecordSweeper& records) {
        Wanted& w = wanted_[u];
        if (!w.open || was.inode == 0) return;
        // The identity is read just before the move, relative to the open folder.
        const auto st = file.files.status(file.name, false);
        if (!st || st->type != EntryType::Regular || st->id.device != was.device || st->id.inode != was.inode ||
            st->size != was.size || std::abs(st->mtime - was.mtime) > plx_const::MTIME_TOLERANCE_SECS)
            return;
        mark_seen(w);
        // A no-replace move: a place taken again answers "exists", and no
        // other record of the path could be put there either.
        if (const Pulled r = pull(w, file); r != Pulled::Home) {
            if (r == Pulled::Stays) close(w, false);
            return;
        }
        records.remove(file.info, file.record);
        w.size = st->size;
        close(w, true);
    }

private:
    void mark_seen(Wanted& w) {
        if (w.seen) return;
        w.seen = true;
        if (seen_) seen_->insert(w.key);
    }
    void close(Wanted& w, bool back) {
        w.open = false;
        --open_;
        if (!back) return;
        w.back = true;
        back_ << w.path;
    }
    // No record can bring it home while its folder is not the one it left.
    void refuse(Wanted& w, const OsError& why) {
        PLX_WARNING("undo: %1 stays in the trash — %2", w.path, why.text());
        w.refused = true;
        close(w, false);
    }

    std::vector<Wanted> wanted_;
    QHash<QString, qsizetype> at_;      // key → its slot in wanted_
    std::vector<qsizetype> slot_of_;    // per path asked: its slot
    qsizetype open_ = 0;
    QSet<QString>* seen_;
    QStringList back_;
    plx_platform::FolderWays ways_;     // the folders the files go back into
    RestoreTick tick_;
    std::function<void()> meanwhile_;
    bool stopped_ = false;
};

// A record's "Path=" value: the first such line, trimmed; nothing without one.
std::optional<QString> trash_record_value(const QByteArray& bytes) {
    const QString text = utf8_dropping_invalid(bytes);
    for (QStringView line : QStringView(text).split(u'\n'))
        if (line.startsWith(u"Path=")) return line.mid(5).trimmed().toString();
    return std::nullopt;
}

// At most `limit` bytes from the start of the regular file `name` of an open
// folder (never through a link); nothing when it cannot be opened or read.
std::optional<QByteArray> read_head_in(const OpenFolder& folder, const QByteArray& name, qsizetype limit) {
    plx_platform::NativeFile file;
    if (!folder.open_file(name, false, &file)) return std::nullopt;
    QByteArray out;
    QByteArray piece;
    while (out.size() < limit) {
        if (!file.read_some(limit - out.size(), &piece)) return std::nullopt;
        if (piece.isEmpty()) break;
        out += piece;
    }
    return out;
}

void pull_from_freedesktop_trash(TrashPull& pull, plx_platform::RecycleBin& bin, const QStringList& paths) {
    // The trash folders depend on the volume, so one look per folder of the
    // batch serves all its files. Each is held open once, and every record
    // and file in it is named inside it.
    std::vector<plx_platform::OpenTrash> trashes;
    QSet<QString> looked;
    for (const QString& p : paths) {
        const QString folder = folder_part(p);
        if (looked.contains(folder)) continue;
        looked.insert(folder);
        for (plx_platform::OpenTrash& t : bin.open_trash_folders_for(p))
            if (std::none_of(trashes.begin(), trashes.end(), [&](const auto& o) { return o.where == t.where; }))
                trashes.push_back(std::move(t));
    }
    static const QByteArray suffix = QByteArrayLiteral(".trashinfo");
    RecordSweeper records(false);
    for (const plx_platform::OpenTrash& trash : trashes) {
        if (pull.done()) return;
        const QString files = join_path(trash.where.path, QStringLiteral("files"));
        const std::optional<FolderListing> listing = FolderListing::read(*trash.info);
        if (!listing) continue;
        for (std::size_t i = 0; i < listing->size() && !pull.done(); ++i) {
            const QByteArrayView raw = listing->name(i);
            if (!raw.endsWith(suffix) || !plx_const::native_name_round_trips(raw)) continue;
            if (!pull.go_on()) return;
            const QByteArray record = raw.toByteArray();
            const std::optional<QByteArray> bytes = read_head_in(*trash.info, record, BIN_RECORD_READ_LIMIT);
            if (!bytes) continue;
            const std::optional<QString> value = trash_record_value(*bytes);
            if (!value) continue;
            const QByteArray data_name = record.chopped(suffix.size());
            const QString data_path = join_path(files, QFile::decodeName(data_name));
            const BinFile file{*trash.files, *trash.info, data_name, record, data_path};
            for (const QByteArray& former_bytes : detail::trash_record_paths(value->toUtf8())) {
                // A name is acted on only through bytes its text gives back.
                if (former_bytes.isEmpty() || !plx_const::native_name_round_trips(former_bytes)) continue;
                QString former = QFile::decodeName(former_bytes);
                if (!QDir::isAbsolutePath(former) && !trash.where.top_dir.isEmpty())
                    former = QDir::cleanPath(join_path(trash.where.top_dir, former));
                pull.offer(file, former, records);
            }
        }
    }
}

// The files whose identities are known (`known`: one per path asked, in
// the same order), looked for under their own names (where the bin puts a
// file whose name is free) in the trash folders of their volumes; each
// records folder is listed once, no record is read. The trash folders and
// each file's home folder are held open, so a file's status, its move and
// its record's removal each resolve one name, not a whole path.
void pull_known_from_freedesktop_trash(TrashPull& pull, plx_platform::RecycleBin& bin,
                                       const std::vector<std::optional<BinIdentity>>& known, qsizetype how_many) {
    static const QByteArray suffix = QByteArrayLiteral(".trashinfo");
    // One trash folder held open, and the records it held.
    struct Trash {
        plx_platform::OpenTrash held;
        QString files;
        std::optional<FolderListing> listing;   // holds the bytes `names` views
        QSet<QByteArrayView> names;
        bool listed = false;
    };
    // Declared before the sweeper, which removes records through their folders until it is done.
    std::vector<std::unique_ptr<Trash>> trashes;
    QHash<QString, Trash*> trash_at;                         // trash folder → its entry
    QHash<QString, std::vector<Trash*>> trash_of;            // folder → the trash folders of its volume
    const std::vector<Trash*>* last = nullptr;               // the previous file's folder: most files share it
    QString last_folder;
    RecordSweeper records(how_many >= RECORD_SWEEP_THREAD_MIN);
    // In the order asked for, which is mostly the order the files went: the
    // directory and inode updates then fall on blocks just touched.
    const std::vector<TrashPull::Wanted>& wanted = pull.wanted();
    for (std::size_t u = 0; u < wanted.size(); ++u) {
        if (pull.done()) break;
        const TrashPull::Wanted& w = wanted[u];
        const std::optional<BinIdentity>& was = known[std::size_t(w.asked_at)];
        if (!w.open || !was) continue;
        if (!pull.go_on()) break;
        const QString& requested = w.path;
        const qsizetype slash = requested.lastIndexOf(u'/');
        const QStringView folder_view = slash < 0 ? QStringView() : QStringView(requested).first(slash == 0 ? 1 : slash);
        if (!last || folder_view != last_folder) {
            last_folder = folder_part(requested);
            auto found = trash_of.find(last_folder);
            if (found == trash_of.end()) {
                std::vector<Trash*> of;
                for (plx_platform::OpenTrash& t : bin.open_trash_folders_for(requested)) {
                    Trash*& at = trash_at[t.where.path];
                    if (!at) {
                        trashes.push_back(std::make_unique<Trash>());
                        at = trashes.back().get();
                        at->files = join_path(t.where.path, QStringLiteral("files"));
                        at->held = std::move(t);
                    }
                    of.push_back(at);
                }
                found = trash_of.insert(last_folder, std::move(of));
            }
            last = &*found;
        }
        const QStringView name = QStringView(requested).sliced(slash + 1);
        QByteArray native_name = encode_name(name);
        QByteArray record_name(native_name.size() + suffix.size(), Qt::Uninitialized);
        std::copy(suffix.cbegin(), suffix.cend(),
                  std::copy(native_name.cbegin(), native_name.cend(), record_name.begin()));
        for (Trash* trash : *last) {
            if (!trash->listed) {
                trash->listed = true;
                trash->listing = FolderListing::read(*trash->held.info);
                if (const std::optional<FolderListing>& listing = trash->listing) {
                    trash->names.reserve(qsizetype(listing->size()));
                    for (std::size_t i = 0; i < listing->size(); ++i) trash->names.insert(listing->name(i));
                }
            }
            if (!trash->listing || !trash->names.contains(QByteArrayView(record_name))) continue;
            // The folder is join_path()'s, so it does not end with a separator.
            QString path;
            path.reserve(trash->files.size() + 1 + name.size());
            path.append(trash->files).append(u'/').append(name);
            const BinFile file{*trash->held.files, *trash->held.info, std::move(native_name), record_name,
                               std::move(path)};
            pull.offer_known(u, file, *was, records);
            break;
        }
    }
    records.finish([&pull] { pull.meanwhile(); });
}

struct BinRecord {
    std::shared_ptr<const OpenFolder> folder;   // the user's folder of the bin, held open
    QByteArray info;                            // the "$I" record's name there
    QByteArray data;                            // its "$R" file's name
    QString data_path;
    double mtime = 0.0;
};

std::vector<BinRecord> recycle_bin_records(const QString& bin_folder) {
    std::vector<BinRecord> out;
    const std::optional<FolderListing> users = FolderListing::read(bin_folder, true);
    if (!users) return out;
    for (std::size_t u = 0; u < users->size(); ++u) {
        const QByteArrayView user_raw = users->name(u);
        if (!plx_const::native_name_round_trips(user_raw) || !entry_is(*users, u, EntryType::Directory)) continue;
        const QString user = join_path(bin_folder, QFile::decodeName(user_raw.toByteArray()));
        const std::optional<FolderListing> entries = FolderListing::read(user, false);
        if (!entries) continue;
        std::optional<OpenFolder> held = entries->folder();
        if (!held) continue;
        const auto folder = std::make_shared<const OpenFolder>(std::move(*held));
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const QByteArrayView raw = entries->name(i);
            if (raw.size() < 2 || raw[0] != '$' || (raw[1] != 'I' && raw[1] != 'i')) continue;
            if (!plx_const::native_name_round_trips(raw)) continue;
            const QByteArray info = raw.toByteArray();
            const QByteArray data = QByteArrayLiteral("$R") + info.mid(2);
            const auto st = entries->status(i, false);
            out.push_back({folder, info, data, join_path(user, QFile::decodeName(data)), st ? st->mtime : 0.0});
        }
    }
    std::sort(out.begin(), out.end(), [](const BinRecord& a, const BinRecord& b) {
        if (a.mtime != b.mtime) return a.mtime > b.mtime;
        return a.data_path > b.data_path;
    });
    return out;
}

void pull_from_recycle_bins(TrashPull& pull, plx_platform::RecycleBin& bin, const QStringList& paths) {
    QStringList mounts;
    for (const QString& p : paths) {
        const QString mount = plx_const::volume_mount_path(p, true);
        if (!mount.isEmpty() && !mounts.contains(mount)) mounts << mount;
    }
    RecordSweeper records(false);
    for (const QString& mount : mounts) {
        if (pull.done()) return;
        const QString folder = bin.recycle_bin_folder(mount);
        if (folder.isEmpty()) continue;
        for (const BinRecord& rec : recycle_bin_records(folder)) {
            if (pull.done() || !pull.go_on()) return;
            const std::optional<QByteArray> bytes = read_head_in(*rec.folder, rec.info, BIN_RECORD_READ_LIMIT);
            if (!bytes) continue;
            if (const std::optional<QString> former = detail::parse_recycle_record(*bytes))
                pull.offer(BinFile{*rec.folder, *rec.folder, rec.data, rec.info, rec.data_path}, *former, records);
        }
    }
}

std::uint64_t little_endian(QByteArrayView b, qsizetype at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + i]);
    return v;
}

}  // namespace

QList<QByteArray> detail::trash_record_paths(const QByteArray& value) {
    // The format escapes every byte outside a few ASCII signs; a value with
    // a byte it would have escaped was written unescaped (as Qt's own move
    // to trash does) and means just what it says.
    const bool escaped_form = std::all_of(value.cbegin(), value.cend(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' &&
               c != '{' && c != '|' && c != '}' && c != '#' && c != '?' && c != '[' && c != ']';
    });
    if (!escaped_form) return {value};
    const QByteArray decoded = unpercent_bytes(value);
    if (decoded == value) return {value};
    // Both readings: the escaped one first, then the text as it stands.
    return {decoded, value};
}

// ---- Quarantine -------------------------------------------------------------------------------------

std::vector<QuarantineItem> quarantined_files() {
    // Moves a killed run left open are finished or rolled back first.
    settle_quarantine_intents();
    const QString folder = plx_const::QUARANTINE_DIR();
    const std::optional<FolderListing> listing = FolderListing::read(folder, true);
    if (!listing) return {};
    struct Entry {
        QByteArray raw;
        QString name;
        bool usable;   // a regular file whose name round-trips
    };
    std::vector<Entry> entries;
    entries.reserve(listing->size());
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    for (std::size_t i = 0; i < listing->size(); ++i) {
        QByteArray raw = listing->name(i).toByteArray();
        const bool round_trips = plx_const::native_name_round_trips(raw);
        QString name = QFile::decodeName(raw);
        const bool regular = entry_is(*listing, i, EntryType::Regular);
        if (regular && round_trips && is_quarantine_own_name(name)) {
            // A temporary of an index write or a copy that a kill cut short: ours, and gone once stale.
            const auto st = listing->status(i, false);
            if (st && st->owned_by_current_user && name != QUARANTINE_INDEX && !name.endsWith(u".bad") &&
                !name.endsWith(u".bad2") && name != QUARANTINE_INTENTS && now - st->mtime > plx_const::LINK_TMP_STALE)
                plx_const::remove_our_own_residue(join_path(folder, name));
        }
        entries.push_back({std::move(raw), std::move(name), round_trips && regular});
    }
    // UTF-8 bytes sort in code-point order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.raw < b.raw; });

    QuarantineIndex index = _read_quarantine_index();
    std::vector<QuarantineItem> out;
    QSet<QString> present;
    present.reserve(qsizetype(entries.size()));
    for (const Entry& e : entries) {
        present.insert(e.name);
        if (!e.usable || is_quarantine_own_name(e.name)) continue;
        const QString* origin = index.origin(e.name);
        out.push_back({join_path(folder, e.name), origin ? *origin : QString(),
                       origin ? index.origin_folder(e.name) : plx_platform::FolderId{}});
    }

    QSet<QString> dead;
    for (const QuarantineIndex::Member& m : index.members())
        if (!present.contains(m.name) && !is_quarantine_own_name(m.name)) dead.insert(m.name);
    detail::unwritten_origins().remove_all(dead);
    if (!dead.isEmpty() && _quarantine_index_is_safe_to_rewrite(index)) {
        index.remove_all(dead);
        if (detail::write_quarantine_index(index))
            PLX_INFO("pruned %1 quarantine origin(s) for files that are no longer in the folder", dead.size());
        else
            PLX_DEBUG("could not prune the quarantine index — it could not be written; nothing is lost by waiting");
    }
    return out;
}

RestoreOutcome restore_quarantined(const std::vector<QuarantineItem>& items, const QString& fallback,
                                   const RestoreTick& tick) {
    RestoreOutcome out;
    QSet<QString> restored_names;
    // The folders the files left, by their paths, as the index recorded them.
    QHash<QString, plx_platform::FolderId> left;
    for (const QuarantineItem& item : items)
        if (item.origin_folder.known() && QDir::isAbsolutePath(item.origin))
            left.insert(QDir::cleanPath(folder_part(item.origin)), item.origin_folder);
    // Each folder reached once: a batch from one folder checks it once.
    plx_platform::FolderWays homes([left](const QString& folder) -> std::optional<plx_platform::FolderId> {
        const auto it = left.constFind(folder);
        if (it == left.cend()) return std::nullopt;
        return *it;
    });
    // The folder the user chose just now, as its path leads.
    std::optional<std::optional<OpenFolder>> chosen;
    QHash<QString, std::shared_ptr<const OpenFolder>> quarantine_folders;
    const int total = int(items.size());
    PathKeys& keys = path_keys();
    const QString fallback_key = fallback.isEmpty() ? QString() : keys.fold(keys.absolute(fallback));
    auto in_fallback = [&](const QString& target) {
        return !fallback.isEmpty() && keys.fold(keys.absolute(folder_part(target))) == fallback_key;
    };
    for (int i = 0; i < total; ++i) {
        if (tick && !tick(i, total)) break;
        const QuarantineItem& item = items[std::size_t(i)];
        const QString name = base_name(item.path);
        QString origin = item.origin;
        if (!origin.isEmpty() && !QDir::isAbsolutePath(origin)) {
            PLX_WARNING("quarantine index has a relative origin for %1 — ignoring it", name);
            origin.clear();
        }
        if (origin.isEmpty() && fallback.isEmpty()) {
            if (lexists(item.path)) out.skipped << item.path;
            continue;
        }
        const QString held_at = folder_part(item.path);
        std::shared_ptr<const OpenFolder>& from = quarantine_folders[held_at];
        if (!from)
            if (std::optional<OpenFolder> f = OpenFolder::open(held_at)) from = std::make_shared<const OpenFolder>(std::move(*f));
        const QByteArray native_name = QFile::encodeName(name);
        if (!from || !from->status(native_name, false)) continue;   // the quarantined file is gone: passed over
        auto into_fallback = [&](QString* target) -> FileResult {
            if (!chosen) {
                QDir().mkpath(fallback);
                chosen.emplace(OpenFolder::open(fallback));
            }
            *target = unique_dest(fallback, name);
            if (!*chosen) return FileResult(OsError{ENOENT, 0, fallback});
            return _move_file_at(*from, native_name, **chosen, QFile::encodeName(base_name(*target)), item.path, *target);
        };
        // The move home is a no-replace move: an occupied origin answers
        // "exists", so it is not looked at first (one system call per file
        // fewer), and a file that arrives there at the last moment is never
        // written over.
        QString target;
        FileResult moved;
        if (origin.isEmpty()) {
            moved = into_fallback(&target);
        } else {
            target = origin;
            moved = move_home(*from, native_name, item.path, origin, homes).result;
        }
        if (!moved && !from->status(native_name, false)) continue;   // the quarantined file is gone: passed over
        // Taken: the origin itself exists (not a file in the way of its folder).
        if (!moved && !origin.isEmpty() && target == origin && moved.error().is_exists() &&
            moved.error().path == origin) {
            if (fallback.isEmpty()) {
                PLX_INFO("%1 stays in quarantine — %2 is occupied and no folder was chosen for it", name, origin);
                out.skipped << item.path;
                continue;
            }
            moved = into_fallback(&target);
        } else if (!moved && !fallback.isEmpty() && !in_fallback(target)) {
            PLX_INFO("%1 cannot go back to %2 — put in the chosen folder instead", name, folder_part(origin));
            PLX_DEBUG("%1: %2", name, moved.error().full_text());
            moved = into_fallback(&target);
        }
        if (moved) {
            out.restored << target;
            restored_names.insert(name);
        } else {
            PLX_WARNING("could not restore %1 from quarantine: %2", name, moved.error().full_text());
            out.failed << item.path;
        }
    }
    if (!restored_names.isEmpty()) {
        detail::unwritten_origins().remove_all(restored_names);
        QuarantineIndex index = _read_quarantine_index();
        QString why;
        if (_quarantine_index_is_safe_to_rewrite(index) && index.remove_all(restored_names) > 0 &&
            !detail::write_quarantine_index(index, &why))
            PLX_WARNING("restored %1 file(s) but could not update the quarantine index: %2", out.restored.size(), why);
    }
    return out;
}

bool _restore_source_is_unreachable(const QString& path) {
    const QString folder = folder_part(path);
    if (folder.isEmpty()) return false;
    const auto st = plx_platform::entry_status(folder, true);
    return !st || st->type != EntryType::Directory;
}

// ---- The bin -------------------------------------------------------------------------------------

QStringList restore_from_trash(const QStringList& paths, QSet<QString>* seen,
                               const std::vector<std::optional<BinIdentity>>* known, std::vector<BinPulled>* pulled,
                               const QStringList* keys) {
    TrashPullOptions options;
    options.known = known;
    options.keys = keys;
    return restore_from_trash(paths, seen, pulled, options);
}

QStringList restore_from_trash(const QStringList& paths, QSet<QString>* seen, std::vector<BinPulled>* pulled,
                               const TrashPullOptions& options) {
    if (pulled) pulled->clear();
    if (paths.isEmpty()) return {};
    const QStringList* keys = options.keys;
    const std::vector<std::optional<BinIdentity>>* known = options.known;
    TrashPull pull(paths, keys && keys->size() == paths.size() ? keys : nullptr, seen, options.folders, options.tick,
                   options.meanwhile);
    plx_platform::RecycleBin& bin = plx_platform::recycle_bin();
    // Identities that do not line up with the paths are not used: the records decide.
    const qsizetype how_many_known =
        known && known->size() == std::size_t(paths.size())
            ? qsizetype(std::count_if(known->begin(), known->end(), [](const auto& id) { return id.has_value(); }))
            : 0;
    switch (bin.layout()) {
    case plx_platform::BinLayout::FreedesktopTrash:
        if (how_many_known > 0) pull_known_from_freedesktop_trash(pull, bin, *known, how_many_known);
        if (!pull.done()) pull_from_freedesktop_trash(pull, bin, pull.wanted_paths());
        break;
    case plx_platform::BinLayout::WindowsRecycleBin: pull_from_recycle_bins(pull, bin, paths); break;
    case plx_platform::BinLayout::None: break;
    }
    if (pulled) {
        pulled->reserve(std::size_t(paths.size()));
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const TrashPull::Wanted& w = pull.asked(i);
            pulled->push_back({w.back, w.seen, w.size, w.refused});
        }
    }
    if (options.stopped) *options.stopped = pull.stopped();
    return pull.back();
}

QByteArray detail::unpercent_bytes(QByteArrayView bytes) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && bytes.size() - i > 2) {
            const int hi = hex(bytes[i + 1]), lo = hex(bytes[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    return out;
}

QString _unpercent(QByteArrayView bytes) { return QString::fromUtf8(detail::unpercent_bytes(bytes)); }

std::optional<QString> detail::parse_recycle_record(QByteArrayView bytes) {
    constexpr qsizetype HEADER = 24;
    constexpr qsizetype FIRST_LAYOUT_PATH_BYTES = 520;
    constexpr std::uint32_t MAX_PATH_UNITS = 32'768;
    bytes = bytes.first(std::min(bytes.size(), BIN_RECORD_READ_LIMIT));
    if (bytes.size() < HEADER + 4) return std::nullopt;
    QByteArrayView raw;
    if (little_endian(bytes, 0, 8) >= 2) {
        const std::uint32_t units = std::uint32_t(little_endian(bytes, HEADER, 4));
        if (units < 1 || units > MAX_PATH_UNITS) return std::nullopt;
        const qsizetype need = qsizetype(units) * 2;
        if (need > bytes.size() - (HEADER + 4)) return std::nullopt;   // claims more than the record holds
        raw = bytes.sliced(HEADER + 4, need);
    } else {
        // A short record still gives the part of the path it holds.
        raw = bytes.sliced(HEADER, std::min(FIRST_LAYOUT_PATH_BYTES, bytes.size() - HEADER));
    }
    QString path;
    path.reserve(raw.size() / 2);
    const qsizetype units = raw.size() / 2;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = char16_t(little_endian(raw, i * 2, 2));
        if (u == 0) break;
        if (QChar::isHighSurrogate(u)) {
            const char16_t next = i + 1 < units ? char16_t(little_endian(raw, (i + 1) * 2, 2)) : char16_t(0);
            if (QChar::isLowSurrogate(next)) {
                path += QChar(u);
                path += QChar(next);
                ++i;
            }
            continue;   // a high surrogate without its pair is dropped
        }
        if (QChar::isLowSurrogate(u)) continue;
        path += QChar(u);
    }
    if (path.isEmpty()) return std::nullopt;
    return path;
}

}  // namespace plx_ui
