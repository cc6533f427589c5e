#include "core/file_ops.h"

#include "core/data_home.h"
#include "core/file_ops_detail.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/own_folders.h"
#include "platform/file_rules.h"
#include "platform/files.h"
#include "platform/kill_point.h"
#include "platform/user_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace plx_const {

using plx_platform::EntryStatus;
using plx_platform::EntryType;
using plx_platform::NativeFile;
using detail::base_name_of;
using detail::exists_no_follow;
using detail::folder_of;
using detail::join_path;
using detail::now_epoch_seconds;
using detail::random_hex;

namespace {
bool is_separator(QChar c) { return c == u'/' || (plx_platform::HOST_IS_WINDOWS && c == u'\\'); }
}  // namespace

namespace detail {

double now_epoch_seconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// The folder part of a path as POSIX dirname gives it, "." when there is none.
QString folder_of(const QString& path) {
    qsizetype i = path.size() - 1;
    while (i >= 0 && !is_separator(path[i])) --i;
    if (i < 0) return QStringLiteral(".");
    qsizetype end = i;
    while (end > 0 && is_separator(path[end - 1])) --end;   // "a//b" → "a"
    return end == 0 ? path.left(1) : path.left(end);
}

QString base_name_of(const QString& path) {
    qsizetype i = path.size() - 1;
    while (i >= 0 && !is_separator(path[i])) --i;
    return path.mid(i + 1);
}

QString join_path(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool exists_no_follow(const QString& path) { return plx_platform::entry_status(path, false).has_value(); }

QString random_hex(int bytes) {
    std::vector<std::uint8_t> raw(std::size_t(bytes), 0);
    if (!plx_platform::secure_random(raw)) {
        // The name only has to be unique in its folder; exclusive creation
        // catches a clash.
        const quint64 t = quint64(QDateTime::currentMSecsSinceEpoch()) ^ quint64(plx_platform::current_process_id());
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(t >> ((i % 8) * 8));
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw.data()), bytes).toHex());
}

}  // namespace detail

namespace {

// The first `n` characters counted as code points, so a surrogate pair is
// never split into an unencodable file name.
QString left_code_points(const QString& s, int n) {
    qsizetype i = 0;
    for (int count = 0; i < s.size() && count < n; ++count)
        i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
    return s.left(i);
}

int code_point_count(const QString& s) {
    int count = 0;
    for (qsizetype i = 0; i < s.size(); ++count)
        i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
    return count;
}

// Fills %1 … %9 in one pass, so an argument that itself holds "%1" stays as it is.
QString fill(const QString& tmpl, const QStringList& args) {
    QString out;
    out.reserve(tmpl.size());
    for (qsizetype i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == u'%' && i + 1 < tmpl.size() && tmpl[i + 1] >= u'1' && tmpl[i + 1] <= u'9') {
            const int k = tmpl[i + 1].unicode() - u'1';
            if (k < args.size()) {
                out += args[k];
                ++i;
                continue;
            }
        }
        out += tmpl[i];
    }
    return out;
}

// Deletes a stale link temp only when it is certainly ours: a regular file
// (not followed through a link) owned by this user.
void delete_stale_link_temp(const QString& folder, const QString& name) {
    const QString path = join_path(folder, name);
    const auto st = plx_platform::entry_status(path, false);
    if (!st || st->type != EntryType::Regular || !st->owned_by_current_user) return;
    if (plx_platform::remove_file(path)) PLX_INFO("[link] removed a stale link temporary %1", path);
}

struct SweptFolders {
    std::mutex lock;
    std::unordered_set<QString> folders;
};
SweptFolders& swept_folders() {
    static SweptFolders s;
    return s;
}

QString folder_key(const QString& folder) {
    const QString abs = QDir::cleanPath(QDir(folder).absolutePath());
    return plx_platform::HOST_IS_WINDOWS ? abs.toCaseFolded() : abs;
}

std::atomic<std::int64_t> g_lock_wait_spent_ms{0};

// A temp name holds the process id, the second and the first characters of
// the target's name, so two links made at once in one folder can share it.
// Holding this lock for a temp's whole life means a temp that exists while
// we hold it is never another thread's live one.
std::mutex g_link_temp_lock;

bool apply_refusal(const QString& a, const QString& b, const char* where, const char* tmpl) {
    if (!win32_aliased_name(a) && (b.isNull() || !win32_aliased_name(b))) return false;
    QStringList args{a};
    if (!b.isNull()) args << b;
    _alias_refused(where, tmpl, args);
    return true;
}

void remove_temp_quietly(const QString& temp) {
    if (!temp.isEmpty() && exists_no_follow(temp)) plx_platform::remove_file(temp);
}

// The ".part" file as a report's writer sees it. Writes are gathered and
// handed to the file in large pieces; the first failure (a full disk) sticks
// and fails every later write, so a writer that never looks at what write()
// returned is still caught when the output is finished.
class PartDevice final : public QIODevice {
public:
    explicit PartDevice(NativeFile& file) : file_(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // Writes what is still gathered; false when any write failed.
    bool finish() {
        drain();
        return failure_.isEmpty();
    }
    const QString& failure() const { return failure_; }
    qint64 taken() const { return taken_; }   // bytes the writer handed over

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (!failure_.isEmpty()) return -1;
        taken_ += size;
        if (pending_.isEmpty() && size >= CHUNK) {
            // A writer that gathers its own pieces: no second copy.
            fail_unless(file_.write_all(data, size));
            return failure_.isEmpty() ? size : -1;
        }
        pending_.append(data, qsizetype(size));
        if (pending_.size() >= CHUNK) drain();
        return failure_.isEmpty() ? size : -1;
    }

private:
    void drain() {
        if (pending_.isEmpty() || !failure_.isEmpty()) return;
        fail_unless(file_.write_all(pending_));
        pending_.resize(0);   // keeps its room for the next piece
    }
    void fail_unless(const FileResult& r) {
        if (r) return;
        failure_ = r.error().text();
        setErrorString(failure_);
    }
    static constexpr qsizetype CHUNK = 1 << 16;
    NativeFile& file_;
    QByteArray pending_;
    QString failure_;
    qint64 taken_ = 0;
};

// Copies the data of `from` into a new file `to` (created exclusively, 0600)
// and forces it to the device.
FileResult copy_into_new_file(const QString& from, const QString& to) {
    NativeFile in, out;
    if (auto r = NativeFile::open_read(from, &in); !r) return r;
    if (auto r = NativeFile::create_exclusive(to, 0600, &out); !r) return r;
    QByteArray chunk;
    for (;;) {
        if (auto r = in.read_some(ERASE_CHUNK, &chunk); !r) return r;
        if (chunk.isEmpty()) break;
        if (auto r = out.write_all(chunk); !r) return r;
    }
    if (auto r = out.sync(); !r) return r;
    return out.close();
}

}  // namespace

// ---- Names -----------------------------------------------------------------

bool ends_in_win32_trimmed(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && (path[end - 1] == u'/' || path[end - 1] == u'\\')) --end;
    qsizetype start = end;
    while (start > 0 && path[start - 1] != u'/' && path[start - 1] != u'\\') --start;
    const QStringView last = QStringView(path).sliced(start, end - start);
    if (last.isEmpty()) return false;
    if (last == u"." || last == u"..") return true;
    const QChar c = last.back();
    return c.unicode() < 128 && std::strchr(WIN32_TRIMMED, char(c.unicode())) != nullptr;
}

bool win32_aliased_name(const QString& path) {
    return plx_platform::file_system_rules().strips_trailing_dots() && ends_in_win32_trimmed(path);
}

void _alias_refused(const char* where, const char* message_template, const QStringList& args) {
    if (!plx_log::LOG().is_enabled(plx_log::Level::Error)) return;
    plx_log::LOG().write(plx_log::Level::Error, __func__, __LINE__,
                         QStringLiteral("[%1] ").arg(QString::fromUtf8(where)) +
                             fill(QString::fromUtf8(message_template), args));
}

// ---- Link identity ---------------------------------------------------------

std::optional<plx_platform::FileIdentity> file_link_id(const QString& path) {
    if (path.isEmpty() || is_member_key(path)) return std::nullopt;
    const auto st = plx_platform::entry_status(path, true);
    if (!st || st->id.inode == 0) return std::nullopt;
    auto id = st->id;
    id.link_count = std::max<std::uint64_t>(id.link_count, 1);
    return id;
}

bool same_physical_file(const QString& a, const QString& b) {
    const auto ia = file_link_id(a);
    if (!ia) return false;
    const auto ib = file_link_id(b);
    return ib && ia->device == ib->device && ia->inode == ib->inode;
}

bool hard_link_possible(const QString& source, const QString& destination) {
    if (source.isEmpty() || destination.isEmpty()) return false;
    if (is_member_key(source) || is_member_key(destination)) return false;
    const auto src = plx_platform::entry_status(source, true);
    if (!src) return false;
    const auto folder = plx_platform::entry_status(folder_of(destination), true);
    return folder && folder->type == EntryType::Directory && src->id.device == folder->id.device;
}

// ---- Link temporaries ------------------------------------------------------

QString link_temp_path(const QString& folder, const char* prefix, const QString& target) {
    const QString name = QString::fromLatin1(prefix) + QString::number(plx_platform::current_process_id()) + u'_' +
                         QString::number(qint64(now_epoch_seconds())) + u'_' +
                         left_code_points(base_name_of(target), LINK_TMP_NAME_CHARS) + QStringLiteral(".tmp");
    return join_path(folder, name);
}

std::optional<double> link_temp_age(const QString& name, double now) {
    static const QString prefixes[] = {QString::fromLatin1(LINK_TMP_PREFIX), QString::fromLatin1(UNLINK_TMP_PREFIX),
                                       QString::fromLatin1(MOVE_TMP_PREFIX), QString::fromLatin1(ERASE_TMP_PREFIX)};
    static const QString suffix = QStringLiteral(".tmp");
    for (const QString& prefix : prefixes) {
        if (!name.startsWith(prefix) || !name.endsWith(suffix)) continue;
        if (name.size() < prefix.size() + suffix.size()) continue;
        const QStringView middle = QStringView(name).sliced(prefix.size(), name.size() - prefix.size() - suffix.size());
        const qsizetype u1 = middle.indexOf(u'_');
        if (u1 < 0) return std::nullopt;
        const qsizetype u2 = middle.indexOf(u'_', u1 + 1);
        if (u2 < 0) return std::nullopt;
        const QStringView pid = middle.first(u1), stamp = middle.sliced(u1 + 1, u2 - u1 - 1);
        const QString rest = middle.sliced(u2 + 1).toString();
        auto all_digits = [](QStringView s) {
            return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        };
        if (!all_digits(pid) || !all_digits(stamp)) return std::nullopt;
        const int rest_chars = code_point_count(rest);
        if (rest_chars < 1 || rest_chars > LINK_TMP_NAME_CHARS) return std::nullopt;
        bool ok = false;
        const qint64 seconds = stamp.toLongLong(&ok);
        if (!ok) return std::nullopt;
        return now - double(seconds);
    }
    return std::nullopt;
}

void _sweep_stale_link_temps(const QString& folder) {
    {
        auto& swept = swept_folders();
        const QString key = folder_key(folder);
        std::lock_guard guard(swept.lock);
        if (swept.folders.contains(key)) return;
        if (swept.folders.size() >= LINK_TMP_SWEPT_MAX) swept.folders.clear();
        swept.folders.insert(key);
    }
    const QStringList names =
        QDir(folder).entryList({QStringLiteral(".plx_link_*"), QStringLiteral(".plx_unlink_*"),
                                QStringLiteral(".plx_move_*"), QStringLiteral(".plx_erase_*")},
                               QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const double now = now_epoch_seconds();
    for (const QString& name : names) {
        const auto age = link_temp_age(name, now);
        if (age && *age > LINK_TMP_STALE) delete_stale_link_temp(folder, name);
    }
}

bool reclaim_link_temp_in_walk(const QString& folder, const QString& name, double now) {
    const auto age = link_temp_age(name, now);
    if (!age) return false;
    if (*age > LINK_TMP_STALE) delete_stale_link_temp(folder, name);
    return true;
}

// ---- Lock retries ----------------------------------------------------------

void reset_lock_retry_budget() { g_lock_wait_spent_ms.store(0, std::memory_order_relaxed); }

std::chrono::milliseconds lock_retry_spent() {
    return std::chrono::milliseconds(g_lock_wait_spent_ms.load(std::memory_order_relaxed));
}

FileResult retry_if_locked(const std::function<FileResult()>& action, const QString& path) {
    auto& rules = plx_platform::file_system_rules();
    for (int attempt = 0;; ++attempt) {
        FileResult r = action();
        if (r.ok()) return r;
        const OsError& e = r.error();
        // Whole milliseconds keep the budget exact: 50 waits of 60 ms, not 51
        // through rounding.
        if (!e.is_permission_failure() || attempt >= LOCK_RETRIES || !rules.is_lock_error(e) ||
            g_lock_wait_spent_ms.load(std::memory_order_relaxed) >= LOCK_RETRY_BUDGET.count())
            return r;
        PLX_DEBUG("[retry] %1 is in use (attempt %2) — waiting %3 ms", base_name_of(path), attempt + 1,
                  int(LOCK_RETRY_WAIT.count()));
        g_lock_wait_spent_ms.fetch_add(LOCK_RETRY_WAIT.count(), std::memory_order_relaxed);
        rules.pause(LOCK_RETRY_WAIT);
    }
}

// ---- Removing, linking, erasing ---------------------------------------------

bool remove_our_own_residue(const QString& path) {
    FileResult r = plx_platform::remove_file(path);
    if (r || r.error().is_missing()) return true;
    if (!r.error().is_permission_failure()) return false;
    plx_platform::set_mode(path, 0600);
    r = plx_platform::remove_file(path);
    return r || r.error().is_missing();
}

bool make_hard_link(const QString& source, const QString& destination) {
    if (destination.isEmpty() || is_member_key(destination)) return false;
    const std::optional<plx_platform::OpenFolder> folder = plx_platform::OpenFolder::open(folder_of(destination));
    if (!folder) return false;
    return make_hard_link_at(source, *folder, QFile::encodeName(base_name_of(destination)), destination);
}

bool make_hard_link_at(const QString& source, const plx_platform::OpenFolder& folder, const QByteArray& name,
                       const QString& destination) {
    if (apply_refusal(source, destination, "link",
                      "refusing %1 -> %2 — a trailing space or dot means Windows would act on a DIFFERENT file"))
        return false;
    if (source.isEmpty() || destination.isEmpty() || is_member_key(source) || is_member_key(destination)) return false;
    const auto src = plx_platform::entry_status(source, true);
    const auto here = folder.self_status();
    if (!src || !here || here->type != EntryType::Directory || src->id.device != here->id.device) return false;
    // The destination would become that user's file, theirs to rewrite.
    if (!src->owned_by_current_user) {
        PLX_WARNING("[link] refusing %1 -> %2 — that file belongs to another user", destination, source);
        return false;
    }
    // Already one file: a rename between two names of one file does nothing on
    // POSIX and would strand the temp name.
    if (const auto now = folder.status(name, true);
        now && src->id.inode != 0 && now->id.device == src->id.device && now->id.inode == src->id.inode)
        return true;
    const QString folder_path = folder_of(destination);
    _sweep_stale_link_temps(folder_path);
    std::lock_guard temp_guard(g_link_temp_lock);
    const QByteArray temp = QFile::encodeName(base_name_of(link_temp_path(folder_path, LINK_TMP_PREFIX, destination)));
    auto remove_temp = [&] {
        if (folder.status(temp, false)) folder.remove(temp);
    };
    remove_temp();
    FileResult r = folder.link_from(source, temp);
    // Only the file looked at above: a name swapped between the look and
    // the link is not linked.
    if (r) {
        const auto made = folder.status(temp, false);
        if (!made || made->id.device != src->id.device || made->id.inode != src->id.inode)
            r = OsError{ESTALE, 0, source, QStringLiteral("the file changed while it was linked")};
    }
    if (r) {
        plx_platform::kill_point("link.temp_made");
        r = retry_if_locked([&] { return folder.rename_replace(temp, name); }, destination);
    }
    if (!r) {
        PLX_WARNING("[link] cannot link %1 to %2: %3", destination, source, r.error().text());
        remove_temp();
        return false;
    }
    remove_temp();   // only present when the rename did nothing
    return true;
}

bool break_hard_link(const QString& path) {
    if (apply_refusal(path, QString(), "unlink",
                      "refusing %1 — a trailing space or dot means Windows would replace a DIFFERENT file"))
        return false;
    const auto id = file_link_id(path);
    if (!id) return false;
    if (id->link_count <= 1) return true;
    const QString folder = folder_of(path);
    _sweep_stale_link_temps(folder);
    std::lock_guard temp_guard(g_link_temp_lock);
    const QString temp = link_temp_path(folder, UNLINK_TMP_PREFIX, path);
    if (exists_no_follow(temp)) plx_platform::remove_file(temp);
    FileResult r = copy_into_new_file(path, temp);
    if (r) {
        if (const auto st = plx_platform::entry_status(path, true)) {
            plx_platform::set_mode(temp, st->mode);
            plx_platform::set_times(temp, st->atime, st->mtime);
        }
        r = retry_if_locked([&] { return plx_platform::rename_replace(temp, path); }, path);
    }
    if (!r) {
        PLX_WARNING("[unlink] cannot give %1 its own copy: %2", path, r.error().text());
        remove_temp_quietly(temp);
        return false;
    }
    return true;
}

EraseResult secure_erase(const QString& path) {
    if (apply_refusal(path, QString(), "erase",
                      "refusing %1 — a trailing space or dot means Windows would destroy a DIFFERENT file"))
        return EraseResult::NotRemoved;
    if (!file_link_id(path)) return EraseResult::NotRemoved;
    const std::optional<plx_platform::OpenFolder> folder = plx_platform::OpenFolder::open(folder_of(path));
    if (!folder) return EraseResult::NotRemoved;
    const QByteArray name = QFile::encodeName(base_name_of(path));
    const auto own = folder->status(name, false);
    if (!own) return EraseResult::NotRemoved;
    return secure_erase_at(*folder, name, path, own->id);
}

EraseResult secure_erase_at(const plx_platform::OpenFolder& folder, const QByteArray& name, const QString& path,
                            const plx_platform::FileIdentity& expected) {
    if (apply_refusal(path, QString(), "erase",
                      "refusing %1 — a trailing space or dot means Windows would destroy a DIFFERENT file"))
        return EraseResult::NotRemoved;
    const auto own = folder.status(name, false);
    if (!own) return EraseResult::NotRemoved;
    if (own->type == EntryType::Symlink) {
        // Overwriting through the link would destroy the file it points to
        // and then delete only the link.
        PLX_ERROR("[erase] refusing %1 — it is a symbolic link; erasing would destroy the file it points to", path);
        return EraseResult::NotRemoved;
    }
    if (own->id.device != expected.device || own->id.inode != expected.inode) {
        PLX_ERROR("[erase] %1 is no longer the file that was checked; left as it is", path);
        return EraseResult::NotRemoved;
    }
    const plx_platform::FileIdentity* id = &own->id;
    auto remove = [&](const QByteArray& entry) { return retry_if_locked([&] { return folder.remove(entry); }, path); };
    // Other names share the data: overwriting it would destroy the kept copies.
    auto remove_shared_link = [&] {
        if (FileResult r = remove(name); !r) {
            PLX_ERROR("[erase] cannot delete %1: %2", path, r.error().text());
            return EraseResult::NotRemoved;
        }
        return EraseResult::RemovedSharedLink;
    };
    if (id->link_count > 1) return remove_shared_link();

    NativeFile file;
    if (FileResult r = retry_if_locked([&] { return folder.open_file(name, true, &file); }, path); !r) {
        PLX_ERROR("[erase] cannot open %1: %2", path, r.error().text());
        return EraseResult::NotRemoved;
    }
    const auto st = file.status();
    if (!st || st->id.device != id->device || st->id.inode != id->inode) {
        PLX_ERROR("[erase] %1 changed while it was opened; left as it is", path);
        return EraseResult::NotRemoved;
    }
    if (st->id.link_count > 1) {   // a link made since the first look
        file.close();
        return remove_shared_link();
    }

    // The name goes first, to a temporary name beside it: a folder that lets
    // the file be written but not its name be removed would otherwise keep
    // the file, overwritten. The open file follows the rename.
    const QString temp_path = link_temp_path(folder_of(path), ERASE_TMP_PREFIX, path);
    const QByteArray temp = QFile::encodeName(base_name_of(temp_path));
    if (FileResult r = retry_if_locked([&] { return plx_platform::rename_no_replace_at(folder, name, folder, temp); }, path);
        !r) {
        PLX_ERROR("[erase] cannot remove %1: %2 — left as it is", path, r.error().text());
        return EraseResult::NotRemoved;
    }
    const auto moved = folder.status(temp, false);
    if (!moved || moved->id.device != id->device || moved->id.inode != id->inode) {
        // Another file took the name between the look and the rename: it goes back untouched.
        if (FileResult r = plx_platform::rename_no_replace_at(folder, temp, folder, name); !r)
            PLX_ERROR("[erase] %1 changed under the erase and could not be put back from %2: %3", path, temp_path,
                      r.error().text());
        else
            PLX_ERROR("[erase] %1 changed while it was erased; left as it is", path);
        return EraseResult::NotRemoved;
    }
    plx_platform::kill_point("erase.renamed");

    QString overwrite_failure;
    const std::int64_t size = st->size;
    std::vector<std::uint8_t> chunk(std::size_t(std::min<std::int64_t>(size, ERASE_CHUNK)));
    for (std::int64_t done = 0; done < size && overwrite_failure.isEmpty();) {
        const std::int64_t n = std::min<std::int64_t>(size - done, ERASE_CHUNK);
        if (!plx_platform::secure_random(std::span(chunk.data(), std::size_t(n)))) {
            overwrite_failure = QStringLiteral("no secure random bytes");
        } else if (FileResult r = file.write_all(reinterpret_cast<const char*>(chunk.data()), n); !r) {
            overwrite_failure = r.error().text();
        }
        done += n;
    }
    if (overwrite_failure.isEmpty()) {
        if (FileResult r = file.sync(); !r) overwrite_failure = r.error().text();
    }
    if (FileResult r = file.close(); !r && overwrite_failure.isEmpty()) overwrite_failure = r.error().text();

    // The file's name is already gone; what is left is ours, swept when stale.
    if (FileResult r = remove(temp); !r)
        PLX_ERROR("[erase] %1 was overwritten, but its temporary name %2 could not be deleted: %3", path, temp_path,
                  r.error().text());
    if (!overwrite_failure.isEmpty()) {
        PLX_WARNING("[erase] %1 was removed without a secure overwrite: %2", path, overwrite_failure);
        return EraseResult::RemovedWithoutOverwrite;
    }
    return EraseResult::Erased;
}

// ---- Permissions and times -------------------------------------------------

void _restrict_perms(const QString& path) {
    if constexpr (plx_platform::HOST_IS_WINDOWS) return;
    plx_platform::set_mode(path, 0600);
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
        const QString p = path + QLatin1String(companion);
        if (exists_no_follow(p)) plx_platform::set_mode(p, 0600);
    }
}

void _restrict_dir_perms(const QString& folder) {
    if constexpr (plx_platform::HOST_IS_WINDOWS) return;
    plx_platform::set_mode(folder, 0700);
}

bool note_cache_hit(const QString& path, std::optional<double> now) {
    const auto st = plx_platform::entry_status(path, true);
    if (!st) return false;
    const double t = now.value_or(now_epoch_seconds());
    if (t - std::max(st->atime, st->mtime) > CACHE_TOUCH_AFTER_SECS) plx_platform::set_times(path, t, t);
    return true;
}

// ---- Whole-file writes -----------------------------------------------------

FileResult _replace_when_free(const QString& temp, const QString& target) {
    auto& rules = plx_platform::file_system_rules();
    for (int attempt = 0;; ++attempt) {
        FileResult r = plx_platform::rename_replace(temp, target);
        if (r) return r;
        if (attempt >= REPLACE_RETRIES || !r.error().is_permission_failure() || !rules.is_replace_retryable(r.error()))
            return r;
        rules.pause(LOCK_RETRY_WAIT);
    }
}

bool _atomic_write(const QString& target, const QByteArray& bytes, QString* why) {
    const QString folder = folder_of(target);
    const QString base = base_name_of(target);
    // The program's own files go only into a data home that is used, and
    // there only into a folder of the user's own: never through a link
    // another user planted, nor where they could read or replace the file.
    if (lies_in_data_home(target)) {
        QString refusal;
        if (const HomeCheck& home = check_data_home(); home.refused)
            refusal = QStringLiteral("the data folder %1 is not used: %2").arg(HOME_DIR(), home.why);
        else if (plx_platform::entry_status(folder, /*follow=*/false))
            is_own_folder(folder, &refusal);
        if (!refusal.isEmpty()) {
            PLX_ERROR("atomic write refused for %1: %2", target, refusal);
            if (why) *why = refusal;
            return false;
        }
    }
    QString temp;
    QString failure;
    NativeFile file;
    for (int tries = 0; tries < 8; ++tries) {
        const QString candidate = join_path(folder, base + u'.' + random_hex(8) + QStringLiteral(".tmp"));
        FileResult r = NativeFile::create_exclusive(candidate, 0600, &file);
        if (r) {
            temp = candidate;
            break;
        }
        failure = QStringLiteral("cannot create a temporary file: ") + r.error().text();
        if (!r.error().is_exists()) break;
    }
    if (!temp.isEmpty()) {
        failure.clear();
        if (FileResult r = file.write_all(bytes); !r) failure = r.error().text();
        if (failure.isEmpty()) file.sync();   // a file system that cannot force still wrote the data
        if (FileResult r = file.close(); !r && failure.isEmpty()) failure = r.error().text();
        plx_platform::kill_point("atomic_write.before_rename");
        if (failure.isEmpty()) {
            if (FileResult r = _replace_when_free(temp, target); !r) failure = r.error().text();
        }
    }
    if (!failure.isEmpty() || temp.isEmpty()) {
        PLX_ERROR("atomic write failed for %1: %2", target, failure);
        remove_temp_quietly(temp);
        if (why) *why = failure;
        return false;
    }
    if constexpr (!plx_platform::HOST_IS_WINDOWS) {
        // Until the folder is on the device, the rename itself may be lost.
        if (FileResult r = plx_platform::file_system_rules().sync_folder(folder); !r) {
            const QString text = QStringLiteral("the new %1 is in place, but its folder could not be forced to the "
                                                "device (%2) — a power cut may still bring back the old file")
                                     .arg(target, r.error().text());
            PLX_WARNING("atomic write: %1", text);
            if (why) *why = text;
        }
    }
    _restrict_perms(target);
    return true;
}

bool _atomic_write(const QString& target, const QString& text, QString* why) {
    if constexpr (plx_platform::HOST_IS_WINDOWS) {
        QString crlf = text;
        crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
        return _atomic_write(target, crlf.toUtf8(), why);
    }
    return _atomic_write(target, text.toUtf8(), why);
}

PublishResult atomic_publish(const QString& target, const PublishWriter& writer, const PublishCheck& before_rename) {
    using Status = PublishResult::Status;
    // The output file is made here, exclusively and never through a link, so
    // the writer's output can only land in a file of this call. A ".part"
    // that is already there belongs to someone else (an interrupted run, a
    // copy still writing, a name planted in the folder): it is never
    // truncated, removed or published; the output takes a fresh name beside it.
    NativeFile file;
    QString part;
    std::optional<EntryStatus> made;
    FileResult opened;
    for (int attempt = 0; attempt < PART_NAME_ATTEMPTS; ++attempt) {
        part = attempt == 0 ? target + QStringLiteral(".part")
                            : QStringLiteral("%1.%2.part").arg(target, random_hex(6));
        opened = NativeFile::create_exclusive(part, 0666, &file);
        if (opened || !opened.error().is_exists()) break;
    }
    if (opened && !(made = file.status())) {
        file.close();
        plx_platform::remove_file(part);   // just made by this call, never written
        opened = FileResult(OsError{EIO, 0});
    }
    if (!opened)
        return {Status::Blocked,
                QStringLiteral("the partial report %1 could not be made: %2").arg(part, opened.error().text())};

    // Removes the ".part" only while the name still holds the file made
    // above: whatever took the name over is not ours to delete.
    auto clean_up = [&] {
        const auto now = plx_platform::entry_status(part, /*follow=*/false);
        if (!now || now->type != EntryType::Regular || now->id.device != made->id.device ||
            now->id.inode != made->id.inode)
            return;
        if (FileResult r = plx_platform::remove_file(part); !r)
            PLX_WARNING("could not remove the partial report %1: %2", part, r.error().text());
    };

    QString why;
    bool written = false;
    qint64 size = 0;
    {
        PartDevice out(file);
        try {
            written = writer(out, &why);
        } catch (...) {
            file.close();
            clean_up();
            throw;
        }
        if (written && !out.finish()) {
            written = false;
            why = out.failure();
        }
        size = out.taken();
    }
    if (FileResult r = file.close(); !r && written) {
        written = false;
        why = r.error().text();
    }
    if (!written) {
        clean_up();
        return {Status::WriterFailed, why};
    }
    if (size == 0) {
        clean_up();
        return {Status::NothingWritten, {}};
    }
    // Whatever took the name while the writer ran would be published in
    // place of its output.
    const auto now = plx_platform::entry_status(part, /*follow=*/false);
    if (!now || now->type != EntryType::Regular || now->id.device != made->id.device ||
        now->id.inode != made->id.inode) {
        clean_up();
        return {Status::RenameFailed, QStringLiteral("%1 was replaced while the report was written").arg(part)};
    }
    if (before_rename) {
        std::optional<QString> refusal;
        try {
            refusal = before_rename();
        } catch (...) {
            clean_up();
            throw;
        }
        if (refusal) {
            clean_up();
            return {Status::Refused, *refusal};
        }
    }
    if (FileResult r = plx_platform::rename_replace(part, target); !r) {
        clean_up();
        return {Status::RenameFailed, r.error().text()};
    }
    return {Status::Published, {}};
}

}  // namespace plx_const
