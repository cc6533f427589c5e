// The review part of the Choices pane: how far the review has got, the
// actions that mark many sets at once, the batch rows of the ticked sets
// and the last removals that can still be undone. The cards, marks, ticks
// and keyboard walk come from the review (ReviewPaneHost), the stacks from
// undo (UndoHistoryHost).

#include "ui/shell/panel/side_panel.h"

#include "core/log.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/kit/charts.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/panel_lines.h"
#include "ui/kit/panel_rows.h"
#include "ui/scan/scan_model.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/time_texts.h"
#include "ui/shell/main_window.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

// When fill_fields gives no value the unfilled template is returned, so the panel still shows
// readable text with its placeholders instead of an empty line.
QString filled(const QString& text, plx_i18n::Fields fields) {
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

PanelDim* dim_text(const QString& text = {}) {
    auto* label = new PanelDim(text);
    label->setWordWrap(true);
    return label;
}

// True for a set the bulk actions must leave alone. A missing card or a card without a set also
// counts as kept, so the invert and folder loops skip it.
bool kept_from_rule_marks(const SetCardView* card) {
    const plx_models::PhotoSet* set = card ? card->group() : nullptr;
    return !set || is_no_autodelete_label(set->label);
}

}  // namespace

// ---- Building ----------------------------------------------------------------------------

void SidePanel::_fill_choices_pane(QVBoxLayout* lay) {
    // Both parts share one layout, and the rules part ends it with a stretch, so the review part
    // has to go in first to stay on top.
    _fill_review_pane(lay);
    _fill_rules_pane(lay);
}

void SidePanel::_refresh_choices_pane() {
    _refresh_review_pane();
    _refresh_rules_pane();
}

// Builds the widgets without figures. _refresh_review_pane finds them again by the names
// registered here, so a name changed on one side has to change on the other.
void SidePanel::_fill_review_pane(QVBoxLayout* lay) {
    auto* empty = dim_text(plx_i18n::tr("pn_why_no_scan"));
    lay->addWidget(empty);
    register_pn(QStringLiteral("pn_rev_empty"), empty);

    // Everything except the no-scan line hangs below this one widget, so a refresh can lock or
    // free the whole part with a single _lock_branch call.
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    lay->addWidget(body);
    register_pn(QStringLiteral("pn_rev_body"), body);

    auto* pct = new QLabel;
    pct->setObjectName(QStringLiteral("PanelHeadVal"));
    pct->setTextFormat(Qt::PlainText);
    _pn_section(col, plx_i18n::tr("pn_session"), pct);
    register_pn(QStringLiteral("pn_rev_pct"), pct);
    _pn_row(col, QStringLiteral("reviewed"), plx_i18n::tr("pn_reviewed_row"), PanelRow::Kind::stat, false, false, true);
    auto* bar = new PanelBar(1);
    col->addWidget(bar);
    register_pn(QStringLiteral("pn_rev_bar"), bar);
    _pn_row(col, QStringLiteral("next_unreviewed"), plx_i18n::tr("pn_next_unreviewed"), PanelRow::Kind::action,
            false, false, false, [this] { go_to_next_unreviewed(); });

    _pn_section(col, plx_i18n::tr("pn_mark_h"));
    _pn_row(col, QStringLiteral("autopick"), plx_i18n::tr("pn_autopick"), PanelRow::Kind::action, false, false, true,
            [this] { _pn_autopick(); });
    auto* never = dim_text();
    never->hide();
    col->addWidget(never);
    register_pn(QStringLiteral("pn_never_auto"), never);
    _pn_row(col, QStringLiteral("by_rule"), plx_i18n::tr("pn_mark_by_rule_row"), PanelRow::Kind::action, false, false,
            false, [this] { w_._open_power_select(); });
    _pn_row(col, QStringLiteral("invert"), plx_i18n::tr("pn_invert"), PanelRow::Kind::action, false, false, false,
            [this] { _pn_invert_marks(); });
    _pn_row(col, QStringLiteral("mark_folder"), plx_i18n::tr("pn_mark_folder_off"), PanelRow::Kind::action, false,
            false, false, [this] { _pn_mark_folder(); });
    PanelRow* ticked = _pn_row(col, QStringLiteral("apply_ticked"), plx_i18n::tr("pn_apply_ticked_row"),
                               PanelRow::Kind::action, false, true, false, [this] {
                                   if (results) results->_batch_apply_rule();
                               });
    connect(ticked, &PanelRow::cleared, this, [this] {
        if (results) results->_batch_deselect();
    });

    auto* undo_head = new PanelSec(plx_i18n::tr("pn_undo_h"));
    undo_head->hide();
    col->addWidget(undo_head);
    register_pn(QStringLiteral("pn_undo_sec"), undo_head);
    pn_undo_rows.clear();
    // A fixed stock of PN_UNDO_N lines is made hidden, and refreshes fill or hide them in place.
    // Each handler therefore captures its position, not an entry, and the entry is looked up at
    // the click.
    for (int i = 0; i < PN_UNDO_N; ++i) {
        auto* line = new PanelPair;
        line->hide();
        connect(line, &PanelPair::acted, this, [this, i] { _pn_undo_row(i); });
        col->addWidget(line);
        pn_undo_rows.emplace_back(line);
    }
}

// ---- Restating ---------------------------------------------------------------------------

QString SidePanel::_pn_rule_name() const {
    // The combo's item data holds the bare rule key, and the catalogue name is that key behind
    // "rule_": data "abc" would look up "rule_abc". No combo, no current item or an item without
    // data gives an empty name, and the refreshes then keep the text their row already shows.
    const QComboBox* combo = w_.scan_model.rule_combo;
    const QString key = combo ? combo->itemData(combo->currentIndex()).toString() : QString();
    if (key.isEmpty()) {
        PLX_DEBUG("[panel] could not name the keep rule");
        return {};
    }
    return plx_i18n::tr(("rule_" + key).toStdString());
}

QString SidePanel::_pn_filter_folder() const {
    const QComboBox* combo = combo_named(QStringLiteral("folder_filter_combo"));
    // Entry 0 is treated as no folder chosen, and -1, the index of a combo with nothing selected,
    // falls under the same test.
    if (!combo || combo->currentIndex() <= 0) return {};
    return combo->itemData(combo->currentIndex()).toString();
}

void SidePanel::_refresh_review_pane() {
    auto* bar = pn<PanelBar>(QStringLiteral("pn_rev_bar"));
    if (!bar) return;
    auto* body = pn_peek_as<QWidget>(QStringLiteral("pn_rev_body"));
    _lock_branch(body, !_panel_is_live());
    if (auto* empty = pn_peek_as<QWidget>(QStringLiteral("pn_rev_empty"))) empty->setVisible(!_panel_has_result());

    const plx_models::SetListPtr& groups = w_.results.current_groups;
    const std::int64_t total = groups ? std::int64_t(groups->size()) : 0;
    // The reviewed count is the sum of two sources, the cards from _pane_cards and the number
    // _pane_slots_reviewed reports. The bar, the percentage, the row text and the next-unreviewed
    // reason all rest on it.
    std::int64_t done = 0;
    if (review) {
        for (SetCardView* card : review->_pane_cards(false))
            if (card && card->is_reviewed()) ++done;
        done += review->_pane_slots_reviewed();
    }
    // With 30 of 120 sets done the bar gets 0.25; a total of 0 gives 0.0 instead of a division by
    // zero.
    bar->set_fraction(total > 0 ? double(done) / double(total) : 0.0);
    if (auto* pct = pn_peek_as<QLabel>(QStringLiteral("pn_rev_pct")))
        pct->setText(total > 0 ? _share_text(double(done), double(total)) : QString());
    if (PanelRow* row = dynamic_cast<PanelRow*>(pn_rows.peek(QStringLiteral("reviewed"))))
        row->set_value(filled(plx_i18n::tr("pn_done_of"),
                              {{"done", plx_i18n::group_num(done)}, {"total", plx_i18n::group_num(total)}}));
    if (PanelRow* row = dynamic_cast<PanelRow*>(pn_rows.peek(QStringLiteral("next_unreviewed"))))
        row->set_reason(done >= total ? plx_i18n::tr("pn_why_all_reviewed") : QString());

    // Counted over the whole result with the same label test that kept_from_rule_marks uses, so
    // the line and the bulk actions follow one rule.
    std::int64_t never = 0;
    if (groups)
        for (const plx_models::SetPtr& set : *groups)
            if (set && is_no_autodelete_label(set->label)) ++never;
    if (auto* line = pn_peek_as<QLabel>(QStringLiteral("pn_never_auto"))) {
        line->setText(filled(plx_i18n::tr("pn_never_auto"), {{"n", plx_i18n::group_num(never)},
                                                              {"total", plx_i18n::group_num(total)}}));
        line->setVisible(never > 0);
    }
    if (PanelRow* row = dynamic_cast<PanelRow*>(pn_rows.peek(QStringLiteral("autopick")))) {
        // The figure leaves out the labelled sets, so 120 sets with 7 of them labelled show 113.
        const std::int64_t n = std::max<std::int64_t>(0, total - never);
        row->set_value(plx_i18n::tr_n("pn_n_sets", n, {{"n", plx_i18n::group_num(n)}}));
    }
    if (PanelRow* row = dynamic_cast<PanelRow*>(pn_rows.peek(QStringLiteral("by_rule")))) {
        if (const QString name = _pn_rule_name(); !name.isEmpty()) row->set_value(name);
    }
    if (PanelRow* row = dynamic_cast<PanelRow*>(pn_rows.peek(QStringLiteral("mark_folder")))) {
        const QString folder = _pn_filter_folder();
        row->set_value(folder.isEmpty() ? QString() : _pn_last_part(folder));
    }
    _refresh_review_marks();
    _refresh_undo_rows();
}

// Restates just the rows that depend on marks and ticks, without the reviewed and label counts of
// _refresh_review_pane, so it can be called alone after a mark or tick changes.
void SidePanel::_refresh_review_marks() {
    auto* invert = dynamic_cast<PanelRow*>(pn_rows.peek(QStringLiteral("invert")));
    auto* ticked_row = dynamic_cast<PanelRow*>(pn_rows.peek(QStringLiteral("apply_ticked")));
    if (!invert || !ticked_row) return;
    const std::int64_t marked = std::get<0>(_panel_marked());
    invert->set_reason(marked == 0 ? plx_i18n::tr("pn_why_nothing_marked") : QString());
    const int ticked = review ? review->_pane_ticked_count() : 0;
    ticked_row->set_value(plx_i18n::tr_n("pn_ticked", ticked, {{"n", plx_i18n::group_num(ticked)}}));
    ticked_row->set_on(ticked > 0);
    ticked_row->set_clear_tip(plx_i18n::tr_n("pn_untick", ticked, {{"n", plx_i18n::group_num(ticked)}}));
    ticked_row->set_reason(ticked == 0 ? plx_i18n::tr("pn_why_nothing_ticked") : QString());
}

void SidePanel::_refresh_undo_rows() {
    if (pn_undo_rows.empty() || !pn_undo_rows.front()) return;
    std::vector<UndoLine> entries;
    if (undo_history) {
        const std::vector<std::int64_t> files = undo_history->_undo_batch_files();
        const std::vector<double> times = undo_history->_undo_batch_times();
        // Counts down so that the last batch comes first: batches of 5, 2 and 9 files are listed
        // as 9, 2, 5. The index is compared before it is lowered, so the unsigned loop ends at
        // zero and an empty history adds nothing.
        for (std::size_t i = files.size(); i-- > 0;)
            entries.push_back({false, files[i], i < times.size() ? times[i] : 0.0});
        if (const std::optional<std::int64_t> redo = undo_history->_redo_newest_files())
            entries.push_back({true, *redo, 0.0});
    }
    // The redo entry was added last, so it is the first to go when the undo batches alone reach
    // PN_UNDO_N.
    if (entries.size() > std::size_t(PN_UNDO_N)) entries.resize(std::size_t(PN_UNDO_N));
    // Clicks arrive later and carry just a line number, so the cut list is stored as drawn.
    _pn_undo_map = entries;

    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    for (std::size_t i = 0; i < pn_undo_rows.size(); ++i) {
        PanelPair* line = pn_undo_rows[i];
        if (!line) continue;
        if (i >= entries.size()) {
            line->hide();
            continue;
        }
        const UndoLine& e = entries[i];
        const QString when = _time_ago(plx_json::Value(e.when), now);
        line->set_text(plx_i18n::tr_n(e.redo ? "pn_redo_row" : "pn_undo_row", e.files,
                                      {{"n", plx_i18n::group_num(e.files)}, {"when", when}}));
        line->set_action(plx_i18n::tr(e.redo ? "pn_redo" : "pn_undo"));
        line->show();
    }
    if (auto* head = pn_peek_as<QWidget>(QStringLiteral("pn_undo_sec"))) head->setVisible(!entries.empty());
}

// ---- Actions -----------------------------------------------------------------------------

void SidePanel::_pn_undo_row(int i) {
    // The line number is checked against the entries of the last refresh, as that list can be
    // shorter than the stock of lines. The entry's redo flag then decides between the two stacks.
    if (i < 0 || i >= int(_pn_undo_map.size()) || !undo_history) return;
    if (_pn_undo_map[std::size_t(i)].redo)
        undo_history->_redo_newest();
    else
        undo_history->_undo_newest();
}

void SidePanel::_pn_autopick() {
    // Two tests have to pass before the automatic marks are switched on: the review must have its
    // auto button, and rule marks must apply here.
    if (!review || !review->_pane_has_auto_button()) return;
    if (!review->_pane_rule_marks_apply_here()) return;
    review->_pane_switch_auto_on();
}

void SidePanel::_pn_invert_marks() {
    if (!review) return;
    // This listing just answers whether there is any card at all; the one used for the work is
    // fetched after both checks have passed.
    if (review->_pane_cards(false).empty()) {
        w_.toast(plx_i18n::tr("run_scan_first"));
        return;
    }
    if (!review->_pane_rule_marks_apply_here()) return;
    const std::vector<SetCardView*> cards = review->_pane_cards(true);
    const QString rule = review->_pane_rule_key();
    // The numbers returned by invert_marks are summed for the toast. Filtered-out sets and sets
    // kept from rule marks stay untouched and add nothing.
    int flipped = 0;
    for (SetCardView* card : cards)
        if (card && review->_pane_passes_filters(card) && !kept_from_rule_marks(card)) flipped += card->invert_marks(rule);
    // Reported once after the loop, so the review hears of the whole change together and not card
    // by card.
    review->_pane_marks_changed();
    w_.toast(plx_i18n::tr_n("pn_inverted", flipped, {{"n", plx_i18n::group_num(flipped)}}));
}

void SidePanel::_pn_mark_folder() {
    if (!review) return;
    const QString folder = _pn_filter_folder();
    if (folder.isEmpty()) {
        w_.toast(plx_i18n::tr("pn_mark_folder_none"));
        return;
    }
    if (!review->_pane_rule_marks_apply_here()) return;
    const std::vector<SetCardView*> cards = review->_pane_cards(true);
    const QString rule = review->_pane_rule_key();
    int changed = 0;
    for (SetCardView* card : cards)
        if (card && review->_pane_passes_filters(card) && !kept_from_rule_marks(card))
            changed += card->marks_in_folder(folder, true, rule);
    review->_pane_marks_changed();
    w_.toast(plx_i18n::tr_n("pn_marked_in_folder", changed, {{"n", plx_i18n::group_num(changed)}}));
}

// The walk goes over the shown sets only, as the keyboard does, so the
// position it leaves is the one the arrow keys go on from.
void SidePanel::go_to_next_unreviewed() {
    if (!review) return;
    const std::vector<SetCardView*> cards = review->_pane_nav_cards();
    if (cards.empty()) return;
    const int n = int(cards.size());
    const int at = review->_pane_nav_index();
    // With 5 cards and position 2 the order tried is 3, 4, 0, 1, 2: the search starts behind the
    // current card, wraps at the end and comes to the current card last.
    const int start = std::max(0, at) + 1;
    for (int step = 0; step < n; ++step) {
        const int i = (start + step) % n;
        SetCardView* card = cards[std::size_t(i)];
        if (!card || card->is_reviewed()) continue;
        try {
            // The move is relative to the current position and can be negative: from position 3 to
            // an unreviewed card at 1 it is -2.
            review->_pane_nav_move(i - at);
        } catch (...) {
            PLX_DEBUG("could not go to the next unreviewed set");
        }
        return;
    }
}

}  // namespace plx_ui
