#pragma once
// What the auxiliary windows ask of the main window beyond the kit's hosts
// (toasts, pickers, message boxes, the selection summary): the folder picker
// of the welcome tour, whether sets are on show, and the set cards that power
// select marks. The shell implements these; tests fake them. GUI thread.

#include <QString>

#include <vector>

namespace plx_ui {

// The window's folder picker: each chosen folder joins the folder list.
// Answers whether the window offered the picker (the scan model's host asks
// the same question, so one method of the window serves both).
class FolderPickHost {
public:
    virtual ~FolderPickHost() = default;
    virtual bool choose_folder() = 0;
};

// Whether the window shows result sets now (its current sets are not empty).
class ShownSetsHost {
public:
    virtual ~ShownSetsHost() = default;
    virtual bool _shows_sets() const = 0;
};

// One file card as power select sees it.
class MarkableCard {
public:
    virtual ~MarkableCard() = default;
    virtual QString path() const = 0;
    virtual long long size() const = 0;
    virtual double mtime() const = 0;   // seconds since the epoch
    virtual bool is_protected_flag() const = 0;
    // Marked and not protected.
    virtual bool is_selected() const = 0;
    // Does nothing on a protected card and never marks an archive member.
    virtual void set_selected(bool value) = 0;
};

// One built set card: its set's label (empty for a plain set), whether the
// active filters let it show, and its file cards in order.
struct MarkableSet {
    QString label;
    bool visible = true;
    std::vector<MarkableCard*> cards;
};

// The set cards of the window, for marking in bulk.
class PowerSelectHost {
public:
    virtual ~PowerSelectHost() = default;
    // Builds every set card paging has not built yet; false when the user
    // cancelled its progress.
    virtual bool _render_remaining_pages() = 0;
    // Turns every virtual slot back into a real set card.
    virtual void _materialize_slots() = 0;
    // The built set cards in display order; the pointers live until the
    // window renders again.
    virtual std::vector<MarkableSet> _markable_sets() = 0;
};

}  // namespace plx_ui
