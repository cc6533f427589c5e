#pragma once
// The views of a set card and its file cards as the review drives them, so
// that review code never includes card headers. The cards implement them;
// tests fake them. Callers hold the card through a guarded pointer and skip
// one that is gone.

#include "core/models.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace plx_ui {

class FileCardView {
public:
    virtual ~FileCardView() = default;
    virtual plx_models::PhotoPtr info() const = 0;
    // The keeper flag of the file card.
    virtual bool is_best_flag() const = 0;
    virtual void set_best(bool on) = 0;
    // Marked for removal and not protected.
    virtual bool is_selected() const = 0;
    // Does nothing on a protected card and never marks an archive member.
    virtual void set_selected(bool on) = 0;
    virtual bool is_protected_flag() const = 0;
    virtual QWidget* widget() = 0;
};

// True for a path the user protected.
using PathTest = std::function<bool(const QString& path)>;

class SetCardView {
public:
    virtual ~SetCardView() = default;
    // The set the card shows; null for a card without one.
    virtual const plx_models::PhotoSet* group() const = 0;
    virtual std::vector<FileCardView*> file_card_views() const = 0;
    // The user picked the keeper (not the keep rule).
    virtual bool _keeper_chosen() const = 0;
    virtual void _set_keeper_chosen(bool chosen) = 0;
    // The column the card's files are sorted by; nothing: set order.
    virtual std::optional<QString> _sort_col() const = 0;
    virtual bool _sort_desc() const = 0;
    virtual void apply_sort(const QString& column, bool descending) = 0;
    // The review tick; ticking it runs the card's review toggle.
    virtual bool is_reviewed() const = 0;
    virtual void tick_reviewed() = 0;
    // Collapse through the card's own toggle.
    virtual bool is_collapsed() const = 0;
    virtual void toggle_collapse() = 0;
    virtual QWidget* widget() = 0;

    // ---- Marks and keepers ----
    // Applies the marking mode and keep rule to the set: keepers and their
    // badges, and in automatic mode the marks of every other copy.
    // `mark_keeper` (default: `automatic`) lets the rule's keeper replace one
    // the user chose; `force` marks even a set the rule never marks.
    virtual void apply(bool automatic, const QString& rule, const PathTest& is_protected,
                       std::optional<bool> mark_keeper = std::nullopt, bool force = false) = 0;
    // Whether the last apply was automatic; nothing before the first.
    virtual std::optional<bool> _auto_mode() const = 0;
    // The last apply found neither a protected copy nor a keeper.
    virtual bool _keeper_hidden() const = 0;
    // The keeper under `rule` among the built file cards; null when none.
    virtual FileCardView* _best(const QString& rule) = 0;
    // Unmarks the whole set.
    virtual void clear_all() = 0;

    // ---- Note and number ----
    virtual QString get_note() const = 0;
    virtual void set_note(const QString& text) = 0;
    // The set number shown on the card, also the key of its virtual slot.
    virtual int _slot_idx() const = 0;
    virtual void _set_slot_idx(int number) = 0;
};

}  // namespace plx_ui
