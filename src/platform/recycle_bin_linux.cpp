#include "platform/recycle_bin.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/kill_point.h"
#include "platform/seam.h"
#include "platform/thread_name.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace plx_platform {

QByteArray detail::trash_path_escaped(const QByteArray& native_path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(native_path.size() + native_path.size() / 4);
    for (const char ch : native_path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
                           c == '(' || c == ')';
        if (plain) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(HEX[c >> 4]);
            out.append(HEX[c & 15]);
        }
    }
    return out;
}

FileResult RecycleBin::send_at(const OpenFolder&, const QByteArray&, const QString& path, QString* landed,
                               const EntryStatus*) {
    return send(path, landed);
}
bool RecycleBin::keeps_safely(const QString&) { return true; }

std::vector<OpenTrash> RecycleBin::open_trash_folders_for(const QString& path) {
    std::vector<OpenTrash> out;
    for (const TrashFolder& t : trash_folders_for(path)) {
        std::optional<OpenFolder> files = OpenFolder::open(QDir(t.path).filePath(QStringLiteral("files")));
        std::optional<OpenFolder> info = OpenFolder::open(QDir(t.path).filePath(QStringLiteral("info")));
        if (!files || !info) continue;
        out.push_back({t, std::make_shared<const OpenFolder>(std::move(*files)),
                       std::make_shared<const OpenFolder>(std::move(*info))});
    }
    return out;
}
FileResult RecycleBin::flush(bool) { return {}; }

namespace {

constexpr unsigned PRIVATE_MODE = 0700;
// Names tried in a trash folder before a random one: a bin that holds many
// files of one name would otherwise cost a try per earlier one.
constexpr int NUMBERED_NAMES = 32;
const QByteArray INFO_SUFFIX = QByteArrayLiteral(".trashinfo");

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString uid_text() { return QString::number(::getuid()); }

// Where the home trash lies (the data folder may not exist yet).
QString home_trash() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Trash"));
}

// The nearest folder of `path` that exists: a removed file's volume is its
// folder's, and the status of a missing path says nothing.
QString nearest_existing(const QString& path) {
    QString p = QDir::cleanPath(path);
    while (!p.isEmpty() && !entry_status(p, true)) {
        const QString up = QFileInfo(p).path();
        if (up == p) break;
        p = up;
    }
    return p;
}

std::optional<std::uint64_t> device_of(const QString& path) {
    const auto st = entry_status(nearest_existing(path), true);
    if (!st) return std::nullopt;
    return st->id.device;
}

// A trash folder others cannot read or change: a real folder (no link),
// owned by this user, with no write permission for group or others.
bool is_private_folder(const std::optional<EntryStatus>& st) {
    return st && st->type == EntryType::Directory && st->owned_by_current_user && (st->mode & 0022) == 0;
}

// The shared "$topdir/.Trash" an administrator made: a real folder (no
// link) with the sticky bit, owned by the administrator (or by this user).
// The sticky bit keeps users from each other's folders in it, but not from
// its owner: one owned by another user lets that user swap "$uid" at will.
bool is_shared_trash(const std::optional<EntryStatus>& st) {
    return st && st->type == EntryType::Directory && (st->mode & S_ISVTX) != 0 &&
           (st->owned_by_root || st->owned_by_current_user);
}

bool can_write_in(const QString& folder) { return ::access(native(folder).constData(), W_OK | X_OK) == 0; }

FileResult failure(const QString& path, const QString& why, int code = EPERM) {
    OsError e{code, 0, path};
    e.message = why;
    return FileResult(e);
}

// The folder `name` inside `parent`, made owner-only when absent; never a
// link. With `strict`, one that is not private is refused.
std::optional<OpenFolder> own_child(const OpenFolder& parent, const QByteArray& name, bool strict, OsError* error) {
    if (FileResult made = parent.make_folder(name, PRIVATE_MODE); !made && !made.error().is_exists()) {
        if (error) *error = made.error();
        return std::nullopt;
    }
    std::optional<OpenFolder> child = parent.child(name, error);
    if (!child) return std::nullopt;
    const auto st = child->self_status(error);
    if (!st || st->type != EntryType::Directory || !st->owned_by_current_user || (strict && (st->mode & 0022) != 0)) {
        if (error) *error = OsError{EPERM, 0};
        return std::nullopt;
    }
    return child;
}

// One trash folder ready for entries.
struct Place {
    QString path;                 // the trash folder
    QByteArray top_native;        // its volume's top folder for relative records; empty: absolute ones
    std::optional<OpenFolder> files, info;
    std::uint64_t device = 0;
    bool unsynced = false;        // records written since the last flush

};

// The record of one entry, as the trash format writes it.
QByteArray record_of(const QByteArray& path_value) {
    // One text per second: a batch writes thousands of records.
    static qint64 stamp_second = -1;
    static QByteArray stamp;
    if (const qint64 s = QDateTime::currentSecsSinceEpoch(); s != stamp_second) {
        stamp_second = s;
        stamp = QDateTime::fromSecsSinceEpoch(s).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
    }
    QByteArray out;
    out.reserve(48 + path_value.size());
    out += "[Trash Info]\nPath=";
    out += path_value;
    out += "\nDeletionDate=";
    out += stamp;
    out += '\n';
    return out;
}

// The trash name for the `attempt`-th try: the entry's own name, then
// "stem (n).ext", then a random one.
QByteArray trash_name(const QByteArray& name, int attempt) {
    if (attempt == 0) return name;
    const qsizetype dot = name.lastIndexOf('.');
    const qsizetype cut = dot > 0 ? dot : name.size();
    QByteArray tag;
    if (attempt < NUMBERED_NAMES) {
        tag = " (" + QByteArray::number(attempt) + ')';
    } else {
        std::uint8_t bits[6];
        if (!secure_random(bits)) return {};
        tag = " (" + QByteArray(reinterpret_cast<const char*>(bits), sizeof bits).toHex() + ')';
    }
    return name.left(cut) + tag + name.mid(cut);
}

class FreedesktopTrash final : public RecycleBin {
public:
    bool available() override { return true; }
    BinLayout layout() override { return BinLayout::FreedesktopTrash; }

    FileResult send(const QString& path, QString* landed) override {
        const QString clean = QDir::cleanPath(path);
        const QFileInfo fi(clean);
        OsError error;
        const std::optional<OpenFolder> folder = OpenFolder::open(fi.path(), &error);
        if (!folder) return FileResult(error.at(path));
        return send_at(*folder, native(fi.fileName()), clean, landed);
    }

    FileResult send_at(const OpenFolder& folder, const QByteArray& name, const QString& path, QString* landed,
                       const EntryStatus* own = nullptr) override {
        OsError error;
        const auto st = own ? std::optional<EntryStatus>(*own) : folder.status(name, false, &error);
        if (!st) return FileResult(error.at(path));
        Place* place = nullptr;
        if (FileResult r = place_for(path, st->id.device, &place); !r) return r;

        // The record names the file as its folder holds it.
        const QByteArray folder_native = native(QFileInfo(QDir::cleanPath(path)).path());
        QByteArray former = (folder_native == "/" ? QByteArray() : folder_native) + '/' + name;
        if (!place->top_native.isEmpty()) {
            const QByteArray top = place->top_native.endsWith('/') ? place->top_native : place->top_native + '/';
            if (former.startsWith(top)) former = former.mid(top.size());
        }
        const QByteArray record = record_of(detail::trash_path_escaped(former));
        // The trash folders removed behind our back since they were opened:
        // opened (and made) again, once.
        bool reopened = false;
        auto reopen = [&] {
            if (reopened) return false;
            reopened = true;
            forget(place);
            return bool(place_for(path, st->id.device, &place));
        };

        for (int attempt = 0;; ++attempt) {
            const QByteArray entry = attempt < 2 * NUMBERED_NAMES ? trash_name(name, attempt) : QByteArray();
            if (entry.isEmpty()) return failure(path, QStringLiteral("no free name in the trash"), EEXIST);
            const QByteArray info_name = entry + INFO_SUFFIX;
            // The record first: it reserves the name, and the file never
            // lies in the trash without the record that leads it home.
            NativeFile info;
            if (FileResult r = place->info->create_exclusive(info_name, 0600, &info); !r) {
                if (r.error().is_exists()) continue;
                // Opened again: the same name is tried in the new folders.
                if (r.error().is_missing() && reopen()) {
                    --attempt;
                    continue;
                }
                return failure(path, QStringLiteral("the trash record cannot be written: %1").arg(r.error().text()),
                               r.error().code);
            }
            FileResult wrote = info.write_all(record);
            if (wrote) wrote = info.close();
            else info.close();
            if (!wrote) {
                place->info->remove(info_name);
                return failure(path, QStringLiteral("the trash record cannot be written: %1").arg(wrote.error().text()),
                               wrote.error().code);
            }
            place->unsynced = true;
            kill_point("trash.recorded");
            const FileResult moved = rename_no_replace_at(folder, name, *place->files, entry);
            if (moved) {
                kill_point("trash.moved");
                if (landed) *landed = QDir(place->path).filePath(QStringLiteral("files/") + QFile::decodeName(entry));
                return {};
            }
            place->info->remove(info_name);
            // An entry of that name without a record: the next name.
            if (moved.error().is_exists()) continue;
            if (moved.error().is_missing() && folder.status(name, false) && reopen()) {
                --attempt;
                continue;
            }
            return FileResult(moved.error().at(path));
        }
    }

    bool keeps_safely(const QString& path) override {
        // One look per folder and batch: a batch holds many files of a folder.
        const QString folder = QFileInfo(QDir::cleanPath(path)).path();
        if (const auto known = safe_in_.constFind(folder); known != safe_in_.cend()) return *known;
        const bool safe = look_keeps_safely(path);
        safe_in_.insert(folder, safe);
        return safe;
    }

    bool look_keeps_safely(const QString& path) {
        const std::optional<std::uint64_t> file_device = device_of(QFileInfo(QDir::cleanPath(path)).path());
        const std::optional<std::uint64_t> home_device = device_of(home_trash());
        if (!file_device || !home_device) return false;
        if (*file_device == *home_device) return true;
        const QString top = top_dir_of(path);
        if (top.isEmpty()) return false;
        for (const TopTrash& t : top_trashes(top))
            if (t.exists || can_write_in(t.parent)) return true;
        return false;
    }

    FileResult flush(bool wait) override {
        // One sync per file system written to; the folders' handles go with it.
        std::vector<OpenFolder> to_sync;
        std::vector<std::uint64_t> devices;
        for (Place* p : all_places()) {
            if (!p->unsynced || std::find(devices.begin(), devices.end(), p->device) != devices.end()) continue;
            devices.push_back(p->device);
            to_sync.push_back(std::move(*p->info));
        }
        // A later batch looks at the trash folders afresh.
        home_.reset();
        tops_.clear();
        safe_in_.clear();
        if (to_sync.empty()) return {};
        const auto folders = std::make_shared<const std::vector<OpenFolder>>(std::move(to_sync));
        if (!wait) {
            try {
                std::thread([folders]() noexcept {
                    set_current_thread_name(QStringLiteral("plx-bin-sync"));
                    for (const OpenFolder& f : *folders) f.sync_file_system();
                }).detach();
                return {};
            } catch (...) {
                // No thread to be had: the sync is done here after all.
            }
        }
        FileResult out;
        for (const OpenFolder& f : *folders)
            if (FileResult r = f.sync_file_system(); !r && out) out = r;
        return out;
    }

    std::vector<TrashFolder> trash_folders_for(const QString& path) override {
        std::vector<TrashFolder> out{{home_trash(), {}}};
        // A file on another volume than the home trash went to that
        // volume's top-directory trash. Device numbers settle the common
        // case; the mount table is read only for a file on another device.
        const std::optional<std::uint64_t> file_device = device_of(path);
        const std::optional<std::uint64_t> home_device = device_of(home_trash());
        if (file_device && home_device && *file_device == *home_device) return out;
        const QString top = top_dir_of(path);
        if (top.isEmpty()) return out;
        // Records are read only from trash folders that pass the checks: a
        // folder another user controls could lead any file to any path.
        for (const TopTrash& t : top_trashes(top)) out.push_back({t.path, top});
        return out;
    }

    QString recycle_bin_folder(const QString&) override { return {}; }

    std::vector<OpenTrash> open_trash_folders_for(const QString& path) override {
        std::vector<OpenTrash> out;
        // The home trash: the user's own (a link to a trash elsewhere is the
        // user's own arrangement, when what it leads to is theirs).
        const QString trash = home_trash();
        if (std::optional<OpenFolder> data = OpenFolder::open(QFileInfo(trash).path())) {
            std::optional<OpenFolder> root = data->child(QByteArrayLiteral("Trash"));
            if (!root) root = data->child_through_link(QByteArrayLiteral("Trash"));
            const auto st = root ? root->self_status() : std::nullopt;
            if (st && st->owned_by_current_user)
                if (auto held = held_inside(*root, {trash, {}}, false)) out.push_back(std::move(*held));
        }
        const std::optional<std::uint64_t> file_device = device_of(path);
        const std::optional<std::uint64_t> home_device = device_of(trash);
        if (file_device && home_device && *file_device == *home_device) return out;
        const QString top = top_dir_of(path);
        if (top.isEmpty()) return out;
        const std::optional<OpenFolder> top_folder = OpenFolder::open(top);
        if (!top_folder) return out;
        const QDir dir(top);
        const QByteArray uid = native(uid_text());
        // "$topdir/.Trash/$uid", each step no link, each folder as the rules want.
        if (std::optional<OpenFolder> shared = top_folder->child(QByteArrayLiteral(".Trash"));
            shared && is_shared_trash(shared->self_status())) {
            if (std::optional<OpenFolder> mine = shared->child(uid); mine && is_private_folder(mine->self_status()))
                if (auto held = held_inside(*mine, {dir.filePath(QStringLiteral(".Trash/") + uid_text()), top}, true))
                    out.push_back(std::move(*held));
        }
        if (std::optional<OpenFolder> own = top_folder->child(QByteArrayLiteral(".Trash-") + uid);
            own && is_private_folder(own->self_status()))
            if (auto held = held_inside(*own, {dir.filePath(QStringLiteral(".Trash-") + uid_text()), top}, true))
                out.push_back(std::move(*held));
        return out;
    }

private:
    // The "files" and "info" of a trash folder held open, never through a
    // link, the user's own (and private with `strict`); nothing when either
    // is not there or fails.
    static std::optional<OpenTrash> held_inside(const OpenFolder& trash, TrashFolder where, bool strict) {
        auto sub = [&](const QByteArray& name) -> std::shared_ptr<const OpenFolder> {
            std::optional<OpenFolder> f = trash.child(name);
            const auto st = f ? f->self_status() : std::nullopt;
            if (!st || !st->owned_by_current_user || (strict && (st->mode & 0022) != 0)) return nullptr;
            return std::make_shared<const OpenFolder>(std::move(*f));
        };
        OpenTrash out{std::move(where), sub(QByteArrayLiteral("files")), sub(QByteArrayLiteral("info"))};
        if (!out.files || !out.info) return std::nullopt;
        return out;
    }

    // The top folder of the volume that holds `path`, or empty.
    static QString top_dir_of(const QString& path) {
        const QStorageInfo volume(nearest_existing(path));
        return volume.isValid() ? volume.rootPath() : QString();
    }

    // A trash folder and the "files" and "info" in it, where present, all
    // private.
    static bool private_trash(const QString& trash) {
        if (!is_private_folder(entry_status(trash, false))) return false;
        for (const char* sub : {"files", "info"}) {
            const auto st = entry_status(QDir(trash).filePath(QLatin1String(sub)), false);
            if (st && !is_private_folder(st)) return false;
        }
        return true;
    }

    // A volume's trash folder this user may use, and the folder it is made in.
    struct TopTrash {
        QString path, parent;
        bool exists = false;
    };
    // "$topdir/.Trash/$uid" when the shared folder passes its checks, then
    // "$topdir/.Trash-$uid"; each left out when it is there but not private.
    // Nothing is made.
    static std::vector<TopTrash> top_trashes(const QString& top) {
        std::vector<TopTrash> out;
        const QDir dir(top);
        const QString uid = uid_text();
        const QString shared = dir.filePath(QStringLiteral(".Trash"));
        if (is_shared_trash(entry_status(shared, false))) {
            const QString mine = dir.filePath(QStringLiteral(".Trash/") + uid);
            const bool there = entry_status(mine, false).has_value();
            if (!there || private_trash(mine)) out.push_back({mine, shared, there});
        }
        const QString own = dir.filePath(QStringLiteral(".Trash-") + uid);
        const bool there = entry_status(own, false).has_value();
        if (!there || private_trash(own)) out.push_back({own, top, there});
        return out;
    }

    void forget(const Place* place) {
        if (home_.get() == place) home_.reset();
        std::erase_if(tops_, [place](const auto& entry) { return entry.second.get() == place; });
    }

    std::vector<Place*> all_places() {
        std::vector<Place*> out;
        if (home_) out.push_back(home_.get());
        for (auto& [path, place] : tops_) out.push_back(place.get());
        return out;
    }

    // The trash folder a file of `path` on `device` goes to, made ready.
    FileResult place_for(const QString& path, std::uint64_t device, Place** out) {
        OsError error;
        Place* home = home_place(&error);
        if (!home) {
            // Worded as the trash's trouble, not the file's: the file itself
            // may well be removable.
            return failure(path, QStringLiteral("the trash folder %1 cannot be made: %2").arg(home_trash(), error.text()),
                           error.code != 0 ? error.code : EACCES);
        }
        if (home->device == device) {
            *out = home;
            return {};
        }
        const QString top = top_dir_of(QFileInfo(QDir::cleanPath(path)).path());
        error = OsError{};
        *out = top.isEmpty() ? nullptr : top_place(top, device, &error);
        if (*out) return {};
        return failure(path, QStringLiteral("there is no trash folder on this volume that only you can use"));
    }

    Place* home_place(OsError* error) {
        const QString trash = home_trash();
        if (home_ && home_->path == trash) return home_.get();
        home_.reset();
        // A fresh account may have no data folder yet: it is made here, and
        // the trash in it owner-only.
        const QString data = QFileInfo(trash).path();
        if (!entry_status(data, true) && !QDir().mkpath(data)) {
            const int err = errno;
            *error = OsError{err != 0 ? err : EACCES, 0, data};
            return nullptr;
        }
        std::optional<OpenFolder> data_folder = OpenFolder::open(data, error);
        if (!data_folder) return nullptr;
        auto place = std::make_unique<Place>();
        place->path = trash;
        std::optional<OpenFolder> root = own_child(*data_folder, QByteArrayLiteral("Trash"), false, error);
        if (!root) {
            // A link to a trash elsewhere is the user's own arrangement.
            root = OpenFolder::open(trash, error);
            const auto st = root ? root->self_status() : std::nullopt;
            if (!st || !st->owned_by_current_user) return nullptr;
        }
        place->files = own_child(*root, QByteArrayLiteral("files"), false, error);
        place->info = place->files ? own_child(*root, QByteArrayLiteral("info"), false, error) : std::nullopt;
        if (!place->files || !place->info) return nullptr;
        place->device = place->files->self_status()->id.device;
        home_ = std::move(place);
        return home_.get();
    }

    Place* top_place(const QString& top, std::uint64_t device, OsError* error) {
        const QString uid = uid_text();
        const QByteArray uid_native = native(uid);
        const QDir dir(top);
        std::optional<OpenFolder> top_folder = OpenFolder::open(top, error);
        if (!top_folder) return nullptr;
        auto ready = [&](std::optional<OpenFolder> trash, const QString& trash_path) -> Place* {
            if (!trash) return nullptr;
            if (auto it = tops_.find(trash_path); it != tops_.end()) return it->second.get();
            auto place = std::make_unique<Place>();
            place->path = trash_path;
            place->top_native = native(top);
            place->files = own_child(*trash, QByteArrayLiteral("files"), true, error);
            place->info = place->files ? own_child(*trash, QByteArrayLiteral("info"), true, error) : std::nullopt;
            if (!place->files || !place->info) return nullptr;
            place->device = place->files->self_status()->id.device;
            if (place->device != device) return nullptr;
            Place* out = place.get();
            tops_[trash_path] = std::move(place);
            return out;
        };
        // "$topdir/.Trash/$uid" when the administrator's shared folder passes
        // its checks; else "$topdir/.Trash-$uid", made owner-only.
        if (std::optional<OpenFolder> shared = top_folder->child(QByteArrayLiteral(".Trash"));
            shared && is_shared_trash(shared->self_status())) {
            if (Place* p = ready(own_child(*shared, uid_native, true, error), dir.filePath(QStringLiteral(".Trash/") + uid)))
                return p;
        }
        *error = OsError{};
        return ready(own_child(*top_folder, QByteArrayLiteral(".Trash-") + uid_native, true, error),
                     dir.filePath(QStringLiteral(".Trash-") + uid));
    }

    std::unique_ptr<Place> home_;
    std::map<QString, std::unique_ptr<Place>> tops_;
    QHash<QString, bool> safe_in_;   // folder → keeps_safely, until the next flush
};

}  // namespace

RecycleBin& recycle_bin() { return Seam<RecycleBin>::get<FreedesktopTrash>(); }

}  // namespace plx_platform
