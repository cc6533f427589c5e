#pragma once
// The views of a set card and its file cards as the review drives them, so
// that review code never includes card headers. The cards implement them;
// tests fake them. Callers hold the card through a guarded pointer and skip
// one that is gone.

#include "core/models.h"

#include <QString>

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
};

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
};

}  // namespace plx_ui
