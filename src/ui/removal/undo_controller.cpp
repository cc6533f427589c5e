#include "ui/removal/undo_controller.h"

#include "core/budgets.h"
#include "core/data_home.h"
#include "core/file_identity.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/kit/message_texts.h"
#include "ui/removal/file_actions.h"
#include "ui/removal/removal_runner.h"
#include "ui/removal/undo_host.h"
#include "ui/services/deletion_log.h"
#include "ui/services/desktop_open.h"
#include "ui/services/path_keys.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/quarantine_intents.h"
#include "ui/services/restore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace plx_ui {

using plx_const::normpath_key;

namespace {

inline constexpr int REFUSALS_SHOWN = 6;
// Deletion-log lines an undo writes in one go.
inline constexpr qsizetype LOG_LINES_AT_ONCE = 1024;
inline constexpr int FAILURES_SHOWN = 12;

// The keep-awake request for one undo, redo or copy-out, unless the user
// turned it off.
class AwakeHold {
public:
    explicit AwakeHold(bool on) : on_(on) {
        if (on_) plx_const::keep_system_awake(true);
    }
    ~AwakeHold() {
        if (on_) plx_const::keep_system_awake(false);
    }
    AwakeHold(const AwakeHold&) = delete;
    AwakeHold& operator=(const AwakeHold&) = delete;

private:
    bool on_;
};

// Something is at the path (a dangling link counts: a move there would
// still not replace it).
bool occupied(const QString& path) { return plx_platform::entry_status(path, false).has_value(); }

bool in_quarantine(const QString& path) {
    return under_any(path, {plx_const::QUARANTINE_DIR()});
}

QString name_of(const std::optional<QString>& path) {
    return path && !path->isEmpty() ? plx_const::base_name(*path) : QStringLiteral("?");
}

std::int64_t charged(const DeleteBatch& batch, const QString& path, std::int64_t size) {
    const auto it = batch.charged_by_dst.constFind(path);
    return it == batch.charged_by_dst.cend() ? size : std::min(size, *it);
}

QString batch_token(const DeleteBatch& batch, const char* suffix) { return batch.log_batch + QLatin1String(suffix); }

// The file at `dst` is the one the batch put there: the identity it had
// when it landed, or, where none was recorded, the size and time the source
// had when it left.
bool is_the_file_that_left(const DeleteBatch& batch, const QString& source_key, const QString& dst,
                           const plx_platform::EntryStatus& now) {
    if (const auto it = batch.landed.constFind(normpath_key(dst)); it != batch.landed.cend())
        return now.id.device == it->device && now.id.inode == it->inode;
    if (const auto it = batch.verify.constFind(source_key); it != batch.verify.cend())
        return now.size == it->size && std::abs(now.mtime - it->mtime) <= plx_const::MTIME_TOLERANCE_SECS;
    return true;
}

// One undo or redo as the window shows it: the removal's progress display in
// the run's words, the window busy while its events run, and a turn of those
// events every few entries and whenever 30 ms have passed, so that no file,
// however slow its disk, holds the window for long.
class ShownRun {
public:
    ShownRun(UndoHost& host, const ProgressWords& words, int total)
        : host_(host), progress_(host.undo_progress()), total_(total) {
        progress_.set_words(words);
        progress_.begin(total);
        host_.set_undo_running(true);
        started_ = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        last_pump_ = seconds();
    }
    ~ShownRun() {
        end(0);
        progress_.set_words({});
    }
    ShownRun(const ShownRun&) = delete;
    ShownRun& operator=(const ShownRun&) = delete;

    // Before entry `done` of the run: false once the user stopped it (the
    // bar's Stop, the dialog's Cancel, a close of the window).
    bool go_on(int done, int skipped) {
        if (stopped_) return false;
        const double now = seconds();
        // Asked again for the same entry (records read on the way): only to
        // let the window's events run now and then.
        if (done == last_done_ && now - last_pump_ < PUMP_EVERY_SECONDS) return true;
        const RemovalTick tick{done, total_, 0, 0, skipped, started_};
        if (progress_.tick(tick) != RemovalProgress::Answer::Go) {
            PLX_WARNING("[undo] stopped by the user after %1 of %2 entries", done, total_);
            stopped_ = true;
            return false;
        }
        if ((done != last_done_ && done % PUMP_EVERY_FILES == 0) || now - last_pump_ >= PUMP_EVERY_SECONDS) {
            progress_.pump();
            last_pump_ = seconds();
        }
        last_done_ = done;
        return true;
    }
    bool stopped() const { return stopped_; }
    // A turn of the window's events when 30 ms have passed since the last,
    // while the run waits for work it cannot stop or writes its log.
    void pump_if_due() {
        if (seconds() - last_pump_ < PUMP_EVERY_SECONDS) return;
        progress_.pump();
        last_pump_ = seconds();
    }
    // The display ends ("{n} restored", "{n} deleted") and the window is no
    // longer busy.
    void end(int n) {
        if (ended_) return;
        ended_ = true;
        progress_.finish(n, false);
        host_.set_undo_running(false);
    }

private:
    static double seconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    UndoHost& host_;
    RemovalProgress& progress_;
    int total_;
    double started_ = 0.0;
    double last_pump_ = 0.0;
    int last_done_ = -1;
    bool stopped_ = false;
    bool ended_ = false;
};

// The folders the copies of a batch lie in (the quarantine, a folder the user
// chose), each held open once.
class CopyFolders {
public:
    HeldFolder of(const QString& folder) {
        auto it = held_.find(folder);
        if (it == held_.end()) it = held_.insert(folder, hold_folder(folder, false));
        return *it;
    }

private:
    QHash<QString, HeldFolder> held_;
};


}  // namespace

UndoController::UndoController(UndoStacks& stacks, UndoHost& host, FileActions* actions,
                               std::function<double()> wall_seconds)
    : stacks_(stacks), host_(host), actions_(actions), wall_seconds_(std::move(wall_seconds)) {}

FileActions& UndoController::acts() const { return actions_ ? *actions_ : service_file_actions(); }

double UndoController::now() const {
    return wall_seconds_ ? wall_seconds_() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void UndoController::sync_buttons() { host_.sync_undo_buttons(stacks_.can_undo(), stacks_.can_redo()); }

bool UndoController::remembers(const QString& path) const { return readd_.contains(normpath_key(path)); }

// ---- Undo ------------------------------------------------------------------------------

void UndoController::undo_last() {
    if (host_._removal_loop_running() || !stacks_.can_undo()) {
        PLX_DEBUG("[undo] nothing to undo now (%1 batch(es), removal loop %2)", stacks_.undo_stack().size(),
                  host_._removal_loop_running());
        return;
    }
    AwakeHold hold(host_.prevent_sleep());
    host_.clear_last_removal();
    const BatchPtr batch = stacks_.pop_undo();
    DeleteBatch& b = *batch;
    const int total = int(b.size());
    ShownRun run(host_, ProgressWords{"undoing_files", "bulk_restored", false}, total);

    UndoOutcome out;
    // Mostly one kind per batch: room for all of it at once.
    const qsizetype entries = qsizetype(b.entries.size());
    QStringList bin_sources;
    QStringList bin_keys;            // their path keys, in the same order
    std::vector<std::size_t> bin_at; // their places in the batch, in the same order
    QStringList restored_sources;    // logged and re-added (renamed ones only logged)
    QStringList restored_keys;       // their path keys, in the same order
    QSet<QString> renamed_back;
    std::vector<std::size_t> put_off;
    std::vector<std::pair<QString, QString>> follow;
    bin_sources.reserve(entries);
    bin_keys.reserve(entries);
    restored_sources.reserve(entries);
    restored_keys.reserve(entries);
    // The folders the files left, each reached once, and those the copies lie in.
    plx_platform::FolderWays homes(b.recorded_folders());
    CopyFolders copies;
    const QString unreachable = plx_i18n::trt(QStringLiteral("that folder cannot be reached right now — Undo is still available"));
    const QString not_the_folder = plx_i18n::trt(
        QStringLiteral("the folder it came from is not the one it left — it stays where it is, and Undo is still available"));
    auto refuse = [&](const QString& path, const QString& reason) {
        out.refused << plx_const::base_name(path) + QStringLiteral(" — ") + reason;
    };
    auto fail = [&](const QString& path, const QString& reason) {
        out.failed << plx_const::base_name(path) + QStringLiteral(": ") + reason;
    };
    auto put_off_unreachable = [&](std::size_t i, const QString& path) {
        put_off.push_back(i);
        refuse(path, unreachable);
    };
    auto missing_or_put_off = [&](std::size_t i, const QString& dst) {
        // A copy whose folder is gone may only be out of reach (an unplugged
        // drive): the entry waits for a later undo.
        if (!acts().folder_exists(plx_const::folder_part(dst))) {
            put_off_unreachable(i, dst);
            return true;
        }
        return false;
    };
    // The folder a file goes back into, or the entry waits with its reason.
    auto home_of = [&](std::size_t i, const QString& src) -> HeldFolder {
        const plx_platform::ReachedFolder& home = homes.reach(plx_const::folder_part(src), true);
        if (home) return home.folder;
        if (home.refusal == plx_platform::ReachRefusal::Failed) {
            if (home.error.is_missing()) put_off_unreachable(i, src);
            else fail(src, _removal_reason(home.error));
            return nullptr;
        }
        PLX_WARNING("[undo] %1 stays where it is — %2 is not the folder it left (%3)", src, home.where,
                    home.refusal == plx_platform::ReachRefusal::Link ? QStringLiteral("a link") : QStringLiteral("replaced"));
        put_off.push_back(i);
        refuse(src, not_the_folder);
        return nullptr;
    };

    int handled = 0;   // entries whose turn has come and gone (bin entries when pulled)
    std::size_t reached = b.entries.size();   // the first entry the run did not reach
    for (std::size_t i = 0; i < b.entries.size(); ++i) {
        const BatchEntry& entry = b.entries[i];
        const QString src = entry.source.value_or(QString());
        const QString dst = entry.destination.value_or(QString());
        const QString key = entry.source ? normpath_key(src) : QString();
        const BatchEntryKind kind = b.kind_of(entry, key);
        // The bin's entries are only gathered here: they come back together.
        if (kind != BatchEntryKind::Recycled && !run.go_on(handled++, int(out.refused.size() + out.failed.size()))) {
            reached = i;
            break;
        }
        switch (kind) {
        case BatchEntryKind::Erased:
            refuse(src, plx_i18n::trt(QStringLiteral("this file was permanently erased and cannot come back")));
            break;
        case BatchEntryKind::Recycled:
            bin_sources << src;
            bin_keys << key;
            bin_at.push_back(i);
            break;
        case BatchEntryKind::Renamed: {
            if (!acts().status(dst)) {
                if (!missing_or_put_off(i, dst))
                    refuse(dst, plx_i18n::trt(QStringLiteral("the renamed file is no longer there")));
                break;
            }
            const QString taken = plx_i18n::trt(QStringLiteral("another file has its old name now — it keeps its new name"));
            if (occupied(src)) {
                refuse(dst, taken);
                break;
            }
            const FileResult r = acts().move(dst, src);
            if (!r) {
                if (r.error().is_exists()) refuse(dst, taken);
                else fail(dst, _removal_reason(r.error()));
                break;
            }
            host_._repoint_after_rename(dst, src);
            renamed_back.insert(key);
            restored_sources << src;
            restored_keys << key;
            ++out.done;
            break;
        }
        case BatchEntryKind::Linked: {
            const auto st = acts().status(src);
            const std::int64_t size = st ? st->size : 0;
            if (!plx_const::same_physical_file(src, dst)) {
                refuse(src, plx_i18n::trt(QStringLiteral("this file is no longer a link to its copy")));
                break;
            }
            if (!plx_const::break_hard_link(src)) {
                fail(src, plx_i18n::trt(QStringLiteral("could not be given its own copy again")));
                break;
            }
            restored_sources << src;
            restored_keys << key;
            out.bytes += charged(b, src, size);
            ++out.done;
            break;
        }
        case BatchEntryKind::Created: {
            const auto st = acts().status(dst);
            if (!st) break;   // gone already: nothing to take back
            const auto made = b.verify.constFind(normpath_key(dst));
            if (made != b.verify.cend() &&
                (st->size != made->size || std::abs(st->mtime - made->mtime) > plx_const::MTIME_TOLERANCE_SECS)) {
                refuse(dst, plx_i18n::trt(QStringLiteral("changed since it was made")));
                break;
            }
            const TrashResult sent = acts().trash(dst, false);
            if (!sent.ok()) {
                fail(dst, _removal_reason(sent.error()));
                break;
            }
            ++out.done;
            break;
        }
        case BatchEntryKind::Moved: {
            const bool quarantined = in_quarantine(dst);
            const QString gone = quarantined ? plx_i18n::trt(QStringLiteral("the quarantined copy is no longer there"))
                                             : plx_i18n::trt(QStringLiteral("the moved copy is no longer there"));
            // The copy, looked at and taken from the folder it lies in.
            const HeldFolder there = copies.of(plx_const::folder_part(dst));
            const std::optional<PinnedFile> copy = there ? acts().pin(dst, there) : std::nullopt;
            if (!copy) {
                if (!missing_or_put_off(i, dst)) refuse(src, gone);
                break;
            }
            // Another file that took the copy's name since (a later
            // removal, a save) is not carried to this origin.
            if (!is_the_file_that_left(b, key, dst, copy->file)) {
                PLX_WARNING("[undo] %1 is no longer the file that left %2 — leaving it where it is", dst, src);
                refuse(src, gone);
                break;
            }
            const QString taken =
                quarantined ? plx_i18n::trt(QStringLiteral("a different file is at that path now — the copy is still in quarantine"))
                            : plx_i18n::trt(QStringLiteral("a different file is at that path now — the copy stays where it was moved"));
            const HeldFolder home = home_of(i, src);
            if (!home) break;
            const QByteArray name = QFile::encodeName(plx_const::base_name(src));
            if (home->status(name, false)) {
                refuse(src, taken);
                break;
            }
            const FileResult r = acts().move(*copy, home, src);
            if (!r) {
                if (r.error().is_exists()) {
                    refuse(src, taken);
                } else {
                    PLX_WARNING("undo: could not restore %1: %2", src, r.error().full_text());
                    fail(src, _removal_reason(r.error()));
                }
                break;
            }
            if (quarantined) _forget_quarantine_origin(dst, src);
            follow.push_back({dst, src});
            restored_sources << src;
            restored_keys << key;
            out.bytes += charged(b, dst, copy->file.size);
            ++out.done;
            break;
        }
        }
    }

    // Every bin entry in one pass over the bin's records, once the run got
    // that far; each goes back only into the folder it left.
    bool pulled_all = reached == b.entries.size();
    if (!bin_sources.isEmpty() && pulled_all) {
        // What each file was when it went: such a file, found in the bin
        // under its own name, comes back without the bin's records being read.
        std::vector<std::optional<BinIdentity>> known;
        known.reserve(std::size_t(bin_keys.size()));
        for (const QString& key : std::as_const(bin_keys)) {
            const auto check = b.verify.constFind(key);
            const auto id = b.link_ids.constFind(key);
            if (check == b.verify.cend() || id == b.link_ids.cend()) known.emplace_back();
            else known.emplace_back(BinIdentity{id->device, id->inode, check->size, check->mtime});
        }
        std::vector<BinPulled> pulled;
        TrashPullOptions options;
        options.known = &known;
        options.keys = &bin_keys;
        options.folders = b.recorded_folders();
        const int before_pull = handled;
        options.tick = [&](int done, int) {
            return run.go_on(before_pull + done, int(out.refused.size() + out.failed.size()));
        };
        options.meanwhile = [&run] { run.pump_if_due(); };
        bool pull_stopped = false;
        options.stopped = &pull_stopped;
        restore_from_trash(bin_sources, nullptr, &pulled, options);
        pulled_all = !pull_stopped;
        QSet<QString> erased = b.erased;
        int left = 0;
        for (qsizetype k = 0; k < bin_sources.size(); ++k) {
            const BinPulled& p = pulled[std::size_t(k)];
            if (p.back) continue;
            const QString& src = bin_sources[k];
            if (p.refused) {
                put_off.push_back(bin_at[std::size_t(k)]);
                refuse(src, not_the_folder);
                continue;
            }
            // Stopped before its turn: it waits in the bin for a later undo.
            if (!pulled_all) {
                put_off.push_back(bin_at[std::size_t(k)]);
                continue;
            }
            if (!p.seen && !occupied(src)) {
                refuse(src, plx_i18n::tr("undo_bin_emptied"));
                erased.insert(bin_keys[k]);
                continue;
            }
            ++left;
        }
        b.erased = erased;
        // In batch order, whatever order the bin gave them back in.
        for (qsizetype k = 0; k < bin_sources.size(); ++k) {
            const BinPulled& p = pulled[std::size_t(k)];
            if (!p.back) continue;
            const QString& src = bin_sources[k];
            if (p.size >= 0) {
                out.bytes += p.size;
            } else {
                const auto st = acts().status(src);
                out.bytes += st ? st->size : 0;
            }
            restored_sources << src;
            restored_keys << bin_keys[k];
            ++out.done;
        }
        out.still_in_bin = left;
    } else if (!pulled_all) {
        // Stopped first: the bin's entries gathered so far wait as well.
        put_off.insert(put_off.end(), bin_at.begin(), bin_at.end());
    }
    // What the run never reached stays undoable.
    for (std::size_t i = reached; i < b.entries.size(); ++i) put_off.push_back(i);
    std::sort(put_off.begin(), put_off.end());
    put_off.erase(std::unique(put_off.begin(), put_off.end()), put_off.end());
    out.put_off = int(put_off.size());
    out.stopped = run.stopped();

    if (out.done) {
        // A part at a time, the window's events between: tens of thousands
        // of lines are one long write.
        const QString token = batch_token(b, ":undo");
        QStringList unlogged;
        for (qsizetype at = 0; at < restored_sources.size(); at += LOG_LINES_AT_ONCE) {
            unlogged += acts().log_lines(restored_sources.mid(at, LOG_LINES_AT_ONCE), QStringLiteral("restored"), token);
            run.pump_if_due();
        }
        if (!unlogged.isEmpty())
            PLX_WARNING("undo: the deletion log lines of %1 file(s) could not be written, the first %2",
                        unlogged.size(), unlogged.front());
    }
    run.end(out.done);
    if (!follow.empty()) host_._follow_moved_paths(follow);
    stacks_._note_files_changed();

    // Where the batch goes. Entries put off (or not reached) while others
    // came back stay undoable as their own batch under the same log id.
    if (out.done == 0 && (!out.failed.isEmpty() || !put_off.empty())) {
        stacks_._push_undo(batch, now());
    } else {
        if (!put_off.empty()) {
            auto waiting = std::make_shared<DeleteBatch>(b);
            waiting->entries.clear();
            std::vector<BatchEntry> rest;
            std::size_t next = 0;
            for (std::size_t i = 0; i < b.entries.size(); ++i) {
                if (next < put_off.size() && put_off[next] == i) {
                    waiting->entries.push_back(b.entries[i]);
                    ++next;
                } else {
                    rest.push_back(b.entries[i]);
                }
            }
            b.entries = std::move(rest);
            stacks_._push_undo(waiting, now());
        }
        stacks_.redo_stack().push_back(batch);
        host_.batch_undone(batch);
    }
    sync_buttons();

    if (!restored_sources.isEmpty()) host_._forget_marks_of(restored_sources);
    QStringList to_readd;   // as keys
    if (renamed_back.isEmpty())
        to_readd = restored_keys;
    else
        for (const QString& key : std::as_const(restored_keys))
            if (!renamed_back.contains(key)) to_readd << key;
    const int readded = to_readd.isEmpty() ? 0 : readd_restored(to_readd);

    if (out.still_in_bin > 0 && out.done == 0) {
        _open_recycle_bin();
        host_.toast(plx_i18n::tr_n("toast_in_recycle", out.still_in_bin, {{"n", plx_i18n::group_num(out.still_in_bin)}}),
                    QStringLiteral("info"));
    } else if (out.done > 0 || out.refused.isEmpty()) {
        const int steps = int(stacks_.undo_stack().size());
        const QString left =
            steps ? plx_i18n::tr_n("undo_steps_left", steps, {{"n", plx_i18n::group_num(steps)}}) : QString();
        const QString extra = out.still_in_bin
                                  ? plx_i18n::tr_n("undo_in_recycle", out.still_in_bin,
                                                   {{"n", plx_i18n::group_num(out.still_in_bin)}})
                                  : QString();
        const bool all_back = to_readd.isEmpty() ? out.done > 0 : readded >= to_readd.size();
        const QString tail = plx_i18n::tr(all_back ? "tail_back_results" : "tail_rescan");
        const QString text = plx_i18n::tr_n("toast_restored", out.done,
                                            {{"n", plx_i18n::group_num(out.done)}, {"left", left}, {"extra", extra}, {"tail", tail}});
        const bool clean = out.failed.isEmpty() && out.still_in_bin == 0 && out.refused.isEmpty();
        host_.toast(text, clean ? QStringLiteral("success") : QStringLiteral("warning"));
    }
    if (!out.refused.isEmpty())
        host_.toast(plx_i18n::trt(QStringLiteral("Some copies could not come back")) + QStringLiteral(": ") +
                        _listed_with_remainder(out.refused, REFUSALS_SHOWN, QStringLiteral("; ")),
                    QStringLiteral("warning"));
    if (!out.failed.isEmpty())
        host_.warning_box(plx_i18n::tr("undo"), _listed_with_remainder(out.failed, FAILURES_SHOWN, QStringLiteral("\n")));
    last_ = out;
}

void UndoController::_undo_if_still_top(const BatchPtr& batch) {
    if (stacks_.can_undo() && stacks_.undo_stack().back() == batch) undo_last();
}

// ---- Re-adding ---------------------------------------------------------------------------

void UndoController::_remember_for_readd(const plx_models::PhotoList& infos) {
    QSet<QString> added;
    for (const auto& info : infos) {
        if (!info) continue;
        const QString key = normpath_key(info->path);
        if (!readd_.contains(key)) readd_order_.push_back(key);
        readd_.insert(key, info);
        added.insert(key);
    }
    if (readd_.size() <= READD_MEMORY_HIGH) return;
    const qsizetype keep_older = std::max<qsizetype>(0, READD_MEMORY_KEEP - added.size());
    qsizetype older = readd_.size() - added.size();
    std::vector<QString> kept;
    kept.reserve(readd_order_.size());
    for (const QString& key : readd_order_) {
        if (!added.contains(key) && older > keep_older) {
            readd_.remove(key);
            --older;
            continue;
        }
        kept.push_back(key);
    }
    readd_order_ = std::move(kept);
}

int UndoController::_readd_restored(const QStringList& paths) {
    QStringList path_keys;
    path_keys.reserve(paths.size());
    for (const QString& p : paths) path_keys << normpath_key(p);
    return readd_restored(path_keys);
}

int UndoController::readd_restored(const QStringList& path_keys) {
    QSet<QString> keys;
    keys.reserve(path_keys.size());
    QStringList ordered;
    for (const QString& key : path_keys) {
        if (!keys.contains(key)) ordered << key;
        keys.insert(key);
    }
    QSet<QString> junk_keys;
    const int junk = host_.restore_junk_rows(keys, &junk_keys);
    _restore_pruned_false_positives(keys);

    plx_models::PhotoList infos;
    for (const QString& key : ordered) {
        if (junk_keys.contains(key)) continue;
        const auto it = readd_.constFind(key);
        if (it == readd_.cend() || !*it || !plx_platform::entry_status((*it)->path, true)) continue;
        infos.push_back(*it);
    }
    if (infos.empty()) return junk;
    if (QSet<QString>* removed = host_.pruned_stores().removed_paths)
        removed->removeIf([&](const QString& p) { return keys.contains(normpath_key(p)); });
    if (host_._scan_running()) return 0;
    if (!host_.has_scanned_infos() && host_.sets_shown()) return 0;
    host_.append_scanned(infos);
    host_.regroup_after_readd();
    return int(infos.size());
}

int UndoController::_restore_pruned_false_positives(const QSet<QString>& keys) {
    const PrunedStores st = host_.pruned_stores();
    if (!st.fp_pruned) return 0;
    int back = 0;
    for (auto it = st.fp_pruned->begin(); it != st.fp_pruned->end();) {
        const QStringList& member_keys = it->first;
        const bool touched = std::any_of(member_keys.begin(), member_keys.end(),
                                         [&](const QString& k) { return keys.contains(k); });
        if (!touched) {
            ++it;
            continue;
        }
        plx_models::PhotoList alive;
        for (const auto& m : it->second)
            if (m && plx_platform::entry_status(m->path, true)) alive.push_back(m);
        if (alive.size() >= 2) {
            const QSet<QString> within(member_keys.begin(), member_keys.end());
            if (st.false_positive_sets && *st.false_positive_sets) {
                std::vector<plx_models::SetPtr> sets;
                sets.reserve((*st.false_positive_sets)->size());
                for (const plx_models::SetPtr& set : **st.false_positive_sets) {
                    const bool inside = set && std::all_of(set->begin(), set->end(), [&](const plx_models::PhotoPtr& m) {
                        return m && within.contains(normpath_key(m->path));
                    });
                    sets.push_back(inside ? std::make_shared<const plx_models::PhotoSet>(set->with_members(alive)) : set);
                }
                *st.false_positive_sets = std::make_shared<const std::vector<plx_models::SetPtr>>(std::move(sets));
            }
            if (st.false_positive_infos) {
                QSet<QString> known;
                for (const auto& m : *st.false_positive_infos)
                    if (m) known.insert(normpath_key(m->path));
                for (const auto& m : alive)
                    if (!known.contains(normpath_key(m->path))) st.false_positive_infos->push_back(m);
            }
            ++back;
        }
        if (alive.size() == it->second.size()) it = st.fp_pruned->erase(it);
        else ++it;
    }
    if (back) host_.refresh_result_tabs();
    return back;
}

void UndoController::_open_recycle_bin() {
    if (!open_recycle_bin()) host_.toast(plx_i18n::tr("back_bin_failed"), QStringLiteral("warning"));
}

// ---- Redo --------------------------------------------------------------------------------

bool UndoController::_permanently_unredoable(const DeleteBatch& batch) {
    return std::all_of(batch.begin(), batch.end(), [&](const BatchEntry& e) {
        const BatchEntryKind k = batch.kind_of(e);
        return k == BatchEntryKind::Created || k == BatchEntryKind::Erased;
    });
}

bool UndoController::_redo_still_the_same_file(const DeleteBatch& batch, const QString& src) {
    if (!batch.verify.contains(normpath_key(src))) return true;
    const auto st = acts().status(src);
    return st && still_the_same_file(batch, src, *st);
}

bool UndoController::still_the_same_file(const DeleteBatch& batch, const QString& src,
                                         const plx_platform::EntryStatus& now) {
    const auto rec = batch.verify.constFind(normpath_key(src));
    if (rec == batch.verify.cend()) return true;
    const plx_platform::EntryStatus* st = &now;
    if (st->size != rec->size || std::abs(st->mtime - rec->mtime) > plx_const::MTIME_TOLERANCE_SECS) {
        PLX_WARNING("[redo] %1 changed since it was removed — leaving it alone (size %2->%3, mtime %4->%5)", src,
                    rec->size, st->size, QString::number(rec->mtime, 'f', 3), QString::number(st->mtime, 'f', 3));
        return false;
    }
    return true;
}

void UndoController::redo_last() {
    if (host_._removal_loop_running() || !stacks_.can_redo()) {
        PLX_DEBUG("[redo] nothing to redo now (%1 batch(es), removal loop %2)", stacks_.redo_stack().size(),
                  host_._removal_loop_running());
        return;
    }
    AwakeHold hold(host_.prevent_sleep());
    plx_const::forget_recycle_bin_state();
    const BatchPtr batch = stacks_.redo_stack().back();
    stacks_.redo_stack().pop_back();
    DeleteBatch& b = *batch;
    ShownRun run(host_, ProgressWords{"deleting_files", "bulk_deleted", true}, int(b.size()));

    UndoOutcome out;
    QStringList redone;                              // sources that left again (not renames)
    std::vector<std::pair<QString, QString>> lines;  // source, log word
    std::vector<std::pair<QString, QString>> follow;
    const QString changed = plx_i18n::tr("redo_changed_reason");
    auto fail = [&](const std::optional<QString>& path, const QString& reason) {
        out.failed << name_of(path) + QStringLiteral(": ") + reason;
    };
    // The folders the files went back into: a file is re-removed only in
    // the very folder it left, and only while it is the file that left.
    plx_platform::FolderWays homes(b.recorded_folders());
    auto home_of = [&](const QString& src) -> HeldFolder {
        const plx_platform::ReachedFolder& home = homes.reach(plx_const::folder_part(src), false);
        if (home) return home.folder;
        if (home.refusal != plx_platform::ReachRefusal::Missing &&
            !(home.refusal == plx_platform::ReachRefusal::Failed && home.error.is_missing()))
            PLX_WARNING("[redo] leaving %1 alone — %2 is not the folder it came back to", src, home.where);
        return nullptr;
    };
    // The source as it is now in its folder: a regular file (or what a link
    // of the user's leads to), or nothing.
    auto source_in = [&](const QString& src, const HeldFolder& home) -> std::optional<PinnedFile> {
        if (!home) return std::nullopt;
        return acts().pin(src, home);
    };
    const std::vector<BatchEntry> entries = b.entries;   // bin entries may be rewritten in the batch
    // The files that may go (back) to the quarantine: their intents go to
    // the disk a group at a time, each under the name it had.
    std::optional<QuarantineBatch> quarantine;
    {
        QStringList sources;
        QHash<QString, QString> names;
        for (const BatchEntry& e : entries) {
            if (!e.source) continue;
            sources << *e.source;
            if (e.destination && in_quarantine(*e.destination))
                names.insert(*e.source, plx_const::base_name(*e.destination));
        }
        quarantine.emplace(sources, names);
    }
    std::size_t reached = entries.size();   // the first entry the run did not reach
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!run.go_on(int(i), int(out.failed.size()))) {
            reached = i;
            break;
        }
        const BatchEntry& entry = entries[i];
        const QString src = entry.source.value_or(QString());
        const QString dst = entry.destination.value_or(QString());
        if (entry.source && host_._path_is_protected(src)) {
            ++out.protected_skipped;
            continue;
        }
        switch (b.kind_of(entry)) {
        case BatchEntryKind::Erased: ++out.gone_for_good; break;
        case BatchEntryKind::Recycled: {
            const HeldFolder home = home_of(src);
            const std::optional<PinnedFile> file = source_in(src, home);
            if (!file) {
                if (home || !occupied(src)) ++out.bin_skipped;
                else fail(src, changed);
                break;
            }
            if (!still_the_same_file(b, src, file->file)) {
                fail(src, changed);
                break;
            }
            const std::int64_t size = file->file.size;
            const TrashResult sent = acts().trash(*file, false);
            if (!sent.ok()) {
                PLX_WARNING("redo: could not re-remove %1: %2", src, sent.error().full_text());
                fail(src, _removal_reason(sent.error()));
                break;
            }
            if (sent.quarantine_path) {
                b.entries[i].destination = *sent.quarantine_path;
                b.charged_by_dst.insert(*sent.quarantine_path, size);
                note_landed(b.landed, acts(), *sent.quarantine_path);
                lines.push_back({src, QStringLiteral("quarantined")});
            } else {
                lines.push_back({src, QStringLiteral("recycled")});
            }
            redone << src;
            out.bytes += size;
            ++out.done;
            break;
        }
        case BatchEntryKind::Renamed: {
            if (!acts().status(src) || occupied(dst) || !_redo_still_the_same_file(b, src)) {
                fail(src, changed);
                break;
            }
            const FileResult r = acts().move(src, dst);
            if (!r) {
                fail(src, r.error().is_exists() ? changed : _removal_reason(r.error()));
                break;
            }
            host_._repoint_after_rename(src, dst);
            ++out.done;
            break;
        }
        case BatchEntryKind::Created: fail(entry.destination, plx_i18n::tr("redo_created_reason")); break;
        case BatchEntryKind::Linked: {
            const std::optional<PinnedFile> file = source_in(src, home_of(src));
            if (!file || file->is_link()) {
                fail(src, changed);
                break;
            }
            const std::int64_t size = file->file.size;
            const auto keeper = acts().status(dst);
            if (keeper && keeper->id.device == file->file.id.device && keeper->id.inode == file->file.id.inode) {
                lines.push_back({src, QStringLiteral("linked")});
                redone << src;
                ++out.done;
                break;
            }
            // A link makes the two names one file: only when the bytes are
            // proven equal again, as when the link was first made.
            const std::optional<QString> mine = acts().digest(*file);
            const auto theirs = keeper && keeper->size == size ? plx_const::file_md5(dst) : std::nullopt;
            if (!still_the_same_file(b, src, file->file) || !mine || !theirs || *mine != *theirs) {
                fail(src, changed);
                break;
            }
            if (!acts().link(dst, *file)) {
                fail(src, plx_i18n::tr("link_failed_reason"));
                break;
            }
            lines.push_back({src, QStringLiteral("linked")});
            redone << src;
            out.bytes += size;
            ++out.done;
            break;
        }
        case BatchEntryKind::Moved: {
            const HeldFolder home = home_of(src);
            const std::optional<PinnedFile> file = source_in(src, home);
            if (!file || occupied(dst)) {
                // Passed over without a word, unless its folder is not the one it left.
                if (!home && occupied(src)) fail(src, changed);
                break;
            }
            if (!still_the_same_file(b, src, file->file)) {
                fail(src, changed);
                break;
            }
            const std::int64_t size = charged(b, dst, file->file.size);
            const bool quarantined = in_quarantine(dst);
            // Only the program's own quarantine is made again; a folder of the
            // user's that went missing is not remade by its path, so the redo
            // fails there with a reason.
            if (quarantined) QDir().mkpath(plx_const::folder_part(dst));
            // Its way home on the disk before it moves, as every send to the quarantine.
            if (quarantined) {
                if (const FileResult r = intend_quarantine_at(src, dst); !r) {
                    PLX_WARNING("redo: could not re-remove %1: %2", src, r.error().full_text());
                    fail(src, r.error().is_exists() ? changed : _removal_reason(r.error()));
                    break;
                }
            }
            const FileResult r = acts().move(*file, dst);
            if (!r) {
                PLX_WARNING("redo: could not re-remove %1: %2", src, r.error().full_text());
                fail(src, _removal_reason(r.error()));
                break;
            }
            if (quarantined) {
                const auto left = home->self_status();
                quarantine_moved(dst, src, left ? plx_platform::folder_id(*left) : plx_platform::FolderId{});
            }
            note_landed(b.landed, acts(), dst);
            follow.push_back({src, dst});
            lines.push_back({src, quarantined ? QStringLiteral("quarantined") : QStringLiteral("moved")});
            redone << src;
            out.bytes += size;
            ++out.done;
            break;
        }
        }
    }
    quarantine.reset();
    stacks_._note_files_changed();
    out.stopped = run.stopped();
    if (out.done > 0) {
        const QString token = batch_token(b, ":redo");
        const DeletionLogHold log_open;   // one open of the log for all the lines
        for (const auto& [path, word] : lines) {
            const auto info = readd_.constFind(normpath_key(path));
            const std::int64_t size = info != readd_.cend() && *info ? (*info)->size : -1;
            if (!acts().log_line(path, word, token, size, {}))
                PLX_WARNING("redo: the deletion log line of %1 could not be written", path);
            run.pump_if_due();
        }
    }
    run.end(out.done);

    // What a stopped run did not reach stays on the redo stack, as its own
    // batch under the same log id.
    BatchPtr waiting;
    if (reached < entries.size() && out.done > 0) {
        waiting = std::make_shared<DeleteBatch>(b);
        waiting->entries.assign(b.entries.begin() + std::ptrdiff_t(reached), b.entries.end());
        b.entries.resize(reached);
    }

    if (out.done == 0) {
        if (_permanently_unredoable(b))
            PLX_INFO("[redo] dropping a batch that can never be re-applied — %1 entr(ies), every one of them a file the app CREATED or erased",
                     b.size());
        else
            stacks_.redo_stack().push_back(batch);
        sync_buttons();
    } else {
        stacks_._push_undo(batch, now());
        host_.batch_redone(batch);
        if (waiting) stacks_.redo_stack().push_back(waiting);
        sync_buttons();
        if (!follow.empty()) host_._follow_moved_paths(follow);
        if (!redone.isEmpty()) host_.apply_redone(redone);
        host_.toast(plx_i18n::tr_n("toast_reremoved", out.done, {{"n", plx_i18n::group_num(out.done)}}),
                    out.failed.isEmpty() ? QStringLiteral("success") : QStringLiteral("warning"));
    }
    if (out.protected_skipped)
        host_.toast(plx_i18n::tr_n("del_n_protected", out.protected_skipped,
                                   {{"n", plx_i18n::group_num(out.protected_skipped)}}),
                    QStringLiteral("info"));
    _say_bin_redo_skips(out.bin_skipped, out.gone_for_good);
    _report_redo_failures(out.failed);
    last_ = out;
}

void UndoController::_say_bin_redo_skips(int recycled_skipped, int gone_for_good) {
    if (recycled_skipped > 0)
        host_.toast(plx_i18n::trt(QStringLiteral(
                        "Recycle Bin deletes can't be re-applied automatically — restore them from the Recycle Bin instead.")),
                    QStringLiteral("info"));
    if (gone_for_good > 0)
        host_.toast(plx_i18n::tr_n("redo_gone_for_good", gone_for_good, {{"n", plx_i18n::group_num(gone_for_good)}}),
                    QStringLiteral("warning"));
}

void UndoController::_report_redo_failures(const QStringList& failed) {
    if (failed.isEmpty()) return;
    host_.warning_box(plx_i18n::tr("redo"), _listed_with_remainder(failed, FAILURES_SHOWN, QStringLiteral("\n")));
}

}  // namespace plx_ui
