// The scan model's build, in its fixed order, and the small rules beside it.

#include "ui/scan/scan_model.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/size_fields.h"
#include "ui/scan/scan_model_host.h"
#include "ui/services/keep_rules.h"
#include "ui/theme/colours.h"
#include "ui/theme/icons.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <string>

namespace plx_ui {

namespace {


// Builds a hidden widget tree holding the options of the next scan, keeps guarded pointers to its
// working parts in the caller's struct, and routes their signals to two interfaces, one for the
// window and one for the results. A build first drops the old host and resets the struct, then
// creates the groups in a fixed order, because layout positions follow that order and a host
// callback runs midway. The keeper buttons' handlers also keep the struct's address, so it must
// outlive them. The functions at the end take borrowed widgets back, keep the two keeper buttons
// opposite, and convert strengths to text or from stored values.
constexpr int LOOSE_AT_MOST = 82;
// Both cut-offs are inclusive and leave 83 to 92 as the balanced middle. Keep this one above
// LOOSE_AT_MOST, because the loose test runs first and would win any overlap.
constexpr int STRICT_AT_LEAST = 93;

// The parent owns the button, so callers may keep the plain pointer without deleting it. The
// object name is what a style sheet rule can select.
QPushButton* link_button(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("LinkBtn"));
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tip);
    return b;
}

QPushButton* ghost_button(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("Ghost"));
    b->setToolTip(tip);
    return b;
}

// The box starts unchecked, as Qt makes it. A caller that wants it ticked does so itself, as the
// build does for raw_jpeg_cb and fname_cb.
QCheckBox* check_box(const QString& text, const QString& tip, QWidget* parent) {
    auto* cb = new QCheckBox(text, parent);
    cb->setToolTip(tip);
    return cb;
}

ElideLabel* mini_label(const QString& text, QWidget* parent) {
    auto* label = new ElideLabel(text, parent);
    label->setObjectName(QStringLiteral("MiniLabel"));
    return label;
}

// Gives the text before the first newline, so "a\nb" becomes "a"; a text without a newline comes
// back whole.
QString first_line(const QString& text) { return text.section(QLatin1Char('\n'), 0, 0); }

// Creates the folder controls as children of h, wires each to one window handler, and places them
// in a final loop. The handlers' bool answers are ignored, so a host that lacks a feature makes
// the click do nothing.
void build_folder_widgets(QWidget* h, QVBoxLayout* layout, ScanModelWidgets& w, ScanModelHost& host) {
    w.choose_btn = new QPushButton(plx_i18n::tr("add_folder_drive"), h);
    w.choose_btn->setObjectName(QStringLiteral("AddBtn"));
    w.choose_btn->setMinimumHeight(34);
    w.choose_btn->setCursor(Qt::PointingHandCursor);
    w.choose_btn->setToolTip(_key_hint(plx_i18n::trt(QStringLiteral("Pick another folder, or a whole drive, for the next scan")),
                                       u"addfolder"));
    // Passing h as the context object ties the connection to h as well as to the button: deleting
    // either ends it. The lambda captures the host interface and not w, so resetting the struct
    // does not affect it.
    QObject::connect(w.choose_btn, &QPushButton::clicked, h, [&host] { host.choose_folder(); });

    w.recent_btn = ghost_button(QStringLiteral("  ") + plx_i18n::tr("recent"), plx_i18n::trt(QStringLiteral("Recently scanned folders")), h);
    QObject::connect(w.recent_btn, &QPushButton::clicked, h, [&host] { host._show_recent_menu(); });

    // The caption says "none" at build whatever is protected, since nothing here reads the real
    // list. Code that knows the protected folders has to set the text afterwards.
    w.protect_btn = ghost_button(QStringLiteral("  ") + plx_i18n::tr("protected") + QStringLiteral(": ") + plx_i18n::tr("none"),
                                 plx_i18n::trt(QStringLiteral("Folders that are never deleted from (locked).")), h);
    QObject::connect(w.protect_btn, &QPushButton::clicked, h, [&host] { host.manage_protected(); });

    w.folders_list = new QListWidget(h);
    w.folders_list->setObjectName(QStringLiteral("FolderList"));
    // The folder list sets the height from its rows.
    w.folders_list->setMinimumHeight(0);
    // With both limits at 0 the list takes up no height although it is not hidden. Raising the
    // maximum is what makes rows visible.
    w.folders_list->setMaximumHeight(0);
    w.folders_list->setToolTip(plx_i18n::trt(QStringLiteral("Folders to scan — right-click to remove")));
    // Without this policy Qt does not emit customContextMenuRequested. The point it passes is in
    // the list's viewport coordinates, so a menu has to map it to the screen from there.
    w.folders_list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(w.folders_list, &QListWidget::customContextMenuRequested, h,
                     [&host](const QPoint& at) { host._show_folder_menu(at); });

    w.clear_folders_btn = link_button(plx_i18n::tr("remove_all_folders"), plx_i18n::tr("clear_all_folders"), h);
    w.clear_folders_btn->hide();
    QObject::connect(w.clear_folders_btn, &QPushButton::clicked, h, [&host] { host._clear_all_folders(); });

    w.subfolders_btn = link_button(plx_i18n::tr("tree_title"), plx_i18n::tr("tree_note"), h);
    w.subfolders_btn->setEnabled(false);
    QObject::connect(w.subfolders_btn, &QPushButton::clicked, h, [&host] { host._choose_subfolders(); });

    w.add_drive_btn = link_button(plx_i18n::tr("add_drive"), plx_i18n::tr("tt_add_drive"), h);
    QObject::connect(w.add_drive_btn, &QPushButton::clicked, h, [&host] { host._show_drive_menu(); });

    w.add_archive_btn = link_button(plx_i18n::tr("add_archives"), _wrap_tip(plx_i18n::tr("tt_add_archives")), h);
    QObject::connect(w.add_archive_btn, &QPushButton::clicked, h, [&host] { host.choose_archives(); });

    // This sequence, not the order of creation above, decides the positions in the layout. The
    // casts give the braced list one element type, which the loop needs to deduce it from mixed
    // widget classes.
    for (QWidget* placed : {static_cast<QWidget*>(w.choose_btn), static_cast<QWidget*>(w.recent_btn),
                            static_cast<QWidget*>(w.protect_btn), static_cast<QWidget*>(w.folders_list),
                            static_cast<QWidget*>(w.add_drive_btn), static_cast<QWidget*>(w.add_archive_btn),
                            static_cast<QWidget*>(w.subfolders_btn), static_cast<QWidget*>(w.clear_folders_btn)})
        layout->addWidget(placed);
}

// Adds the watch controls below the folder widgets, since it is called after them with the same
// layout. The switch and its label are separate widgets that lead to the same handler.
void build_watch_widgets(QWidget* h, QVBoxLayout* layout, ScanModelWidgets& w, ScanModelHost& host) {
    w.watch_cb = new ToggleSwitch(h, true);
    w.watch_cb->setObjectName(QStringLiteral("WatchCb"));
    w.watch_cb->setCursor(Qt::PointingHandCursor);
    w.watch_cb->setToolTip(plx_i18n::tr("tt_watch_cb"));
    // Connected to clicked and not toggled, so code that restores the switch with setChecked does
    // not run the handler as if the user had pressed it.
    QObject::connect(w.watch_cb, &QAbstractButton::clicked, h, [&host] { host._on_watch_clicked(); });

    w.watch_label = new ClickableLabel(plx_i18n::tr("watch_folders_cb"), h);
    w.watch_label->setObjectName(QStringLiteral("WatchCbLabel"));
    w.watch_label->setCursor(Qt::PointingHandCursor);
    w.watch_label->setToolTip(plx_i18n::tr("tt_watch_cb"));
    // The label keeps its own guarded pointer to the switch. If the switch is destroyed first, a
    // click on the label does nothing.
    QPointer<ToggleSwitch> sw = w.watch_cb;
    QObject::connect(w.watch_label, &ClickableLabel::clicked, h, [sw] {
        // click() acts like a user's press: it flips the switch and emits clicked, which reaches
        // _on_watch_clicked. setChecked would change the state without calling that handler.
        if (sw) sw->click();
    });

    w.watch_hint = mini_label(QString(), h);
    w.watch_hint->setWordWrap(false);
    // Ignoring the width hint stops a long hint from forcing its container wider. The vertical
    // policy is read back and passed on unchanged.
    w.watch_hint->setSizePolicy(QSizePolicy::Ignored, w.watch_hint->sizePolicy().verticalPolicy());
    w.watch_hint->hide();

    w.watch_now_btn = new QPushButton(h);
    w.watch_now_btn->setObjectName(QStringLiteral("IconBtn"));
    w.watch_now_btn->setFixedSize(22, 22);
    w.watch_now_btn->setCursor(Qt::PointingHandCursor);
    w.watch_now_btn->setIcon(plx_theme::make_icon(u"refresh", _pal(u"text"), 13));
    w.watch_now_btn->setIconSize(QSize(13, 13));
    w.watch_now_btn->setToolTip(plx_i18n::tr("watch_check_now"));
    w.watch_now_btn->hide();
    QObject::connect(w.watch_now_btn, &QPushButton::clicked, h, [&host] { host.check_folders_now(); });

    for (QWidget* placed : {static_cast<QWidget*>(w.watch_cb), static_cast<QWidget*>(w.watch_label),
                            static_cast<QWidget*>(w.watch_hint), static_cast<QWidget*>(w.watch_now_btn)})
        layout->addWidget(placed);
}

// The boxes become children of h but enter no layout, so a borrower has to place them. Their link
// to the Scan button is made at the end of build_scan_model.
void build_type_boxes(QWidget* h, ScanModelWidgets& w, const ScanModelSetup& setup) {
    w.photos_cb = check_box(plx_i18n::tr("photos"), plx_i18n::trt(QStringLiteral("Scan photo files (JPG, PNG, HEIC, RAW …)")), h);
    w.videos_cb = check_box(plx_i18n::tr("videos"), plx_i18n::trt(QStringLiteral("Also scan video files (.mp4 .mov .mkv …)")), h);
    w.audio_cb = check_box(plx_i18n::tr("audio"),
                           plx_i18n::trt(QStringLiteral("Also scan audio (.mp3 .flac .m4a …) — byte-identical copies, "
                                              "and copies that sound the same")),
                           h);
    w.documents_cb = check_box(plx_i18n::tr("documents"),
                               plx_i18n::trt(QStringLiteral("Also scan documents (.pdf .docx .xlsx .txt …) — "
                                                  "byte-identical copies, and documents that read the same")),
                               h);
    w.allfiles_cb = check_box(
        plx_i18n::tr("other_files"),
        plx_i18n::trt(QStringLiteral("Every other file type not listed above (zip, exe, iso, and any\n"
                           "unrecognised extension) — exact (byte-identical) copies only.\n"
                           "Photos, videos, audio and documents have their own boxes.")),
        h);
    w.archives_cb = check_box(plx_i18n::tr("scan_in_archives"),
                              plx_i18n::tr("st_scan_archives") + QStringLiteral("\n\n") + plx_i18n::tr("st_scan_archives_tip"), h);
    // Replaces the normal tip set above when video cannot be decoded; the box itself stays
    // enabled. Cutting to the first line keeps just the opening of a longer message, and the
    // packaged flag picks which message.
    if (!setup.video_decoder)
        w.videos_cb->setToolTip(_warn_tip(first_line(setup.packaged ? plx_i18n::tr("videos_need_opencv_body")
                                                                    : plx_i18n::tr("tt_videos_no_cv"))));
}

// The parts are children of the box and their connections use the box as context, so the whole
// group can be re-parented as one widget and keep working.
void build_strength_box(QWidget* h, ScanModelWidgets& w, ResultsHost& results) {
    auto* box = new QWidget(h);
    box->setObjectName(QStringLiteral("StrengthBox"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    w._strength_box = box;

    auto* head = new QHBoxLayout;
    ElideLabel* title = mini_label(plx_i18n::tr("match_strength"), box);
    title->setToolTip(plx_i18n::tr("match_strength"));
    head->addWidget(title, 1);
    head->addStretch();
    // The text is set directly because the slider's signal is not connected yet. It uses the same
    // constant as the slider's start value, so the two agree from the beginning.
    w.sim_value = new QLabel(strength_value_text(NORMAL_SIM_PCT), box);
    w.sim_value->setObjectName(QStringLiteral("StrengthValue"));
    w.sim_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    w.sim_value->setMinimumWidth(96);
    head->addWidget(w.sim_value);
    col->addLayout(head);

    w.slider = new QSlider(Qt::Horizontal, box);
    w.slider->setObjectName(QStringLiteral("StrengthSlider"));
    w.slider->setRange(STRENGTH_MIN, STRENGTH_MAX);
    // Range and value are set before valueChanged is connected, so building the box does not send
    // a strength change to the results.
    w.slider->setValue(NORMAL_SIM_PCT);
    w.slider->setToolTip(plx_i18n::trt(QStringLiteral("{ctl_match_strength} — higher = stricter (only near-identical copies), "
                                            "lower = looser (catches more edits/crops but risks false matches)")));
    // The lambda holds the label through a guarded pointer, so a slider move after the label is
    // gone skips the text update.
    QPointer<QLabel> value_label = w.sim_value;
    QObject::connect(w.slider, &QSlider::valueChanged, box, [&results, value_label](int value) {
        // Until the results review takes the slider over, the label follows here.
        if (!results._on_strength_changed(value) && value_label) value_label->setText(strength_value_text(value));
    });
    col->addWidget(w.slider);

    auto* ends = new QHBoxLayout;
    ends->setContentsMargins(2, 0, 2, 0);
    ElideLabel* loose = mini_label(plx_i18n::tr("strength_end_loose"), box);
    loose->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    loose->setToolTip(plx_i18n::tr("strength_end_loose"));
    ElideLabel* exact = mini_label(plx_i18n::tr("strength_end_exact"), box);
    exact->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    exact->setToolTip(plx_i18n::tr("strength_end_exact"));
    ends->addWidget(loose, 1);
    ends->addWidget(exact, 1);
    col->addLayout(ends);

    w._slow_hint = new QLabel(box);
    w._slow_hint->setObjectName(QStringLiteral("MiniLabel"));
    w._slow_hint->setWordWrap(true);
    w._slow_hint->hide();
    col->addWidget(w._slow_hint);

    // The spinner and the note are children of this row, so showing or hiding the row is enough to
    // switch both.
    w._regroup_row = new QWidget(box);
    auto* regroup = new QHBoxLayout(w._regroup_row);
    regroup->setContentsMargins(0, 2, 0, 0);
    regroup->setSpacing(7);
    w._regroup_spin = new DualRing(13, w._regroup_row);
    regroup->addWidget(w._regroup_spin, 0, Qt::AlignVCenter);
    w._regroup_note = new QLabel(w._regroup_row);
    w._regroup_note->setObjectName(QStringLiteral("MiniLabel"));
    w._regroup_note->setWordWrap(true);
    regroup->addWidget(w._regroup_note, 1);
    w._regroup_row->hide();
    col->addWidget(w._regroup_row);

    w.apply_strength_btn = ghost_button(
        plx_i18n::tr("apply"), plx_i18n::trt(QStringLiteral("Re-group the current results at the new match strength — no re-scan needed")),
        box);
    w.apply_strength_btn->hide();
    QObject::connect(w.apply_strength_btn, &QPushButton::clicked, box, [&results] { results._apply_strength(); });
    col->addWidget(w.apply_strength_btn);
}

// Builds the automatic and manual buttons and the rule list. Toggled signals keep the two buttons
// opposite, while clicked signals tell the results what the user chose, so mirroring one button
// onto the other does not count as a choice.
void build_keeper_widgets(QWidget* h, ScanModelWidgets& w, ScanModelHost& host, ResultsHost& results) {
    w._seg_sync = false;
    w.auto_btn = new QPushButton(plx_i18n::trt(QStringLiteral("Pick for me")), h);
    w.auto_btn->setCheckable(true);
    w.auto_btn->setToolTip(plx_i18n::trt(QStringLiteral("Let the keep rule choose which copy to keep in every set. You can "
                                              "still change any card by hand — your changes are kept.")));
    w.auto_btn->hide();
    w.manual_btn = new QPushButton(h);
    w.manual_btn->setCheckable(true);
    // Checked before the connections exist, so the pair starts as manual on and automatic off
    // without a mirror or a results call.
    w.manual_btn->setChecked(true);
    w.manual_btn->hide();

    // The toggled handlers look the partner button up through this address at the time of the
    // signal, which is why the struct must stay where it is. A rebuild assigns into the same
    // struct and keeps the address.
    ScanModelWidgets* model = &w;
    // A press on the manual button gets here too: its mirror toggles auto_btn, this handler's own
    // _mirror returns at the guard, and the combo is still synced. Both directions therefore
    // refresh the combo.
    QObject::connect(w.auto_btn, &QAbstractButton::toggled, h, [model, &host](bool on) {
        _mirror(*model, model->manual_btn, on);
        _sync_rule_combo_enabled(*model, host);
    });
    QObject::connect(w.manual_btn, &QAbstractButton::toggled, h,
                     [model](bool on) { _mirror(*model, model->auto_btn, on); });
    QObject::connect(w.manual_btn, &QAbstractButton::clicked, h, [&results] { results._on_manual_clicked(); });
    // Qt emits toggled before clicked, so the pair is already mirrored when the results are told.
    // Pressing the checked automatic button again unchecks it and is reported as a manual choice.
    QObject::connect(w.auto_btn, &QAbstractButton::clicked, h, [&results](bool checked) {
        if (checked) results._on_auto_clicked();
        else results._on_manual_clicked();
    });

    w.rule_combo = new QComboBox(h);
    // The label is looked up as "rule_" plus the key, while the bare key is stored as item data.
    // Code should read the data, because the label changes with the language.
    for (const QStringView key : RULES) {
        const std::string name = "rule_" + key.toString().toStdString();
        w.rule_combo->addItem(plx_i18n::tr(name), key.toString());
    }
    // Done before the connection below, so filling the list and choosing the first rule does not
    // make the results apply a mode during the build.
    w.rule_combo->setCurrentIndex(0);
    QObject::connect(w.rule_combo, &QComboBox::currentIndexChanged, h, [&results] {
        results.apply_current_mode();
        results._sync_batch_rule_label();
    });
    // Sets the state once at build, since a rebuild may happen while a scan is running.
    _sync_rule_combo_enabled(w, host);
}

}  // namespace

// Discards the previous host, then fills w group by group. Choices made in the old widgets are not
// carried over here: a rebuild starts from the build defaults, and the caller has to restore the
// rest.
QWidget* build_scan_model(QWidget* window, ScanModelWidgets& w, ScanModelHost& host, ResultsHost& results,
                          ScanModelSetup setup) {
    if (QWidget* old = w.host) {
        // Its widgets go with it; a borrower that still holds one sees it
        // vanish through its own QPointer.
        old->hide();
        // Detaching at once means that a search of the window's children by object name no longer
        // finds the old host, which otherwise would stay there until its deferred deletion.
        old->setParent(nullptr);
        // Deferred deletion lets a signal handler of one of these widgets finish if the rebuild
        // was started from inside it.
        old->deleteLater();
    }
    // Must come after the old host is read from w. It clears the pointers and the mirror guard
    // together.
    w = ScanModelWidgets{};

    auto* h = new QWidget(window);
    h->setObjectName(QStringLiteral("ScanModel"));
    // Hidden explicitly, because Qt would otherwise show the child together with the window.
    h->hide();
    auto* layout = new QVBoxLayout(h);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Set before the groups are built, so a callback during the build already finds the new host.
    w.host = h;
    build_folder_widgets(h, layout, w, host);
    build_watch_widgets(h, layout, w, host);

    // This group and the strength box add nothing to the layout, so the detection boxes below
    // follow directly after the watch controls.
    build_type_boxes(h, w, setup);
    build_strength_box(h, w, results);

    w.force_rescan_cb = check_box(plx_i18n::tr("force_rescan"), plx_i18n::trt(QStringLiteral("Ignore cached hashes — re-read every file from disk")), h);
    w.raw_jpeg_cb = check_box(plx_i18n::tr("rawjpeg_pairs"),
                              plx_i18n::trt(QStringLiteral("Detect same-filename RAW and JPEG copies (e.g. IMG_001.CR2 + IMG_001.jpg)")), h);
    w.fname_cb = check_box(plx_i18n::tr("filename_copies"),
                           plx_i18n::trt(QStringLiteral("Detect copy/duplicate suffixes: file (2).jpg, file_copy.jpg")), h);
    w.raw_jpeg_cb->setChecked(true);
    w.fname_cb->setChecked(true);
    layout->addWidget(w.force_rescan_cb);
    layout->addWidget(w.raw_jpeg_cb);
    layout->addWidget(w.fname_cb);
    // The strength and detection widgets exist by now, but the size fields, keeper widgets and
    // cache button are still null in w. A host that handles this call must test those pointers.
    host._update_detection_enabled();

    // No parent is passed to these fields. Adding them to the layout below makes h their parent,
    // so leaving one out of that loop would also leave it outside the host.
    const SizeField min_field = _mk_size_field(plx_i18n::tr("size_no_min"));
    const SizeField max_field = _mk_size_field(plx_i18n::tr("size_no_max"));
    w.minsize_edit = min_field.edit;
    w.minsize_unit = min_field.unit;
    w.maxsize_edit = max_field.edit;
    w.maxsize_unit = max_field.unit;
    w.include_edit = new QLineEdit(h);
    w.include_edit->setPlaceholderText(QStringLiteral("*.cr2, *.nef, IMG_*"));
    w.include_edit->setToolTip(plx_i18n::tr("flt_include_tip"));
    w.pattern_edit = new QLineEdit(h);
    w.pattern_edit->setPlaceholderText(QStringLiteral("*.mp4, thumbs.db, IMG_*, *cache*"));
    w.pattern_edit->setToolTip(plx_i18n::tr("flt_exclude_tip"));
    for (QWidget* placed : {static_cast<QWidget*>(w.minsize_edit), static_cast<QWidget*>(w.minsize_unit),
                            static_cast<QWidget*>(w.maxsize_edit), static_cast<QWidget*>(w.maxsize_unit),
                            static_cast<QWidget*>(w.include_edit), static_cast<QWidget*>(w.pattern_edit)})
        layout->addWidget(placed);

    build_keeper_widgets(h, w, host, results);

    w.clear_cache_btn = ghost_button(
        plx_i18n::tr("clear_cached"),
        plx_i18n::trt(QStringLiteral("Free disk space — pick exactly what to delete: hash cache, thumbnails,\n"
                           "saved results, or notes (sizes shown). Your actual photos are never touched.")),
        h);
    w.clear_cache_btn->setProperty("center", QStringLiteral("true"));
    w.clear_cache_btn->setMinimumHeight(32);
    QObject::connect(w.clear_cache_btn, &QPushButton::clicked, h, [&host] { host._show_clear_dialog(); });
    layout->addWidget(w.clear_cache_btn);
    layout->addStretch();

    // The archives box changes no file type, so the Scan button does not
    // depend on it.
    for (QCheckBox* type_box : {w.photos_cb.data(), w.videos_cb.data(), w.audio_cb.data(), w.documents_cb.data(),
                                w.allfiles_cb.data()})
        QObject::connect(type_box, &QCheckBox::toggled, h, [&host] { host._update_scan_enabled(); });
    return h;
}

// Does nothing without a host or its layout. addWidget both re-parents and appends, so returned
// widgets land at the end in the order listed here and not at their first position. Those still in
// the host are left in place, so a second call changes nothing.
void reclaim_scan_widgets(ScanModelWidgets& w) {
    QWidget* host = w.host;
    if (!host || !host->layout()) return;
    for (QWidget* widget : {static_cast<QWidget*>(w.choose_btn), static_cast<QWidget*>(w.add_drive_btn),
                            static_cast<QWidget*>(w.add_archive_btn), static_cast<QWidget*>(w.recent_btn),
                            static_cast<QWidget*>(w.clear_folders_btn), static_cast<QWidget*>(w.subfolders_btn),
                            static_cast<QWidget*>(w.folders_list)})
        if (widget && widget->parentWidget() != host) host->layout()->addWidget(widget);
}

// Example with manual checked: pressing automatic calls this with state true, which unchecks
// manual. That emits toggled(false) and calls this again for auto_btn, where the guard returns
// early. Without the guard each button would answer the other's change.
void _mirror(ScanModelWidgets& w, QPushButton* target, bool state) {
    if (w._seg_sync || !target) return;
    w._seg_sync = true;
    try {
        // The partner's toggled signal is delivered inside this call, so the guard has to be set
        // before it and cleared after it.
        target->setChecked(!state);
    } catch (...) {
        // A guard left set would block every later mirror, and the two buttons would stop
        // following each other.
        w._seg_sync = false;
        throw;
    }
    w._seg_sync = false;
}

void _sync_rule_combo_enabled(ScanModelWidgets& w, const ScanModelHost& host) {
    if (w.rule_combo) w.rule_combo->setEnabled(!host._scan_in_progress());
}

// With the cut-offs above, 82 reads loose, 83 and 92 balanced, and 93 strict. Values outside the
// slider's range are accepted and fall into the outer words.
QString strength_value_text(int value) {
    const char* word = value <= LOOSE_AT_MOST ? "loose" : value >= STRICT_AT_LEAST ? "strict" : "balanced";
    // arg() applies to the literal alone, so a percent sign in the translated word is left
    // untouched. It replaces %1, and the last % stays as text: 85 gives "85%" after the dot.
    return plx_i18n::tr(word) + QStringLiteral(" \u00B7 %1%").arg(value);
}

// Each accepted type is first brought to a long long, and the range is applied once at the end.
// With bounds, the first must not exceed the second, as std::clamp requires.
int _clamp_strength(const QVariant& raw, std::optional<std::pair<int, int>> bounds) {
    if (!raw.isValid() || raw.isNull()) return NORMAL_SIM_PCT;
    long long whole = 0;
    switch (raw.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        bool ok = false;
        whole = raw.toLongLong(&ok);
        if (!ok) return NORMAL_SIM_PCT;
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = raw.toDouble();
        // NaN and infinity count as no number, so they give the default even when bounds are set.
        if (!std::isfinite(d)) return NORMAL_SIM_PCT;
        const double cut = std::trunc(d);
        // Checked before the cast, since converting a double that does not fit the integer type is
        // undefined. With bounds 70 and 100, 1e12 gives 100 and -1e12 gives 70; without bounds
        // both give the default.
        if (cut < static_cast<double>(std::numeric_limits<int>::min()) ||
            cut > static_cast<double>(std::numeric_limits<int>::max()))
            return bounds ? (cut < 0 ? bounds->first : bounds->second) : NORMAL_SIM_PCT;
        whole = static_cast<long long>(cut);
        break;
    }
    case QMetaType::QString: {
        bool ok = false;
        // Takes whole decimal numbers with optional space around them: " 85 " gives 85, while
        // "85.5" and "85%" give the default. Digits too long for a long long also fail here and
        // give the default, even with bounds.
        whole = raw.toString().trimmed().toLongLong(&ok, 10);
        if (!ok) return NORMAL_SIM_PCT;
        break;
    }
    default: return NORMAL_SIM_PCT;   // true and false are no strengths
    }
    // Clamping happens before narrowing to int, so 5000000000 with bounds 70 and 100 becomes 100
    // instead of a wrapped value.
    if (bounds) return static_cast<int>(std::clamp<long long>(whole, bounds->first, bounds->second));
    // Without bounds an int-sized value passes through unchanged, so 250 stays 250 and the caller
    // has to limit it.
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max()) return NORMAL_SIM_PCT;
    return static_cast<int>(whole);
}

}  // namespace plx_ui
