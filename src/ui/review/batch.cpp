/*
 * Acts on the set cards ticked for a batch: it finds them afresh among the live cards for each
 * action, marks them by the current keep rule and, on request, hands the extras to the removal
 * host. The bar's widgets are fetched anew at each use.
 */
#include "ui/review/batch.h"

#include "i18n/i18n.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/removal_request_host.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/render.h"
#include "ui/review/render_host.h"
#include "ui/review/selection.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace plx_ui {

BatchController::BatchController(BatchHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {}

std::vector<SetCardView*> BatchController::ticked_cards() const {
    std::vector<SetCardView*> out;
    for (SetCardView* card : h_.render->live_cards())
        if (card->is_batch_ticked()) out.push_back(card);
    return out;
}

void BatchController::_on_batch_check_changed() {
    const int n = ticked_count();
    const BatchBar w = h_.widgets ? h_.widgets() : BatchBar{};
    // The text is left alone at zero, since the bar is hidden by the next line.
    if (w.count && n > 0) w.count->setText(plx_i18n::tr_n("n_sets_selected", n, {{"n", QString::number(n)}}));
    if (w.bar) w.bar->setVisible(n > 0);
}

void BatchController::_sync_batch_rule_label() {
    const BatchBar w = h_.widgets ? h_.widgets() : BatchBar{};
    if (!w.apply || !w.rule_combo) return;
    w.apply->setText(plx_i18n::tr("apply_rule_named").replace(QStringLiteral("{rule}"), w.rule_combo->currentText()));
}

// Ticked sets take the rule as automatic marking would, whatever the mode,
// view or tab: a set whose label forbids automatic marking loses its marks.
void BatchController::apply_rule_to(const std::vector<SetCardView*>& cards) {
    // Without marking controls the "smart" rule applies, and without a protection host no path
    // counts as protected.
    const QString rule = h_.controls ? h_.controls->_rule_key() : QStringLiteral("smart");
    ProtectionHost* protection = h_.protection;
    const PathTest is_protected = [protection](const QString& p) {
        return protection && protection->_path_is_protected(p);
    };
    for (SetCardView* card : cards) card->apply(true, rule, is_protected);
}

void BatchController::_batch_apply_rule() {
    // Slots are built first, so that live_cards covers them.
    h_.render->_materialize_slots();
    apply_rule_to(ticked_cards());
    if (h_.selection) h_.selection->_update_summary();
}

void BatchController::_batch_delete_extras() {
    h_.render->_materialize_slots();
    const std::vector<SetCardView*> ticked = ticked_cards();
    // Leaving before the clearing below keeps the present marks when nothing is ticked.
    if (ticked.empty()) return;
    // Marks on all cards are cleared, ticked or not, and then set on the ticked ones. The removal
    // would otherwise include extras marked earlier in other sets.
    for (SetCardView* card : h_.render->live_cards()) card->clear_all();
    apply_rule_to(ticked);
    if (h_.selection) h_.selection->_update_summary();
    if (!h_.removal) return;
    ViewerRemoval request;
    request.expand_auto = false;   // exactly the ticked sets' extras
    h_.removal->delete_selected(request);
}

void BatchController::_batch_deselect() {
    // These unticks are not silenced, unlike those in _reset_batch_bar, so the cards can report
    // them.
    for (SetCardView* card : h_.render->live_cards())
        if (card->is_batch_ticked()) card->set_batch_ticked(false);
    hide_bar();
}

void BatchController::_reset_batch_bar() {
    for (SetCardView* card : h_.render->live_cards()) card->set_batch_ticked(false, true);
    hide_bar();
}

void BatchController::hide_bar() {
    const BatchBar w = h_.widgets ? h_.widgets() : BatchBar{};
    if (w.bar) w.bar->hide();
}

}  // namespace plx_ui
