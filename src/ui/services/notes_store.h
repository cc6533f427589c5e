#pragma once
// The notes of the duplicate sets: note key (the normalised path key of a
// set's first member) to note text, loaded from the notes file on first use,
// harvested from the rendered set cards, moved when a set's first member
// goes, written a quiet while after the last edit, and pruned of notes whose
// file is gone (a note on a drive that is not connected stays).
//
// The file itself is read and written through NotesIo, the cards through a
// collector the window gives; both are seams for tests. GUI thread.

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QTimer;

namespace plx_ui {

// The quiet time after the last committed edit before the notes are written.
inline constexpr int NOTES_FLUSH_QUIET_MS = 1500;

struct NotesIo {
    std::function<QMap<QString, QString>()> load;               // throws: logged, none loaded
    std::function<bool(const QMap<QString, QString>&)> save;    // true when written
    std::function<bool()> file_exists;                           // the notes file exists
};

// How a note's file is judged alive; empty members use the system.
struct NotesProbes {
    std::function<QString(const QString& path)> volume_root;    // the mount folder of a file's volume
    std::function<bool(const QString& path)> exists;            // a file or folder is there
};

// (first member's path, the card's note text) of every rendered set card.
using CardNotes = std::vector<std::pair<QString, QString>>;

class SavedNotes {
public:
    explicit SavedNotes(NotesIo io, NotesProbes probes = {}, int flush_ms = NOTES_FLUSH_QUIET_MS);
    ~SavedNotes();
    SavedNotes(const SavedNotes&) = delete;
    SavedNotes& operator=(const SavedNotes&) = delete;

    // What the harvest reads: the rendered cards' notes, and the paths
    // removed in this run (their sets' notes are not taken from the cards).
    std::function<CardNotes()> card_notes;
    std::function<QSet<QString>()> removed_paths;
    // The parent of the flush timer (the window); null: none.
    QPointer<QObject> timer_parent;

    // The note key of a path; an empty path gives an empty key.
    static QString _note_key(const QString& path);
    // The store, loaded from the notes file on first use.
    QHash<QString, QString>& _notes_store();
    bool loaded() const { return loaded_; }
    // Copies the notes of the rendered cards into the store (an empty text
    // deletes the stored note) and answers the store.
    QHash<QString, QString>& _harvest_notes();
    // Moves a set's note from its old first member to its new one; a note
    // already under the new key wins and the old one is dropped.
    void _repoint_note(const QString& old_path, const QString& new_path);
    // Notes follow files that moved (old path → new path), replacing a note
    // at the new key. Only a loaded, non-empty store is touched.
    void follow_moves(const std::vector<std::pair<QString, QString>>& moves);
    // A card's note field finished editing: (re)starts the flush timer.
    void _on_note_committed();
    // Harvests, drops the notes whose file is gone and writes the file;
    // true when written. No file is made when there is nothing to write.
    bool _persist_notes();

    QTimer* _notes_flush() const { return flush_; }
    // Volume roots asked at the last write (each root once per write).
    int roots_asked() const { return roots_asked_; }

private:
    NotesIo io_;
    NotesProbes probes_;
    int flush_ms_;
    bool loaded_ = false;
    QHash<QString, QString> notes_;
    QTimer* flush_ = nullptr;
    int roots_asked_ = 0;
};

}  // namespace plx_ui
