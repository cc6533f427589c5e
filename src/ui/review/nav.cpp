/*
 * Moves one highlight over the visible set cards and runs commands on the set or file it leads to.
 * Nothing caches the list of visible cards: each step or command that needs the highlighted set
 * collects it anew and looks up the highlight's position in it, so collapsing, filtering or
 * removing cards needs no bookkeeping here. The position, the view and its widget are written
 * together by step_to and cleared together by _reset_nav. The look on screen is separate state,
 * kept as dynamic properties on the card widgets.
 */
#include "ui/review/nav.h"

#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/protection_host.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/quick.h"
#include "ui/review/render.h"
#include "ui/review/render_host.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>

#include <algorithm>

namespace plx_ui {

namespace {

// Qt does not re-evaluate style sheet rules when a dynamic property changes, hence the unpolish
// and polish. The early return spares that cost for cards whose flag stays the same, as each move
// visits every live card. A property never set reads as an empty string, so the first "false" is
// still written.
void set_flag(QWidget* w, const char* name, bool on) {
    const QString value = on ? QStringLiteral("true") : QStringLiteral("false");
    if (w->property(name).toString() == value) return;
    w->setProperty(name, value);
    w->style()->unpolish(w);
    w->style()->polish(w);
}

}  // namespace

NavController::NavController(NavHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {}

QString NavController::rule() const {
    return h_.controls ? h_.controls->_rule_key() : QStringLiteral("smart");
}

// ---- State -------------------------------------------------------------------------------

SetCardView* NavController::_nav_focus_card() const { return focus_widget_ ? focus_view_ : nullptr; }

// Clears the position only; the "focused" and "navfocus" properties stay as they are on widgets
// that outlive the call.
void NavController::_reset_nav() {
    _nav_idx = -1;
    focus_widget_ = nullptr;
    focus_view_ = nullptr;
}

// Visibility is asked relative to the parent widget, so a card still counts while the window
// around it is hidden. The order is that of live_cards(), which is what a step of +1 or -1
// follows.
std::vector<SetCardView*> NavController::_visible_cards() const {
    std::vector<SetCardView*> out;
    for (SetCardView* card : h_.render->live_cards())
        if (QWidget* w = card->widget(); w && card->_virt_visible() &&
                                          (w->parentWidget() ? w->isVisibleTo(w->parentWidget()) : !w->isHidden()))
            out.push_back(card);
    return out;
}

int NavController::_nav_index(const std::vector<SetCardView*>& visible) const {
    // A highlighted card that still exists but is not in the list gives -1. The stored number is
    // used only when there is no such card, and only while it fits the list: 4 is kept with five
    // cards visible, and becomes -1 with four.
    if (SetCardView* card = _nav_focus_card()) {
        const auto it = std::find(visible.begin(), visible.end(), card);
        return it == visible.end() ? -1 : int(it - visible.begin());
    }
    return _nav_idx >= -1 && _nav_idx < int(visible.size()) ? _nav_idx : -1;
}

SetCardView* NavController::_focused_set() const {
    const std::vector<SetCardView*> visible = _visible_cards();
    const int at = _nav_index(visible);
    return at >= 0 ? visible[std::size_t(at)] : nullptr;
}

FileCardView* NavController::_nav_target_card() const {
    // Keyboard focus wins over the highlight, and is searched in all live cards, so the target
    // file may belong to a set other than the highlighted one. The focus may sit on a child of the
    // file card, hence the ancestor test.
    if (QWidget* focus = QApplication::focusWidget())
        for (SetCardView* card : h_.render->live_cards())
            for (FileCardView* f : card->file_card_views()) {
                QWidget* w = f ? f->widget() : nullptr;
                if (w && (w == focus || w->isAncestorOf(focus))) return f;
            }
    SetCardView* set = _focused_set();
    if (!set) return nullptr;
    std::vector<FileCardView*> files, marked;
    for (FileCardView* f : set->file_card_views()) {
        if (!f || !f->record() || !f->widget()) continue;
        files.push_back(f);
        if (f->is_selected()) marked.push_back(f);
    }
    // Only a single mark is unambiguous: with two or more files marked, the first file of the set
    // is taken, marked or not.
    if (marked.size() == 1) return marked[0];
    return files.empty() ? nullptr : files[0];
}

plx_models::PhotoPtr NavController::_nav_target_photo() const {
    FileCardView* f = _nav_target_card();
    return f && f->widget() ? f->record() : nullptr;
}

// ---- Keys --------------------------------------------------------------------------------

bool NavController::keyPressEvent(QKeyEvent* event) {
    // Shift and the keypad modifier pass this test, so Enter on the keypad works; Shift is refused
    // for D alone. A key handled below counts as taken even when no set is highlighted and nothing
    // happens.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (event->key()) {
    case Qt::Key_Down: _nav_card(1); return true;
    case Qt::Key_Up: _nav_card(-1); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: _nav_activate(); return true;
    case Qt::Key_Space: _nav_mark_photo(); return true;
    case Qt::Key_N: _nav_collapse_next(); return true;
    case Qt::Key_D:
        if (event->modifiers() & Qt::ShiftModifier) return false;
        _nav_select_extras();
        return true;
    default: return false;
    }
}

// ---- Moving ------------------------------------------------------------------------------

SetCardView* NavController::step_to(int delta) {
    const std::vector<SetCardView*> visible = _visible_cards();
    // Also protects the clamp below, whose upper bound would be -1, under its lower bound, for an
    // empty list.
    if (visible.empty()) return nullptr;
    // With nothing highlighted the index is -1, so a step down gives 0 and a step up gives -2,
    // clamped to 0: both land on the first card. At the ends the highlight stays put, without
    // wrapping: with five cards, 4 + 1 is clamped to 4.
    const int at = std::clamp(_nav_index(visible) + delta, 0, int(visible.size()) - 1);
    _nav_idx = at;
    focus_view_ = visible[std::size_t(at)];
    // The guarded widget pointer turns null when the widget is destroyed, which is how
    // _nav_focus_card knows not to hand out the plain focus_view_ pointer any more.
    focus_widget_ = focus_view_->widget();
    return focus_view_;
}

// Expects a card from step_to, whose widget is known to exist, so it is not tested here.
void NavController::scroll_to(SetCardView* card) {
    if (GlideScrollArea* area = h_.window ? h_.window->scroll_area() : nullptr)
        area->ensureWidgetVisible(card->widget(), 0, NAV_SCROLL_MARGIN);
}

// Shows the highlight through "focused" and clears "navfocus", while _nav_step_group does the
// reverse; both share the same position, so the two kinds of move can be mixed.
void NavController::_nav_card(int delta) {
    SetCardView* card = step_to(delta);
    if (!card) return;
    for (SetCardView* c : h_.render->live_cards()) {
        if (!c->widget()) continue;
        set_flag(c->widget(), "focused", c == card);
        set_flag(c->widget(), "navfocus", false);
    }
    scroll_to(card);
}

void NavController::_nav_step_group(int delta) {
    SetCardView* card = step_to(delta);
    if (!card) return;
    scroll_to(card);
    _nav_highlight(card);
}

// Changes the look only: the position that commands act on is not moved. A null card just clears
// both flags everywhere.
void NavController::_nav_highlight(SetCardView* card) {
    for (SetCardView* c : h_.render->live_cards()) {
        if (!c->widget()) continue;
        set_flag(c->widget(), "navfocus", false);
        set_flag(c->widget(), "focused", false);
    }
    if (card && card->widget()) set_flag(card->widget(), "navfocus", true);
}

// ---- On the highlighted set --------------------------------------------------------------

void NavController::_nav_activate() {
    if (SetCardView* card = _focused_set()) card->toggle_collapse();
}

void NavController::_nav_collapse_next() {
    // Collapses before moving, and leaves an already collapsed set alone, since a toggle would
    // open it. On the last visible set the move that follows stays there.
    if (SetCardView* card = _focused_set(); card && !card->is_collapsed()) card->toggle_collapse();
    _nav_card(1);
}

void NavController::_nav_select_extras() {
    SetCardView* card = _focused_set();
    if (!card) return;
    ProtectionHost* protection = h_.protection;
    // The lambda holds a copy of the pointer, not of this controller; without a protection host no
    // path counts as protected.
    card->apply(true, rule(), [protection](const QString& p) { return protection && protection->_path_is_protected(p); });
}

void NavController::_nav_keep_best() {
    SetCardView* card = _focused_set();
    if (!card) return;
    ProtectionHost* protection = h_.protection;
    card->apply(
        false, rule(), [protection](const QString& p) { return protection && protection->_path_is_protected(p); },
        true);
}

void NavController::_nav_compare() {
    if (SetCardView* card = _focused_set(); card && h_.quick) h_.quick->handle_quick(QStringLiteral("compare"), card);
}

void NavController::_nav_clean_current() {
    SetCardView* card = _focused_set();
    if (!card || !h_.quick) return;
    // A disabled main action stops the command. "clean" is the fallback both when the card has no
    // main action and when it has an enabled one with an empty name.
    const std::optional<MainAction> main = card->main_action();
    if (main && !main->enabled) return;
    const QString action = main && !main->action.isEmpty() ? main->action : QStringLiteral("clean");
    h_.quick->handle_quick(action, card);
}

// ---- On the target file ------------------------------------------------------------------

void NavController::_nav_mark_photo() {
    FileCardView* f = _nav_target_card();
    if (!f || !f->can_mark()) return;
    f->set_selected(!f->is_selected());
}

void NavController::_nav_reveal() {
    const plx_models::PhotoPtr p = _nav_target_photo();
    if (!p || !h_.reveal) return;
    // The notice is given only when reveal reports failure. Both callbacks are optional and tested
    // first, because calling an empty std::function throws.
    if (!h_.reveal(p->path) && h_.notify_missing) h_.notify_missing(p->path);
}

void NavController::_nav_protect() {
    const plx_models::PhotoPtr p = _nav_target_photo();
    if (p && h_.protect_folder) h_.protect_folder(p->path);
}

}  // namespace plx_ui
