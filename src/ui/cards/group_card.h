#pragma once
// One duplicate set in the results: a header that names the set, shows its
// kind, confidence and likeness and offers its actions; a body of file cards
// as flowing tiles or as rows under a sortable heading; a notes row hidden
// until used. The card applies the keep rule to its files (keeper badge,
// automatic marks, duplicate badges, the last-copy lock, keep reasons and
// quality tags) and offers the set-wide marking operations.
//
// The window reaches it through the SetCardView it implements and ties it to
// itself through the callbacks given at construction, never signals. A large
// set builds its first GROUP_CARD_LIMIT files; the rest are built on request
// in batches by a timer the card owns, so they stop with it. GUI thread only.

#include "core/models.h"
#include "ui/cards/cards_host.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/results/set_actions.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace plx_ui {

class ElideLabel;
class ListHead;
class SetSplit;
class ThumbnailCard;

class GroupCard final : public QFrame, public SetCardView, public FileCardOwner {
    Q_OBJECT
public:
    static constexpr int SHOW_ALL_BATCH = 40;
    // The time one show-all tick may spend building: fewer than a batch
    // when file cards come slowly, so the window keeps answering.
    static constexpr int SHOW_ALL_SLICE_MS = 16;
    static constexpr int HDR_CLUSTER_GAP = 4;
    // Sharpness spread above which the sharpest and blurriest are tagged.
    static constexpr double QUALITY_SPREAD = 0.12;

    GroupCard(int index, plx_models::SetPtr group, SetCardCallbacks callbacks, QWidget* parent = nullptr);
    ~GroupCard() override;

    // ---- SetCardView ---------------------------------------------------------------
    const plx_models::PhotoSet* group() const override { return set_.get(); }
    std::vector<FileCardView*> file_card_views() const override;
    bool _keeper_chosen() const override { return keeper_chosen_; }
    void _set_keeper_chosen(bool chosen) override { keeper_chosen_ = chosen; }
    std::optional<QString> _sort_col() const override { return sort_col_; }
    bool _sort_desc() const override { return sort_desc_; }
    bool apply_sort(const QString& column, bool descending) override;
    bool is_reviewed() const override { return _reviewed; }
    void tick_reviewed() override;
    bool is_collapsed() const override { return collapsed; }
    void toggle_collapse() override;
    QWidget* widget() override { return this; }
    int set_number() const override { return index; }
    int _slot_idx() const override { return slot_idx_; }
    void _set_slot_idx(int slot) override { slot_idx_ = slot; }
    QString get_note() const override;
    void set_note(const QString& text) override;
    bool is_batch_ticked() const override;
    void set_batch_ticked(bool on, bool silent = false) override;
    bool _virt_visible() const override { return virt_visible_; }
    void _set_virt_visible(bool visible) override { virt_visible_ = visible; }
    std::optional<bool> _auto_mode() const override { return auto_mode_; }
    bool keeper_hidden() const override { return _keeper_hidden; }
    void apply(bool automatic, const QString& rule, const IsProtected& is_protected,
               std::optional<bool> mark_keeper = std::nullopt, bool force = false) override;
    QString current_rule() const override;
    FileCardView* best_card_view(const QString& rule) override;
    void clear_all() override;
    bool keep_only(const plx_models::PhotoPtr& record) override;
    bool keep_these(const std::vector<RecordOrPath>& items) override;
    std::pair<int, int> keep_one_per_burst(const QString& rule) override;
    int invert_marks(const QString& rule) override;
    int marks_in_folder(const QString& folder, bool on, const QString& rule) override;
    bool all_selected_no_keeper() const override;
    std::optional<MainAction> main_action() const override;

    // ---- FileCardOwner ---------------------------------------------------------------
    QList<ThumbnailCard*> file_cards() const override;
    QWidget* owner_widget() override { return this; }

    // ---- State read by the window and tests ----------------------------------------
    const int index;
    // The file cards built so far, in display order.
    std::vector<QPointer<ThumbnailCard>> cards;
    bool collapsed = false;
    bool _reviewed = false;
    bool _time_grouped = false;
    std::optional<int> _min_sim;
    int _ai_members = 0;
    plx_models::PhotoPtr _best_for_sim;
    bool _non_visual_set = false;
    bool _rows_mode = false;
    QString _why_text;
    bool _keeper_hidden = false;
    IsProtected _last_protected;

    // The rule's keeper among the built cards, or null (also when it is a
    // member without a card yet).
    ThumbnailCard* _best(const QString& rule) const;
    // Run after every mark change: the lock, then on_toggle.
    void _card_toggled();
    void _sync_last_copy_lock();
    void _sync_keep_reasons(const QString& rule);
    void _tag_quality();
    void _auto_suggest_best();
    void _sync_split_verb();

    // Button handlers.
    void _show_all_in_set();
    void _toggle_notes();
    // The why dialog; answers whether the user chose Compare.
    bool _show_why();

    // Parts.
    QWidget* header = nullptr;
    QWidget* body = nullptr;
    QLayout* body_layout = nullptr;
    QCheckBox* select_cb = nullptr;
    QPushButton* chevron = nullptr;
    QPushButton* review_btn = nullptr;
    QLabel* index_chip = nullptr;
    ElideLabel* title_label = nullptr;
    ElideLabel* meta_label = nullptr;
    QHBoxLayout* header_row_ = nullptr;   // the header's line
    QHBoxLayout* meta_row_ = nullptr;     // the counts' own line under it, when needed
    bool meta_below_ = false;
    QLabel* sim_badge = nullptr;
    QLabel* rel_badge = nullptr;
    QLabel* conf_badge = nullptr;
    QPushButton* compare_btn = nullptr;
    SetSplit* split_btn = nullptr;
    // The set menu, made the first time it is needed (most cards never open it).
    QMenu* set_menu();
    ListHead* _list_head = nullptr;
    QPushButton* show_all_btn = nullptr;
    QTimer* show_all_timer = nullptr;
    QWidget* notes_row = nullptr;
    QLineEdit* note_edit = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_header();
    // The counts go on a line of their own under the title when the header's
    // one line cannot hold everything whole (long words, a narrow window).
    void fit_header();
    void build_menu();
    void build_body();
    QString meta_text() const;
    QString why_text() const;
    void _add_card(const plx_models::PhotoPtr& member);
    void show_all_tick();
    std::optional<plx_models::PhotoPtr> oldest_member();
    void on_review_toggled(bool on);
    void on_head_clicked(const QString& key);
    void sync_head();
    std::vector<ThumbnailCard*> live_cards() const;
    std::vector<ThumbnailCard*> lockable_cards() const;
    // With more than one lockable card all marked, unmarks the rule's keeper
    // (when lockable) or the first lockable card.
    void keep_one_unmarked(const std::vector<ThumbnailCard*>& lockable, const QString& rule);
    void notify_keep();
    bool is_protected_path(const QString& path) const;

    plx_models::SetPtr set_;
    SetCardCallbacks cb_;
    QMenu* set_menu_ = nullptr;
    std::optional<SplitVerb> shown_verb_;
    // Computed once: the confidence key, its text and colour.
    QString conf_key_;
    std::pair<QString, QString> conf_;
    bool keeper_chosen_ = false;
    std::optional<bool> auto_mode_;
    std::optional<QString> sort_col_;
    bool sort_desc_ = false;
    bool virt_visible_ = true;
    int slot_idx_ = -1;
    // Mark changes inside one operation restate the summary once at its end.
    int quiet_ = 0;
    bool toggled_while_quiet_ = false;
    bool oldest_known_ = false;
    plx_models::PhotoPtr oldest_;
    std::vector<plx_models::PhotoPtr> pending_;
};

}  // namespace plx_ui
