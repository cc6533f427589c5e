/*
 * Keeps the notes of duplicate sets in a hash that is filled from the notes file once, on first
 * use. A committed edit starts a single-shot timer, and its timeout runs the write: take the texts
 * from the cards, drop notes whose file is gone, then save what is left. Keys go through _note_key
 * on the way in, so that lookups, moves and removals meet on the same spelling. Failures while
 * loading, harvesting or saving are logged and not passed on to the caller.
 */
#include "ui/services/notes_store.h"

#include "core/log.h"
#include "core/probes.h"

#include <QFileInfo>
#include <QTimer>

namespace plx_ui {

SavedNotes::SavedNotes(NotesIo io, NotesProbes probes, int flush_ms)
    : io_(std::move(io)), probes_(std::move(probes)), flush_ms_(flush_ms) {}

SavedNotes::~SavedNotes() {
    if (!flush_) return;
    // A timer with a parent outlives us until the parent goes: it must not
    // fire into a store that is gone. One without a parent is ours.
    flush_->stop();
    QObject::disconnect(flush_, nullptr, nullptr, nullptr);
    if (!flush_->parent()) delete flush_;
}

QString SavedNotes::_note_key(const QString& path) {
    if (path.isEmpty()) return {};
    return plx_const::normpath_key(path);
}

QHash<QString, QString>& SavedNotes::_notes_store() {
    if (loaded_) return notes_;
    // Set before the load is tried, so a load that throws is not repeated on the next call; the
    // session goes on with the empty store.
    loaded_ = true;
    try {
        const QMap<QString, QString> saved = io_.load ? io_.load() : QMap<QString, QString>{};
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            // Saved keys are normalised again. Where two of them come out the same, the later one
            // in the map's order wins.
            const QString key = _note_key(it.key());
            if (!key.isEmpty() && !it.value().isEmpty()) notes_.insert(key, it.value());
        }
    } catch (...) {
        notes_.clear();
        PLX_LOG_EXC(plx_log::Level::Warning,
                    "could not read the saved notes — this session starts with none, and saving will overwrite them");
    }
    return notes_;
}

QHash<QString, QString>& SavedNotes::_harvest_notes() {
    QHash<QString, QString>& store = _notes_store();
    if (!card_notes) return store;
    QSet<QString> removed;
    // Cards of removed paths are skipped below; otherwise a card that still names the removed
    // first member would put its note back under the old key after _repoint_note had moved it.
    if (removed_paths)
        for (const QString& p : removed_paths()) removed.insert(_note_key(p));
    for (const auto& [first, text] : card_notes()) {
        try {
            const QString key = _note_key(first);
            if (key.isEmpty() || removed.contains(key)) continue;
            if (text.isEmpty()) store.remove(key);
            else store.insert(key, text);
        } catch (...) {
            PLX_DEBUG("a set card's note could not be read");
        }
    }
    return store;
}

void SavedNotes::_repoint_note(const QString& old_path, const QString& new_path) {
    try {
        const QString old_key = _note_key(old_path);
        const QString new_key = _note_key(new_path);
        if (old_key.isEmpty() || new_key.isEmpty() || old_key == new_key || !loaded_) return;
        const auto it = notes_.find(old_key);
        if (it == notes_.end()) return;
        // The text is copied out first, because erasing invalidates the iterator.
        const QString text = *it;
        notes_.erase(it);
        // The survivor's own note wins over the one that would move onto it.
        if (!notes_.value(new_key).isEmpty()) return;
        if (!text.isEmpty()) notes_.insert(new_key, text);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not move a note to the surviving member");
    }
}

void SavedNotes::follow_moves(const std::vector<std::pair<QString, QString>>& moves) {
    if (!loaded_ || notes_.isEmpty()) return;
    // The moves are applied in list order, so a chain is followed to its end: with A to B and then
    // B to C, the note of A ends up at C.
    for (const auto& [from, to] : moves) {
        const QString old_key = _note_key(from);
        const QString new_key = _note_key(to);
        if (old_key.isEmpty() || new_key.isEmpty() || old_key == new_key) continue;
        const auto it = notes_.find(old_key);
        if (it == notes_.end()) continue;
        const QString text = *it;
        notes_.erase(it);
        notes_.insert(new_key, text);
    }
}

void SavedNotes::_on_note_committed() {
    if (!flush_) {
        flush_ = new QTimer(timer_parent.data());
        flush_->setSingleShot(true);
        flush_->setInterval(flush_ms_);
        QObject::connect(flush_, &QTimer::timeout, flush_, [this] { _persist_notes(); });
    }
    // Starting a running timer begins its wait anew. With the default 1500 ms, edits at 0 and 1000
    // ms lead to one write, at 2500 ms.
    flush_->start();
}

bool SavedNotes::_persist_notes() {
    try {
        _harvest_notes();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not harvest the notes of the set cards");
        // Without a complete harvest nothing is pruned or written, so the notes file stays as it
        // was.
        return false;
    }
    QHash<QString, QString> copy = notes_;
    // One question per volume root and write: thousands of notes on one
    // drive ask about the drive once.
    QHash<QString, bool> root_there;
    roots_asked_ = 0;
    const auto exists = [this](const QString& p) {
        return probes_.exists ? probes_.exists(p) : QFileInfo::exists(p);
    };
    QStringList dead;
    for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
        bool alive = true;
        try {
            const QString root = probes_.volume_root ? probes_.volume_root(it.key())
                                                     : plx_const::volume_mount_path(it.key(), true);
            bool root_ok = true;
            // With no known root, root_ok stays true and the file's own existence decides.
            if (!root.isEmpty()) {
                const auto r = root_there.constFind(root);
                if (r != root_there.cend()) {
                    root_ok = *r;
                } else {
                    ++roots_asked_;
                    root_ok = exists(root);
                    root_there.insert(root, root_ok);
                }
            }
            // An absent root is a drive that is not connected: keep its notes.
            alive = !root_ok || exists(it.key());
        } catch (...) {
            // A probe that throws proves nothing about the file, so the note is kept.
            alive = true;
        }
        // Dead keys are collected here and removed after the loop, as removing them now would
        // disturb the iteration over the same hash.
        if (!alive) dead << it.key();
    }
    for (const QString& key : dead) {
        // Removed from the store as well as from the copy, or the next write would have to judge
        // the same notes again.
        copy.remove(key);
        notes_.remove(key);
    }
    if (!dead.isEmpty()) PLX_INFO("dropped %1 note(s) whose file is gone", dead.size());
    const bool file_there = io_.file_exists ? io_.file_exists() : false;
    // An empty result is still saved when a notes file exists, since the old notes would otherwise
    // remain in it and come back at the next load.
    if (copy.isEmpty() && !file_there) return false;
    try {
        QMap<QString, QString> out;
        for (auto it = copy.cbegin(); it != copy.cend(); ++it) out.insert(it.key(), it.value());
        return io_.save ? io_.save(out) : false;
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not write the notes file");
        return false;
    }
}

}  // namespace plx_ui
