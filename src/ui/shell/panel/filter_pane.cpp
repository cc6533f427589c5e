// The Filter pane: group-by and sort chips, one foldable row per filter
// whose chips mirror a hidden combo of the top bar (the combos stay the one
// source of every results choice), a count per choice of the open row, the
// size bounds the user types with their two recent ones, the totals line
// and the notice that names the filter that left nothing.
//
// Which sets pass is the results review's filter predicate; the pane only
// moves the combos and the custom bounds. Until the review offers its
// predicate, filter list and filter pass (ResultsHost's plain answers),
// every set passes, no filter is listed and the pane restates itself after
// each change it makes.

#include "ui/shell/panel/side_panel.h"

#include "core/json.h"
#include "core/log.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/kit/filter_custom.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/panel_lines.h"
#include "ui/kit/panel_rows.h"
#include "ui/kit/widget_helpers.h"
#include "ui/results/result_model.h"
#include "ui/scan/scan_model.h"
#include "ui/shell/main_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

// When the fields cannot be filled, the text comes back as it stands, so a label shows its
// unfilled form instead of going blank.
QString filled(const QString& text, plx_i18n::Fields fields) {
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

// Empty for a key that no row of PN_FILTERS carries. _refresh_filter_pane relies on that answer to
// leave _pn_last_filter empty, which hides the link that drops the last filter.
QString label_of_row(const QString& attr) {
    for (const FilterRow& row : PN_FILTERS)
        if (attr == QLatin1String(row.combo)) return plx_i18n::tr(row.label_key);
    return {};
}

PanelDim* dim_text(const QString& text = {}) {
    auto* label = new PanelDim(text);
    label->setWordWrap(true);
    return label;
}

// Sets a flag for a scope; puts back what it held, also on a throw.
class FlagScope {
public:
    // The old value is kept and put back, not plain false, so that a scope opened inside another
    // one does not lower the flag for the outer scope.
    explicit FlagScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = was_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool was_;
};

// Runs an action when the scope ends, also on a throw.
template <class F>
class OnExit {
public:
    // The action must not throw: it runs in a destructor, where an escaping exception ends the
    // process.
    explicit OnExit(F f) : f_(std::move(f)) {}
    ~OnExit() { f_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F f_;
};

}  // namespace

// A row named here gets a FilterCustom form when the pane is built, and recent-bound chips
// whenever it is restated open.
bool SidePanel::_is_custom_row(const QString& attr) {
    return std::any_of(std::begin(PN_CUSTOM_FILTERS), std::end(PN_CUSTOM_FILTERS),
                       [&](const char* name) { return attr == QLatin1String(name); });
}

// ---- Building ----------------------------------------------------------------------------

void SidePanel::_fill_filter_pane(QVBoxLayout* lay) {
    auto* empty = dim_text(plx_i18n::tr("pn_filter_empty"));
    lay->addWidget(empty);
    register_pn(QStringLiteral("pn_filter_empty"), empty);

    // Everything except the "empty" text goes into this body, so _refresh_filter_pane can lock the
    // whole pane through one widget and still leave that text outside the lock.
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    lay->addWidget(body);
    register_pn(QStringLiteral("pn_filter_body"), body);

    col->addWidget(dim_text(plx_i18n::tr("pn_regroup_why")));
    const std::pair<const char*, const char*> mirrors[] = {{"view_combo", "pn_group_chips"},
                                                           {"sort_combo", "pn_sort_chips"}};
    // Read in step with mirrors: the same index must name the row and the combo it reflects.
    // _refresh_filter_pane pairs the registered chip names with these row keys again, so a renamed
    // key has to change in both places.
    const std::pair<const char*, const char*> heads[] = {{"group_by", "pn_group_by"}, {"sort_by", "pn_sort_row"}};
    for (int i = 0; i < 2; ++i) {
        PanelRow* row = _pn_row(col, QString::fromLatin1(heads[i].first), plx_i18n::tr(heads[i].second),
                                PanelRow::Kind::opens, false, false, i == 0);
        ChipHost* host = _pn_combo_chips(QString::fromLatin1(mirrors[i].first));
        row->content_layout()->addWidget(host->widget);
        register_pn(QString::fromLatin1(mirrors[i].second), host->widget);
    }

    _pn_section(col, plx_i18n::tr("pn_narrow"));
    col->addWidget(dim_text(plx_i18n::tr("pn_narrow_why")));

    auto* notice = new QWidget;
    notice->setObjectName(QStringLiteral("PanelNotice"));
    notice->setAttribute(Qt::WA_StyledBackground, true);
    auto* notice_col = new QVBoxLayout(notice);
    notice_col->setContentsMargins(9, 7, 9, 7);
    notice_col->setSpacing(4);
    auto* notice_head = new QLabel(plx_i18n::tr("pn_f_none_left"));
    notice_head->setObjectName(QStringLiteral("PanelNoticeH"));
    notice_head->setWordWrap(true);
    auto* detail = dim_text();
    // The detail quotes a filter's label. With QLabel's automatic format, a label that looks like
    // markup would be rendered as such.
    detail->setTextFormat(Qt::PlainText);
    auto* drop = new QPushButton(plx_i18n::tr("pn_f_drop_last"));
    drop->setObjectName(QStringLiteral("PanelLink"));
    drop->setCursor(Qt::PointingHandCursor);
    connect(drop, &QPushButton::clicked, this, [this] { _pn_drop_last_filter(); });
    notice_col->addWidget(notice_head);
    notice_col->addWidget(detail);
    notice_col->addWidget(drop, 0, Qt::AlignLeft);
    // Stays hidden until _refresh_filter_pane finds that active filters leave no set of a
    // non-empty result.
    notice->hide();
    col->addWidget(notice);
    register_pn(QStringLiteral("pn_filter_none"), notice);
    register_pn(QStringLiteral("pn_f_none_detail"), detail);
    register_pn(QStringLiteral("pn_f_drop_last"), drop);

    // The combo's name is the one key of a filter: its row, chips, form, stored custom bound and
    // recent bounds are all looked up by it.
    for (std::size_t i = 0; i < std::size(PN_FILTERS); ++i) {
        const QString attr = QString::fromLatin1(PN_FILTERS[i].combo);
        PanelRow* row = _pn_row(col, attr, plx_i18n::tr(PN_FILTERS[i].label_key), PanelRow::Kind::opens, true, true,
                                i == 0);
        connect(row, &PanelRow::cleared, this, [this, attr] { _pn_clear_one_filter(attr); });
        ChipHost* host = _pn_combo_chips(attr);
        row->content_layout()->addWidget(host->widget);
        pn_filter_cards[attr] = row;
        pn_filter_chips[attr] = host;
        if (_is_custom_row(attr)) {
            auto* form = new FilterCustom;
            form->hide();
            // The form's two signals differ in weight: applied stores the bound, saves it and runs
            // the filter pass, while edited only previews how many sets would pass.
            connect(form, &FilterCustom::applied, this,
                    [this, attr](const CustomSizeFilter& bound) { _pn_apply_custom(attr, bound); });
            connect(form, &FilterCustom::edited, this, [this, attr] { _pn_custom_edited(attr); });
            row->content_layout()->addWidget(form);
            pn_filter_forms[attr] = form;
        }
    }

    auto* total = dim_text();
    total->hide();
    col->addWidget(total);
    register_pn(QStringLiteral("pn_filter_total"), total);
    lay->addStretch(1);
}

// ---- Restating ---------------------------------------------------------------------------

void SidePanel::_refresh_filter_pane() {
    // The first filter pass builds the pane (once the panel is ready).
    auto* body = pn<QWidget>(QStringLiteral("pn_filter_body"));
    if (!body) return;
    if (auto* empty = pn_peek_as<QWidget>(QStringLiteral("pn_filter_empty"))) empty->setVisible(!_panel_has_result());

    {
        // While the flag is up, the handlers of the recent and custom chips return at once, so
        // chips restated to match the current filters are not taken for the user's choice.
        FlagScope syncing(_pn_syncing);
        const std::pair<const char*, const char*> mirrors[] = {{"pn_group_chips", "group_by"},
                                                               {"pn_sort_chips", "sort_by"}};
        for (const auto& [name, key] : mirrors) {
            ChipHost* host = chip_host_of(pn_peek(QString::fromLatin1(name)));
            if (!host) continue;
            _pn_sync_combo_chips(host);
            const QComboBox* combo = combo_named(host->combo);
            auto* row = dynamic_cast<PanelRow*>(pn_rows.peek(QString::fromLatin1(key)));
            if (!row) continue;
            const int idx = combo ? combo->currentIndex() : -1;
            const bool views = host->combo == QLatin1String("view_combo");
            // An index of -1 also stands for a missing combo and gives an empty value, so the
            // combo is read only when it exists. The view combo prefers its entry in
            // _view_base_texts and falls back to the item's text when the index lies past that
            // list.
            row->set_value(idx < 0           ? QString()
                           : views && idx < _view_base_texts.size() ? _view_base_texts[idx]
                                                                    : combo->itemText(idx));
        }
        for (const FilterRow& def : PN_FILTERS) {
            const QString attr = QString::fromLatin1(def.combo);
            PanelRow* row = pn_filter_cards[attr];
            if (!row) continue;
            const QComboBox* combo = combo_named(attr);
            const int idx = combo ? std::max(0, combo->currentIndex()) : 0;
            const std::optional<CustomSizeFilter> custom = _custom_filter(attr);
            // Index 0 is the choice that filters nothing. A custom bound has to be tested on its
            // own, because _pn_apply_custom puts the combo back to 0. With no bound, a combo of 5
            // items shows the text of item 2 at index 2, and the option count, 5, at index 0.
            const bool live = custom || idx > 0;
            QString value;
            if (custom) value = custom_size_label(*custom);
            else if (combo && live) value = combo->itemText(idx);
            else if (combo && combo->count() > 0)
                value = plx_i18n::tr_n("pn_n_options", combo->count(), {{"n", plx_i18n::group_num(combo->count())}});
            row->set_value(value);
            row->set_on(live);
            row->set_clear_tip(filled(plx_i18n::tr("pn_f_clear_one"), {{"name", plx_i18n::tr(def.label_key)}}));
            _pn_sync_combo_chips(pn_filter_chips[attr]);
            // Counting costs a run over the sets for each chip, so closed rows are left out. The
            // recent and custom chips sit in the host's extra list, which _pn_count_chips does not
            // touch, so they get no count from it.
            if (row->is_open()) {
                if (_is_custom_row(attr)) _pn_fill_custom_chips(attr);
                _pn_count_chips(attr);
            }
        }
    }
    _sync_view_counts();

    const bool live = _panel_is_live();
    _lock_branch(body, !live);
    _lock_branch(w_.scan_model._strength_box, !live, true);

    const auto total = std::int64_t(w_.results.current_groups->size());
    // Starting from the total makes a failed count harmless to the notice: with 40 sets and an
    // exception, the line states 40 of 40, and the notice, which needs a count of 0, stays hidden.
    std::int64_t shown = total;
    try {
        shown = _pn_count_passing();
    } catch (...) {
        PLX_EXCEPTION("filter pane: the filters could not be counted");
    }
    if (auto* line = pn_peek_as<QLabel>(QStringLiteral("pn_filter_total"))) {
        const QString key = results ? results->_view_unit_key(QStringLiteral("pn_f_total")) : QStringLiteral("pn_f_total");
        line->setText(filled(plx_i18n::tr(key.toStdString()),
                             {{"shown", plx_i18n::group_num(shown)}, {"total", plx_i18n::group_num(total)}}));
        line->setVisible(total > 0);
    }

    // Emptied before the new state is worked out, so the drop link cannot act on a filter named by
    // an earlier refresh.
    _pn_last_filter.clear();
    QString detail;
    const std::vector<std::pair<QString, QString>> active =
        results ? results->_active_filters() : std::vector<std::pair<QString, QString>>{};
    // All three conditions are needed: an empty result, or no set passing without a listed filter,
    // is not something the user could mend by dropping a filter.
    const bool none_left = !active.empty() && total > 0 && shown == 0;
    if (none_left) {
        // The last entry of the review's list is the one offered for dropping. If its key has no
        // row here, the notice still shows, but without the detail and the link.
        const auto& [key, label] = active.back();
        if (const QString name = label_of_row(key); !name.isEmpty()) {
            _pn_last_filter = key;
            detail = filled(plx_i18n::tr("pn_f_last_was"), {{"name", name}, {"value", label}});
        }
    }
    if (auto* notice = pn_peek_as<QWidget>(QStringLiteral("pn_filter_none"))) notice->setVisible(none_left);
    if (auto* line = pn_peek_as<QLabel>(QStringLiteral("pn_f_none_detail"))) {
        line->setText(detail);
        line->setVisible(!_pn_last_filter.isEmpty());
    }
    if (auto* link = pn_peek_as<QWidget>(QStringLiteral("pn_f_drop_last"))) link->setVisible(!_pn_last_filter.isEmpty());
}

// Counts the sets that pass the review's predicate, or its probe when `probe` is set, which
// _pn_count_chips uses while it moves a combo. Without a test the full list size is returned; with
// one, null entries are skipped.
std::int64_t SidePanel::_pn_count_passing(bool probe) {
    const SetListPtr groups = w_.results.current_groups;
    const SetTest passes = !results ? SetTest() : probe ? results->_filter_probe() : results->_filter_predicate();
    if (!passes) return std::int64_t(groups->size());
    std::int64_t n = 0;
    for (const SetPtr& set : *groups)
        if (set && passes(*set)) ++n;
    return n;
}

// Finds the count for each chip by moving the real combo to that choice, counting with the probe
// and restoring the index afterwards. Chip i must therefore stand for combo index i.
void SidePanel::_pn_count_chips(const QString& attr) {
    QComboBox* combo = combo_named(attr);
    const auto found = pn_filter_chips.find(attr);
    ChipHost* host = found == pn_filter_chips.end() ? nullptr : found->second;
    if (!combo || !host || !host->widget || host->chips.empty()) return;
    // The cost is sets times chips, widened to 64 bits before multiplying: 2,000 sets and 6 chips
    // make 12,000 tests. Above PN_CHIP_COUNT_MAX the counts are blanked, so that no outdated
    // numbers stay on the chips.
    const auto evaluations =
        static_cast<long long>(w_.results.current_groups->size()) * static_cast<long long>(host->chips.size());
    if (evaluations > PN_CHIP_COUNT_MAX) {
        for (const QPointer<KitChip>& chip : host->chips)
            if (chip) chip->set_count(QString());
        return;
    }
    const int keep = combo->currentIndex();
    // The trial moves must not reach the combo's handlers, which would run the filter pass for
    // every choice. The blocker is declared before the restoring scope and so destroyed after it:
    // the index is put back while signals are still blocked.
    const QSignalBlocker block(combo);
    const OnExit back([&] { combo->setCurrentIndex(keep); });
    try {
        for (std::size_t i = 0; i < host->chips.size(); ++i) {
            combo->setCurrentIndex(int(i));
            const std::int64_t n = _pn_count_passing(true);
            if (KitChip* chip = host->chips[i]) chip->set_count(plx_i18n::group_num(n));
        }
    } catch (...) {
        PLX_EXCEPTION("filter pane: the choices of %1 could not be counted", attr);
        // Chips already counted are blanked too, since a failure halfway would otherwise leave new
        // counts beside old ones.
        for (const QPointer<KitChip>& chip : host->chips)
            if (chip) chip->set_count(QString());
    }
}

// ---- Custom bounds -----------------------------------------------------------------------

std::optional<CustomSizeFilter> SidePanel::_custom_filter(const QString& attr) const {
    // A stored object that cannot be read back, or that yields no usable bounds, counts as no
    // custom filter. Callers that get a value can rely on both checks.
    const auto it = w_.panel._filter_custom.find(attr);
    if (it == w_.panel._filter_custom.end()) return std::nullopt;
    std::optional<CustomSizeFilter> bound = CustomSizeFilter::from_settings(plx_json::Value(it->second));
    if (!bound || !custom_size_bounds(*bound)) return std::nullopt;
    return bound;
}

void SidePanel::_pn_run_filter_pass() {
    // Without the review's filter pass the pane restates itself.
    if (!results || !results->_apply_content_filter()) _refresh_filter_pane();
}

void SidePanel::_pn_clear_one_filter(const QString& attr) {
    // The custom bound goes first, so the pass started by the combo's handler already finds both
    // gone. A combo that stands at 0 would send no signal, hence the direct pass when just a bound
    // was removed. With nothing to clear, no pass runs.
    const bool removed = w_.panel._filter_custom.erase(attr) > 0;
    QComboBox* combo = combo_named(attr);
    if (combo && combo->currentIndex() > 0) {
        combo->setCurrentIndex(0);   // its own handler runs the filter pass
        _refresh_filter_pane();
    } else if (removed) {
        _pn_run_filter_pass();
    }
}

void SidePanel::_pn_drop_last_filter() {
    // The member is passed by reference, and the refresh that follows empties it.
    // _pn_clear_one_filter must therefore finish reading its argument before it changes the combo
    // or runs the pass.
    if (!_pn_last_filter.isEmpty()) _pn_clear_one_filter(_pn_last_filter);
}

void SidePanel::_pn_apply_custom(const QString& attr, const CustomSizeFilter& bound) {
    if (!custom_size_bounds(bound)) return;
    if (QComboBox* combo = combo_named(attr)) {
        // The combo is reset silently, because its handler would run a pass before the new bound
        // is stored. The single pass at the end covers both changes.
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(0);
    }
    const CustomSizeFilter copy = bound;
    w_.panel._filter_custom[attr] = copy.to_settings();
    const QString label = custom_size_label(copy);
    // The new bound leads, followed by the first earlier one with a different label. From A, B,
    // applying C gives C, A; applying B gives B, A. Comparing labels means that two bounds that
    // read the same count as one.
    std::vector<plx_json::Object> recent = {copy.to_settings()};
    for (const plx_json::Object& earlier : w_.panel._filter_recent[attr]) {
        if (recent.size() == 2) break;
        if (custom_size_label(plx_json::Value(earlier)) != label) recent.push_back(earlier);
    }
    w_.panel._filter_recent[attr] = std::move(recent);
    // A failed save is logged and nothing more: the bound is already held in memory, and the
    // filter pass below runs either way.
    try {
        if (!w_._save_settings()) PLX_DEBUG("could not persist a custom filter");
    } catch (...) {
        PLX_LOG_EXC(::plx_log::Level::Debug, "could not persist a custom filter");
    }
    _pn_run_filter_pass();
}

void SidePanel::_pn_custom_edited(const QString& attr) {
    const auto it = pn_filter_forms.find(attr);
    FilterCustom* form = it == pn_filter_forms.end() ? nullptr : it->second.data();
    // A hidden form is skipped, so _pn_toggle_custom has to show the form before it calls here for
    // the first preview.
    if (!form || form->isHidden()) return;
    const std::optional<CustomSizeFilter> bound = form->value();
    if (!bound || !custom_size_bounds(*bound)) {
        form->set_note(plx_i18n::tr("pn_f_type_num"), true);
        return;
    }
    std::map<QString, plx_json::Object>& custom = w_.panel._filter_custom;
    std::optional<plx_json::Object> earlier;
    // Remembers whether a bound was in force at all, so that the preview can either put it back or
    // remove the entry it made.
    if (const auto held = custom.find(attr); held != custom.end()) earlier = held->second;
    std::int64_t n = 0;
    try {
        custom[attr] = bound->to_settings();
        // The typed bound is in the map just for the count. This scope ends with the try block, so
        // the earlier state is back before the note is written, and also when counting throws.
        const OnExit back([&] {
            if (earlier) custom[attr] = *earlier;
            else custom.erase(attr);
        });
        n = _pn_count_passing();
    } catch (...) {
        PLX_EXCEPTION("filter pane: the preview of %1 could not be counted", attr);
        form->set_note(QString());
        return;
    }
    form->set_note(_forward_arrow() + u' ' + plx_i18n::tr_n("pn_n_sets", n, {{"n", plx_i18n::group_num(n)}}));
}

void SidePanel::_pn_toggle_custom(const QString& attr) {
    const auto it = pn_filter_forms.find(attr);
    FilterCustom* form = it == pn_filter_forms.end() ? nullptr : it->second.data();
    if (!form) return;
    // isHidden tells the form's own hidden flag whatever its parents do, so the toggle also works
    // inside a folded row, where isVisible would be false for a form that is open.
    form->setHidden(!form->isHidden());
    PanelRow* row = pn_filter_cards[attr];
    if (row && row->is_open()) _pn_reveal_row(row);
    if (form->isHidden()) return;
    std::vector<plx_json::Value> recents;
    for (const plx_json::Object& r : w_.panel._filter_recent[attr]) recents.emplace_back(r);
    form->set_recents(recents);
    if (const std::optional<CustomSizeFilter> bound = _custom_filter(attr)) form->set_value(*bound);
    // Called last, once the form is shown and holds the bound in force, so that the note matches
    // the values on screen.
    _pn_custom_edited(attr);
}

void SidePanel::_pn_fill_custom_chips(const QString& attr) {
    const auto found = pn_filter_chips.find(attr);
    ChipHost* host = found == pn_filter_chips.end() ? nullptr : found->second;
    if (!host || !host->widget) return;
    QLayout* flow = host->widget->layout();
    // A refresh can start from the toggled signal of one of these chips, through _pn_apply_custom.
    // They leave the layout and hide now but are deleted later, so the sender outlives its own
    // signal.
    for (const QPointer<KitChip>& chip : host->extra) {
        if (!chip) continue;
        flow->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    host->extra.clear();

    const std::optional<CustomSizeFilter> in_force = _custom_filter(attr);
    const QString in_force_label = in_force ? custom_size_label(*in_force) : QString();
    KitChip::Options options;
    options.tick = false;
    options.compact = true;
    for (const plx_json::Object& r : w_.panel._filter_recent[attr]) {
        const std::optional<CustomSizeFilter> bound = CustomSizeFilter::from_settings(plx_json::Value(r));
        const QString label = bound ? custom_size_label(*bound) : QString();
        // Skipping empty labels keeps two things true: the bound dereferenced below exists, and no
        // chip matches the empty in-force label that stands for "no custom filter".
        if (label.isEmpty()) continue;
        auto* chip = new KitChip(label, options, host->widget);
        // Checked before the handler is connected, so setting the initial state cannot apply the
        // bound.
        chip->setChecked(label == in_force_label);
        connect(chip, &KitChip::toggled, this, [this, attr, copy = *bound] {
            if (!_pn_syncing) _pn_apply_custom(attr, copy);
        });
        flow->addWidget(chip);
        host->extra.emplace_back(chip);
    }
    auto* ghost = new KitChip(plx_i18n::tr("pn_f_custom"), options, host->widget);
    ghost->setObjectName(QStringLiteral("KitChipGhost"));
    const auto form = pn_filter_forms.find(attr);
    // The last chip mirrors whether the form is open, not whether a custom bound is in force.
    ghost->setChecked(form != pn_filter_forms.end() && form->second && !form->second->isHidden());
    connect(ghost, &KitChip::toggled, this, [this, attr] {
        if (!_pn_syncing) _pn_toggle_custom(attr);
    });
    flow->addWidget(ghost);
    host->extra.emplace_back(ghost);
}

}  // namespace plx_ui
