// The set cards' actions, keyboard navigation and the batch bar inside the
// window: the quick, navigation and batch controllers over the review's
// controllers, and the window operations that forward to them.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "ui/cards/preview_dialog.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/open_feedback.h"
#include "ui/kit/panel_tabs.h"
#include "ui/review/batch.h"
#include "ui/review/nav.h"
#include "ui/review/quick.h"
#include "ui/review/render.h"
#include "ui/review/selection.h"
#include "ui/results/keeper.h"
#include "ui/services/desktop_open.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/review_bridge.h"
#include "ui/shell/view_bridge.h"

#include <QComboBox>
#include <QKeyEvent>

namespace plx_ui {

// The quick controller is made first because NavHosts takes quick_. The render, selection,
// summary, review bridge and view bridge pointers are copied into the hosts here, so those objects
// must exist before this runs. removal_bridge_ is different: it is only read through this when
// forget_marks is called.
void MainWindow::_make_quick() {
    QuickHosts qh;
    qh.model = &results;
    qh.render = render_;
    qh.selection = selection_;
    qh.summary = summary_;
    qh.controls = review_bridge_.get();
    qh.protection = this;
    qh.toasts = this;
    // An asker or viewers object set in seams_ takes precedence. Without one, the window itself
    // asks and the shared card viewers open the pictures.
    qh.asker = seams_.asker ? seams_.asker : static_cast<Asker*>(this);
    qh.viewers = seams_.viewers ? seams_.viewers : &card_viewers();
    qh.footer = view_bridge_.get();
    qh.removal = this;
    qh.parent = this;
    qh.reveal_keep_rule = [this] { return focus_keep_rule(); };
    qh.forget_marks = [this](const QStringList& paths) { return removal_bridge_->_forget_marks_of(paths); };
    quick_ = new QuickController(std::move(qh), this);

    NavHosts nh;
    nh.render = render_;
    nh.window = review_bridge_.get();
    nh.controls = review_bridge_.get();
    nh.protection = this;
    nh.quick = quick_;
    nh.reveal = [](const QString& path) { return open_location(path); };
    nh.notify_missing = [this](const QString& path) { _notify_missing(this, path); };
    nh.protect_folder = [this](const QString& path) { _protect_folder_path(path); };
    nav_ = new NavController(std::move(nh), this);

    BatchHosts bh;
    bh.render = render_;
    bh.selection = selection_;
    bh.controls = review_bridge_.get();
    bh.protection = this;
    bh.removal = this;
    // A callable rather than ready pointers: the bar, its label and button and the rule combo are
    // read afresh at each call, so widgets built or rebuilt after this point are the ones used.
    bh.widgets = [this] {
        BatchBar bar;
        bar.bar = top.batch_bar;
        bar.count = top._batch_count_lbl;
        bar.apply = top.batch_apply_btn;
        bar.rule_combo = scan_model.rule_combo;
        return bar;
    };
    batch_ = new BatchController(std::move(bh), this);

    // The link back from the render controller comes last, since both controllers needed render_
    // in their own hosts first.
    render_->quick = quick_;
    render_->batch = batch_;
}

// ---- Keys ----------------------------------------------------------------------------

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Key events can arrive while nav_ is still null. A key the navigation takes is accepted,
    // which stops it from travelling on; one it declines gets the normal main window handling.
    if (nav_ && nav_->keyPressEvent(event)) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// The shortcuts' navigation commands; each says which ran, for key reports.
namespace {
// Logs the name, then calls the member function on nav. There is no null check here, so the
// shortcuts may only fire once _make_quick has run.
void nav_command(const char* name, NavController* nav, void (NavController::*command)()) {
    PLX_DEBUG("[nav] %1", QString::fromLatin1(name));
    (nav->*command)();
}
}  // namespace

void MainWindow::_nav_reveal() { nav_command("_nav_reveal", nav_, &NavController::_nav_reveal); }
void MainWindow::_nav_compare() { nav_command("_nav_compare", nav_, &NavController::_nav_compare); }
void MainWindow::_nav_protect() { nav_command("_nav_protect", nav_, &NavController::_nav_protect); }
void MainWindow::_nav_next_group() { nav_command("_nav_next_group", nav_, &NavController::_nav_next_group); }
void MainWindow::_nav_prev_group() { nav_command("_nav_prev_group", nav_, &NavController::_nav_prev_group); }
void MainWindow::_nav_keep_best() { nav_command("_nav_keep_best", nav_, &NavController::_nav_keep_best); }
void MainWindow::_nav_clean_current() { nav_command("_nav_clean_current", nav_, &NavController::_nav_clean_current); }

// ---- What the file cards ask ---------------------------------------------------------

bool MainWindow::_nav_card(int step) {
    // The true means that the step was passed on, not that the focus moved.
    nav_->_nav_card(step);
    return true;
}

// Null has two meanings for the caller: no card has the focus, or the focused card's widget is not
// a FileCardOwner.
FileCardOwner* MainWindow::_nav_focus_card() {
    SetCardView* card = nav_->_nav_focus_card();
    return card ? dynamic_cast<FileCardOwner*>(card->widget()) : nullptr;
}

bool MainWindow::open_preview(const QString& path, int level) { return quick_->open_preview(path, level); }
bool MainWindow::_open_preview(const QString& path) { return quick_->open_preview(path); }

// Reads side_panel_ directly, because side_panel() would create the panel just to answer the
// question. Either the combo or the chips pane is enough for a yes.
bool MainWindow::can_focus_keep_rule() const {
    return scan_model.rule_combo != nullptr || (side_panel_ && side_panel_->pn_peek(QStringLiteral("pn_keep_chips")));
}

// Opens a collapsed panel on its Choices tab with the keep-rule row open,
// then the rule's chips (the combo when there are none) take the focus.
bool MainWindow::focus_keep_rule() {
    // A failure in any of the steps below ends as false, so the caller gets an answer rather than
    // an exception.
    try {
        if (!can_focus_keep_rule()) return false;
        // The call flips the state, so it must be made only when the panel is closed; otherwise it
        // would collapse an open one.
        if (!panel._sidebar_open) _toggle_sidebar();
        SidePanel& panel_ = side_panel();
        // The tab is found by its key, so its position in PANEL_TABS may change. _on_panel_tab is
        // called explicitly and runs even when there is no tab strip to move.
        for (int i = 0; i < int(std::size(PANEL_TABS)); ++i) {
            if (SidePanel::_panel_tab_key(i) != u"choices") continue;
            if (panel_.panel_tabs) panel_.panel_tabs->set_index(i, false);
            panel_._on_panel_tab(i);
        }
        PanelRow* row = panel_.pn_rows.contains(QStringLiteral("keep_rule")) ? panel_.pn_rows.row(QStringLiteral("keep_rule"))
                                                                             : nullptr;
        // Toggling an open row would close it, hence the test. A panel without this row skips the
        // step and can still give the focus to a chip or the combo.
        if (row && !row->is_open()) panel_._pn_toggle_row(QStringLiteral("keep_rule"));
        QWidget* target = scan_model.rule_combo;
        // Chips are matched to combo entries by position. With the combo at index 2 and five
        // chips, chips[2] gets the focus. An index of -1, one past the last chip or a null chip
        // falls back to the first chip. Without a combo the index is 0, and without chips the
        // combo stays the target.
        if (ChipHost* chips = panel_.chip_host_of(panel_.pn_peek(QStringLiteral("pn_keep_chips")))) {
            const QComboBox* combo = scan_model.rule_combo;
            const int at = combo ? combo->currentIndex() : 0;
            if (at >= 0 && at < int(chips->chips.size()) && chips->chips[std::size_t(at)])
                target = chips->chips[std::size_t(at)];
            else if (!chips->chips.empty() && chips->chips.front())
                target = chips->chips.front();
        }
        if (!target) return false;
        target->setFocus(Qt::OtherFocusReason);
        return true;
    } catch (...) {
        PLX_DEBUG("could not reveal the keep-rule control");
        return false;
    }
}

bool MainWindow::ignore_one_pair(const QString& path_a, const QString& path_b) {
    return quick_->ignore_one_pair(path_a, path_b);
}

// Hands over the address of the caller's vector, which is only sure to be valid during this call.
bool MainWindow::apply_current_mode(bool materialize, const std::vector<SetCardView*>& cards) {
    selection_->apply_current_mode(materialize, &cards);
    return true;
}

// The number the card's header shows, so that a dialog opened from it names
// the same set even while far-off cards are virtual slots.
std::optional<int> MainWindow::set_number_of(const QWidget* set_card) const {
    if (!set_card || !render_) return std::nullopt;
    // Matches by widget identity among the live cards only, so a widget that belongs to none of
    // them gives no number.
    for (SetCardView* card : render_->live_cards())
        if (card->widget() == set_card) return card->set_number();
    return std::nullopt;
}

std::optional<QString> MainWindow::scanned_md5_of(const QString& path) {
    QString digest = results._md5_of(path);
    // An empty digest becomes nullopt, so callers need not know that the model reports a missing
    // one as an empty string.
    if (digest.isEmpty()) return std::nullopt;
    return digest;
}

// The plx_ui:: prefix is required: inside the class, the plain name would find this member and
// hide the free function. The callback lets that function ask about the window's protected paths
// without knowing the window.
std::optional<plx_models::PhotoPtr> MainWindow::_pick_best(const plx_models::PhotoSet& set, const QString& rule) {
    return plx_ui::_pick_best(set, rule, [this](const QString& path) { return _path_is_protected(path); });
}

// ---- Batch bar -----------------------------------------------------------------------

bool MainWindow::_sync_batch_rule_label() {
    // Returns false while the batch controller does not exist yet, so the label sync may be
    // requested early. The three operations below have no such check and need _make_quick to have
    // run.
    if (!batch_) return false;
    batch_->_sync_batch_rule_label();
    return true;
}
bool MainWindow::_batch_apply_rule() {
    batch_->_batch_apply_rule();
    return true;
}
bool MainWindow::_batch_delete_extras() {
    batch_->_batch_delete_extras();
    return true;
}
bool MainWindow::_batch_deselect() {
    batch_->_batch_deselect();
    return true;
}

}  // namespace plx_ui
