#pragma once
// What the removal needs of the window beyond the kit's hosts: the files
// epoch of the results, the room test before a move or a backup, and the
// progress display of the per-file loop. Each has a plain form here for
// callers without a window; the window and tests give their own.

#include "ui/kit/host/asker.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace plx_ui {

// The results' files epoch: bumped after every file operation, so cached
// hard-link facts of the results are read again.
class FilesEpoch {
public:
    virtual ~FilesEpoch() = default;
    virtual void note_files_changed() = 0;
};

// A plain counter, for hosts without a result model (tests).
class CountingFilesEpoch final : public FilesEpoch {
public:
    void note_files_changed() override { ++epoch; }
    std::uint64_t epoch = 0;
};

// The room test of a move or a backup: whether the destination's volume can
// take `need_bytes` (plus the margin the window keeps); when not, the window
// has already told the user.
class RoomCheck {
public:
    virtual ~RoomCheck() = default;
    virtual bool _move_space_ok(const QString& destination, std::int64_t need_bytes) = 0;
};

inline constexpr std::int64_t ROOM_MARGIN_BYTES = 67'108'864;

// The room check of callers that have no removal road at hand (the window's
// road is a RoomCheck of its own): free bytes (system probes) must reach the
// need; when not, a warning box through the asker. Unknown free space passes.
class FreeSpaceRoomCheck final : public RoomCheck {
public:
    explicit FreeSpaceRoomCheck(Asker* asker = nullptr, QWidget* parent = nullptr) : asker_(asker), parent_(parent) {}
    bool _move_space_ok(const QString& destination, std::int64_t need_bytes) override;

private:
    Asker* asker_;
    QWidget* parent_;
};

// One step of the per-file loop as the progress display shows it.
struct RemovalTick {
    int index = 0;                 // files handled so far
    int total = 0;
    std::int64_t bytes_done = 0;
    std::int64_t bytes_total = 0;
    int skipped = 0;               // changed, failed, vanished and clash-skipped
    double started_at = 0.0;       // wall seconds
};

// How a progress display words its batch: the dialog's title, the line
// its end leaves in the panel's status ("{n} …"; none: "{n} moved" for a
// move, else "{n} deleted") and whether the bar shows the removal's colour.
struct ProgressWords {
    const char* title = "deleting_files";
    const char* end_key = nullptr;
    bool danger = true;
};

// The loop's progress display (the progress dialog and the side panel's
// bulk bar of the window). The loop asks before each file; an answer of
// Stop or Cancel ends the batch there. Undo and redo show theirs the same
// way, in their own words.
class RemovalProgress {
public:
    enum class Answer { Go, Stop, Cancel };   // Stop: the bulk bar; Cancel: the dialog
    virtual ~RemovalProgress() = default;
    // The words of the batches that begin from now on (the removal's until set).
    virtual void set_words(const ProgressWords&) = 0;
    virtual void begin(int total) = 0;
    virtual Answer tick(const RemovalTick& tick) = 0;
    // Lets the window handle its events (the loop calls it every 8 files
    // and whenever 30 ms have passed since the last time).
    virtual void pump() = 0;
    virtual void finish(int removed, bool move_route) = 0;
};

// The display of a loop run without a window: shows nothing, never stops,
// and pumps nothing.
class QuietProgress final : public RemovalProgress {
public:
    void set_words(const ProgressWords&) override {}
    void begin(int) override {}
    Answer tick(const RemovalTick&) override { return Answer::Go; }
    void pump() override {}
    void finish(int, bool) override {}
};

}  // namespace plx_ui
