// The setup dialog's extras, clean-up, removals, finish and repeat panes.
// Each control writes the window's option at once and saves; the restates
// run inside _refresh and write nothing.

#include "ui/scan/setup_dialog.h"

#include "i18n/i18n.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/picks.h"
#include "ui/kit/setup_controls.h"
#include "ui/kit/size_fields.h"
#include "ui/kit/small_controls.h"
#include "ui/scan/scan_model.h"
#include "ui/scan/settings_binding.h"
#include "ui/services/keep_rules.h"
#include "ui/services/settings_values.h"
#include "ui/services/time_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace plx_ui {

namespace {

// Builds five panes whose controls take the window's state before their signals are connected, so
// building a pane writes nothing back. A change by the user then reaches a handler that writes
// through a SetupFields pointer or a ScanModelWidgets control and saves; apart from
// _on_learn_keep, the handlers return early while _building is set. The refresh methods go the
// other way, from the window to the controls. Plain on/off options are driven by the FlagRow
// tables, while options with side effects have handlers of their own. The summary methods read the
// window rather than the controls, so they work before a pane is built.
QLabel* micro(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("Micro"));
    label->setWordWrap(true);
    return label;
}

// The whole number in a trimmed text; none when it is no number.
std::optional<long long> whole_of(const QString& text) {
    // The flag is what tells a typed 0 from a text that is no number, since toLongLong returns 0
    // for both. " 12 " gives 12; an empty text, "1.5" or a number beyond 64 bits gives none, and
    // the callers then supply their own default.
    bool ok = false;
    const long long n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(n) : std::nullopt;
}

// Whole numbers in a range, with spaces around them; an empty field is
// acceptable too (the big-file list off).
class WholeOrEmpty final : public QIntValidator {
public:
    WholeOrEmpty(int bottom, int top, QObject* parent) : QIntValidator(bottom, top, parent) {}
    // Checks a trimmed copy, so the text in the field and its cursor stay as typed. QLineEdit
    // sends editingFinished only for acceptable text, and QIntValidator alone calls an empty text
    // intermediate; without the early return, clearing the field would not count as a finished
    // edit and the big-file list could not be turned off that way.
    State validate(QString& input, int&) const override {
        QString inner = input.trimmed();
        if (inner.isEmpty()) return Acceptable;
        int pos = 0;
        return QIntValidator::validate(inner, pos);
    }
};

// Picks a separate sentence for zero instead of a plural form. For larger counts n is used twice:
// as the number that chooses the plural form and, with digit grouping, as the text put in for {n}.
QString on_count(const char* key, const char* none_key, int n) {
    if (n <= 0) return plx_i18n::tr(none_key);
    return plx_i18n::tr_n(key, n, {{"n", plx_i18n::group_num(n)}});
}

// The window's keep rule as a RULES position; the first when unreadable.
int window_rule(const ScanModelWidgets& w) {
    // currentIndex is -1 when nothing is selected, and a missing combo counts as 0. The range
    // check turns both a -1 and an index past the table into 0, so callers may index RULES with
    // the result unchecked.
    const int i = w.rule_combo ? w.rule_combo->currentIndex() : 0;
    return i >= 0 && i < int(RULES.size()) ? i : 0;
}

}  // namespace

// Each row names exactly one place where its state lives: a SetupFields member or a
// ScanModelWidgets check box, with the other pointer null. _extra_state and _set_extra depend on
// this, because they fall back to the field without testing it. The tables must also outlive the
// dialog, whose rows keep pointers into them.
const std::array<ScanSetupDialog::FlagRow, 3> ScanSetupDialog::_EXTRA_ROWS = {{
    {&SetupFields::deep_refine, nullptr, "ss_deep_h", "ss_deep_d", "ss_deep_cost"},
    {nullptr, &ScanModelWidgets::raw_jpeg_cb, "ss_rawj_h", "ss_rawj_d", "ss_cheap_cost"},
    {nullptr, &ScanModelWidgets::fname_cb, "ss_fname_h", "ss_fname_d", "ss_cheap_cost"},
}};

// These rows have no cost key, which add_flag_rows turns into an empty cost text. The big-file
// limit is a clean-up option too but holds a number, so it is left out of the table and
// _junk_summary counts it separately.
const std::array<ScanSetupDialog::FlagRow, 4> ScanSetupDialog::_JUNK_ROWS = {{
    {&SetupFields::find_empty_dirs, nullptr, "ss_empty_h", "ss_empty_d", nullptr},
    {&SetupFields::find_zero_byte, nullptr, "ss_zero_h", "ss_zero_d", nullptr},
    {&SetupFields::find_system_junk, nullptr, "ss_junk_h", "ss_junk_d", nullptr},
    {&SetupFields::find_partial, nullptr, "ss_partial_h", "ss_partial_d", nullptr},
}};

const std::array<ScanSetupDialog::FlagRow, 3> ScanSetupDialog::_FINISH_ROWS = {{
    {&SetupFields::notif_scan_done, nullptr, "ss_notify_h", "ss_notify_d", nullptr},
    {&SetupFields::auto_save_scan, nullptr, "ss_autosave_h", "ss_autosave_d", nullptr},
    {&SetupFields::auto_consolidate, nullptr, "ss_autogather_h", "ss_autogather_d", nullptr},
}};

// ---- Flag rows -------------------------------------------------------------------------------

bool ScanSetupDialog::_extra_state(const FlagRow& row) const {
    // The box is tested first, since a row with a box has a null field member and applying that
    // would be undefined. A box the window lacks reads as off, and so does a null field pointer.
    if (row.box) {
        const QCheckBox* box = win.scan_model().*(row.box);
        return box && box->isChecked();
    }
    const bool* field = win.fields().*(row.field);
    return field && *field;
}

// Called from each flag row's toggled signal. The early return matters because _refresh_finish
// calls setChecked on the same rows, and a row that changes there must not be written back as if
// the user had clicked it.
void ScanSetupDialog::_set_extra(const FlagRow& row, bool on) {
    if (_building) return;
    if (row.box) _mirror_to_window(win.scan_model().*(row.box), on);
    else _set_win_flag(win.fields().*(row.field), on);
}

namespace {

// Builds the rows of `table` into `column`, 4 px apart, each writing
// through _set_extra.
template <std::size_t N>
void add_flag_rows(ScanSetupDialog& d, QVBoxLayout* column, const std::array<ScanSetupDialog::FlagRow, N>& table,
                   std::vector<std::pair<const ScanSetupDialog::FlagRow*, KitSwitchRow*>>& rows) {
    // r must stay a reference into the table itself. Its address goes into both the connected
    // lambda and rows, and is used long after this function has returned; a copy made for the loop
    // would leave both dangling.
    for (const ScanSetupDialog::FlagRow& r : table) {
        // The gap goes before each row but the first, so nothing trails the last one. This reads
        // rows as empty at the start, so the vector passed in must belong to this pane alone.
        if (!rows.empty()) column->addSpacing(4);
        auto* row = new KitSwitchRow(plx_i18n::tr(r.title_key), plx_i18n::tr(r.description_key),
                                     r.cost_key ? plx_i18n::tr(r.cost_key) : QString());
        // Set before the connect below, so the first state does not arrive as an edit.
        row->setChecked(d._extra_state(r));
        QObject::connect(row, &KitSwitchRow::toggled, &d, [&d, &r](bool on) { d._set_extra(r, on); });
        column->addWidget(row);
        rows.emplace_back(&r, row);
    }
}

// Asks the window for each row's state instead of the switches, so the count is right even when
// the pane has not been built and its row list is still empty.
int rows_on(const ScanSetupDialog& d, const auto& table) {
    int n = 0;
    for (const auto& r : table) n += d._extra_state(r) ? 1 : 0;
    return n;
}

}  // namespace

// ---- Extras ----------------------------------------------------------------------------------

QScrollArea* ScanSetupDialog::_pane_extras() {
    auto [scroll, column] = _pane_shell("ss_extras_h", "ss_extras_hint");
    add_flag_rows(*this, column, _EXTRA_ROWS, extra_rows);
    column->addSpacing(11);
    column->addWidget(micro(plx_i18n::tr("ss_extras_note")));
    column->addStretch(1);
    return scroll;
}

QString ScanSetupDialog::_extras_summary() const {
    return on_count("ss_sum_extras", "ss_sum_extras_none", rows_on(*this, _EXTRA_ROWS));
}

// ---- Clean-up --------------------------------------------------------------------------------

QScrollArea* ScanSetupDialog::_pane_junk() {
    auto [scroll, column] = _pane_shell("ss_junk_hdr", "ss_junk_hint");
    add_flag_rows(*this, column, _JUNK_ROWS, junk_rows);
    column->addSpacing(11);

    big_edit = new QLineEdit;
    big_edit->setValidator(new WholeOrEmpty(0, int(MB), big_edit));
    big_edit->setPlaceholderText(QStringLiteral("0"));
    const long long* big = win.fields().big_file_bytes;
    // A stored size below zero counts as 0, and the division drops any part of a megabyte: a value
    // of 50 * MB shows as 50. A result of 0 is shown as an empty field, where the placeholder 0
    // stands in.
    const long long mb = big ? std::max(0LL, *big) / MB : 0;
    big_edit->setText(mb > 0 ? QString::number(mb) : QString());
    new ValidatedFieldKeeper(big_edit);
    connect(big_edit, &QLineEdit::editingFinished, this, [this] { _on_big_files(); });
    auto* big_row = new QHBoxLayout;
    big_row->addWidget(new KitField(plx_i18n::tr("ss_big_h"), big_edit, plx_i18n::tr("ss_unit_mb")));
    big_row->addStretch(1);
    column->addLayout(big_row);

    column->addSpacing(11);
    column->addWidget(new KitNotice(plx_i18n::tr("ss_junk_safety"), QStringLiteral("ok")));
    column->addStretch(1);
    return scroll;
}

void ScanSetupDialog::_on_big_files() {
    if (_building) return;
    // An empty or unreadable field means 0, which turns the list off. The field holds megabytes
    // and the window bytes, so "50" is compared and stored as 50 * MB.
    const long long mb = std::max(0LL, whole_of(big_edit->text()).value_or(0));
    long long* big = win.fields().big_file_bytes;
    // Leaving the field unchanged (or with its text put back) is no edit.
    if (big && *big != mb * MB) _set_win_value(big, mb * MB);
}

QString ScanSetupDialog::_junk_summary() const {
    const long long* big = win.fields().big_file_bytes;
    // With two finders on and a big-file limit above zero the count is 2 + 1 = 3. A missing limit
    // field adds nothing.
    return on_count("ss_sum_junk", "ss_sum_junk_none", rows_on(*this, _JUNK_ROWS) + (big && *big > 0 ? 1 : 0));
}

// ---- Removals --------------------------------------------------------------------------------

QScrollArea* ScanSetupDialog::_pane_removals() {
    auto [scroll, column] = _pane_shell("ss_rem_h", "ss_rem_hint");
    // The struct is a copy, but of pointers, so reading through it gives the window's live values.
    // It serves only while the pane is built; the handlers ask for the fields again each time they
    // run.
    const SetupFields f = win.fields();
    ScanModelWidgets& w = win.scan_model();
    column->addSpacing(11);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(9);
    keep_combo = new QComboBox;
    // Items are added in RULES order, so an item's position is also its RULES position, which
    // _on_keep_rule relies on. The rule's own key goes along as item data, and _refresh_removals
    // finds the item by it.
    for (const QStringView key : RULES)
        keep_combo->addItem(plx_i18n::tr(("rule_" + key.toString()).toLatin1().constData()), key.toString());
    keep_combo->setCurrentIndex(window_rule(w));
    connect(keep_combo, &QComboBox::currentIndexChanged, this, [this](int i) { _on_keep_rule(i); });
    grid->addWidget(new KitField(plx_i18n::tr("ss_f_keep"), keep_combo), 0, 0);

    confirm_edit = new QLineEdit;
    confirm_edit->setValidator(new QIntValidator(1, _CONFIRM_OVER_MAX, confirm_edit));
    // 200 stands in when the window has no such field. _on_confirm_over uses the same number for
    // unreadable text, so the two must change together.
    confirm_edit->setText(QString::number(f.confirm_over ? *f.confirm_over : 200));
    new ValidatedFieldKeeper(confirm_edit);
    connect(confirm_edit, &QLineEdit::editingFinished, this, [this] { _on_confirm_over(); });
    grid->addWidget(new KitField(plx_i18n::tr("ss_f_confirm"), confirm_edit, plx_i18n::tr("ss_unit_files")), 0, 1);
    column->addLayout(grid);
    column->addSpacing(11);

    // Makes a row and sets its first state, but connects nothing, so the caller can attach a
    // handler without that first state setting it off. The fallback shows only when the window
    // lacks the field, and _refresh_removals repeats these fallbacks in its own table.
    const auto flag_row = [&](const char* title, const char* description, const char* cost, bool* SetupFields::*field,
                              bool fallback) {
        auto* row = new KitSwitchRow(plx_i18n::tr(title), plx_i18n::tr(description), cost ? plx_i18n::tr(cost) : QString());
        const bool* value = f.*field;
        row->setChecked(value ? *value : fallback);
        return row;
    };
    row_auto = new KitSwitchRow(plx_i18n::tr("ss_auto_h"), plx_i18n::tr("ss_auto_d"));
    row_auto->setChecked(w.auto_btn && w.auto_btn->isChecked());
    connect(row_auto, &KitSwitchRow::toggled, this, [this](bool on) { _on_auto_pick_row(on); });
    row_zip = flag_row("ss_zip_h", "ss_zip_d", "ss_zip_cost", &SetupFields::backup_zip, false);
    row_ask = flag_row("ss_ask_h", "ss_ask_d", nullptr, &SetupFields::confirm_delete, true);
    row_learn = flag_row("ss_learn_h", "ss_learn_d", nullptr, &SetupFields::learn_keep, true);
    // Kept out of the plain table below because this option must go through set_learn_keep, which
    // also refreshes the learned weights; writing the field directly would leave those as they
    // were.
    connect(row_learn, &KitSwitchRow::toggled, this, [this](bool on) { _on_learn_keep(on); });
    row_erase = flag_row("ss_erase_h", "ss_erase_d", nullptr, &SetupFields::secure_delete, false);
    row_tree = flag_row("ss_tree_h", "ss_tree_d", nullptr, &SetupFields::keep_tree, false);
    row_clash = flag_row("ss_clash_h", "ss_clash_d", nullptr, &SetupFields::clash_skip, false);
    const std::array<std::pair<KitSwitchRow*, bool* SetupFields::*>, 5> plain = {{
        {row_zip, &SetupFields::backup_zip},
        {row_ask, &SetupFields::confirm_delete},
        {row_erase, &SetupFields::secure_delete},
        {row_tree, &SetupFields::keep_tree},
        {row_clash, &SetupFields::clash_skip},
    }};
    // The member pointer is copied into the lambda, since plain is a local array that is gone when
    // the switch is used. The field is then looked up afresh at each toggle.
    for (const auto& [row, field] : plain)
        connect(row, &KitSwitchRow::toggled, this, [this, field = field](bool on) {
            if (!_building) _set_win_flag(win.fields().*field, on);
        });
    bool first = true;
    for (KitSwitchRow* row : {row_auto, row_zip, row_ask, row_learn, row_erase, row_tree, row_clash}) {
        if (!first) column->addSpacing(4);
        first = false;
        column->addWidget(row);
    }

    column->addSpacing(11);
    _rem_safety = new KitNotice;
    column->addWidget(_rem_safety);
    // The notice is created without text or tone, so it has to be synced once here to show
    // anything.
    _sync_rem_safety();
    column->addStretch(1);
    return scroll;
}

void ScanSetupDialog::_on_keep_rule(int index) {
    if (_building) return;
    // Both lists follow RULES: the window's own handlers re-mark the cards
    // and restate its rule label.
    ScanModelWidgets& w = win.scan_model();
    // The bounds check covers a window list shorter than this one: the pick is then not passed on.
    // Setting the index lets the window's own signal do the work, so nothing here has to touch the
    // cards.
    if (w.rule_combo && index >= 0 && index < w.rule_combo->count()) w.rule_combo->setCurrentIndex(index);
    _save();
}

void ScanSetupDialog::_on_confirm_over() {
    if (_building) return;
    // Unreadable text becomes 200, and anything below 1 becomes 1. The result is written back to
    // the field, so what is shown is what gets stored.
    const long long n = std::max(1LL, whole_of(confirm_edit->text()).value_or(200));
    confirm_edit->setText(QString::number(n));
    long long* over = win.fields().confirm_over;
    // editingFinished also comes when the field merely loses focus, so an equal value is dropped
    // here instead of causing another save.
    if (over && *over != n) _set_win_value(over, n);
}

void ScanSetupDialog::_on_auto_pick_row(bool on) {
    if (_building) return;
    ScanModelWidgets& w = win.scan_model();
    // The window's button is set only when it differs, and the cards already shown are then marked
    // again by the mode that results. The button has to change first, or apply_current_mode would
    // work from the old choice.
    if (w.auto_btn && w.auto_btn->isChecked() != on) w.auto_btn->setChecked(on);
    if (win.has_set_cards()) win.apply_current_mode();
    _save();
}

void ScanSetupDialog::_on_learn_keep(bool on) {
    // Runs while building too: the row's first state is the window's, so
    // this only ever repeats what the window holds.
    win.set_learn_keep(on);
    // Only the save is held back while building; a restate must not write the settings.
    if (!_building) _save();
}

// Chooses the notice from the window's erase option, not from row_erase, so it is right only once
// that option has been written. A window without the option gets the ordinary text.
void ScanSetupDialog::_sync_rem_safety() {
    if (!_rem_safety) return;
    const bool* erase = win.fields().secure_delete;
    if (erase && *erase) {
        _rem_safety->set_tone(QStringLiteral("warn"));
        _rem_safety->set_text(plx_i18n::tr("ss_rem_safety_erase"));
    } else {
        _rem_safety->set_tone(QStringLiteral("ok"));
        _rem_safety->set_text(plx_i18n::tr("ss_rem_safety"));
    }
}

void ScanSetupDialog::_refresh_removals() {
    // row_zip is null until _pane_removals has run, and the other controls used here are created
    // in that same run, so this one test covers them all.
    if (!row_zip) return;
    const SetupFields f = win.fields();
    const std::array<std::tuple<KitSwitchRow*, bool*, bool>, 6> rows = {{
        {row_zip, f.backup_zip, false},
        {row_ask, f.confirm_delete, true},
        {row_learn, f.learn_keep, true},
        {row_erase, f.secure_delete, false},
        {row_tree, f.keep_tree, false},
        {row_clash, f.clash_skip, false},
    }};
    // setChecked sends toggled when the state changes, and the rows are connected by now. The
    // _building test in the plain rows' lambda keeps such a change from being written back.
    for (const auto& [row, value, fallback] : rows) row->setChecked(value ? *value : fallback);
    _sync_rem_safety();
    // window_rule returns a valid RULES position, so the lookup cannot run past the table. The
    // item is found by its key, and a key that is not in the list leaves the current pick alone.
    const int i = keep_combo->findData(RULES[std::size_t(window_rule(win.scan_model()))].toString());
    if (i >= 0) keep_combo->setCurrentIndex(i);
}

QString ScanSetupDialog::_removals_summary() const {
    const int i = window_rule(win.scan_model());
    // The temporary byte array lives until the end of the full expression, so the pointer from
    // constData is good for the tr call but must not be kept beyond it.
    return plx_i18n::tr(("rule_" + RULES[std::size_t(i)].toString()).toLatin1().constData());
}

// ---- Finish ----------------------------------------------------------------------------------

QScrollArea* ScanSetupDialog::_pane_finish() {
    auto [scroll, column] = _pane_shell("ss_finish_h", "ss_finish_hint");
    add_flag_rows(*this, column, _FINISH_ROWS, finish_rows);
    column->addStretch(1);
    return scroll;
}

// Restates three panes' flag rows and then the repeat pane. A pane not built yet has an empty row
// list, so its loop does nothing, and row_watch being null stops the rest before an unbuilt
// control is touched.
void ScanSetupDialog::_refresh_finish() {
    for (auto* rows : {&extra_rows, &junk_rows, &finish_rows})
        for (const auto& [r, row] : *rows) row->setChecked(_extra_state(*r));

    // The repeat pane.
    if (!row_watch) return;
    ScanModelWidgets& w = win.scan_model();
    const SetupFields f = win.fields();
    row_watch->setChecked(w.watch_cb && w.watch_cb->isChecked());
    const bool sched_on = f.sched_enabled && *f.sched_enabled;
    row_sched->setChecked(sched_on);
    next_edit->setText(_next_scan_text());
    // The mode, day, time and hours are put back only while building. A refresh at other times
    // updates the switches and the texts but leaves these fields alone, so hours still being typed
    // are not overwritten.
    if (_building) {
        const int page = f.sched_mode && *f.sched_mode == QLatin1String("weekly") ? 1 : 0;
        sched_seg->set_index(page, false);
        sched_stack->setCurrentIndex(page);
        // Brings any stored number into 0 to 6. C++ keeps the sign in %, so -1 % 7 is -1; adding 7
        // and reducing again gives 6, which is Sunday. In the same way 8 becomes 1.
        const int day = f.sched_day ? ((*f.sched_day % 7) + 7) % 7 : 0;
        day_combo->setCurrentIndex(std::max(0, day_combo->findData(day)));
        // A missing field is passed as an invalid QVariant, for which _snap_at starts from its
        // default time. Snapping first matters because findData looks for an exact item, and the
        // list holds slot starts only.
        const int at = _snap_at(f.sched_at ? QVariant(*f.sched_at) : QVariant());
        at_combo->setCurrentIndex(std::max(0, at_combo->findData(at)));
        if (f.sched_hours) hours_edit->setText(QString::number(*f.sched_hours));
    }
    // Words are asked for only while the schedule is on; otherwise the label is emptied, so an old
    // sentence does not stay behind.
    std::optional<QString> words;
    if (sched_on) words = win.sched_summary_text();
    sched_words->setText(words.value_or(QString()));
}

QString ScanSetupDialog::_finish_summary() const {
    return on_count("ss_sum_finish", "ss_sum_finish_none", rows_on(*this, _FINISH_ROWS));
}

// ---- Repeat ----------------------------------------------------------------------------------

QScrollArea* ScanSetupDialog::_pane_when() {
    auto [scroll, column] = _pane_shell("ss_when_h", "ss_when_hint");
    const SetupFields f = win.fields();
    ScanModelWidgets& w = win.scan_model();

    row_watch = new KitSwitchRow(plx_i18n::tr("ss_watch_h"), plx_i18n::tr("ss_watch_d"));
    row_watch->setChecked(w.watch_cb && w.watch_cb->isChecked());
    connect(row_watch, &KitSwitchRow::toggled, this, [this](bool on) { _on_watch(on); });
    column->addWidget(row_watch);
    column->addSpacing(4);
    row_sched = new KitSwitchRow(plx_i18n::tr("ss_sched_h"), plx_i18n::tr("ss_sched_d"));
    row_sched->setChecked(f.sched_enabled && *f.sched_enabled);
    connect(row_sched, &KitSwitchRow::toggled, this, [this](bool on) { _on_sched(on); });
    column->addWidget(row_sched);
    column->addSpacing(11);

    sched_seg = new KitSeg({{plx_i18n::tr("ss_sched_seg_every"), plx_i18n::tr("ss_sched_seg_every_sub")},
                            {plx_i18n::tr("ss_sched_seg_day"), plx_i18n::tr("ss_sched_seg_day_sub")}});
    // Page 0 is the hourly interval and page 1 the weekly time, in the order the segments and the
    // stacked pages are added. Any mode other than "weekly", or no mode at all, falls to page 0.
    const int page = f.sched_mode && *f.sched_mode == QLatin1String("weekly") ? 1 : 0;
    sched_seg->set_index(page, false);
    connect(sched_seg, &KitPickGroup::changed, this, [this](int i) { _on_sched_mode(i); });
    column->addWidget(sched_seg);
    column->addSpacing(9);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(9);
    sched_stack = new QStackedWidget;
    sched_stack->setObjectName(QStringLiteral("SchedStack"));

    auto* every = new QWidget;
    auto* every_row = new QHBoxLayout(every);
    every_row->setContentsMargins(0, 0, 0, 0);
    hours_edit = new QLineEdit;
    hours_edit->setValidator(new QIntValidator(1, SCHED_HOURS_MAX, hours_edit));
    hours_edit->setText(QString::number(f.sched_hours ? *f.sched_hours : 24));
    new ValidatedFieldKeeper(hours_edit);
    connect(hours_edit, &QLineEdit::editingFinished, this, [this] { _on_sched_hours(); });
    every_row->addWidget(new KitField(plx_i18n::tr("ss_f_every"), hours_edit, plx_i18n::tr("ss_unit_hours")));
    every_row->addStretch(1);
    sched_stack->addWidget(every);

    auto* weekly = new QWidget;
    auto* weekly_row = new QHBoxLayout(weekly);
    weekly_row->setContentsMargins(0, 0, 0, 0);
    weekly_row->setSpacing(12);
    day_combo = new QComboBox;
    const QLocale locale = _ui_locale();
    // Qt numbers weekdays from 1 for Monday, while sched_day counts from 0, hence d + 1 for the
    // name and d as the stored data.
    for (int d = 0; d < 7; ++d) day_combo->addItem(locale.dayName(d + 1, QLocale::LongFormat), d);
    at_combo = new QComboBox;
    // The item data is minutes after midnight and the label is made from it: 570 gives 570 / 60 =
    // 9 and 570 % 60 = 30, shown as 09:30.
    for (int m = 0; m < 24 * 60; m += _SCHED_SLOT_MIN)
        at_combo->addItem(QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0')), m);
    // findData gives -1 when nothing matches, and max turns that into the first item, so a day is
    // selected whatever was stored.
    day_combo->setCurrentIndex(std::max(0, day_combo->findData(f.sched_day ? ((*f.sched_day % 7) + 7) % 7 : 0)));
    at_combo->setCurrentIndex(std::max(0, at_combo->findData(_snap_at(f.sched_at ? QVariant(*f.sched_at) : QVariant()))));
    connect(day_combo, &QComboBox::currentIndexChanged, this, [this](int i) { _on_sched_when(i); });
    connect(at_combo, &QComboBox::currentIndexChanged, this, [this](int i) { _on_sched_when(i); });
    weekly_row->addWidget(new KitField(plx_i18n::tr("ss_f_day"), day_combo), 1);
    weekly_row->addWidget(new KitField(plx_i18n::tr("ss_f_time"), at_combo), 1);
    sched_stack->addWidget(weekly);
    sched_stack->setCurrentIndex(page);
    grid->addWidget(sched_stack, 0, 0, 1, 2);

    next_edit = new QLineEdit;
    next_edit->setReadOnly(true);
    next_edit->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(new KitField(plx_i18n::tr("ss_f_next"), next_edit), 1, 0, 1, 2);
    column->addLayout(grid);

    column->addSpacing(6);
    sched_words = micro({});
    column->addWidget(sched_words);
    column->addSpacing(8);
    column->addWidget(micro(plx_i18n::tr("ss_when_note")));
    column->addStretch(1);
    return scroll;
}

void ScanSetupDialog::_on_watch(bool on) {
    if (_building) return;
    ScanModelWidgets& w = win.scan_model();
    if (w.watch_cb) {
        // The window's own click handler is not this change.
        const QSignalBlocker block(w.watch_cb);
        w.watch_cb->setChecked(on);
    }
    // Must follow the change to the box, because this call acts on the box's state. With no
    // folders it clears the box again, so saving afterwards stores the state that really holds,
    // and _refresh_finish reads that state back into the row.
    win._apply_watch_state();
    _save();
}

void ScanSetupDialog::_on_sched(bool on) {
    if (_building) return;
    const SetupFields f = win.fields();
    if (!f.sched_enabled) return;
    // The old state has to be read before the write. Only a change from off to on restarts the
    // interval; a repeated "on" would otherwise push the next scan further away.
    const bool was = *f.sched_enabled;
    *f.sched_enabled = on;
    // The first scheduled scan is a whole interval away, never at once.
    if (on && !was && f.sched_last) *f.sched_last = std::floor(now());
    _save();
}

void ScanSetupDialog::_on_sched_mode(int index) {
    if (_building) return;
    const SetupFields f = win.fields();
    // Index 1 is the weekly segment; any other index is stored as "every".
    if (f.sched_mode) *f.sched_mode = index == 1 ? QStringLiteral("weekly") : QStringLiteral("every");
    // A new rhythm is counted from this moment, so time already passed under the old mode does not
    // make a scan due at once. The value is cut to whole seconds.
    if (f.sched_last) *f.sched_last = std::floor(now());
    _save();
}

// Shared by the day and time lists, so the index could belong to either and is ignored; both lists
// are read again instead.
void ScanSetupDialog::_on_sched_when(int) {
    if (_building) return;
    const SetupFields f = win.fields();
    const QVariant day = day_combo->currentData();
    const QVariant at = at_combo->currentData();
    // An invalid QVariant means that no item is selected, and both values then fall to 0: Monday,
    // and midnight in the line below.
    if (f.sched_day) *f.sched_day = day.isValid() ? ((day.toInt() % 7) + 7) % 7 : 0;
    if (f.sched_at) *f.sched_at = at.isValid() ? _snap_at(at) : 0;
    if (f.sched_last) *f.sched_last = std::floor(now());
    _save();
}

void ScanSetupDialog::_on_sched_hours() {
    if (_building) return;
    // Unreadable text gives 24, and the clamp keeps the result between 1 and SCHED_HOURS_MAX,
    // which also makes the later cast to int lossless. The field is rewritten with the value used,
    // even when the window has no such option.
    const long long n = std::clamp(whole_of(hours_edit->text()).value_or(24), 1LL, (long long)SCHED_HOURS_MAX);
    hours_edit->setText(QString::number(n));
    int* hours = win.fields().sched_hours;
    if (hours && *hours != n) _set_win_value(hours, int(n));
}

// Turns a stored or picked time into one that the time list contains. A value that is missing, not
// a number or not finite is replaced by SCHED_AT_DEFAULT; the result is then held between 0 and
// SCHED_AT_MAX and rounded down to the start of its slot.
int ScanSetupDialog::_snap_at(const QVariant& minutes) {
    bool ok = false;
    const double v = minutes.toDouble(&ok);
    const long long m = ok && std::isfinite(v) ? (long long)v : SCHED_AT_DEFAULT;
    const int clamped = int(std::clamp(m, 0LL, (long long)SCHED_AT_MAX));
    // Subtracting the remainder rounds down. If a slot were 30 minutes, 615 would lose 615 % 30 =
    // 15 and become 600, which is 10:00.
    return clamped - clamped % _SCHED_SLOT_MIN;
}

QString ScanSetupDialog::_next_scan_text() { return win.next_scan_text(); }

QString ScanSetupDialog::_when_summary() const {
    const ScanModelWidgets& w = win.scan_model();
    const bool watching = w.watch_cb && w.watch_cb->isChecked();
    const bool* sched = win.fields().sched_enabled;
    const bool scheduled = sched && *sched;
    // The case with both on has to come first, or the watch test below would answer for it and the
    // schedule would go unmentioned.
    if (watching && scheduled) return plx_i18n::tr("ss_sum_when_both");
    if (watching) return plx_i18n::tr("ss_sum_when_watch");
    if (scheduled) return plx_i18n::tr("ss_sum_when_sched");
    return plx_i18n::tr("ss_sum_when_off");
}

}  // namespace plx_ui
