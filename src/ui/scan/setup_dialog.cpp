// The setup dialog's frame: construction, header, rail, the folders pane,
// saving and mirroring, the refresh cycle, the estimate and Start. The
// match, files and skip panes are in setup_panes.cpp.

#include "ui/scan/setup_dialog.h"

#include "core/capabilities.h"
#include "core/display_format.h"
#include "core/log.h"
#include "engine/audio/audio_acoustic.h"
#include "engine/documents/document_text.h"
#include "i18n/i18n.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/setup_controls.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"
#include "ui/kit/window_chrome.h"
#include "ui/results/file_facts.h"
#include "ui/scan/scan_model.h"
#include "ui/services/safe_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace plx_ui {

namespace {

// Replaces each "{field}" in the text, so field "size" looks for "{size}". The text is taken by
// value, so the caller's string stays as it was and calls can be chained one placeholder at a
// time, as _refresh_foot does. A text without the placeholder comes back unchanged.
QString fill(QString text, QStringView field, const QString& value) {
    return text.replace(QStringLiteral("{%1}").arg(field), value);
}

// The object name is the hook a style sheet selects by. A label made without a parent gets one
// when its layout is installed in a widget.
QLabel* wrapped(const QString& text, const char* name, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

// The chip shows a path, or words ("3 folders") that take the text face.
void words_look(QLabel* chip, bool words) {
    QWidget* const list[] = {chip};
    mirror_state_on("words", words ? QStringLiteral("true") : QStringLiteral("false"), list);
}

}  // namespace

// The table drives three things at once: _build_mid adds the rail rows and builds the panes from
// it, and _refresh fills the summaries by the same index. Moving a row moves all three together; a
// pane added outside the table would put the rail and the stack out of step.
const std::array<SetupSection, 9> ScanSetupDialog::SECTIONS = {{
    {"folders", "folder", "ss_rail_folders", &ScanSetupDialog::_pane_folders, &ScanSetupDialog::_folders_summary},
    {"match", "search", "ss_rail_match", &ScanSetupDialog::_pane_match, &ScanSetupDialog::_match_summary},
    {"files", "image", "ss_rail_files", &ScanSetupDialog::_pane_files, &ScanSetupDialog::_files_summary},
    {"skip", "ban", "ss_rail_skip", &ScanSetupDialog::_pane_skip, &ScanSetupDialog::_skip_summary},
    {"extras", "sparkles", "ss_rail_extras", &ScanSetupDialog::_pane_extras, &ScanSetupDialog::_extras_summary},
    {"junk", "minus", "ss_rail_junk", &ScanSetupDialog::_pane_junk, &ScanSetupDialog::_junk_summary},
    {"removals", "trash", "ss_rail_removals", &ScanSetupDialog::_pane_removals, &ScanSetupDialog::_removals_summary},
    {"finish", "check", "ss_rail_finish", &ScanSetupDialog::_pane_finish, &ScanSetupDialog::_finish_summary},
    {"when", "clock", "ss_rail_when", &ScanSetupDialog::_pane_when, &ScanSetupDialog::_when_summary},
}};

// The comparison is exact and case-sensitive: "skip" gives 3, "Skip" gives none.
std::optional<int> ScanSetupDialog::section_index(QStringView key) {
    for (std::size_t i = 0; i < SECTIONS.size(); ++i)
        if (key == QLatin1String(SECTIONS[i].key)) return int(i);
    return std::nullopt;
}

// ---- Construction --------------------------------------------------------------------------

ScanSetupDialog::ScanSetupDialog(SetupHost& host, QWidget* parent, SetupSeams seams)
    : QDialog(parent ? parent : dynamic_cast<QWidget*>(&host)), win(host), seams_(std::move(seams)) {
    setObjectName(QStringLiteral("ScanSetup"));
    setWindowTitle(plx_i18n::tr("ss_title"));
    // A value in the seam wins over the platform's answer. The choice is made before the dialog is
    // first shown, since changing window flags on a visible window hides it.
    _frameless_dialog = seams_.frameless.value_or(frameless_chrome());
    if (_frameless_dialog) {
        setWindowFlag(Qt::FramelessWindowHint, true);
        // The zero delay puts this off until the event loop runs, after the constructor has
        // finished. With the dialog as context object, the call is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(0, this, [this] { _round_window_corners(this); });
    }
    // Must exist before _build_bar, which dereferences it.
    chrome = new DragByTitleBar(this);

    // Stays set until the panes and the skip fields are filled, so the signals fired by setting up
    // controls cannot save half-built state to the window.
    _building = true;
    _impact_sig.clear();
    _impact_txt.clear();
    win._setup_dlg() = this;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_build_bar());
    // The head comes before the middle: building the folders pane makes the window rebuild its
    // folder list, and on_folders_changed writes path_chip and path_meta without a null check.
    column->addWidget(_build_head());
    column->addWidget(_build_mid(), 1);
    column->addWidget(_build_foot());

    // Needs the panes to exist, and runs while _building is still set so that filling the fields
    // does not count as an edit.
    _fill_skip_fields();

    // Cleared before the call below, because _refresh returns at once while the flag is set and
    // the summaries, estimate and Start state would stay unfilled.
    _building = false;
    _refresh();
    // The switches take their first state without the slide a change shows.
    for (KitSwitchRow* row : findChildren<KitSwitchRow*>()) {
        // The animation is stopped first; left running, it would go on moving the knob after it
        // has been placed. A row may have no animation.
        if (QPropertyAnimation* slide = row->sw->slide()) slide->stop();
        row->sw->set_knob_pos(row->isChecked() ? 1.0 : 0.0);
    }

    // The width is pinned before adjustSize so that the height is worked out for word-wrapped text
    // at that width.
    setFixedWidth(WIN_W);
    adjustSize();
    if (!qApp->styleSheet().isEmpty()) {
        // Widens the dialog when styled content asks for more, within WIN_W and WIN_MAX_W: a hint
        // of 830 gives 830, a hint of 1000 gives 900, and a hint of 700 gives 760, which changes
        // nothing.
        const int need = std::max(WIN_W, std::min(WIN_MAX_W, sizeHint().width()));
        if (need > width()) {
            setFixedWidth(need);
            adjustSize();
        }
    }
    // _build_mid fixed the stack at PANE_H so that the opening size came out right. From here that
    // height is just the minimum, and the panes can grow with the window.
    panes->setMaximumHeight(QWIDGETSIZE_MAX_W);
    panes->setMinimumHeight(PANE_H);
    // Comes after the setFixedWidth calls, which pin minimum and maximum width alike; the limit
    // handed over here, 520, is below the opening width of 760.
    chrome->_allow_resize(WIN_MIN_W);
    _add_resize_grip(*chrome);
}

ScanSetupDialog::~ScanSetupDialog() {
    // Destroyed without closing: the borrowed widgets go home before the
    // dialog deletes its children. A closed dialog gave them back already,
    // and its deletion may come after the window's.
    if (reclaimed_ || window_gone_) return;
    reclaim_scan_widgets(win.scan_model());
    // The window's pointer is cleared only if it still names this dialog, because the constructor
    // of a later dialog overwrites it and that registration must survive.
    if (win._setup_dlg() == this) win._setup_dlg() = nullptr;
}

// accept() and reject() both end here, so one place covers Start, Cancel and the title bar. The
// widgets go back before QDialog::done, which hides the dialog and may schedule its deletion.
// reclaimed_ then tells the destructor to leave the window alone. If the window is already gone,
// just the base call runs.
void ScanSetupDialog::done(int result) {
    if (!window_gone_) {
        reclaim_scan_widgets(win.scan_model());
        if (win._setup_dlg() == this) win._setup_dlg() = nullptr;
        reclaimed_ = true;
    }
    QDialog::done(result);
}

QWidget* ScanSetupDialog::_build_bar() {
    // Closing from the title bar goes through reject(), and so through done(), where the borrowed
    // widgets are returned.
    return _build_kit_titlebar(*chrome, [this] { reject(); });
}

QWidget* ScanSetupDialog::_build_head() {
    ScanModelWidgets& w = win.scan_model();
    auto* head = new QFrame(this);
    head->setObjectName(QStringLiteral("SetupHead"));
    auto* column = new QVBoxLayout(head);
    column->setContentsMargins(15, 12, 15, 11);
    column->setSpacing(8);

    auto* title = new QLabel(plx_i18n::tr("ss_title"), head);
    title->setObjectName(QStringLiteral("SetupTitle"));
    column->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    path_chip = new QLabel(head);
    path_chip->setObjectName(QStringLiteral("PathChip"));
    // Folder names may contain characters such as "<" or "&"; plain text format keeps the label
    // from reading them as markup.
    path_chip->setTextFormat(Qt::PlainText);
    path_meta = new QLabel(head);
    path_meta->setObjectName(QStringLiteral("PathMeta"));
    path_meta->setTextFormat(Qt::PlainText);
    const auto [label, tip] = _folder_label();
    path_chip->setText(label);
    if (!tip.isEmpty()) path_chip->setToolTip(_as_plain(tip));
    path_chip->setVisible(!label.isEmpty());
    // The limit matches _folder_label: one folder shows its path, two or more show a counted
    // phrase.
    words_look(path_chip, win.folders().size() > 1);
    const QString free = _free_space_line();
    path_meta->setText(free);
    path_meta->setVisible(!free.isEmpty());
    row->addWidget(path_chip, 0, Qt::AlignVCenter);
    row->addWidget(path_meta, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The button belongs to the window and may be absent. Placing it in this layout makes it a
    // child of the header, so it would be deleted with the dialog if reclaim_scan_widgets did not
    // take it back first.
    if (w.choose_btn) {
        w.choose_btn->setText(plx_i18n::tr("ss_add_folder"));
        w.choose_btn->setMinimumHeight(28);
        row->addWidget(w.choose_btn, 0, Qt::AlignVCenter);
        // A widget that was explicitly hidden stays hidden when its parent is shown; show() undoes
        // any such hide left from its place on the window.
        w.choose_btn->show();
    }
    if (w.add_drive_btn) {
        w.add_drive_btn->setObjectName(QStringLiteral("Ghost"));
        w.add_drive_btn->setText(plx_i18n::tr("add_drive"));
        w.add_drive_btn->setMinimumHeight(28);
        row->addWidget(w.add_drive_btn, 0, Qt::AlignVCenter);
        w.add_drive_btn->show();
    }
    column->addLayout(row);

    head_note = new KitNotice(_last_scan_line(), QStringLiteral("info"), head);
    default_restore_btn = head_note->add_action(plx_i18n::tr("ss_default_restore"), [this] { _restore_default(); });
    default_forget_btn = head_note->add_action(plx_i18n::tr("ss_default_forget"), [this] { _forget_default(); });
    reset_btn = head_note->add_action(plx_i18n::tr("reset_title"), [this] { _confirm_reset(); });
    reset_btn->setToolTip(_as_plain(plx_i18n::tr("ss_reset_body")));
    default_restore_btn->hide();
    default_forget_btn->hide();
    column->addWidget(head_note);
    return head;
}

QWidget* ScanSetupDialog::_build_mid() {
    auto* band = new QFrame(this);
    band->setObjectName(QStringLiteral("SetupSplit"));
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    rail = new KitRail(band);
    for (const SetupSection& s : SECTIONS) rail->add(QString::fromLatin1(s.icon), plx_i18n::tr(s.title_key));
    rail->lock_width(RAIL_W);
    // Connected after the rows are added and before panes exists: _on_rail dereferences panes, so
    // nothing between here and the creation of the stack may change the rail's selection.
    connect(rail, &KitRail::changed, this, &ScanSetupDialog::_on_rail);
    row->addWidget(rail);

    panes = new QStackedWidget(band);
    panes->setObjectName(QStringLiteral("SetupPanes"));
    // Each builder runs through its member pointer and returns a scroll area without a parent;
    // addWidget makes the stack its owner. Page i therefore belongs to rail row i.
    for (const SetupSection& s : SECTIONS) panes->addWidget((this->*s.pane)());
    // Holds the height while the constructor measures the dialog; the constructor loosens it
    // afterwards.
    panes->setFixedHeight(PANE_H);
    row->addWidget(panes, 1);
    return band;
}

QWidget* ScanSetupDialog::_build_foot() {
    auto* foot = new QFrame(this);
    foot->setObjectName(QStringLiteral("SetupFoot"));
    auto* row = new QHBoxLayout(foot);
    row->setContentsMargins(15, 10, 15, 10);
    row->setSpacing(8);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    // The two estimate labels start empty and are filled or hidden by _refresh_foot.
    est_big = wrapped({}, "EstBig", foot);
    est_basis = wrapped({}, "EstSmall", foot);
    est_stop = wrapped(plx_i18n::tr("ss_est_stop"), "EstSmall", foot);
    lines->addWidget(est_big);
    lines->addWidget(est_basis);
    lines->addWidget(est_stop);
    row->addLayout(lines, 1);

    default_btn = new QPushButton(plx_i18n::tr("ss_make_default"), foot);
    default_btn->setObjectName(QStringLiteral("Ghost"));
    connect(default_btn, &QPushButton::clicked, this, [this] { _make_default(); });
    row->addWidget(default_btn, 0, Qt::AlignVCenter);

    start_btn = new QPushButton(plx_i18n::tr("start_scan"), foot);
    start_btn->setObjectName(QStringLiteral("ScanBtn"));
    // Makes Enter press Start, unless another auto-default button has the focus.
    start_btn->setDefault(true);
    _fit_button(start_btn, 96);
    connect(start_btn, &QPushButton::clicked, this, [this] { _start(); });
    row->addWidget(start_btn, 0, Qt::AlignVCenter);
    return foot;
}

void ScanSetupDialog::_on_rail(int index) {
    // An index outside the stack, such as -1 for no selection, leaves the current pane showing.
    if (index >= 0 && index < panes->count()) panes->setCurrentIndex(index);
}

// ---- Pane shell and the folders pane --------------------------------------------------------

std::pair<QScrollArea*, QVBoxLayout*> ScanSetupDialog::_pane_shell(const char* title_key, const char* hint_key) {
    auto* scroll = new QScrollArea;
    // The body follows the width of the viewport, so with the horizontal bar off long texts wrap
    // instead of being cut off at the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(0);
    // A null key still adds an empty label, so the title and hint are the first two items of the
    // column in each pane.
    column->addWidget(wrapped(title_key ? plx_i18n::tr(title_key) : QString(), "PaneTitle", body));
    column->addWidget(wrapped(hint_key ? plx_i18n::tr(hint_key) : QString(), "PaneHint", body));
    column->addSpacing(10);
    // The scroll area takes ownership of the body here, and the caller must give the scroll area
    // itself a parent.
    scroll->setWidget(body);
    return {scroll, column};
}

QScrollArea* ScanSetupDialog::_pane_folders() {
    ScanModelWidgets& w = win.scan_model();
    auto [scroll, column] = _pane_shell("ss_folders_h", "ss_folders_hint");
    // Borrowed like the header's buttons: the list moves into this pane and must be handed back
    // before the dialog deletes its children.
    if (w.folders_list) {
        column->addWidget(w.folders_list);
        w.folders_list->show();
    }
    folders_empty = wrapped(plx_i18n::tr("ss_folders_empty"), "PaneHint");
    column->addWidget(folders_empty);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Buttons the window lacks are skipped, and the rest keep this order. The stretch after them
    // pushes the clear button to the far end.
    for (QPushButton* b : {w.recent_btn.data(), w.add_archive_btn.data(), w.subfolders_btn.data()})
        if (b) row->addWidget(b);
    row->addStretch(1);
    if (w.clear_folders_btn) row->addWidget(w.clear_folders_btn);
    for (QPushButton* b : {w.recent_btn.data(), w.add_archive_btn.data(), w.subfolders_btn.data()})
        if (b) b->show();
    column->addLayout(row);
    column->addSpacing(12);
    column->addWidget(_build_setups());
    column->addStretch(1);
    // Left until last, when the list and folders_empty are in place, so that a rebuild finds the
    // whole pane. An on_folders_changed call at this point updates the header and the hint, but
    // its _refresh does nothing because _building is set.
    win._refresh_folders_list();
    return scroll;
}

QString ScanSetupDialog::_folders_summary() const {
    const qsizetype n = win.folders().size();
    // Zero has a text of its own; other counts go through tr_n, which picks the plural form from
    // n.
    if (n == 0) return plx_i18n::tr("ss_sum_folders_none");
    return plx_i18n::tr_n("ss_n_folders", n, {{"n", plx_i18n::group_num(n)}});
}

void ScanSetupDialog::on_folders_changed(int count) {
    // The count decides just this hint; the header texts below are read afresh from the window's
    // folder list.
    if (folders_empty) folders_empty->setVisible(count == 0);
    const auto [label, tip] = _folder_label();
    path_chip->setText(label);
    // An empty tip is written too, otherwise the paths of removed folders would remain in the
    // tooltip.
    path_chip->setToolTip(tip.isEmpty() ? QString() : _as_plain(tip));
    path_chip->setVisible(!label.isEmpty());
    words_look(path_chip, win.folders().size() > 1);
    // Read again because the line describes the first folder, which may have changed.
    const QString free = _free_space_line();
    path_meta->setText(free);
    path_meta->setVisible(!free.isEmpty());
    _refresh();
}

// ---- Header texts ----------------------------------------------------------------------------

std::pair<QString, QString> ScanSetupDialog::_folder_label() const {
    const QStringList folders = win.folders();
    if (folders.isEmpty()) return {};
    // A single folder serves as both label and tooltip. With three folders the label is the count
    // and the tooltip lists the three paths, one to a line.
    if (folders.size() == 1) return {folders.front(), folders.front()};
    const qsizetype n = folders.size();
    return {plx_i18n::tr_n("ss_n_folders", n, {{"n", plx_i18n::group_num(n)}}), folders.join(u'\n')};
}

// Describes the volume of the first folder alone: with folders on two drives, the second drive's
// space is not shown. An empty result makes the callers hide the label.
QString ScanSetupDialog::_free_space_line() const {
    const QStringList folders = win.folders();
    if (folders.isEmpty()) return {};
    const QString& first = folders.front();
    // A volume the drive probe found gone would block the query: no line.
    if (win._folder_offline(first)) return {};
    std::optional<std::int64_t> free;
    if (seams_.free_bytes) {
        free = seams_.free_bytes(first);
    } else {
        const QStorageInfo info(first);
        // A volume that is invalid or not ready leaves the value unset, which ends in no line
        // rather than a line saying zero.
        if (info.isValid() && info.isReady()) free = info.bytesAvailable();
    }
    // Qt reports unknown space as -1, so negative values count as unreadable. A full volume, with
    // 0 bytes free, still gets its line.
    if (!free || *free < 0) return {};
    return fill(plx_i18n::tr("ss_free_space"), u"size", plx_const::human_size(*free));
}

const plx_json::Object* ScanSetupDialog::_history_match() const {
    // Worked out anew on each call, so the estimate and the last-scan line follow the current
    // folders without a cache to invalidate.
    return history_match(win.scan_history(), win.folders(), path_rule());
}

QString ScanSetupDialog::_last_scan_line() const {
    // Three cases fall through to the "never scanned" text: no matching record, a record without a
    // usable time, and a time for which _age_phrase gives no words.
    if (const plx_json::Object* match = _history_match()) {
        if (const std::optional<double> at = history_time(*match)) {
            const QString when = _age_phrase(*at, now());
            if (!when.isEmpty()) return fill(plx_i18n::tr("ss_last_scan"), u"when", when.toHtmlEscaped());
        }
    }
    return plx_i18n::tr("ss_never_scanned");
}

// ---- Saving ----------------------------------------------------------------------------------

void ScanSetupDialog::_save() {
    // Both handlers are needed so that no exception, whatever its type, escapes into the Qt signal
    // that led here.
    try {
        win._save_settings();
    } catch (const std::exception& e) {
        PLX_WARNING("could not persist the scan setup: %1", QString::fromUtf8(e.what()));
    } catch (...) {
        PLX_WARNING("could not persist the scan setup");
    }
    // Runs after a failed save as well: the window already holds the edited value, and the
    // controls must show what the window holds.
    _refresh();
}

void ScanSetupDialog::_mirror_to_window(QCheckBox* box, bool on) {
    if (!box) return;
    // Qt emits toggled only when the state really changes, but the save below happens either way.
    box->setChecked(on);
    _save();
}

// The value is assigned before _save runs, so the saved settings include it.
void ScanSetupDialog::_set_win_flag(bool* field, bool on) { _set_win_value(field, on); }

// ---- The refresh cycle ---------------------------------------------------------------------

void ScanSetupDialog::_refresh() {
    // Also stops recursion: a control set further down may fire a handler that asks for another
    // refresh, and that call ends here.
    if (_building) return;
    // Setting our own controls from the window must not write back.
    _building = true;
    // Clears the flag on each way out, including an exception from a summary or a pane refresh. A
    // flag left set would make later refreshes and edits do nothing.
    struct Unbuild {
        bool& flag;
        ~Unbuild() { flag = false; }
    } unbuild{_building};

    // Goes ahead of _refresh_foot, which reads _size_bad to decide whether Start is enabled.
    _sync_size_error();
    // The slider wins over the window's value because its position reaches the window only in
    // _start.
    const int strength = sim_slider ? sim_slider->value() : win._scan_strength();
    // Just the "%1" is replaced and the last percent sign stays, so 90 shows as "90%".
    if (sim_pill) sim_pill->setText(QStringLiteral("%1%").arg(strength));
    if (sim_note) {
        // Starting from the first note gives a strength below all the bars a text too. The loop
        // keeps the last bar reached, so NOTES must be in ascending order for that to be the
        // highest one.
        const char* key = NOTES.front().second;
        for (const auto& [bar, k] : NOTES)
            if (strength >= bar) key = k;
        sim_note->setText(plx_i18n::tr(key));
    }
    _refresh_variants(strength);

    ScanModelWidgets& w = win.scan_model();
    // Each chip copies the tick and the enabled state of its window box; a chip whose box is
    // missing keeps the state it has.
    for (const auto& [member, chip] : type_chips) {
        const QCheckBox* box = w.*member;
        if (!box) continue;
        chip->setChecked(box->isChecked());
        chip->setEnabled(box->isEnabled());
    }
    // The fields are pointers to the window's own values, null where the window lacks one, so both
    // the row and the field are checked before reading.
    const SetupFields f = win.fields();
    if (row_recurse && f.scan_recursive) row_recurse->setChecked(*f.scan_recursive);
    if (row_links && f.scan_follow_links) row_links->setChecked(*f.scan_follow_links);
    if (row_cloud && f.skip_cloud) row_cloud->setChecked(*f.skip_cloud);
    _refresh_removals();
    _refresh_finish();
    _refresh_setups();

    // Every rail summary is recomputed, since one edit can change the text of other sections as
    // well.
    for (std::size_t i = 0; i < SECTIONS.size(); ++i) rail->set_summary(int(i), (this->*SECTIONS[i].summary)());

    _refresh_glob_scope();
    // Escaped because the notice is given markup, and the text must appear literally.
    if (skip_impact) skip_impact->set_text(_skip_impact_text().toHtmlEscaped());
    _refresh_default_note();
    _refresh_foot();
}

// ---- The estimate ----------------------------------------------------------------------------

long long ScanSetupDialog::_file_estimate() const { return file_estimate(_history_match()); }

// Draws on the whole scan history, whereas _file_estimate looks at just the record matching the
// folders.
ScanRate ScanSetupDialog::_scan_rate() const { return scan_rate(win.scan_history()); }

// Counts a box as ticked even when it is disabled. Boxes the window lacks are passed over, and
// with none present the answer is false.
bool ScanSetupDialog::any_type_ticked() const {
    const ScanModelWidgets& w = win.scan_model();
    for (const QCheckBox* box : {w.photos_cb.data(), w.videos_cb.data(), w.audio_cb.data(), w.documents_cb.data(),
                                 w.allfiles_cb.data(), w.archives_cb.data()})
        if (box && box->isChecked()) return true;
    return false;
}

// Has three outcomes: no type ticked gives the prompt and disables Start; a known file count gives
// time, memory and their basis; ticked types without a count leave both lines hidden, yet Start
// stays available.
void ScanSetupDialog::_refresh_foot() {
    const bool typed = any_type_ticked();
    QString big, basis;
    if (!typed) {
        big = plx_i18n::tr("ss_est_none");
    } else if (const long long n = _file_estimate(); n > 0) {
        const ScanRate rate = _scan_rate();
        big = plx_i18n::tr("ss_est");
        big = fill(big, u"n", plx_i18n::group_num(n));
        big = fill(big, u"mins", plx_i18n::group_num(estimate_minutes(n, rate.per_minute)));
        big = fill(big, u"gb", plx_i18n::group_num(estimate_gb(n), 1));
        // With past scans to measure, the basis names how many were used; without them it says the
        // figure is rough.
        basis = rate.samples > 0 ? plx_i18n::tr_n("ss_est_from", rate.samples, {{"n", plx_i18n::group_num(rate.samples)}})
                                 : plx_i18n::tr("ss_est_rough");
    }
    est_big->setText(big);
    est_big->setVisible(!big.isEmpty());
    est_basis->setText(basis);
    est_basis->setVisible(!basis.isEmpty());
    est_stop->setText(plx_i18n::tr("ss_est_stop"));
    // Needs a ticked type and a valid size range, but not an estimate, so folders never scanned
    // before can still be started.
    start_btn->setEnabled(typed && !_size_bad);
}

// ---- Start -----------------------------------------------------------------------------------

void ScanSetupDialog::_start() {
    // The one place here where the slider's strength is handed to the window, so cancelling the
    // dialog drops it.
    if (sim_slider) win._set_scan_sim_override(sim_slider->value());
    // Closing comes first: accept() runs done(), which returns the borrowed widgets and clears the
    // window's dialog pointer before the scan begins.
    accept();
    win.start_scan();
}

// ---- Surroundings ----------------------------------------------------------------------------

double ScanSetupDialog::now() const {
    // Milliseconds become seconds with the fraction kept: 1500 ms is 1.5. _last_scan_line compares
    // this with a record's time.
    return seams_.now ? seams_.now() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The argument of value_or is evaluated even when the seam holds a value, so host_path_rule() runs
// on each call.
PathRule ScanSetupDialog::path_rule() const { return seams_.path_rule.value_or(host_path_rule()); }

// Video, audio and PDF near-copies depend on a decoder that may be missing; the other sources
// return empty at once.
QString ScanSetupDialog::_decoder_missing(VariantSource source) const {
    switch (source) {
    case VariantSource::vsimilar:
        // A seam value overrides the detected capability, so a test can show either state on any
        // machine. The message is cut to its first line, as the full text may run over several.
        if (!seams_.video_decoder.value_or(plx_const::capabilities().HAS_OPENCV))
            return plx_i18n::tr("videos_need_opencv_body").section(u'\n', 0, 0).trimmed();
        return {};
    case VariantSource::asimilar:
        if (!seams_.audio_decoder.value_or(plx_media::acoustic_available())) return plx_i18n::tr("ss_v_no_audio_dec");
        return {};
    case VariantSource::dsimilar:
        if (!seams_.pdf_reader.value_or(plx_media::pdf_text_available())) return plx_i18n::tr("ss_v_no_pdf_dec");
        return {};
    default: return {};
    }
}

}  // namespace plx_ui
