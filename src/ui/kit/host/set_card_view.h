#pragma once
// The views of a set card and its file cards as the review drives them, so
// that review code never includes card headers. The cards implement them;
// tests fake them. Callers hold the card through a guarded pointer and skip
// one that is gone.

#include "core/models.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QPixmap;
class QWidget;

namespace plx_ui {

// True for a path the user protected.
using PathTest = std::function<bool(const QString& path)>;

class FileCardView {
public:
    virtual ~FileCardView() = default;
    // The file the card shows.
    virtual plx_models::PhotoPtr record() const = 0;
    // Marked for removal (and not protected).
    virtual bool is_selected() const = 0;
    // Ignores the last-copy lock; does nothing on a protected card and never
    // marks an archive member.
    virtual void set_selected(bool value) = 0;
    // The keeper flag of the file card.
    virtual bool is_keeper() const = 0;
    virtual void set_best(bool on) = 0;
    virtual bool is_protected() const = 0;
    // The thumbnail was asked for.
    virtual bool is_loaded() const = 0;
    virtual void load_now() = 0;
    virtual QWidget* widget() = 0;
    // Its Mark box may change: not protected, not an archive member, not
    // held by the set's last-copy lock.
    virtual bool can_mark() const = 0;
    // The record's path changed (a rename, or its undo): the shown name and
    // folder follow it.
    virtual void follow_path() = 0;
    // The thumbnail the card shows; null while it shows none.
    virtual QPixmap shown_thumbnail() const = 0;
};

// The set card's main button: the action it runs and whether it may.
struct MainAction {
    QString action;
    bool enabled = true;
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
    // False when the card shows no rows or the column is no sort column.
    virtual bool apply_sort(const QString& column, bool descending) = 0;
    // The review tick; ticking it runs the card's review toggle.
    virtual bool is_reviewed() const = 0;
    virtual void tick_reviewed() = 0;
    // Collapse through the card's own toggle.
    virtual bool is_collapsed() const = 0;
    virtual void toggle_collapse() = 0;
    virtual QWidget* widget() = 0;

    // ---- Number, note, batch tick and filter visibility ------------------------------
    // The set's number in the render order, as the header shows it.
    virtual int set_number() const = 0;
    // The window's slot number of the card (-1: none).
    virtual int _slot_idx() const = 0;
    virtual void _set_slot_idx(int slot) = 0;
    virtual QString get_note() const = 0;
    virtual void set_note(const QString& text) = 0;
    // The set's tick box for the batch bar; `silent` sets it without the
    // tick callback.
    virtual bool is_batch_ticked() const = 0;
    virtual void set_batch_ticked(bool on, bool silent = false) = 0;
    // Written by the filter pass: the card passes the active filters.
    virtual bool _virt_visible() const = 0;
    virtual void _set_virt_visible(bool visible) = 0;

    // ---- Marks and keeper ----------------------------------------------------------------
    // Whether the last application of the mode was automatic; nothing until
    // the card was applied once (the window treats it as ungoverned).
    virtual std::optional<bool> _auto_mode() const = 0;
    // The last application found neither a protected copy nor a keeper.
    virtual bool keeper_hidden() const = 0;
    using IsProtected = PathTest;
    // Applies the keep rule: protection, keeper badges, automatic marks,
    // duplicate badges. `mark_keeper` defaults to `automatic`; `force` marks
    // even a set whose label forbids automatic marking.
    virtual void apply(bool automatic, const QString& rule, const IsProtected& is_protected,
                       std::optional<bool> mark_keeper = std::nullopt, bool force = false) = 0;
    // The rule the window has in force ("smart" without one).
    virtual QString current_rule() const = 0;
    // The rule's keeper among the built file cards, or null.
    virtual FileCardView* best_card_view(const QString& rule) = 0;
    virtual void clear_all() = 0;
    virtual bool keep_only(const plx_models::PhotoPtr& record) = 0;
    using RecordOrPath = std::variant<plx_models::PhotoPtr, QString>;
    // Records or paths; false (and nothing changed) when the list is empty,
    // the set groups different pictures, or a wanted file has no card yet.
    virtual bool keep_these(const std::vector<RecordOrPath>& items) = 0;
    // (runs thinned, cards marked)
    virtual std::pair<int, int> keep_one_per_burst(const QString& rule) = 0;
    virtual int invert_marks(const QString& rule) = 0;
    virtual int marks_in_folder(const QString& folder, bool on, const QString& rule) = 0;
    // Removing every marked copy would leave the set without any copy.
    virtual bool all_selected_no_keeper() const = 0;
    // The main button's action; nothing when the card has no main button.
    virtual std::optional<MainAction> main_action() const = 0;
};

// What a set card asks of the window, given when it is built. Every member
// but on_quick may be empty; an empty one is skipped.
struct SetCardCallbacks {
    std::function<void()> on_toggle;                                  // marks changed: restate the summary
    std::function<void(const QString& path)> on_preview;
    std::function<void(const QString& action, SetCardView* card)> on_quick;
    std::function<void(SetCardView* card)> on_collapse;
    std::function<void(const QString& path)> on_protect;
    std::function<void(const plx_models::PhotoPtr& record)> on_find_similar;
    std::function<void(SetCardView* card)> on_review;
    std::function<void(const QString& path)> on_unprotect;
    std::function<bool(const QString& path)> is_protected;
    std::function<void(SetCardView* card)> on_keep;                   // keepers chosen or dropped
    std::function<void(SetCardView* card)> on_note;                   // note editing ended
    std::function<void(SetCardView* card)> on_sort;                   // the user sorted the rows
    std::function<void(SetCardView* card, bool ticked)> on_batch_tick;
};

// Builds set cards for the review, which knows only the views.
class SetCardFactory {
public:
    virtual ~SetCardFactory() = default;
    // A new card for set `number` (1-based render position), owned by
    // `parent` (a widget, or null).
    virtual SetCardView* make_set_card(int number, plx_models::SetPtr set, SetCardCallbacks callbacks,
                                       QWidget* parent = nullptr) = 0;
    // The list columns that give way at a row width (nothing: the width of
    // the last full render).
    virtual std::vector<QStringView> dropped_columns(std::optional<int> width = std::nullopt) = 0;
};

}  // namespace plx_ui
