/*
 * Builds a simple card for one set of photos: a number label above a grid of thumbnail tiles, with
 * the rules that pick the keeper and mark the other files. Each tile is reached through a small
 * view object that tolerates the tile being deleted, and the card works on the views whose tile
 * still lives. The apply step drives the rest: it refreshes protection, settles the keepers,
 * places the best badge and, in automatic mode, sets the marks. Sorting and collapsing get fixed
 * answers.
 */
#include "ui/shell/plain_set_card.h"

#include "ui/cards/cards_host.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/results/keeper.h"
#include "ui/services/detect_kinds.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace plx_ui {

namespace {

// Tiles fill row by row: the file at index 5 goes to row 5 / 4 = 1, column 5 % 4 = 1. Columns 0 to
// 3 hold tiles, and the empty column 4 takes the spare width.
constexpr int TILE_COLUMNS = 4;

// Wraps one tile without owning it. The QPointer turns null when Qt deletes the tile, after which
// the getters answer null or false and the setters do nothing.
class FileView final : public FileCardView {
public:
    explicit FileView(ThumbnailCard* card) : card_(card) {}
    plx_models::PhotoPtr info() const override { return card_ ? card_->info : nullptr; }
    bool is_best_flag() const override { return card_ && card_->is_best_flag; }
    // Badge and protection changes restyle the card: only real changes.
    void set_best(bool on) override {
        if (card_ && card_->is_best_flag != on) card_->set_best(on);
    }
    void set_protected(bool on) {
        if (card_ && card_->is_protected_flag != on) card_->set_protected(on);
    }
    bool is_selected() const override { return card_ && card_->is_selected(); }
    void set_selected(bool on) override {
        if (card_) card_->set_selected(on);
    }
    bool is_protected_flag() const override { return card_ && card_->is_protected_flag; }
    QWidget* widget() override { return card_; }
    ThumbnailCard* card() const { return card_; }

private:
    QPointer<ThumbnailCard> card_;
};

// Qt's parent chain owns the tiles, while files_ owns only the views onto them. The views are
// therefore destroyed first, as members, and the tiles after them by the QWidget base.
class PlainSetCard final : public QFrame, public SetCardView, public FileCardOwner {
public:
    PlainSetCard(int number, plx_models::SetPtr set, SetCardCallbacks cb, QWidget* parent)
        : QFrame(parent), set_(std::move(set)), cb_(std::move(cb)) {
        setObjectName(QStringLiteral("GroupCard"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(16, 12, 16, 14);
        outer->setSpacing(14);
        index_ = new QLabel(QString::number(number), this);
        index_->setObjectName(QStringLiteral("GroupIndex"));
        index_->setTextFormat(Qt::PlainText);
        outer->addWidget(index_, 0, Qt::AlignLeft);
        auto* grid = new QGridLayout;
        grid->setSpacing(10);
        grid->setColumnStretch(TILE_COLUMNS, 1);   // tiles keep to the left
        outer->addLayout(grid);
        ThumbnailCard::Callbacks fcb;
        // Looks the callback up at the moment of the click and tolerates an unset one; the two
        // protection callbacks are passed on as they are.
        fcb.on_toggle = [this] {
            if (cb_.on_toggle) cb_.on_toggle();
        };
        fcb.on_protect = cb_.on_protect;
        fcb.on_unprotect = cb_.on_unprotect;
        // Reads set_ and not the parameter, which has been moved from by now. Files beyond
        // GROUP_CARD_LIMIT get no tile and no view, so apply(), _best() and clear_all() do not
        // reach them.
        const std::size_t n = std::min<std::size_t>(set_->size(), GROUP_CARD_LIMIT);
        for (std::size_t i = 0; i < n; ++i) {
            auto* card = new ThumbnailCard((*set_)[i], fcb, {}, this);
            card->set_owner(this);
            grid->addWidget(card, int(i) / TILE_COLUMNS, int(i) % TILE_COLUMNS);
            files_.push_back(std::make_unique<FileView>(card));
        }
    }

    // ---- SetCardView ----
    const plx_models::PhotoSet* group() const override { return set_.get(); }
    // Leaves out views whose tile is gone. The loops in apply() and _best() read info() without a
    // null test and rely on this.
    std::vector<FileCardView*> file_card_views() const override {
        std::vector<FileCardView*> out;
        for (const auto& f : files_)
            if (f->card()) out.push_back(f.get());
        return out;
    }
    bool _keeper_chosen() const override { return keeper_chosen_; }
    void _set_keeper_chosen(bool chosen) override { keeper_chosen_ = chosen; }
    std::optional<QString> _sort_col() const override { return std::nullopt; }
    bool _sort_desc() const override { return false; }
    void apply_sort(const QString&, bool) override {}
    bool is_reviewed() const override { return reviewed_; }
    void tick_reviewed() override { reviewed_ = true; }
    bool is_collapsed() const override { return false; }
    void toggle_collapse() override {}
    QWidget* widget() override { return this; }

    // Runs in a fixed order: protection flags, keepers, best badge, then marks. With files A, B
    // and C, none protected and B best by the rule, an automatic run badges B and marks A and C,
    // unless the label or an AI attachment holds a mark back.
    void apply(bool automatic, const QString& rule, const PathTest& is_protected, std::optional<bool> mark_keeper,
               bool force) override {
        auto_mode_ = automatic;
        plx_models::PhotoList pool, protected_ones;
        for (FileCardView* f : file_card_views()) {
            auto* view = static_cast<FileView*>(f);
            const bool prot = is_protected && is_protected(f->info()->path);
            view->set_protected(prot);
            pool.push_back(f->info());
            if (prot) protected_ones.push_back(f->info());
        }
        // Protected files are the keepers when there are some, and the rule is not asked then.
        // Only a set without them falls back to the single best file.
        plx_models::PhotoList keepers = protected_ones;
        if (keepers.empty())
            if (plx_models::PhotoPtr best = card_best(pool, rule)) keepers.push_back(best);
        keeper_hidden_ = keepers.empty();
        const auto is_keeper = [&](const plx_models::PhotoPtr& p) {
            return std::find(keepers.begin(), keepers.end(), p) != keepers.end();
        };
        // An explicit mark_keeper wins over the mode. If the user has chosen a keeper, the badge
        // moves only when this is true, and the choice is then forgotten.
        const bool replace_chosen = mark_keeper.value_or(automatic);
        if (!keeper_chosen_ || replace_chosen) {
            // A protected keeper gets no best badge. The test reads the flag refreshed by the
            // first loop, so that loop has to come before this one.
            for (FileCardView* f : file_card_views()) f->set_best(is_keeper(f->info()) && !f->is_protected_flag());
            if (replace_chosen) keeper_chosen_ = false;
        }
        // In manual mode the badge may have moved, but the marks stay as they were.
        if (!automatic) return;
        // Force overrides only the label's exemption; a set with no keeper at all is still exempt.
        // Exempt means that nothing ends up marked: the loop below also clears marks already
        // there.
        const bool leave_alone = (is_no_autodelete_label(set_->label) && !force) || keeper_hidden_;
        for (FileCardView* f : file_card_views()) {
            const bool on = !leave_alone && !is_keeper(f->info()) && !f->info()->ai_attached();
            if (f->is_selected() != on) f->set_selected(on);
        }
    }
    std::optional<bool> _auto_mode() const override { return auto_mode_; }
    bool _keeper_hidden() const override { return keeper_hidden_; }
    // Asks the rule alone, with no regard to protection, so the result can differ from the keepers
    // that apply() settled on. Returns null when no live tile holds the chosen photo.
    FileCardView* _best(const QString& rule) override {
        plx_models::PhotoList pool;
        for (FileCardView* f : file_card_views()) pool.push_back(f->info());
        const plx_models::PhotoPtr best = card_best(pool, rule);
        for (FileCardView* f : file_card_views())
            if (f->info() == best) return f;
        return nullptr;
    }
    void clear_all() override {
        for (FileCardView* f : file_card_views()) f->set_selected(false);
    }
    QString get_note() const override { return note_; }
    void set_note(const QString& text) override { note_ = text; }
    int _slot_idx() const override { return slot_idx_; }
    void _set_slot_idx(int number) override { slot_idx_ = number; }

    // ---- FileCardOwner ----
    QList<ThumbnailCard*> file_cards() const override {
        QList<ThumbnailCard*> out;
        for (const auto& f : files_)
            if (f->card()) out << f->card();
        return out;
    }
    QWidget* owner_widget() override { return this; }

private:
    plx_models::SetPtr set_;
    SetCardCallbacks cb_;
    QLabel* index_ = nullptr;
    std::vector<std::unique_ptr<FileView>> files_;
    bool keeper_chosen_ = false;
    bool reviewed_ = false;
    std::optional<bool> auto_mode_;
    bool keeper_hidden_ = false;
    QString note_;
    int slot_idx_ = 0;
};

}  // namespace

SetCardView* PlainSetCardFactory::make_set_card(int number, const plx_models::SetPtr& set, SetCardCallbacks callbacks,
                                                QWidget* parent) {
    // The constructor dereferences the set, so a null one has to stop here; the caller must expect
    // a null card.
    if (!set) return nullptr;
    return new PlainSetCard(number, set, std::move(callbacks), parent);
}

}  // namespace plx_ui
