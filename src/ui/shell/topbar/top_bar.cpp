// The top bar, the action row, the More menu, the view toggles and the
// hidden combos that hold every results choice.

#include "ui/shell/main_window.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/animated.h"
#include "ui/kit/labels.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/work_controls.h"
#include "ui/scan/live_display.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/settings_values.h"
#include "ui/services/ui_numbers.h"
#include "ui/services/ui_state.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/scan_bridge.h"
#include "ui/shell/topbar/top_bar.h"
#include "ui/theme/colours.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace plx_ui {

namespace {

QString t(const char* key) { return plx_i18n::tr(key); }
// fromUtf8 matters here, as some of the tooltips below hold characters outside ASCII, such as
// dashes and a star.
QString tt(const char* english) { return plx_i18n::trt(QString::fromUtf8(english)); }

QPushButton* ghost(const QString& text, QWidget* parent) {
    auto* btn = new QPushButton(text, parent);
    btn->setObjectName(QStringLiteral("Ghost"));
    return btn;
}

}  // namespace

// Qt menus read a single "&" as the mark of an access key and a tab as the start of the shortcut
// column. So "Copy & move" with the hint "F1" becomes "Copy && move", a tab, then "F1". Only the
// label is escaped; the hint is appended as it stands.
QString more_row_text(const QString& label, const QString& hint) {
    QString text = label;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return hint.isEmpty() ? text : text + QLatin1Char('\t') + hint;
}

// ---- Top bar --------------------------------------------------------------------------

QWidget* MainWindow::_build_topbar() {
    // Only noted in the log; the bar is still built, with the sidebar setting below found missing
    // and therefore left alone.
    if (look._boot_cfg.empty()) PLX_DEBUG("top bar built without settings loaded");
    TopBarWidgets& tb = top;
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("Topbar"));
    bar->setMinimumHeight(TOPBAR_MIN_H);
    tb.topbar = bar;
    auto* outer = new QVBoxLayout(bar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(14, 6, 24, 4);
    row->setSpacing(10);
    // The stretch gives this row the height left over, with the filter chips keeping to their own
    // height beneath it.
    outer->addLayout(row, 1);

    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    // Works as a pair with the stretch added after the phase strip: together they centre the
    // column vertically, however many of its lines are showing.
    left->addStretch(1);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    tb.hero = new ElideLabel(t("status_ready"), bar);
    tb.hero->setObjectName(QStringLiteral("Hero"));
    // Plain text keeps characters such as "<" in a message from being read as markup, which a
    // label's automatic detection might do.
    tb.hero->setTextFormat(Qt::PlainText);
    head->addWidget(tb.hero);
    tb.pulse_dot = new DualRing(PULSE_DOT_PX, bar);
    tb.pulse_dot->setObjectName(QStringLiteral("PulseDot"));
    tb.pulse_dot->hide();
    head->addWidget(tb.pulse_dot, 0, Qt::AlignVCenter);
    head->addStretch(1);
    left->addLayout(head);
    tb.hero_label = new ElideLabel(t("add_folder_then_scan"), bar);
    tb.hero_label->setObjectName(QStringLiteral("HeroLabel"));
    tb.hero_label->setTextFormat(Qt::PlainText);
    left->addWidget(tb.hero_label);
    tb.stats_label = new QLabel(bar);
    tb.stats_label->setObjectName(QStringLiteral("HeroLabel"));
    tb.stats_label->setTextFormat(Qt::PlainText);
    tb.stats_label->setWordWrap(true);
    left->addWidget(tb.stats_label);

    auto* strip = new QWidget(bar);
    strip->setObjectName(QStringLiteral("PhaseStrip"));
    // The strip is hidden as a whole, and its ticks, word and pill are hidden one by one as well,
    // so showing the strip does not bring up parts that have nothing to say.
    strip->hide();
    tb.phase_strip = strip;
    auto* strip_row = new QHBoxLayout(strip);
    strip_row->setContentsMargins(0, 2, 0, 0);
    strip_row->setSpacing(8);
    tb.phase_ticks = new PhaseTicks({SCAN_STEPS[0], SCAN_STEPS[1], SCAN_STEPS[2], SCAN_STEPS[3]}, strip);
    tb.phase_ticks->hide();
    strip_row->addWidget(tb.phase_ticks, 0, Qt::AlignVCenter);
    tb.phase_word = new QLabel(strip);
    tb.phase_word->setObjectName(QStringLiteral("PhaseWord"));
    tb.phase_word->hide();
    strip_row->addWidget(tb.phase_word, 0, Qt::AlignVCenter);
    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    // The leading stretch pushes chips appended after it to the right-hand end. Code that empties
    // this row has to leave the stretch in place.
    chips->addStretch(1);
    tb._drive_chip_row = chips;
    strip_row->addLayout(chips, 1);
    tb.pending_pill = new QLabel(strip);
    tb.pending_pill->setObjectName(QStringLiteral("PendingPill"));
    tb.pending_pill->setTextFormat(Qt::PlainText);
    tb.pending_pill->hide();
    strip_row->addWidget(tb.pending_pill);
    left->addWidget(strip);
    left->addStretch(1);
    row->addLayout(left, 1);

    tb.num_box = new NumberColumn(bar);
    row->addWidget(tb.num_box, 0, Qt::AlignVCenter);

    // Holds the phase line the scan handlers read back; never shown.
    tb.phase_label = new QLabel(bar);
    tb.phase_label->setObjectName(QStringLiteral("PhaseLabel"));
    tb.phase_label->hide();

    auto* filter_host = new QWidget(bar);
    filter_host->setObjectName(QStringLiteral("FilterChips"));
    auto* filter_lay = new QHBoxLayout(filter_host);
    filter_lay->setContentsMargins(14, 0, 14, 6);
    filter_lay->setSpacing(6);
    filter_host->hide();
    tb.filter_chips = filter_host;
    tb._filter_chips_lay = filter_lay;
    outer->addWidget(filter_host);

    // The search box made in here is handed to central a few lines down, so this call must stay
    // ahead of that.
    _build_action_buttons();
    _build_view_toggles();
    _build_hidden_combos();

    central.hero = tb.hero;
    central.search_box = tb.search_box;
    // The scan side works through this struct and not through top. Each rebuild must fill it
    // again, since the widgets it was given before belong to the earlier bar.
    ScanChrome& chrome = scan_bridge().chrome;
    chrome.hero = tb.hero.data();
    chrome.hero_label = tb.hero_label.data();
    chrome.stats_label = tb.stats_label.data();
    chrome.phase_label = tb.phase_label.data();
    chrome.phase_ticks = tb.phase_ticks.data();
    chrome.phase_word = tb.phase_word.data();
    chrome.pending_pill = tb.pending_pill.data();
    chrome.pulse_dot = tb.pulse_dot.data();
    chrome.phase_strip = tb.phase_strip.data();
    chrome.drive_chip_row = tb._drive_chip_row.data();
    chrome.num_box = tb.num_box.data();
    // Comes after num_box is handed over, so that the new column is the one brought up to date.
    scan_bridge().live_display()._sync_num_column();
    // Only an explicit false collapses the sidebar. A missing key, or a value that is not a
    // boolean, leaves the flag as it was.
    if (const plx_json::Value* open = look._boot_cfg.find(u"sidebar_default_open"); open && open->is_bool() && !open->as_bool())
        _sidebar_start_collapsed = true;
    return bar;
}

// The buttons and search box start as children of the top bar. _build_action_row later moves the
// search box, undo, redo, More and settings into its own row; the deep button stays here, hidden
// and disabled.
void MainWindow::_build_action_buttons() {
    TopBarWidgets& tb = top;
    QWidget* bar = tb.topbar;
    tb.search_box = new QLineEdit(bar);
    tb.search_box->setObjectName(QStringLiteral("SearchBox"));
    tb.search_box->setPlaceholderText(t("filter_results"));
    tb.search_box->setToolTip(_key_hint(tt("Show only the sets with this text in a file path or name"), u"find"));
    tb.search_box->setMinimumSize(200, 30);
    // A child of the search box, so a rebuild that deletes the box takes the timer and any pending
    // filter run with it.
    auto* timer = new QTimer(tb.search_box);
    timer->setSingleShot(true);
    timer->setInterval(SEARCH_DEBOUNCE_MS);
    tb._search_timer = timer;
    // Each change starts the 250 ms wait over, so the filter runs once after a pause in typing.
    // Keys at 0, 100 and 200 ms lead to a single run at about 450 ms.
    connect(tb.search_box, &QLineEdit::textChanged, timer, [timer] { timer->start(); });
    connect(timer, &QTimer::timeout, this, [this] {
        // Looked up when the timer fires, so a function put in after the bar was built still takes
        // effect.
        if (top.search_filter) top.search_filter();
        else _apply_content_filter();
    });

    const QString ink = plx_theme::icon_ink();
    tb.undo_btn = ghost({}, bar);
    _set_btn_icon(tb.undo_btn.data(), u"undo", ink, 16, QStringLiteral("\u21B6"));
    tb.undo_btn->setEnabled(false);
    tb.undo_btn->setToolTip(t("undo") + QStringLiteral(" \u2014 ") + tt("Undo last removal (Ctrl + Z)"));
    connect(tb.undo_btn, &QPushButton::clicked, this, [this] { undo_last(); });
    tb.redo_btn = ghost({}, bar);
    _set_btn_icon(tb.redo_btn.data(), u"redo", ink, 16, QStringLiteral("\u21B7"));
    tb.redo_btn->setEnabled(false);
    tb.redo_btn->setToolTip(t("redo") + QStringLiteral(" \u2014 ") + tt("Redo last undone removal"));
    connect(tb.redo_btn, &QPushButton::clicked, this, [this] { redo_last(); });

    tb.deep_btn = ghost(t("deep"), bar);
    tb.deep_btn->setEnabled(false);
    tb.deep_btn->hide();
    tb.deep_btn->setToolTip(tt("Re-run Deep Analyze on current groups.\nDeep analysis runs automatically after each "
                               "scan.\nClick to manually re-run (e.g. after changing similarity)."));
    connect(tb.deep_btn, &QPushButton::clicked, this, [this] { _start_deep_analyze(); });

    tb.more_btn = ghost(t("more"), bar);
    tb.more_btn->setToolTip(tt("Review tools, export, insights and history"));
    // The menu is built at each click, which gives it the current theme ink and the current scan
    // lock. It opens with its corner at the button's lower left edge, and popup returns without
    // waiting for a choice.
    connect(tb.more_btn, &QPushButton::clicked, this, [this] {
        QMenu* menu = _build_more_menu();
        if (!menu || !top.more_btn) return;
        menu->popup(top.more_btn->mapToGlobal(QPoint(0, top.more_btn->height())));
    });
    // Built once up front too, so that the menu, its recent scans submenu and the list of lockable
    // actions exist before the first click.
    _build_more_menu();

    tb.settings_btn = ghost(t("settings"), bar);
    tb.settings_btn->setToolTip(_key_hint(tt("Open settings dialog"), u"settings"));
    connect(tb.settings_btn, &QPushButton::clicked, this, [this] { _show_settings(); });
}

// The More menu, made afresh: the old one goes when the new one is made.
QMenu* MainWindow::_build_more_menu() {
    TopBarWidgets& tb = top;
    if (!tb.more_btn) return nullptr;
    // Deleted later and not at once, because the old menu may still be handling an event, such as
    // the click that led here.
    if (tb._more_menu) tb._more_menu->deleteLater();
    // The list refers to actions of the old menu; they have to go before the new menu's entry is
    // added.
    tb._scan_lock_actions.clear();
    auto* menu = new QMenu(tb.more_btn);
    tb._more_menu = menu;
    const QString ink = plx_theme::icon_ink();
    const auto icon = [&ink](const char* name) { return _icon_in(QString::fromLatin1(name), ink, 16); };

    // Row 0 of MORE_ROWS is the submenu and row 1 the separator. Both are made by hand here, which
    // is why the loop further down starts at 2.
    auto* recent = menu->addMenu(icon(MORE_ROWS[0].icon), more_row_text(t(MORE_ROWS[0].key)));
    tb._recent_scans_menu = recent;
    _fill_recent_scans_menu();
    // Filled once above and again each time it is about to open, so scans saved while the menu
    // exists show up.
    connect(recent, &QMenu::aboutToShow, this, [this] { _fill_recent_scans_menu(); });
    // A submenu is locked through the action that stands for it in its parent menu. It is the only
    // entry put in this list, so the plain rows stay out of it.
    tb._scan_lock_actions.append(recent->menuAction());
    menu->addSeparator();

    // Matched to MORE_ROWS by position alone, from row 2 on: the last row, index 7, runs entry 5,
    // the shortcuts. The six entries must follow the order of the six plain rows, and a row added
    // there needs its function added at the same place here.
    const std::function<void()> runs[] = {
        [this] { _open_help(); },
        [this] { _show_intro(); },
        [this] { _show_about(); },
        [this] { _check_for_updates(); },
        [this] { _report_problem(); },
        [this] { _show_shortcuts(); },
    };
    for (std::size_t i = 2; i < std::size(MORE_ROWS); ++i) {
        const MoreRow& r = MORE_ROWS[i];
        QAction* action = menu->addAction(icon(r.icon), more_row_text(t(r.key), r.hint ? QString::fromLatin1(r.hint)
                                                                                      : QString()));
        // connect keeps its own copy of the function, so it outlives this local array.
        connect(action, &QAction::triggered, this, runs[i - 2]);
    }
    // A menu made in the middle of a scan starts with its actions unlocked, so the lock is put on
    // again before anyone sees it.
    if (scan._scanning || scan._busy_worker) scan_control()._set_more_actions_scan_locked(true);
    return menu;
}

// The view toggles live for the window's life and sit in no menu.
void MainWindow::_build_view_toggles() {
    // One action stands for all three. On a rebuild they already exist, and making them again
    // would lose the window's pointers to the first ones and leave two sets alive.
    if (_paths_action) return;
    const auto make = [this](const char* key, bool on, std::function<void(bool)> run) {
        auto* action = new QAction(t(key), this);
        action->setCheckable(true);
        action->setChecked(on);
        // triggered comes from a user's choice and not from setChecked, so setting the state in
        // code does not run the handler.
        connect(action, &QAction::triggered, this, std::move(run));
        return action;
    };
    _paths_action = make("view_show_paths", ui_state().show_paths, [this](bool on) { _toggle_show_paths(on); });
    _sizes_action = make("view_show_sizes", ui_state().show_card_size, [this](bool on) { _toggle_show_sizes(on); });
    _ungrouped_action = make("view_ungrouped", ui_state().ungrouped, [this](bool on) { _toggle_ungrouped(on); });
}

namespace {

// Makes a combo that is used as a store and not as a control: code sets its index, and the change
// signal drives the results. The data is kept as a long long, which has room for byte sizes beyond
// 32 bits.
QComboBox* hidden_combo(QWidget* parent, const std::vector<ComboItem>& items, const QString& tooltip) {
    auto* combo = new QComboBox(parent);
    for (const ComboItem& item : items) combo->addItem(item.text, QVariant::fromValue(item.data));
    combo->setToolTip(tooltip);
    combo->hide();
    return combo;
}

// Gives each item its position as data, so keyed({"date_any", "date_7"}) yields 0 and 1. The order
// of the keys is therefore part of their meaning: moving one changes what a stored index selects.
std::vector<ComboItem> keyed(std::initializer_list<const char*> keys) {
    std::vector<ComboItem> items;
    long long i = 0;
    for (const char* key : keys) items.push_back({t(key), i++});
    return items;
}

}  // namespace

// Works in three steps whose order matters: fill the combos, set the restored choices, then
// connect the handlers. With the handlers connected first, each restored choice would set off a
// filter or sort run while the window is still being put together.
void MainWindow::_build_hidden_combos() {
    TopBarWidgets& tb = top;
    QWidget* bar = tb.topbar;
    opts._del_target = opts._del_target;   // kept across rebuilds; starts at 0

    tb.view_combo = hidden_combo(bar, keyed({"duplicates", "gb_time", "gb_place", "gb_burst", "gb_rawjpeg", "gb_renamed"}),
                                 tt("How to group the scanned items — Duplicates (the scan result) or\nregroup them by "
                                    "capture time / GPS place / burst sequence,\nor list just the RAW+JPEG pairs / "
                                    "renamed copies it found."));
    // Cleared first, since a rebuild would otherwise append a second set of texts after the first.
    // The list keeps the items' texts as first built, whatever is later written into the combo.
    tb._view_base_texts.clear();
    for (int i = 0; i < tb.view_combo->count(); ++i) tb._view_base_texts << tb.view_combo->itemText(i);
    tb.sort_combo = hidden_combo(bar, keyed({"sort_space", "sort_copies", "sort_newest", "sort_folder", "sort_location"}),
                                 tt("Sort the sets by: size / count / date / folder / GPS location"));
    tb.type_combo = hidden_combo(bar, keyed({"type_all", "type_photos", "type_videos", "audio", "documents"}),
                                 tt("Filter results by media type — photos, videos, audio or documents"));
    std::vector<ComboItem> sizes;
    // The data is the size in bytes. A preset of 0 bytes means no limit and gets a translated
    // text; the others show their own label.
    for (const SizePreset& p : SHOW_SIZES)
        sizes.push_back({p.bytes == 0 ? t("size_all") : p.label.toString(), (long long)p.bytes});
    tb.showsize_combo = hidden_combo(bar, sizes, tt("Hide sets where all copies are smaller than this"));
    std::vector<ComboItem> copies = {{t("any_copies"), 0}};
    // The data is the smallest number of copies a set must hold, with 0 for any, so it can be
    // compared directly without going through the index.
    for (int n : {3, 5, 10})
        copies.push_back({plx_i18n::tr_n("n_copies_plus", n, {{"n", plx_i18n::group_num(n)}}), n});
    tb.copies_combo = hidden_combo(bar, copies, tt("Only show sets that hold at least this many copies"));
    // The sizes count in steps of 1024: 100 MB is 100 × 1024 × 1024 = 104,857,600 bytes, and 1 GB
    // is 1024³ = 1,073,741,824.
    tb.setsize_combo = hidden_combo(bar,
                                    {{t("any_set_size"), 0},
                                     {QStringLiteral("\u2265 100 MB"), 104'857'600},
                                     {QStringLiteral("\u2265 500 MB"), 524'288'000},
                                     {QStringLiteral("\u2265 1 GB"), 1'073'741'824}},
                                    tt("Only show sets whose copies add up to at least this"));
    tb.thumb_combo = hidden_combo(bar, keyed({"small", "medium", "large", "xlarge", "list_view"}),
                                  _key_hint(tt("How big the photo tiles are — Small, Medium, Large or Extra large"),
                                            u"viewgrid"));
    tb.date_combo = hidden_combo(bar, keyed({"date_any", "date_7", "date_30", "date_this_year", "date_last_year", "date_2y"}),
                                 tt("Filter by file modification date"));
    // The data is the percentage itself, with 0 for no lower bound, so 80 and not the index 2 is
    // what the third item carries.
    tb.minsim_combo = hidden_combo(bar,
                                   {{t("minmatch_any"), 0},
                                    {QStringLiteral("\u226570%"), 70},
                                    {QStringLiteral("\u226580%"), 80},
                                    {QStringLiteral("\u226590%"), 90},
                                    {QStringLiteral("\u226595%"), 95}},
                                   t("tt_minsim_filter"));
    tb.show_combo = hidden_combo(bar, keyed({"show_all", "show_exact", "show_reviewed", "show_unreviewed"}),
                                 tt("Narrow the shown sets: only byte-exact copies, or the sets you've\nmarked reviewed "
                                    "(★) vs not yet reviewed."));
    // Starts with the one entry that fits any scan; the folder names depend on what was scanned.
    tb.folder_filter_combo = hidden_combo(bar, {{t("all_folders"), 0}},
                                          tt("Only show sets that include a photo inside this scanned folder\n(useful "
                                             "when you scanned several folders or drives)."));

    // The choices the settings restored, before any handler listens.
    const auto start_at = [](QComboBox* combo, int index) {
        if (combo && index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
    };
    // Only these five choices are restored from opts. The other combos open on their first item
    // after each build.
    start_at(tb.sort_combo, opts.sort);
    start_at(tb.type_combo, opts.ftype);
    start_at(tb.showsize_combo, opts.showsize);
    start_at(tb.date_combo, opts.date_filter);
    start_at(tb.thumb_combo, opts.thumb);

    using CB = void (QComboBox::*)(int);
    // Spelling out the int signature picks the right signal where Qt offers more than one overload
    // under this name.
    const CB changed = &QComboBox::currentIndexChanged;
    connect(tb.view_combo, changed, this, [this](int i) { _apply_group_view(i); });
    // activated is sent when a user picks an item, even the current one, and not when code sets
    // the index. currentIndexChanged above covers every real change, whoever made it.
    connect(tb.view_combo, &QComboBox::activated, this, [this](int i) { _on_view_combo_activated(i); });
    // The choice is written to opts before the work starts, so anything that reads opts during the
    // sort sees the new value. The handlers for type, size, date and tiles keep the same order.
    connect(tb.sort_combo, changed, this, [this](int i) {
        opts.sort = i;
        _resort();
    });
    connect(tb.type_combo, changed, this, [this](int i) {
        opts.ftype = i;
        _apply_content_filter();
    });
    connect(tb.showsize_combo, changed, this, [this](int i) {
        opts.showsize = i;
        _apply_content_filter();
    });
    connect(tb.date_combo, changed, this, [this](int i) {
        opts.date_filter = i;
        _apply_content_filter();
    });
    // These four have no field written in opts here; they share one handler that just runs the
    // filter again.
    for (QComboBox* combo : {tb.copies_combo.data(), tb.setsize_combo.data(), tb.minsim_combo.data(),
                             tb.folder_filter_combo.data()})
        connect(combo, changed, this, [this] { _apply_content_filter(); });
    // Also brings the view switch in step, so a size set through this combo shows there as well.
    connect(tb.thumb_combo, changed, this, [this](int i) {
        opts.thumb = i;
        _on_thumb_size(i);
        _sync_view_controls(i);
    });
    connect(tb.show_combo, changed, this, [this](int i) { _on_show_filter(i); });

    SidePanel& panel = side_panel();
    const std::pair<const char*, QComboBox*> named[] = {
        {"view_combo", tb.view_combo},       {"sort_combo", tb.sort_combo},       {"type_combo", tb.type_combo},
        {"showsize_combo", tb.showsize_combo}, {"copies_combo", tb.copies_combo}, {"setsize_combo", tb.setsize_combo},
        {"thumb_combo", tb.thumb_combo},     {"date_combo", tb.date_combo},       {"minsim_combo", tb.minsim_combo},
        {"show_combo", tb.show_combo},       {"folder_filter_combo", tb.folder_filter_combo},
    };
    // The panel looks the combos up by these names, so a name changed here must be changed
    // wherever it is asked for. Assigning by key replaces the entries of an earlier build.
    for (const auto& [name, combo] : named) panel.combos[QString::fromLatin1(name)] = combo;
    panel._view_base_texts = tb._view_base_texts;
    _refresh_folder_filter();
}

// ---- Action row ---------------------------------------------------------------------

QWidget* MainWindow::_build_action_row() {
    TopBarWidgets& tb = top;
    auto* host = new QFrame;
    host->setObjectName(QStringLiteral("ActionRowHost"));
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tb.band = new ProgressBand(host);
    column->addWidget(tb.band);
    scan_bridge().chrome.band = tb.band.data();

    // An extra layout around the row, whose margins leave space between the framed row and the
    // edges of its host. The progress band above is outside it and spans the full width.
    auto* air = new QHBoxLayout;
    air->setContentsMargins(DOCK_AIR_H, DOCK_AIR_V, DOCK_AIR_H, DOCK_AIR_V);
    column->addLayout(air);
    auto* row = new QFrame(host);
    row->setObjectName(QStringLiteral("ActionRow"));
    air->addWidget(row);
    tb.action_row = row;
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(DOCK_PAD_H, DOCK_PAD_V, DOCK_PAD_H, DOCK_PAD_V);
    lay->setSpacing(8);
    tb._action_row_lay = lay;
    if (tb.search_box) {
        tb.search_box->setParent(row);
        lay->addWidget(tb.search_box, 0, Qt::AlignVCenter);
    }
    lay->addStretch(1);
    // Remembers where _place_result_controls will insert. With the search box at 0 and the stretch
    // at 1 this is 2, so the find button and view switch land right of the stretch and left of
    // undo and redo. It has to be taken before those are added.
    tb._action_row_slot = lay->count();
    auto* nav = new QHBoxLayout;
    nav->setSpacing(DOCK_NAV_GAP);
    for (QPushButton* btn : {tb.undo_btn.data(), tb.redo_btn.data()}) {
        if (!btn) continue;
        btn->setParent(row);
        nav->addWidget(btn, 0, Qt::AlignVCenter);
    }
    lay->addLayout(nav);
    for (QPushButton* btn : {tb.more_btn.data(), tb.settings_btn.data()}) {
        if (!btn) continue;
        btn->setParent(row);
        lay->addWidget(btn, 0, Qt::AlignVCenter);
    }
    // Only a window with the system's own frame gets the theme button in this row.
    if (!look._frameless) {
        lay->addSpacing(8);
        QAbstractButton* theme = _ensure_theme_btn();
        theme->setParent(row);
        // Changing a widget's parent hides it, so a button that was already on show elsewhere has
        // to be shown again.
        theme->show();
        lay->addWidget(theme, 0, Qt::AlignVCenter);
    }
    return host;
}

}  // namespace plx_ui
