/*
 * Loads the settings dictionary from disk and writes it back merged with whatever the file holds
 * at that moment. Both directions go through read_whole, which separates a missing file from one
 * that cannot be read, and damage is judged only on bytes that were read in full. load_config
 * leaves its outcome in process-wide flags, and save_config consults load_failed, so the load has
 * to come before the first save for that guard to work. A damaged file is moved aside before
 * anything new is written in its place.
 */
#include "ui/services/settings_file.h"

#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/stored_file.h"
#include "platform/files.h"
#include "ui/services/settings_repair.h"

#include <QStringList>

#include <atomic>
#include <mutex>
#include <new>

namespace plx_ui {

using plx_json::Object;
using plx_json::Value;

namespace {

// Set when the file on disk must stay as it is; save_config then refuses to write.
std::atomic<bool> load_failed{false};
std::atomic<bool> was_reset{false};
// Guards bad_written, a QString that cannot be read and assigned from two threads at once as the
// atomic flags can.
std::mutex bad_written_lock;
QString bad_written;

QString config_path(const QString& path) { return path.isEmpty() ? plx_const::CONFIG_PATH() : path; }

enum class ReadState { Read, Missing, Unreadable };
struct FileRead {
    ReadState state = ReadState::Read;
    QByteArray bytes;
    QString error;   // Unreadable: the system's words
};

// The whole file, refusing anything but a regular file: a folder or a named
// pipe in the file's place is a read failure, never damage to set aside;
// so is a file over CONFIG_MAX_BYTES.
FileRead read_whole(const QString& path) {
    FileRead out;
    plx_const::StoredRead read = plx_const::read_stored_file(path, CONFIG_MAX_BYTES);
    if (read.state == plx_const::StoredReadState::Missing) {
        out.state = ReadState::Missing;
    } else if (read.state == plx_const::StoredReadState::Failed) {
        out.state = ReadState::Unreadable;
        // The size is checked before the bytes are taken, so an oversized file counts as
        // unreadable and is left in place, not parsed and set aside as damaged.
        out.error = read.error;
    } else if (read.size > CONFIG_MAX_BYTES) {
        out.state = ReadState::Unreadable;
        out.error = QStringLiteral("too large to read");
    } else {
        out.bytes = std::move(read.bytes);
    }
    return out;
}

// Gives for example "protected (3), protected_files (1)". as_array fits here because
// _salvage_safety_lists inserts nothing but lists.
QString salvage_summary(const Object& salvaged) {
    QStringList parts;
    for (const Object::Member& m : salvaged)
        parts << QStringLiteral("%1 (%2)").arg(m.key()).arg(m.value.as_array().size());
    return parts.join(QStringLiteral(", "));
}

}  // namespace

bool CONFIG_LOAD_FAILED() { return load_failed.load(); }
bool CONFIG_WAS_RESET() { return was_reset.load(); }
QString CONFIG_BAD_WRITTEN() {
    std::lock_guard g(bad_written_lock);
    return bad_written;
}

namespace detail {

void reset_config_flags() {
    load_failed = false;
    was_reset = false;
    std::lock_guard g(bad_written_lock);
    bad_written.clear();
}

}  // namespace detail

Object load_config(const QString& path_in) {
    const QString path = config_path(path_in);
    const auto unreadable = [&](const QString& why) {
        load_failed = true;
        PLX_ERROR("config unreadable (%1) — keeping the file, not overwriting: %2", path, why);
        return Object();
    };
    const FileRead file = read_whole(path);
    // No flag is set for a missing file, so the first save is free to create it.
    if (file.state == ReadState::Missing) return {};
    if (file.state == ReadState::Unreadable) return unreadable(file.error);
    detail::ConfigRead read;
    try {
        read = detail::read_config_bytes(file.bytes);
    } catch (const std::exception& e) {
        // Out of memory while reading is no verdict on the file: leave it be.
        return unreadable(QString::fromLocal8Bit(e.what()));
    }
    // The move is spelled out because a member of a local is not moved implicitly on return;
    // without it the dictionary would be copied.
    if (!read.is_damaged) return std::move(read.cfg);

    const QString moved = plx_const::set_aside_damaged(path);
    if (!moved.isEmpty()) {
        {
            std::lock_guard g(bad_written_lock);
            bad_written = moved;
        }
        PLX_ERROR("config was corrupt (%1) — moved to %2 and starting fresh so settings can be saved again",
                  read.damage, moved);
    } else {
        // The damaged file still lies at its path, so saving is blocked for the run to keep it
        // from being replaced.
        load_failed = true;
        PLX_ERROR("config is corrupt AND could not be moved aside: %1", read.damage);
    }
    // Set whether or not the move worked, since in both cases the returned dictionary holds at
    // most the recovered protected lists.
    was_reset = true;
    if (!read.salvaged.empty()) PLX_ERROR("salvaged %1 from the corrupt config", salvage_summary(read.salvaged));
    return std::move(read.cfg);
}

bool save_config(const Object& cfg, const QString& path_in) {
    const QString path = config_path(path_in);
    // A data home others could write to is not used (check_data_home).
    if (path_in.isEmpty() && plx_const::check_data_home().refused) return false;
    // The flag is not tied to a path: after one failed load, saves to other paths are refused too.
    if (load_failed) {
        PLX_WARNING("skipping config save — this session started from an unreadable config and would "
                    "overwrite it with defaults");
        return false;
    }
    try {
        Object out = cfg;
        // Read again at save time, because the file may have changed or been damaged since
        // load_config saw it.
        const FileRead old = read_whole(path);
        if (old.state == ReadState::Unreadable) {
            // Replacing a file we cannot read would lose whatever it holds.
            PLX_ERROR("config save failed (%1): %2", path, QStringLiteral("the current file cannot be read: ") + old.error);
            return false;
        }
        if (old.state == ReadState::Read) {
            plx_json::ParseError why;
            // Parsed with the same non-finite allowance as read_config_bytes, so a file that
            // loaded despite a NaN is not taken for damaged here.
            const auto doc = plx_json::parse(old.bytes, {.allow_non_finite = true}, &why);
            if (doc && doc->is_object()) {
                // With {"theme": "dark", "x_new": 1} on disk and neither key in cfg, x_new is
                // carried over while theme, a known key, is dropped. A key that cfg does hold
                // keeps the value from cfg.
                const QSet<QString>& known = KNOWN_CFG_KEYS();
                for (const Object::Member& m : doc->as_object())
                    if (!known.contains(m.key()) && !out.contains(m.key())) out.insert(m.key(), m.value);
            } else {
                // Damaged since it was loaded: kept aside like any damaged file, never written over.
                const QString damage = doc ? QStringLiteral("the top level is not a JSON object") : why.message;
                const QString moved = plx_const::set_aside_damaged(path);
                // Giving up here comes before the write, so a damaged file that cannot be moved
                // stays on disk.
                if (moved.isEmpty()) {
                    PLX_ERROR("config save failed (%1): %2", path,
                              QStringLiteral("the current file is damaged (%1) and could not be moved aside").arg(damage));
                    return false;
                }
                PLX_ERROR("config was corrupt (%1) — moved to %2 and starting fresh so settings can be saved again",
                          damage, moved);
            }
        }
        // Set after the merge, so the version written is this build's, whatever cfg or the old
        // file says.
        out.insert(QStringLiteral("version"), plx_const::CONFIG_VERSION);
        return plx_const::_atomic_write(path, plx_json::dump(out));
    } catch (const std::exception& e) {
        PLX_ERROR("config save failed (%1): %2", path, e);
        return false;
    }
}

}  // namespace plx_ui
