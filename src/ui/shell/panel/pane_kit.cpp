// The pieces the Filter, Choices and Toolbox panes are made of: section
// heads, rows registered by key, chip rows mirroring a hidden combo, the
// lock on controls that need a result, and the folding of rows with one
// shared animation.

#include "ui/shell/panel/side_panel.h"

#include "core/log.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/panel_lines.h"
#include "ui/kit/widget_state.h"
#include "ui/services/ui_numbers.h"
#include "ui/shell/main_window.h"
#include "ui/theme/motion.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace plx_ui {

namespace {

// Pixels between chips of one combo row, and the room _pn_reveal_row leaves above and below a row
// it scrolls into view.
constexpr int CHIP_SPACING = 6;
constexpr int REVEAL_MARGIN_Y = 12;

// The widget kinds that _lock_branch locks one by one. Plain containers and labels fail every
// cast, so a branch made of them is reached through its children instead.
bool lockable(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QSlider*>(w) || qobject_cast<QSpinBox*>(w) || dynamic_cast<KitChip*>(w) ||
           dynamic_cast<PanelPair*>(w);
}

// The combos whose chips sit in the Choices pane; every other combo's chips
// sit in the Filter pane.
bool chips_in_choices(const QString& attr) {
    return attr == QLatin1String("rule_combo") || attr == QLatin1String("pn_watch_mode");
}

// Sets a flag for a scope; puts back what it held, also on a throw.
class FlagScope {
public:
    // Keeps the value found on entry rather than assuming false, so a scope nested in another
    // leaves the flag raised when it ends. Copying is deleted because a copy would write the old
    // value back a second time.
    explicit FlagScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = was_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool was_;
};

}  // namespace

// Adds a heading line with the text at the left and an optional widget at the right end; a null
// right leaves the stretch to fill the line. The label and the right widget get their parent from
// the layout, so lay decides who owns them. The label is returned so that the caller can restate
// it.
QLabel* SidePanel::_pn_section(QVBoxLayout* lay, const QString& text, QWidget* right) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 6, 0, 0);
    line->setSpacing(7);
    auto* head = new QLabel(text);
    head->setObjectName(QStringLiteral("PanelGroupHead"));
    // Plain text keeps a heading that holds markup characters from being read as rich text.
    head->setTextFormat(Qt::PlainText);
    line->addWidget(head);
    line->addStretch(1);
    if (right) line->addWidget(right);
    lay->addLayout(line);
    return head;
}

// Builds a row and files it in pn_rows under key, which is how _pn_toggle_row finds it again. A
// given on_act takes the place of folding; without one, a row of kind opens folds itself, and a
// row of another kind gets no handler here.
PanelRow* SidePanel::_pn_row(QVBoxLayout* lay, const QString& key, const QString& label, PanelRow::Kind kind,
                             bool mark, bool clearable, bool first, std::function<void()> on_act) {
    auto* row = new PanelRow(label, kind, mark, clearable);
    if (first) row->setProperty("first", QStringLiteral("true"));
    if (on_act)
        connect(row, &PanelRow::activated, this, std::move(on_act));
    else if (kind == PanelRow::Kind::opens)
        connect(row, &PanelRow::activated, this, [this, key] { _pn_toggle_row(key); });
    lay->addWidget(row);
    pn_rows.insert(key, row);
    return row;
}

// Looks in three places in turn: the combos map, where an entry whose widget is gone counts as
// missing, then the scan model for rule_combo, then the panel's register. A registered widget that
// is no combo gives null through the cast, so callers have to check the result.
QComboBox* SidePanel::combo_named(const QString& attr) const {
    if (const auto it = combos.find(attr); it != combos.end() && it->second) return it->second.data();
    if (attr == QLatin1String("rule_combo")) return w_.scan_model.rule_combo.data();
    return dynamic_cast<QComboBox*>(pn_peek(attr));
}

// Makes an empty host; its chips arrive with the first _pn_fill_combo_chips. chip_hosts owns the
// host and holds it by pointer, so the address returned stays good when the vector grows. The
// host's widget has no parent yet and has to be placed by the caller.
ChipHost* SidePanel::_pn_combo_chips(const QString& attr) {
    auto host = std::make_unique<ChipHost>();
    host->widget = new QWidget;
    auto* flow = new FlowLayout(host->widget, CHIP_SPACING);
    flow->setContentsMargins(0, 0, 0, 0);
    host->combo = attr;
    chip_hosts.push_back(std::move(host));
    return chip_hosts.back().get();
}

// Brings the chips in line with the combo's items. With no chips it builds them, with as many
// chips as items it restates the texts alone, and with another number it drops them and builds
// anew: 5 chips against 7 items become 7 new ones. Chip i stands for item i throughout.
void SidePanel::_pn_fill_combo_chips(ChipHost* host) {
    if (!host || !host->widget) return;
    QComboBox* combo = combo_named(host->combo);
    if (!combo) return;
    QLayout* flow = host->widget->layout();
    const int n = combo->count();
    if (!host->chips.empty() && int(host->chips.size()) != n) {
        // The items changed (the folder filter's follow every result): start over.
        for (auto* list : {&host->chips, &host->extra}) {
            for (const QPointer<KitChip>& chip : *list) {
                if (!chip) continue;
                // Out of the layout and hidden at once, since deletion waits for the event loop.
                // It has to wait: a click on a chip can lead here through _pn_pick_combo and
                // _pn_sync_combo_chips, and the chip must outlive its own signal.
                flow->removeWidget(chip);
                chip->hide();
                chip->deleteLater();
            }
            // An emptied list makes the code below take the building path instead of the restating
            // one.
            list->clear();
        }
    }
    // _sync_view_counts writes counts into the items of view_combo, so its chips take the bare
    // name from _view_base_texts. Items beyond that list fall back to the combo's text.
    const bool views = host->combo == QLatin1String("view_combo");
    const auto text_of = [&](int i) {
        return views && i < _view_base_texts.size() ? _view_base_texts[i] : combo->itemText(i);
    };
    if (!host->chips.empty()) {
        // A list of another length was emptied above, so here there are exactly n chips and the
        // index stays in range.
        for (int i = 0; i < n; ++i)
            if (KitChip* chip = host->chips[std::size_t(i)]) chip->setText(text_of(i));
        return;
    }
    KitChip::Options options;
    options.tick = false;
    options.compact = true;
    for (int i = 0; i < n; ++i) {
        auto* chip = new KitChip(text_of(i), options, host->widget);
        // The handler keeps the combo's name and the item index, not a pointer to the combo, which
        // is looked up again at the click.
        connect(chip, &KitChip::toggled, this, [this, attr = host->combo, i] { _pn_pick_combo(attr, i); });
        flow->addWidget(chip);
        host->chips.emplace_back(chip);
    }
}

// Checks the chip of the combo's current item and unchecks the others; with no current item (index
// -1) all end up unchecked. The chips are filled first so that a changed item list is mirrored
// before the marks are set.
void SidePanel::_pn_sync_combo_chips(ChipHost* host) {
    if (!host) return;
    // While this is up, _pn_pick_combo returns early, so a toggled signal caused by setChecked
    // below is not taken for a click and written back to the combo.
    FlagScope syncing(_pn_syncing);
    _pn_fill_combo_chips(host);
    const QComboBox* combo = combo_named(host->combo);
    if (!combo) return;
    for (std::size_t i = 0; i < host->chips.size(); ++i)
        if (KitChip* chip = host->chips[i]) chip->setChecked(int(i) == combo->currentIndex());
}

void SidePanel::_sync_all_combo_chips() {
    for (const auto& host : chip_hosts) _pn_sync_combo_chips(host.get());
}

// Turns a chip click into a change of the hidden combo, which stays the holder of the choice: the
// chips are set from it afterwards. Clicks that come from a running sync are dropped.
void SidePanel::_pn_pick_combo(const QString& attr, int i) {
    QComboBox* combo = combo_named(attr);
    if (!combo || _pn_syncing) return;
    // A preset and a bound of the user's are never in force together on one row.
    const bool dropped = _is_custom_row(attr) && w_.panel._filter_custom.erase(attr) > 0;
    // Setting a combo to the index it already has emits no change signal. If item 2 is current
    // under a custom bound and chip 2 is clicked, dropping the bound would not reach the results,
    // so the filter is applied directly; chip 3 goes through setCurrentIndex.
    if (dropped && combo->currentIndex() == i) {
        if (results) results->_apply_content_filter();
    } else {
        // The combo's own handler runs (not when the item is already current).
        combo->setCurrentIndex(i);
    }
    const QString pane = chips_in_choices(attr) ? QStringLiteral("choices") : QStringLiteral("filter");
    // A pane that has not been filled yet has nothing to restate.
    if (const PaneFiller* f = filler_of(pane); f && f->refresh && _panes_filled.count(pane)) f->refresh(*this);
    // A chip flips itself when clicked: every mirror of this combo is set
    // from the combo again, so the chip that was on stays on.
    for (const auto& host : chip_hosts)
        if (host->combo == attr) _pn_sync_combo_chips(host.get());
}

// Locks or unlocks the lockable widgets under root, and root itself if it is one. With mark_root,
// a root that is not lockable carries a "locked" property instead, which lets styling follow the
// whole branch.
void SidePanel::_lock_branch(QWidget* root, bool locked, bool mark_root) {
    if (!root) return;
    // One gate serves all locked widgets; it is made on first use and belongs to the window.
    if (!_locked_gate) _locked_gate = new LockedGate(&w_);
    const QString want = locked ? QStringLiteral("true") : QStringLiteral("false");
    // Has to be read before the property is written below. A root never marked holds an empty
    // string, which differs from both "true" and "false", so its first marking counts as a change.
    const bool changed = root->property("locked").toString() != want;
    const auto lock_one = [&](QWidget* w) {
        _set_locked(w, locked);
        // The "_lg" mark keeps the gate from being installed again on later calls. The gate stays
        // on after unlocking.
        if (!w->property("_lg").toBool()) {
            w->installEventFilter(_locked_gate);
            w->setProperty("_lg", true);
        }
    };
    if (lockable(root))
        lock_one(root);
    else if (mark_root)
        root->setProperty("locked", want);
    const QList<QWidget*> below = root->findChildren<QWidget*>();
    for (QWidget* w : below)
        if (lockable(w)) lock_one(w);
    // Qt does not reapply style rules that depend on an ancestor's property when that property
    // changes, so the widgets below are polished again. This is costly on a large branch and is
    // skipped when the state stays the same.
    if (mark_root && changed) {
        for (QWidget* w : below) {
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
    }
}

bool SidePanel::_panel_has_result() const { return !w_.results.current_groups->empty(); }

// Having a result is not enough: a running scan or the scan lock also makes the panel not live.
bool SidePanel::_panel_is_live() const { return _panel_has_result() && !w_.scan._scanning && !_scan_locked; }

// Folds or unfolds a row and closes its open siblings, so one group shows a single open row.
// Siblings are rows with the same parent widget; rows elsewhere in the panel keep their state.
// Unknown keys and rows that are not live are ignored.
void SidePanel::_pn_toggle_row(const QString& key) {
    if (!pn_rows.contains(key)) return;
    auto* row = dynamic_cast<PanelRow*>(pn_rows.peek(key));
    if (!row || !row->is_live()) return;
    const bool want = !row->is_open();
    for (const auto& [other_key, widget] : pn_rows.entries()) {
        auto* other = dynamic_cast<PanelRow*>(widget);
        if (other && other != row && other->is_open() && other->parentWidget() == row->parentWidget())
            _pn_animate_row(other, false);
    }
    // The clicked row goes last because the shared animation serves the latest call.
    _pn_animate_row(row, want);
    // Saved once the siblings and the row have all been switched, so the stored state holds the
    // whole change.
    _persist_row_folds();
    // An opened filter row gets its counts and its own bounds' chips.
    if (pn_filter_cards.count(key)) _refresh_filter_pane();
}

// Switches the row and moves its body's maximum height between 0 and the full height. A body of
// 180 pixels runs from 0 to 180 on opening and from 180 to 0 on closing; one closed half way, at
// 90, starts from 90.
void SidePanel::_pn_animate_row(PanelRow* row, bool on) {
    if (!row) return;
    row->set_open(on, true);
    QWidget* body = row->content();
    int from = 0;
    int to = 0;
    if (on) {
        // The cap left by an earlier closing has to go before measuring, or the body would be
        // sized against it.
        body->setMaximumHeight(QWIDGETSIZE_MAX);
        body->adjustSize();
        to = row->body_height();
    } else {
        from = body->height() > 0 ? body->height() : row->body_height();
    }
    // With reduced motion the end state is set at once. The shared animation is stopped first, as
    // it would go on writing heights otherwise.
    if (REDUCE_MOTION().get()) {
        if (_row_anim) _row_anim->stop();
        body->setMaximumHeight(on && row->is_open() ? QWIDGETSIZE_MAX : 0);
        if (on) _pn_reveal_row(row);
        return;
    }
    if (!_row_anim) {
        _row_anim = new QPropertyAnimation(&w_);
        _row_anim->setPropertyName("maximumHeight");
    }
    // Qt refuses a new target for a running animation, so it is stopped before being pointed at
    // this body.
    _row_anim->stop();
    _row_anim->setTargetObject(body);
    _row_anim->setEasingCurve(EASE_MOVE());
    _row_anim->setDuration(M_PANEL_MS);
    _row_anim->setStartValue(from);
    _row_anim->setEndValue(to);
    // The handler of the previous opening is removed, or the end of this run would reveal that
    // earlier row again.
    if (_row_anim_wired) disconnect(_row_anim, &QPropertyAnimation::finished, this, nullptr);
    _row_anim_wired = false;
    if (on) {
        // The row may be destroyed while the animation runs, hence the guarded pointer.
        connect(_row_anim, &QPropertyAnimation::finished, this, [this, target = QPointer<PanelRow>(row)] {
            if (target) _pn_reveal_row(target);
        });
        _row_anim_wired = true;
    }
    _row_anim->start();
}

// Finishes an opening. The animation ends on a height measured at its start, so the cap is lifted
// to let the body grow with later content, unless the row was closed meanwhile. Then the nearest
// scroll area above brings the row into view.
void SidePanel::_pn_reveal_row(PanelRow* row) {
    if (!row) return;
    try {
        if (QWidget* body = row->content(); body && row->is_open()) body->setMaximumHeight(QWIDGETSIZE_MAX);
        for (QWidget* up = row->parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(row, 0, REVEAL_MARGIN_Y);
                break;
            }
        }
    } catch (...) {
        PLX_LOG_EXC(::plx_log::Level::Debug, "could not reveal an opened panel row");
    }
}

// Both a refused save and a throw end as a debug line: the row has already folded on screen, and
// that should not fail over a setting.
void SidePanel::_persist_row_folds() {
    try {
        if (!w_._save_settings()) PLX_DEBUG("could not persist a panel row's fold state");
    } catch (...) {
        PLX_LOG_EXC(::plx_log::Level::Debug, "could not persist a panel row's fold state");
    }
}

}  // namespace plx_ui
