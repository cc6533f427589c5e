// The rules part of the Choices pane: the keep rule, protected folders and
// files, archive members, the backup before a delete, ignored pairs, folder
// watching with its interval and method, the scheduled scan and the three
// card view switches. The part shows their state and flips their switches;
// the watch, schedule and view logic stays with their owners.

#include "ui/shell/panel/side_panel.h"

#include "core/log.h"
#include "core/member_key.h"
#include "engine/grouping/ignored_pairs.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/automation/watch_controller.h"
#include "ui/automation/watch_notices.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_lines.h"
#include "ui/kit/panel_rows.h"
#include "ui/kit/small_controls.h"
#include "ui/scan/protection.h"
#include "ui/scan/scan_model.h"
#include "ui/services/feature_tips.h"
#include "ui/services/safe_text.h"
#include "ui/services/settings_values.h"
#include "ui/shell/main_window.h"
#include "ui/shell/scan_bridge.h"
#include "ui/shell/setup_bridge.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace plx_ui {

namespace {

QString filled(const QString& text, plx_i18n::Fields fields) {
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

QPushButton* link(const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("PanelLink"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Returns the layout, while the panel registers the widget around it. Callers reach that widget
// with parentWidget(), and a refresh gets the layout back from it to refill the list.
QVBoxLayout* list_host(QVBoxLayout* into) {
    auto* host = new QWidget;
    auto* lay = new QVBoxLayout(host);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    into->addWidget(host);
    return lay;
}

// This can run while a click on one of these very lines is still being handled, since the handler
// of a path line ends in a refresh. deleteLater lets the line outlive its own signal, and hide
// takes it off the screen at once.
void empty_layout(QLayout* lay) {
    if (!lay) return;
    while (QLayoutItem* item = lay->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting a layout item does not delete its
        // widget.
        delete item;
    }
}

PanelRow* row_of(LazyRows& rows, const char* key) { return dynamic_cast<PanelRow*>(rows.peek(QString::fromLatin1(key))); }

QString on_off(bool on) { return plx_i18n::tr(on ? "pn_watch_on" : "pn_watch_off"); }

// One table drives building, restating and switching: each entry ties a row key and label to a
// state flag, a window action and the result view's toggle. A further card view switch needs an
// entry here and no new code in those loops.
constexpr ViewToggle VIEW_TOGGLES[] = {
    {"show_paths", "view_show_paths", &UiState::show_paths, &MainWindow::_paths_action, &ResultsHost::_toggle_show_paths},
    {"show_sizes", "view_show_sizes", &UiState::show_card_size, &MainWindow::_sizes_action,
     &ResultsHost::_toggle_show_sizes},
    {"ungrouped", "view_ungrouped", &UiState::ungrouped, &MainWindow::_ungrouped_action, &ResultsHost::_toggle_ungrouped},
};

}  // namespace

std::span<const ViewToggle> SidePanel::PN_VIEW_TOGGLES() { return VIEW_TOGGLES; }

// Trailing separators are cut first, so "C:\Photos\2021\" gives "2021" and not an empty name.
// Either slash counts, whichever comes last. A path of nothing but separators, such as "/", is
// returned whole.
QString SidePanel::_pn_last_part(const QString& path) {
    QString trimmed = path;
    while (trimmed.endsWith(QLatin1Char('/')) || trimmed.endsWith(QLatin1Char('\\'))) trimmed.chop(1);
    const qsizetype cut = std::max(trimmed.lastIndexOf(QLatin1Char('/')), trimmed.lastIndexOf(QLatin1Char('\\')));
    const QString part = trimmed.mid(cut + 1);
    return part.isEmpty() ? path : part;
}

// A realtime_available function set on the panel takes precedence; without one the watch
// controller gives the answer.
bool SidePanel::_pn_realtime_available() const {
    if (realtime_available) return realtime_available();
    return w_.watch_control().realtime_available();
}

// ---- Building ----------------------------------------------------------------------------

void SidePanel::_fill_rules_pane(QVBoxLayout* lay) {
    // Builds the rows with their lists empty. _refresh_rules_pane fills them later through the row
    // keys and registered names, so both sides must use the same strings.
    _pn_section(lay, plx_i18n::tr("pn_keep_rule_h"));
    PanelRow* keep = _pn_row(lay, QStringLiteral("keep_rule"), plx_i18n::tr("pn_keep_rule_row"), PanelRow::Kind::opens,
                             true, false, true);
    // The rule combo comes from the scan model and stays the holder of the choice. It is moved
    // into this row and hidden, and chips bound to it by name are shown in its place.
    if (QComboBox* rule = w_.scan_model.rule_combo) {
        rule->hide();
        keep->content_layout()->addWidget(rule);
    }
    ChipHost* keep_chips = _pn_combo_chips(QStringLiteral("rule_combo"));
    keep->content_layout()->addWidget(keep_chips->widget);
    register_pn(QStringLiteral("pn_keep_chips"), keep_chips->widget);

    _pn_section(lay, plx_i18n::tr("pn_protected_h"));
    PanelRow* dirs = _pn_row(lay, QStringLiteral("prot_dirs"), plx_i18n::tr("pn_prot_dirs_row"), PanelRow::Kind::opens,
                             true, false, true);
    // A refresh skips the count while this row is closed, so opening the row has to ask for the
    // summary.
    connect(dirs, &PanelRow::activated, this, [this] { _refresh_prot_summary(); });
    register_pn(QStringLiteral("pn_prot_lay"), list_host(dirs->content_layout())->parentWidget());
    QPushButton* dirs_more = link({});
    dirs_more->hide();
    dirs->content_layout()->addWidget(dirs_more, 0, Qt::AlignLeft);
    register_pn(QStringLiteral("pn_prot_more"), dirs_more);
    auto* sum = new PanelDim;
    sum->setWordWrap(true);
    sum->hide();
    dirs->content_layout()->addWidget(sum);
    register_pn(QStringLiteral("pn_prot_sum"), sum);
    QPushButton* protect_add = link(plx_i18n::tr("pn_protect_add"));
    dirs->content_layout()->addWidget(protect_add, 0, Qt::AlignLeft);
    register_pn(QStringLiteral("pn_protect_add"), protect_add);
    for (QPushButton* b : {dirs_more, protect_add})
        connect(b, &QPushButton::clicked, this, [this] {
            w_.manage_protected();
            _refresh_rules_pane();
        });

    PanelRow* files = _pn_row(lay, QStringLiteral("prot_files"), plx_i18n::tr("pn_prot_files_row"), PanelRow::Kind::opens, true);
    register_pn(QStringLiteral("pn_pfile_lay"), list_host(files->content_layout())->parentWidget());
    QPushButton* files_more = link({});
    files_more->hide();
    files->content_layout()->addWidget(files_more, 0, Qt::AlignLeft);
    register_pn(QStringLiteral("pn_pfile_more"), files_more);
    connect(files_more, &QPushButton::clicked, this, [this] {
        w_.protection().manage_protected_files();
        _refresh_rules_pane();
    });
    _pn_row(lay, QStringLiteral("zipped"), plx_i18n::tr("pn_zip_h"), PanelRow::Kind::stat, true);

    _pn_section(lay, plx_i18n::tr("pn_before_delete"));
    _pn_row(lay, QStringLiteral("backup_zip"), plx_i18n::tr("pn_zip_row"), PanelRow::Kind::toggle, true, false, true,
            [this] { _pn_toggle_backup_zip(); });

    _pn_section(lay, plx_i18n::tr("pn_ignored_h"));
    PanelRow* ignored = _pn_row(lay, QStringLiteral("ignored"), plx_i18n::tr("pn_ignored_row"), PanelRow::Kind::opens,
                                true, false, true);
    register_pn(QStringLiteral("pn_ign_lay"), list_host(ignored->content_layout())->parentWidget());
    QPushButton* ign_more = link({});
    ign_more->hide();
    ignored->content_layout()->addWidget(ign_more, 0, Qt::AlignLeft);
    register_pn(QStringLiteral("pn_ign_more"), ign_more);
    connect(ign_more, &QPushButton::clicked, this, [this] { w_._manage_ignored_pairs(); });

    _pn_section(lay, plx_i18n::tr("pn_watching"), w_.scan_model.watch_cb.data());
    PanelRow* watch = _pn_row(lay, QStringLiteral("watch_folders"), plx_i18n::tr("pn_watch_folders_row"),
                              PanelRow::Kind::opens, true, false, true);
    register_pn(QStringLiteral("pn_watch_list"), list_host(watch->content_layout())->parentWidget());
    QPushButton* add_folder = link(plx_i18n::tr("pn_add_folder"));
    watch->content_layout()->addWidget(add_folder, 0, Qt::AlignLeft);
    register_pn(QStringLiteral("pn_add_folder"), add_folder);
    connect(add_folder, &QPushButton::clicked, this, [this] {
        w_.choose_folder();
        _refresh_rules_pane();
    });
    // Added to the pane itself, not to the content of the watch row, so the warning can be seen
    // while that row is closed.
    auto* lost = new QLabel;
    lost->setObjectName(QStringLiteral("PanelWarnLine"));
    lost->setTextFormat(Qt::PlainText);
    lost->setWordWrap(true);
    lost->hide();
    lay->addWidget(lost);
    register_pn(QStringLiteral("pn_watch_lost"), lost);

    PanelRow* every = _pn_row(lay, QStringLiteral("watch_every"), plx_i18n::tr("pn_recheck_row"), PanelRow::Kind::opens,
                              true);
    auto* minutes = new MinutesChoice;
    minutes->setToolTip(_watch_interval_tip());
    // Set before the signal is connected, so that building the pane does not report a change of
    // interval.
    minutes->setValue(w_.watch._watch_interval_min);
    connect(minutes, &MinutesChoice::valueChanged, this, [this](int v) {
        w_.watch_control()._on_watch_interval_changed(QVariant(v));
        _refresh_rules_pane();
    });
    every->content_layout()->addWidget(minutes);
    register_pn(QStringLiteral("pn_watch_every"), minutes);

    PanelRow* how = _pn_row(lay, QStringLiteral("watch_how"), plx_i18n::tr("pn_watch_how"), PanelRow::Kind::opens, true);
    auto* mode = new QComboBox;
    mode->hide();
    // The order has to match WATCH_MODES, because a position in the combo is used as a position in
    // that table: the change handler gets the bare index, and the stored mode is shown by its
    // place there.
    for (const char* key : {"watch_mode_auto", "watch_mode_realtime", "watch_mode_timer"}) mode->addItem(plx_i18n::tr(key));
    const bool live = _pn_realtime_available();
    // The real-time entry, at index 1, is disabled and not removed, so the timer mode keeps index
    // 2.
    if (!live)
        if (auto* model = qobject_cast<QStandardItemModel*>(mode->model()))
            if (QStandardItem* item = model->item(1)) item->setEnabled(false);
    mode->setToolTip(live ? _wrap_tip(plx_i18n::tr("tt_watch_mode")) : _warn_tip(plx_i18n::tr("tt_watch_mode_off")));
    how->content_layout()->addWidget(mode);
    register_pn(QStringLiteral("pn_watch_mode"), mode);
    const auto known = std::find(WATCH_MODES.begin(), WATCH_MODES.end(), w_.watch._watch_mode);
    // A stored mode that WATCH_MODES does not hold shows entry 0, the automatic one.
    // _show_watch_mode finds the combo by its registered name, so this call has to come after
    // register_pn.
    _show_watch_mode(known == WATCH_MODES.end() ? 0 : int(known - WATCH_MODES.begin()));
    connect(mode, &QComboBox::currentIndexChanged, this, [this](int idx) { w_.watch_control()._on_watch_mode_changed(idx); });
    // The combo stays hidden and holds the choice; the chips stand in for it and take their
    // enabled state from its entries at each refresh.
    ChipHost* mode_chips = _pn_combo_chips(QStringLiteral("pn_watch_mode"));
    how->content_layout()->addWidget(mode_chips->widget);
    register_pn(QStringLiteral("pn_watch_mode_chips"), mode_chips->widget);

    _pn_row(lay, QStringLiteral("sched"), plx_i18n::tr("pn_sched"), PanelRow::Kind::toggle, true, false, false,
            [this] { _pn_toggle_sched(); });

    _pn_section(lay, plx_i18n::tr("pn_cards_h"));
    bool first = true;
    for (const ViewToggle& view : PN_VIEW_TOGGLES()) {
        const QString key = QString::fromLatin1(view.key);
        _pn_row(lay, key, plx_i18n::tr(view.label_key), PanelRow::Kind::toggle, true, false, first,
                [this, key] { _pn_toggle_view(key); });
        first = false;
    }
    lay->addStretch(1);
}

// ---- The watch controls, set without signals ---------------------------------------------

void SidePanel::_show_watch_interval(int minutes) {
    // Without the blocker, valueChanged would send the value back to the watch controller as if
    // the user had picked it.
    if (auto* choice = pn_peek_as<MinutesChoice>(QStringLiteral("pn_watch_every"))) {
        const QSignalBlocker block(choice);
        choice->setValue(minutes);
    }
}

void SidePanel::_show_watch_mode(int index) {
    auto* combo = pn_peek_as<QComboBox>(QStringLiteral("pn_watch_mode"));
    if (!combo) return;
    // With three entries -1 becomes 0 and 7 becomes 2, so an index out of range cannot clear the
    // selection.
    int want = std::clamp(index, 0, combo->count() - 1);
    // A stored real-time mode without the change notifier shows the automatic one.
    if (want == 1 && !_pn_realtime_available()) want = 0;
    // A blocked combo tells nobody of the change, the chips included; _refresh_rules_pane brings
    // them in line.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(want);
}

// ---- Restating ---------------------------------------------------------------------------

void SidePanel::_refresh_rules_pane() {
    // There is nothing to restate until the rows exist. watch_folders is looked for by name
    // because the review part puts its rows into the same store.
    if (pn_rows.size() == 0) return;
    if (!pn_rows.contains(QStringLiteral("watch_folders"))) return;

    // An exception from the hint is logged and goes no further, so the rows below are still
    // restated.
    try {
        w_.watch_notices()._update_watch_hint();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not refresh the watch hint");
    }
    const bool watching = w_.scan_model.watch_cb && w_.scan_model.watch_cb->isChecked();
    const QStringList& folders = w_.lists.folders;
    const QString off_why = watching ? QString() : plx_i18n::tr("pn_watch_off_why");
    if (PanelRow* row = row_of(pn_rows, "watch_folders")) {
        row->set_value(plx_i18n::tr_n("pn_n_folders", folders.size(), {{"n", plx_i18n::group_num(folders.size())}}));
        row->set_on(watching && !folders.isEmpty());
        row->set_reason(off_why);
    }
    if (auto* list = pn_peek_as<QWidget>(QStringLiteral("pn_watch_list"))) {
        empty_layout(list->layout());
        // At most PN_LIST_N folders are listed, each by its last part; the row value above still
        // gives the full number.
        for (qsizetype i = 0; i < std::min<qsizetype>(folders.size(), PN_LIST_N); ++i) {
            auto* line = new PanelSplit(_pn_last_part(folders[i]), QString());
            // Qt shows tooltip text that looks like markup as rich text, so the full path goes
            // through _as_plain.
            line->setToolTip(_as_plain(folders[i]));
            list->layout()->addWidget(line);
        }
    }
    const bool realtime = watching && w_.watch_control().realtime_live();
    if (PanelRow* row = row_of(pn_rows, "watch_every")) {
        const int minutes = pn_peek_as<MinutesChoice>(QStringLiteral("pn_watch_every"))
                                ? pn_peek_as<MinutesChoice>(QStringLiteral("pn_watch_every"))->value()
                                : w_.watch._watch_interval_min;
        row->set_value(realtime ? plx_i18n::tr("pn_watch_realtime")
                                : plx_i18n::tr_n("pn_n_minutes", minutes, {{"n", plx_i18n::group_num(minutes)}}));
        row->set_on(watching);
        row->set_reason(off_why);
    }
    if (PanelRow* row = row_of(pn_rows, "watch_how")) {
        row->set_on(watching);
        row->set_reason(off_why);
    }
    if (auto* lost = pn_peek_as<QLabel>(QStringLiteral("pn_watch_lost"))) {
        QString text;
        // Stops at the first folder that cannot be scanned, so the line names one folder even when
        // several are out of reach.
        for (const QString& folder : folders)
            if (!w_._is_scannable_dir(folder)) {
                text = filled(plx_i18n::tr("pn_watch_unplugged"), {{"root", folder}});
                break;
            }
        // The fallback warning needs all of these together: watching is on, the mode is not the
        // timer, real-time watching is available, and yet it is not live. A folder out of reach
        // goes first and keeps its own message.
        const bool wants_realtime = w_.watch._watch_mode != u"timer" && _pn_realtime_available();
        if (text.isEmpty() && watching && !realtime && wants_realtime) text = plx_i18n::tr("pn_watch_fell_back");
        lost->setText(text);
        lost->setVisible(!text.isEmpty() && watching);
    }

    if (PanelRow* row = row_of(pn_rows, "sched")) {
        const bool on = w_.sched._sched_enabled;
        const QString next = w_.setup_bridge().next_scan_text();
        // While the schedule is off the row shows just the next-scan text. While it is on, the
        // summary goes before it as "summary · next", unless the summary is missing or empty.
        QString value = next;
        if (on) {
            const std::optional<QString> what = w_.sched_summary_text();
            if (what && !what->isEmpty()) value = *what + QStringLiteral(" · ") + next;
        }
        row->set_value(value);
        row->set_on(on);
    }

    ChipHost* keep_chips = chip_host_of(pn_peek(QStringLiteral("pn_keep_chips")));
    if (keep_chips) _lock_branch(keep_chips->widget, !_panel_is_live());
    if (PanelRow* row = row_of(pn_rows, "keep_rule")) {
        if (const QString name = _pn_rule_name(); !name.isEmpty()) row->set_value(name);
        row->set_on(true);
    }
    if (keep_chips) _pn_sync_combo_chips(keep_chips);
    if (ChipHost* mode_chips = chip_host_of(pn_peek(QStringLiteral("pn_watch_mode_chips")))) {
        _pn_sync_combo_chips(mode_chips);
        if (const QComboBox* combo = combo_named(mode_chips->combo)) {
            const auto* model = qobject_cast<const QStandardItemModel*>(combo->model());
            // Chip i stands for combo entry i. A disabled entry disables its chip, which then
            // borrows the combo's tooltip to explain why the mode is off; an enabled chip has its
            // tooltip cleared.
            for (std::size_t i = 0; i < mode_chips->chips.size(); ++i) {
                KitChip* chip = mode_chips->chips[i];
                const QStandardItem* item = model ? model->item(int(i)) : nullptr;
                if (!chip || !item) continue;
                chip->setEnabled(item->isEnabled());
                chip->setToolTip(item->isEnabled() ? QString() : combo->toolTip());
            }
        }
    }

    // Rebuilds one list of paths with a removal mark on each line. drop and path are copied into
    // the handler because it runs after this call has returned. The refresh that follows the drop
    // rebuilds the list, the clicked line included.
    const auto fill_list = [this](const char* lay_name, const QStringList& paths, const std::function<void(const QString&)>& drop) {
        auto* host = pn_peek_as<QWidget>(QString::fromLatin1(lay_name));
        if (!host) return;
        empty_layout(host->layout());
        for (qsizetype i = 0; i < std::min<qsizetype>(paths.size(), PN_LIST_N); ++i) {
            const QString path = paths[i];
            auto* pair = new PanelPair(_pn_last_part(path), QStringLiteral("\u2715"));
            pair->setToolTip(_as_plain(path));
            connect(pair, &PanelPair::acted, this, [this, drop, path] {
                drop(path);
                _refresh_rules_pane();
            });
            host->layout()->addWidget(pair);
        }
    };
    const auto more = [this](const char* name, qsizetype rest) {
        if (auto* button = pn_peek_as<QPushButton>(QString::fromLatin1(name))) {
            button->setText(plx_i18n::tr_n("pn_protected_more", rest, {{"n", plx_i18n::group_num(rest)}}));
            button->setVisible(rest > 0);
        }
    };

    const QStringList dirs = w_.lists.protected_dirs;
    fill_list("pn_prot_lay", dirs, [this](const QString& p) { w_.protection()._unprotect_folder_path(p); });
    if (PanelRow* row = row_of(pn_rows, "prot_dirs")) {
        row->set_value(dirs.isEmpty() ? QString() : plx_i18n::group_num(dirs.size()));
        row->set_on(!dirs.isEmpty());
    }
    _refresh_prot_summary();
    // If PN_LIST_N were 5, 8 folders would give 3 and 4 folders would give 0, which hides the
    // link.
    more("pn_prot_more", std::max<qsizetype>(0, dirs.size() - PN_LIST_N));

    const QStringList files = w_.lists.protected_files;
    fill_list("pn_pfile_lay", files, [this](const QString& p) { w_.protection()._unprotect_file_path(p); });
    if (PanelRow* row = row_of(pn_rows, "prot_files")) {
        row->set_value(files.isEmpty() ? QString() : plx_i18n::group_num(files.size()));
        row->set_on(!files.isEmpty());
        // The folder row gets no such reason when its list is empty, as its content holds the link
        // for adding a first folder.
        row->set_reason(files.isEmpty() ? plx_i18n::tr("pn_why_no_prot_files") : QString());
    }
    more("pn_pfile_more", std::max<qsizetype>(0, files.size() - PN_LIST_N));

    _refresh_zip_row();
    if (PanelRow* row = row_of(pn_rows, "backup_zip")) {
        const bool on = w_._settings_attrs()._backup_zip;
        row->set_value(on_off(on));
        row->set_on(on);
    }

    std::int64_t total = 0;
    std::vector<plx_grouping::IgnoredPairRow> newest;
    // The count comes first, and rows are loaded just when it is above zero. If loading fails
    // after the count succeeded, both are reset, so the row does not show a number over an empty
    // list.
    try {
        total = plx_grouping::_ignore_pairs_count(true);
        if (total > 0) newest = plx_grouping::_ignore_pairs_load_meta(PN_LIST_N, QString(), true);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not read the ignored pairs for the panel");
        total = 0;
        newest.clear();
    }
    if (auto* host = pn_peek_as<QWidget>(QStringLiteral("pn_ign_lay"))) {
        empty_layout(host->layout());
        int listed = 0;
        for (const plx_grouping::IgnoredPairRow& pair : newest) {
            // A pair with an empty side is not drawn and so not counted as listed: of 12 pairs
            // with 5 loaded and 1 of them blank, 4 are listed and the link speaks of 8 more.
            if (pair.a.isEmpty() || pair.b.isEmpty()) continue;
            auto* line = new PanelPair(_pn_last_part(pair.a) + QStringLiteral(" \u2194 ") + _pn_last_part(pair.b),
                                       QStringLiteral("\u2715"));
            line->setToolTip(_as_plain(pair.a + QLatin1Char('\n') + pair.b));
            connect(line, &PanelPair::acted, this, [this] { w_._manage_ignored_pairs(); });
            host->layout()->addWidget(line);
            ++listed;
        }
        if (auto* button = pn_peek_as<QPushButton>(QStringLiteral("pn_ign_more"))) {
            const std::int64_t rest = std::max<std::int64_t>(0, total - listed);
            button->setText(plx_i18n::tr_n("pn_ignored_more", rest, {{"n", plx_i18n::group_num(rest)}}));
            button->setVisible(rest > 0);
        }
    }
    if (PanelRow* row = row_of(pn_rows, "ignored")) {
        row->set_value(total > 0 ? plx_i18n::group_num(total) : QString());
        row->set_on(total > 0);
        row->set_reason(total > 0 ? QString() : plx_i18n::tr("pn_why_no_ignored"));
    }

    for (const ViewToggle& view : PN_VIEW_TOGGLES())
        if (PanelRow* row = row_of(pn_rows, view.key)) {
            const bool on = ui_state().*view.flag;
            row->set_value(on_off(on));
            row->set_on(on);
        }
}

// The count walks every file of the result through the protection test, so
// it is worked out only while the row is open and kept until the result or
// the protected lists change; over a large result on the thread pool, the
// line reading "counting…" meanwhile.
void SidePanel::_refresh_prot_summary() {
    auto* sum = pn_peek_as<QLabel>(QStringLiteral("pn_prot_sum"));
    auto* row = dynamic_cast<PanelRow*>(pn_rows.peek(QStringLiteral("prot_dirs")));
    if (!sum) return;
    const QStringList& dirs = w_.lists.protected_dirs;
    // With protected folders but a closed row the label keeps its earlier text; opening the row
    // comes back here.
    sum->setVisible(!dirs.isEmpty());
    if (dirs.isEmpty() || !row || !row->is_open()) return;
    const std::optional<std::int64_t> here = _protected_count_known();
    if (!here) {
        // No value means the count is still running; this method is called again once it is in.
        sum->setText(plx_i18n::tr("pn_counting"));
        return;
    }
    // The two parts have their own numbers and plural forms, so the folder part is built first and
    // put into the other as a field.
    const QString where = plx_i18n::tr_n("pn_prot_from", dirs.size(), {{"n", plx_i18n::group_num(dirs.size())}});
    sum->setText(plx_i18n::tr_n("pn_prot_here", *here, {{"n", plx_i18n::group_num(*here)}, {"where", where}}));
}

// Gives the count when it is known or cheap to get, and no value while a worker is at it. No
// protection at all gives 0, a memo with the same key is reused, up to REPORT_SYNC_MAX_SETS sets
// are counted at once, and a larger result goes to the pool.
std::optional<std::int64_t> SidePanel::_protected_count_known() {
    if (w_.lists.protected_dirs.isEmpty() && w_.lists.protected_files.isEmpty()) return 0;
    // The key holds what the count depends on: the result and both protected lists. A copy goes
    // with the task, so the worker does not read the window's own lists.
    const ProtSummaryKey key{w_.results.current_groups, w_.lists.protected_dirs, w_.lists.protected_files};
    if (_prot_summary_memo && _prot_summary_memo->first == key) return _prot_summary_memo->second;
    if (!key.groups || key.groups->size() <= REPORT_SYNC_MAX_SETS) {
        _prot_summary_memo.emplace(key, protected_result_count());
        return _prot_summary_memo->second;
    }
    // An equal pending key means this very count is under way; without the test each refresh
    // meanwhile would start another walk.
    if (_prot_summary_pending && *_prot_summary_pending == key) return std::nullopt;
    // A newer key replaces this one, and the answer of the older task then fails the comparison at
    // its end and is dropped.
    _prot_summary_pending = key;
    // The snapshot is taken on the calling thread, and the worker tests paths against it instead
    // of the live protection.
    auto test = std::make_shared<ProtectionSnapshot>(w_.protection().snapshot());
    // The panel may be destroyed while the worker counts. The guarded pointer turns null then, and
    // it is looked at in the queued call, not in the worker.
    QPointer<SidePanel> panel(this);
    QThreadPool::globalInstance()->start([panel, key, test] {
        const std::int64_t n = test->empty() ? 0
                                             : protected_count_of(key.groups, [&test](const QString& p) {
                                                   return test->_path_is_protected(p);
                                               });
        // Queued to the application object, so the memo, label and pill are touched on its thread.
        // The panel is not the receiver because it may be gone by then.
        QMetaObject::invokeMethod(
            qApp,
            [panel, key, n] {
                // Lists or result changed meanwhile: a newer count is on its way.
                if (!panel || !panel->_prot_summary_pending || *panel->_prot_summary_pending != key) return;
                panel->_prot_summary_pending.reset();
                // The memo has to be filled before the refresh below, which asks
                // _protected_count_known again and must find the number there.
                panel->_prot_summary_memo.emplace(key, n);
                panel->_refresh_prot_summary();
                panel->w_.scan_bridge()._sync_bar_pill();
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

// One pass over every file per result, not per restatement; over a large
// result on the thread pool, the row hidden until the count is in.
void SidePanel::_refresh_zip_row() {
    PanelRow* row = row_of(pn_rows, "zipped");
    if (!row) return;
    const plx_models::SetListPtr& groups = w_.results.current_groups;
    // The memo is good for one result list and is passed over once current_groups is another. A
    // null list takes the direct path and counts as 0 and 0.
    if (!_zip_memo || _zip_memo->first != groups) {
        if (!groups || groups->size() <= REPORT_SYNC_MAX_SETS) {
            _zip_memo.emplace(groups, zip_count_of(groups));
        } else if (!_zip_pending || *_zip_pending != groups) {
            _zip_pending = groups;
            QPointer<SidePanel> panel(this);
            QThreadPool::globalInstance()->start([panel, groups] {
                const auto counted = zip_count_of(groups);
                QMetaObject::invokeMethod(
                    qApp,
                    [panel, groups, counted] {
                        if (!panel || !panel->_zip_pending || *panel->_zip_pending != groups) return;
                        panel->_zip_pending.reset();
                        panel->_zip_memo.emplace(groups, counted);
                        panel->_refresh_zip_row();
                    },
                    Qt::QueuedConnection);
            });
        }
    }
    // A memo left from an earlier list is not shown: until the new count is in, both numbers are 0
    // and the row is hidden.
    const bool known = _zip_memo && _zip_memo->first == groups;
    const auto [archives, members] = known ? _zip_memo->second : std::pair<std::int64_t, std::int64_t>(0, 0);
    const bool any = members > 0;
    row->set_value(any ? filled(plx_i18n::tr("pn_zip_count"), {{"n", plx_i18n::group_num(members)},
                                                                {"z", plx_i18n::group_num(archives)}})
                       : QString());
    row->set_on(any);
    row->setVisible(any);
}

std::pair<std::int64_t, std::int64_t> SidePanel::_panel_zip_count() const { return zip_count_of(w_.results.current_groups); }

// Any thread: it only reads the sets.
std::pair<std::int64_t, std::int64_t> SidePanel::zip_count_of(const plx_models::SetListPtr& groups) {
    // Members are counted one by one, archives once each through the set: three photos in a.zip
    // and one in b.zip give 2 archives and 4 members, returned in that order.
    std::set<QString> archives;
    std::int64_t members = 0;
    if (!groups) return {0, 0};
    for (const plx_models::SetPtr& set : *groups) {
        if (!set) continue;
        for (const plx_models::PhotoPtr& file : set->members) {
            if (!file || !plx_const::is_member_key(file->path)) continue;
            ++members;
            archives.insert(plx_const::split_key(file->path).first);
        }
    }
    return {std::int64_t(archives.size()), members};
}

// ---- Switches ----------------------------------------------------------------------------

void SidePanel::_pn_toggle_backup_zip() {
    // A reference, so the flip lands in the window's settings before they are saved. If saving
    // fails the new state still holds in memory and the failure is logged.
    bool& on = w_._settings_attrs()._backup_zip;
    on = !on;
    try {
        if (!w_._save_settings()) PLX_DEBUG("could not persist the backup-zip rule");
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not persist the backup-zip rule");
    }
    _refresh_rules_pane();
}

void SidePanel::_pn_toggle_sched() {
    // Flipped before saving, so that the new state is there to be stored; a failed save does not
    // turn it back.
    w_.sched._sched_enabled = !w_.sched._sched_enabled;
    try {
        if (!w_._save_settings()) PLX_DEBUG("could not persist the schedule");
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not persist the schedule");
    }
    _refresh_rules_pane();
}

void SidePanel::_pn_toggle_view(const QString& key) {
    for (const ViewToggle& view : PN_VIEW_TOGGLES()) {
        if (key != QLatin1String(view.key)) continue;
        QAction* action = w_.*view.action;
        if (!action) return;
        const bool want = !action->isChecked();
        {
            // The new state is taken from the window's action. Setting it under a blocker keeps
            // the action's own signals quiet, so the toggle below is called from here and not a
            // second time through them.
            const QSignalBlocker block(action);
            action->setChecked(want);
        }
        if (results) (results->*view.toggle)(want);
        // The row is restated from ui_state and not from the action, so the refresh has to follow
        // the toggle call.
        _refresh_rules_pane();
        return;
    }
}

}  // namespace plx_ui
