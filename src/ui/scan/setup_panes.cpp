// The setup dialog's match, files and skip panes. Every control but the
// strength slider writes the window at once and saves through the frame's
// _save family; the slider only changes what the dialog shows until Start.

#include "ui/scan/setup_dialog.h"

#include "core/data_home.h"
#include "core/display_format.h"
#include "core/log.h"
#include "core/path_patterns.h"
#include "i18n/i18n.h"
#include "ui/kit/clear_cache_dialog.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/labels.h"
#include "ui/kit/picks.h"
#include "ui/kit/range_slider.h"
#include "ui/kit/setup_controls.h"
#include "ui/kit/size_fields.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"
#include "ui/scan/scan_model.h"
#include "ui/services/cache_clear_stores.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace plx_ui {

namespace {

using Box = QPointer<QCheckBox> ScanModelWidgets::*;

// Builds the match, files and skip panes and carries values between their controls and the window.
// The pull and fill methods bring window state into the controls; the push methods take it back
// and return early while _building is set, so that a restate is not taken for an edit. Sizes pass
// through _sync_size_error first, and _size_bad then decides whether they reach the window,
// whether the range slider can be used and what the skip summary says. _refresh_variants turns a
// strength into chip states. The skip impact is counted over the last scan's records and kept
// under a signature of its inputs.
QString fill(QString text, QStringView field, const QString& value) {
    // The text is a by-value copy, so it can be changed in place. With field pct and value 88,
    // each "{pct}" becomes "88"; a text without that marker comes back unchanged.
    return text.replace(QStringLiteral("{%1}").arg(field), value);
}

// The object name has no effect on the text; it is what a style sheet can select the label by.
// Wrapping is on unless the caller turns it off, as the short captions and end labels do.
QLabel* named_label(const QString& text, const char* name, bool wrap = true) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(wrap);
    return label;
}

// Ties a chip's text to the source that decides its state. Several chips may share one source: the
// rotated and mirrored photo chips both use rotate, so they dim together.
struct VariantChip {
    const char* key;
    VariantSource source;
};
// The box is a member pointer, not a widget, so the static table can be built without a window and
// applied to the window's widgets later.
struct VariantRow {
    Box box;
    const char* title_key;
    std::vector<VariantChip> chips;
};

const std::vector<VariantRow>& variant_table() {
    using S = VariantSource;
    // Built at the first call and kept for the rest of the program, so the reference returned
    // stays valid. The order here is the order of the groups and chips on the pane.
    static const std::vector<VariantRow> rows = {
        {&ScanModelWidgets::photos_cb,
         "ss_v_photos",
         {{"ss_v_exact", S::exact},
          {"ss_v_resave", S::similar},
          {"ss_v_rot", S::rotate},
          {"ss_v_mirror", S::rotate},
          {"ss_v_crop", S::crop},
          {"ss_v_colour", S::similar},
          {"ss_v_rawjpeg", S::rawjpeg}}},
        {&ScanModelWidgets::videos_cb,
         "ss_v_videos",
         {{"ss_v_exact", S::exact},
          {"ss_v_reenc", S::vsimilar},
          {"ss_v_cont", S::vsimilar},
          {"ss_v_resize", S::vsimilar},
          {"ss_v_trim", S::vsimilar}}},
        {&ScanModelWidgets::audio_cb,
         "ss_v_audio",
         {{"ss_v_exact", S::exact}, {"ss_v_areenc", S::asimilar}, {"ss_v_bitrate", S::asimilar}, {"ss_v_atrim", S::asimilar}}},
        {&ScanModelWidgets::documents_cb,
         "ss_v_docs",
         {{"ss_v_exact", S::exact}, {"ss_v_sametext", S::dsimilar}, {"ss_v_neartext", S::dsimilar}}},
        {&ScanModelWidgets::allfiles_cb, "ss_v_other", {{"ss_v_exact", S::exact}}},
    };
    return rows;
}

// A chip stands for one of the window's check boxes; the member pointer is also how _pane_files
// recognises the archives entry and puts it on a row of its own.
struct TypeChip {
    Box box;
    const char* key;
};
// The five file types, then the archives box on its own row.
constexpr TypeChip TYPE_CHIPS[] = {
    {&ScanModelWidgets::photos_cb, "ss_chip_photos"}, {&ScanModelWidgets::videos_cb, "videos"},
    {&ScanModelWidgets::audio_cb, "audio"},           {&ScanModelWidgets::documents_cb, "documents"},
    {&ScanModelWidgets::allfiles_cb, "other_files"},  {&ScanModelWidgets::archives_cb, "scan_in_archives"},
};

}  // namespace

const std::array<std::pair<int, const char*>, 6> ScanSetupDialog::NOTES = {{
    {70, "ss_note_70"}, {80, "ss_note_80"}, {88, "ss_note_88"}, {95, "ss_note_95"}, {99, "ss_note_99"}, {100, "ss_note_100"},
}};

// The first number is a count of pixels: 200 * 200 = 40000, 640 * 480 = 307200 and 1024 * 768 =
// 786432. A null key means that _pane_skip writes the label itself, by comparing the number, so a
// new entry without a key needs a label there too or it would show the last one.
const std::array<std::pair<long long, const char*>, 4> ScanSetupDialog::PX_CHOICES = {{
    {0, "ss_nolimit"}, {40000, nullptr}, {307200, nullptr}, {786432, nullptr},
}};

// Ages are in days, with five years as 5 * 365 = 1825. Unlike PX_CHOICES, each entry must have a
// text key, because _pane_skip translates it without a test.
const std::array<std::pair<long long, const char*>, 3> ScanSetupDialog::WHEN_CHOICES = {{
    {0, "ss_when_any"}, {365, "ss_when_year"}, {1825, "ss_when_5y"},
}};

// ---- Match -----------------------------------------------------------------------------------

QScrollArea* ScanSetupDialog::_pane_match() {
    auto [scroll, column] = _pane_shell("ss_match_h", "ss_match_hint");

    strength_box = new QWidget;
    auto* box = new QVBoxLayout(strength_box);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(named_label(plx_i18n::tr("match_strength"), "RowName", false));
    top->addStretch(1);
    sim_pill = named_label({}, "StrengthValue", false);
    sim_pill->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(sim_pill);
    box->addLayout(top);
    sim_slider = new QSlider(Qt::Horizontal);
    sim_slider->setObjectName(QStringLiteral("StrengthSlider"));
    sim_slider->setRange(STRENGTH_MIN, STRENGTH_MAX);
    // The clamp shows a stored strength outside the slider's range as the nearest end. The value
    // is set before the signal is connected, so _on_strength does not run a refresh while the pane
    // is only half built.
    sim_slider->setValue(std::clamp(win._scan_strength(), STRENGTH_MIN, STRENGTH_MAX));
    connect(sim_slider, &QSlider::valueChanged, this, &ScanSetupDialog::_on_strength);
    box->addWidget(sim_slider);
    auto* ends = new QHBoxLayout;
    ends->setContentsMargins(2, 0, 2, 0);
    auto* loose = named_label(plx_i18n::tr("strength_end_loose"), "MiniLabel", false);
    auto* exact = named_label(plx_i18n::tr("strength_end_exact"), "MiniLabel", false);
    exact->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ends->addWidget(loose, 1);
    ends->addWidget(exact, 1);
    box->addLayout(ends);
    box->addSpacing(3);
    sim_note = named_label({}, "Micro");
    // Notes differ in length; the minimum height, with the text held to the top, keeps a change
    // between short notes from moving everything below while the slider is dragged.
    sim_note->setMinimumHeight(46);
    sim_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->addWidget(sim_note);
    column->addWidget(strength_box);

    column->addSpacing(13);
    column->addWidget(named_label(plx_i18n::tr("ss_v_head"), "KitFieldCap", false));
    column->addSpacing(2);
    vnote = named_label({}, "Micro");
    column->addWidget(vnote);
    column->addSpacing(7);
    for (const VariantRow& row : variant_table()) {
        auto* group = new QWidget;
        auto* group_col = new QVBoxLayout(group);
        group_col->setContentsMargins(0, 0, 0, 0);
        group_col->setSpacing(3);
        group_col->addWidget(named_label(plx_i18n::tr(row.title_key), "KitVariantGroup", false));
        auto* flow_host = new QWidget;
        auto* flow = new FlowLayout(flow_host, 5);
        flow->setContentsMargins(0, 0, 0, 0);
        // Remembers which window box governs this group and which source governs each chip.
        // _refresh_variants works from these entries alone and does not go back to the table.
        VariantGroup entry{row.box, group, {}};
        for (const VariantChip& c : row.chips) {
            auto* chip = new KitVariant(plx_i18n::tr(c.key));
            flow->addWidget(chip);
            entry.chips.emplace_back(chip, c.source);
        }
        group_col->addWidget(flow_host);
        column->addWidget(group);
        column->addSpacing(6);
        // The entry is moved in, so its chip list is not copied; entry must not be used after
        // this.
        variant_groups.push_back(std::move(entry));
    }
    column->addWidget(named_label(plx_i18n::tr("ss_v_zip"), "Micro"));
    column->addStretch(1);
    return scroll;
}

void ScanSetupDialog::_on_strength(int) {
    // The slider writes nothing on the window: Start takes its value.
    _refresh();
}

// Answers "on", "dim" or "off" for one source. Photo copies depend on the strength, video, audio
// and document copies on whether a decoder is there, and the raw and JPEG pair on the window's
// box. The switch names each source and has no default, so a compiler can warn when a new one is
// added without a case.
QString ScanSetupDialog::_variant_state(VariantSource source, int strength) const {
    // The window always scans for exact, similar, rotated and cropped copies.
    switch (source) {
    case VariantSource::exact: return QStringLiteral("on");
    case VariantSource::rawjpeg: {
        const QCheckBox* box = win.scan_model().raw_jpeg_cb;
        return box && box->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    }
    // The two limits treat equality differently: at exactly CROP_CEILING crop is already dim,
    // while at exactly ROT_FLOOR rotate is still on.
    case VariantSource::crop: return strength >= CROP_CEILING ? QStringLiteral("dim") : QStringLiteral("on");
    case VariantSource::rotate: return strength < ROT_FLOOR ? QStringLiteral("dim") : QStringLiteral("on");
    case VariantSource::similar: return QStringLiteral("on");
    case VariantSource::vsimilar:
    case VariantSource::asimilar:
    case VariantSource::dsimilar:
        // An empty answer from _decoder_missing means that nothing is missing. Otherwise similar
        // documents are only dimmed, while similar video and audio are shown as off.
        if (_decoder_missing(source).isEmpty()) return QStringLiteral("on");
        return source == VariantSource::dsimilar ? QStringLiteral("dim") : QStringLiteral("off");
    }
    return QStringLiteral("on");
}

void ScanSetupDialog::_refresh_variants(int strength) {
    ScanModelWidgets& w = win.scan_model();
    for (const VariantGroup& g : variant_groups) {
        const QCheckBox* box = w.*(g.box);
        // A group is shown only while its file type is ticked in the window. A box that is missing
        // counts as not ticked, so its group stays hidden.
        g.group->setVisible(box && box->isChecked());
        for (const auto& [chip, source] : g.chips) {
            chip->set_state(_variant_state(source, strength));
            const QString reason = _decoder_missing(source);
            // The tooltip is set on every pass, also to an empty text, so a warning from an
            // earlier state does not linger on a chip that works again.
            chip->setToolTip(reason.isEmpty() ? QString() : _warn_tip(reason));
        }
    }
    if (vnote) {
        // The tight case is tested first and so wins if both limits apply. The comparisons match
        // those in _variant_state, and must go on matching, or the note would contradict the
        // chips.
        const char* key = strength >= CROP_CEILING ? "ss_v_note_tight" : strength < ROT_FLOOR ? "ss_v_note_loose" : "ss_v_note";
        vnote->setText(plx_i18n::tr(key));
    }
}

QString ScanSetupDialog::_match_summary() const {
    // The slider wins once it exists, because its value may differ from the window's until Start.
    // Before the pane is built, the window's strength is the only one there is.
    const int value = sim_slider ? sim_slider->value() : win._scan_strength();
    return fill(plx_i18n::tr("ss_sum_deeper"), u"pct", QString::number(value));
}

// ---- Files -----------------------------------------------------------------------------------

QScrollArea* ScanSetupDialog::_pane_files() {
    ScanModelWidgets& w = win.scan_model();
    auto [scroll, column] = _pane_shell("ss_files_h", "ss_files_hint");

    auto* types_host = new QWidget;
    auto* types = new FlowLayout(types_host, 6);
    types->setContentsMargins(0, 0, 0, 0);
    auto* zip_host = new QWidget;
    auto* zip_row = new FlowLayout(zip_host, 6);
    zip_row->setContentsMargins(0, 0, 0, 0);
    for (const TypeChip& t : TYPE_CHIPS) {
        // Comparing member pointers singles out the archives entry, which gets a read-only chip
        // with a note in the place of a count.
        const bool archives = t.box == &ScanModelWidgets::archives_cb;
        KitChip::Options options;
        if (archives) {
            options.read_only = true;
            options.count = plx_i18n::tr("ss_chip_zip_note");
        }
        auto* chip = new KitChip(plx_i18n::tr(t.key), options);
        // The chip copies the box's tick, its enabled state and its tooltip, so a type the window
        // has disabled is disabled here as well. If the window has no such box, the chip keeps its
        // own defaults.
        if (const QCheckBox* box = w.*(t.box)) {
            chip->setChecked(box->isChecked());
            chip->setEnabled(box->isEnabled());
            if (!box->toolTip().isEmpty()) chip->setToolTip(box->toolTip());
        }
        // The lambda keeps the member pointer and finds the box at each toggle, so it holds no
        // widget pointer that could go stale.
        const Box member = t.box;
        connect(chip, &KitChip::toggled, this, [this, member](bool on) {
            if (_building) return;
            _mirror_to_window(win.scan_model().*member, on);
        });
        (archives ? zip_row : types)->addWidget(chip);
        type_chips.emplace_back(member, chip);
    }
    column->addWidget(types_host);
    column->addSpacing(6);
    column->addWidget(zip_host);
    column->addSpacing(4);
    column->addWidget(named_label(plx_i18n::tr("scope_zip_readonly"), "PaneHint"));

    column->addSpacing(12);
    const SetupFields f = win.fields();
    row_recurse = new KitSwitchRow(plx_i18n::tr("ss_sub_h"), plx_i18n::tr("ss_sub_d"));
    // When the window lacks the option, the row keeps the state it was created with; there is no
    // separate fallback here as there is for the removals.
    if (f.scan_recursive) row_recurse->setChecked(*f.scan_recursive);
    connect(row_recurse, &KitSwitchRow::toggled, this, [this](bool on) {
        if (!_building) _set_win_flag(win.fields().scan_recursive, on);
    });
    column->addWidget(row_recurse);
    row_links = new KitSwitchRow(plx_i18n::tr("ss_link_h"), plx_i18n::tr("ss_link_d"));
    if (f.scan_follow_links) row_links->setChecked(*f.scan_follow_links);
    connect(row_links, &KitSwitchRow::toggled, this, [this](bool on) {
        if (!_building) _set_win_flag(win.fields().scan_follow_links, on);
    });
    column->addWidget(row_links);

    column->addSpacing(11);
    auto* cache_row = new QHBoxLayout;
    cache_btn = new QPushButton;
    cache_btn->setObjectName(QStringLiteral("Ghost"));
    cache_btn->setCursor(Qt::PointingHandCursor);
    cache_btn->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(cache_btn, &QPushButton::clicked, this, [this] { _clear_cache(); });
    cache_row->addWidget(cache_btn);
    cache_row->addStretch(1);
    column->addLayout(cache_row);
    // The button was created without text, so this call gives it its label and size and decides
    // whether it is enabled.
    _restate_cache_btn();
    column->addStretch(1);
    return scroll;
}

// Adds up the plain cache file, the database and the two files SQLite keeps beside it in
// write-ahead mode. Recent writes can still sit in the -wal file, so counting the database alone
// could show too little. A path that does not exist, or is no regular file, adds nothing.
std::int64_t ScanSetupDialog::_cache_bytes() {
    std::int64_t total = 0;
    const QString db = plx_const::CACHE_DB_PATH();
    for (const QString& path : {plx_const::CACHE_PATH(), db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")}) {
        const QFileInfo info(path);
        if (info.isFile()) total += std::max<qint64>(0, info.size());
    }
    return total;
}

// Reads the sizes from disk at each call, so call it after anything that may change the cache
// files. With 0 bytes the size is left out of the label and the button is disabled, as there is
// nothing to clear.
void ScanSetupDialog::_restate_cache_btn() {
    if (!cache_btn) return;
    const std::int64_t size = _cache_bytes();
    QString text = plx_i18n::tr("st_clear_hash");
    if (size > 0) text += QStringLiteral("  \u00B7  ") + plx_const::human_size(size);
    cache_btn->setText(text);
    cache_btn->setEnabled(size > 0);
}

void ScanSetupDialog::_clear_cache() {
    if (!confirm_clear_hash_cache(this, win.busy())) return;
    // The list names what could not be cleared. It decides between the two messages below: a
    // single entry is enough for the "in use" one, even if other files were cleared.
    const QStringList left = clear_hash_cache_files();
    // Done before the message is put up, so the button behind it already shows what is left on
    // disk.
    _restate_cache_btn();
    AskRequest box;
    if (!left.isEmpty()) {
        box.icon = QMessageBox::Warning;
        box.title = plx_i18n::tr("cache_in_use_title");
        box.text = plx_i18n::tr("cache_in_use_body");
    } else {
        box.title = plx_i18n::tr("cache_cleared_title");
        box.text = plx_i18n::tr("hash_cache_cleared");
    }
    asker_of(this).ask(this, box);
}

QString ScanSetupDialog::_files_summary() const {
    const ScanModelWidgets& w = win.scan_model();
    // Counts the ticked boxes among TYPE_CHIPS, including the archives box. It is also the number
    // that chooses the plural form, not the file estimate.
    int k = 0;
    for (const TypeChip& t : TYPE_CHIPS)
        if (const QCheckBox* box = w.*(t.box); box && box->isChecked()) ++k;
    if (k == 0) return plx_i18n::tr("ss_sum_none");
    // An estimate of 0 or less is shown as "?" instead of a number, so an unknown count does not
    // read as "no files".
    const long long n = _file_estimate();
    return plx_i18n::tr_n("ss_sum_files", k,
                          {{"n", n > 0 ? plx_i18n::group_num(n) : QStringLiteral("?")}, {"k", plx_i18n::group_num(k)}});
}

// ---- Skip ------------------------------------------------------------------------------------

QScrollArea* ScanSetupDialog::_pane_skip() {
    auto [scroll, column] = _pane_shell("ss_skip_h", "ss_skip_hint");

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(9);
    // Each call returns a pair, the number field and its unit list. They are used together from
    // here on, since a size can be worked out only from both.
    const SizeField lo = _mk_size_field(plx_i18n::tr("size_no_min"));
    const SizeField hi = _mk_size_field(plx_i18n::tr("size_no_max"));
    min_edit = lo.edit;
    min_unit = lo.unit;
    max_edit = hi.edit;
    max_unit = hi.unit;
    min_unit->setObjectName(QStringLiteral("KitFieldUnitCtl"));
    max_unit->setObjectName(QStringLiteral("KitFieldUnitCtl"));
    grid->addWidget(new KitField(plx_i18n::tr("ss_f_minsize"), min_edit, min_unit), 0, 0);
    grid->addWidget(new KitField(plx_i18n::tr("ss_f_maxsize"), max_edit, max_unit), 0, 1);
    size_err = named_label({}, "FieldError");
    size_err->hide();
    grid->addWidget(size_err, 1, 0, 1, 2);
    size_range = new KitRangeSlider(plx_i18n::tr("size_no_min"), plx_i18n::tr("size_no_max"));
    grid->addWidget(size_range, 2, 0, 1, 2);
    px_combo = new QComboBox;
    // The number is stored as item data and the label is only for show; the handler reads the data
    // back with toLongLong.
    for (const auto& [px, key] : PX_CHOICES) {
        QString label;
        if (key) label = plx_i18n::tr(key);
        else if (px == 40000) label = QStringLiteral("200 \u00D7 200");
        else if (px == 307200) label = QStringLiteral("640 \u00D7 480");
        else label = QStringLiteral("1024 \u00D7 768");
        px_combo->addItem(label, px);
    }
    _polish_combo(px_combo);
    when_combo = new QComboBox;
    for (const auto& [days, key] : WHEN_CHOICES) when_combo->addItem(plx_i18n::tr(key), days);
    _polish_combo(when_combo);
    grid->addWidget(new KitField(plx_i18n::tr("ss_f_minpx"), px_combo), 3, 0);
    grid->addWidget(new KitField(plx_i18n::tr("ss_f_changed"), when_combo), 3, 1);
    column->addLayout(grid);

    column->addSpacing(4);
    column->addWidget(named_label(plx_i18n::tr("ss_px_note"), "Micro"));
    column->addSpacing(8);
    skip_impact = new KitNotice({}, QStringLiteral("info"));
    column->addWidget(skip_impact);
    column->addSpacing(10);
    row_cloud = new KitSwitchRow(plx_i18n::tr("ss_cloud_h"), plx_i18n::tr("ss_cloud_d"));
    if (const SetupFields f = win.fields(); f.skip_cloud) row_cloud->setChecked(*f.skip_cloud);
    connect(row_cloud, &KitSwitchRow::toggled, this, [this](bool on) {
        if (!_building) _set_win_flag(win.fields().skip_cloud, on);
    });
    column->addWidget(row_cloud);
    column->addSpacing(6);
    column->addWidget(named_label(plx_i18n::tr("ss_always_skip"), "Micro"));
    column->addSpacing(10);
    column->addWidget(named_label(plx_i18n::tr("ss_never_look"), "KitFieldCap", false));
    column->addSpacing(4);
    glob_scope_host = new QWidget;
    auto* scope_row = new QHBoxLayout(glob_scope_host);
    scope_row->setContentsMargins(0, 0, 0, 0);
    scope_row->setSpacing(8);
    glob_scope = new KitSeg({{plx_i18n::tr("ss_skip_all"), QString()}, {plx_i18n::tr("ss_skip_one"), QString()}});
    // The segments have no subtitles: their empty lines take no room.
    for (QLabel* sub : glob_scope->subtitles()) sub->hide();
    glob_folder = new QComboBox;
    glob_folder->setObjectName(QStringLiteral("SetupPick"));
    _polish_combo(glob_folder);
    scope_row->addWidget(glob_scope);
    scope_row->addWidget(glob_folder, 1);
    // Hidden until _refresh_glob_scope finds at least two folders, since with fewer there is
    // nothing to choose between.
    glob_scope_host->hide();
    column->addWidget(glob_scope_host);
    column->addSpacing(4);
    globs = new KitTags(plx_i18n::tr("ss_pattern_ph"));
    column->addWidget(globs);
    column->addSpacing(12);
    name_incl = new KitTags(QStringLiteral("*.cr2, *.nef, IMG_*"));
    name_excl = new KitTags(QStringLiteral("*.mp4, thumbs.db, *cache*"));
    for (const auto& [cap, tags] : {std::pair{"flt_include_cap", name_incl}, std::pair{"flt_exclude_cap", name_excl}}) {
        column->addWidget(named_label(plx_i18n::tr(cap), "KitFieldCap", false));
        column->addSpacing(4);
        column->addWidget(tags);
        column->addSpacing(8);
    }
    column->addWidget(named_label(plx_i18n::tr("flt_blank_all"), "Micro"));
    column->addStretch(1);

    // The signals are connected at the end, when every control that _push_sizes and the pull
    // methods touch exists. textChanged fires for each keystroke, so limits are checked and, when
    // good, saved while they are typed.
    connect(min_edit, &QLineEdit::textChanged, this, &ScanSetupDialog::_push_sizes);
    connect(max_edit, &QLineEdit::textChanged, this, &ScanSetupDialog::_push_sizes);
    connect(min_unit, &QComboBox::currentIndexChanged, this, &ScanSetupDialog::_push_sizes);
    connect(max_unit, &QComboBox::currentIndexChanged, this, &ScanSetupDialog::_push_sizes);
    // Dragging and letting go are kept apart: rangeChanged only moves the numbers in the fields,
    // while rangeCommitted runs the full check and save, so one drag does not write the settings
    // many times.
    connect(size_range, &KitRangeSlider::rangeChanged, this, &ScanSetupDialog::_sizes_from_slider);
    connect(size_range, &KitRangeSlider::rangeCommitted, this, &ScanSetupDialog::_push_sizes);
    // A pick writes the window even when it shows the value stored already;
    // a stored value that is none of the choices stays until one is picked.
    connect(px_combo, &QComboBox::activated, this,
            [this](int i) { _set_win_value(win.fields().min_pixels, px_combo->itemData(i).toLongLong()); });
    // activated comes only from the user's own pick, so the selection made by _fill_skip_fields
    // does not write anything and this handler needs no _building test.
    connect(when_combo, &QComboBox::activated, this,
            [this](int i) { _set_win_value(win.fields().changed_days, when_combo->itemData(i).toLongLong()); });
    connect(globs, &KitTags::changed, this, &ScanSetupDialog::_push_globs);
    connect(glob_scope, &KitSeg::changed, this, [this] { _pull_globs(); });
    connect(glob_folder, &QComboBox::currentIndexChanged, this, [this] { _pull_globs(); });
    connect(name_incl, &KitTags::changed, this, &ScanSetupDialog::_push_name_globs);
    connect(name_excl, &KitTags::changed, this, &ScanSetupDialog::_push_name_globs);

    // Only the pattern lists are filled here. The sizes and the two lists of choices get their
    // values from _fill_skip_fields.
    _pull_globs();
    _pull_name_globs();
    return scroll;
}

// Call this after _pane_skip, as it uses the pane's controls without testing them, and with
// _building set, as _sizes_from_slider does for the same setter. Otherwise a push between the two
// limits could see a half-filled pair: going from 1 to 5 MB to 10 to 20 MB passes through 10 to 5.
void ScanSetupDialog::_fill_skip_fields() {
    const ScanModelWidgets& w = win.scan_model();
    const SetupFields f = win.fields();
    _set_size_edit(min_edit, min_unit, _size_edit_bytes(w.minsize_edit, w.minsize_unit));
    _set_size_edit(max_edit, max_unit, _size_edit_bytes(w.maxsize_edit, w.maxsize_unit));
    _select_by_data(px_combo, f.min_pixels ? *f.min_pixels : 0LL);
    _select_by_data(when_combo, f.changed_days ? *f.changed_days : 0LL);
    // The error check comes first because the slider's sync reads the _size_bad it sets.
    _sync_size_error();
    _sync_size_slider();
}

// Runs for an edit in any of the four size controls and when the slider is let go. The fields are
// judged first, and only a good pair is copied to the window's own fields. The slider and the rest
// of the dialog are restated in either case, so an error shows at once.
void ScanSetupDialog::_push_sizes() {
    if (_building) return;
    const bool bad = _sync_size_error();
    if (!bad) {
        // Bad sizes stay in the dialog: the window keeps its last good ones.
        ScanModelWidgets& w = win.scan_model();
        _set_size_edit(w.minsize_edit, w.minsize_unit, _size_edit_bytes(min_edit, min_unit));
        _set_size_edit(w.maxsize_edit, w.maxsize_unit, _size_edit_bytes(max_edit, max_unit));
        // This runs inside a signal handler, and an exception must not travel through Qt's event
        // loop. Either way the limits are already in the window's fields, and the dialog goes on
        // to refresh.
        try {
            win._save_settings();
        } catch (const std::exception& e) {
            PLX_WARNING("could not persist the size limits: %1", QString::fromUtf8(e.what()));
        } catch (...) {
            PLX_WARNING("could not persist the size limits");
        }
    }
    _sync_size_slider();
    _refresh();
}

// Judges both size fields, shows the message, marks the fields and leaves the verdict in _size_bad
// for the other methods. Until the fields exist it changes nothing and returns the last verdict.
bool ScanSetupDialog::_sync_size_error() {
    if (!min_edit || !max_edit) return _size_bad;
    const std::int64_t low = _size_edit_bytes(min_edit, min_unit);
    const std::int64_t high = _size_edit_bytes(max_edit, max_unit);
    // A size of 0 means no limit, so the two are compared only when both are set. From 5 MB to 2
    // MB is inverted; 5 MB with no upper limit is fine, and so are two equal sizes.
    const bool inverted = low > 0 && high > 0 && low > high;
    const bool bad_low = _size_edit_unreadable(min_edit);
    const bool bad_high = _size_edit_unreadable(max_edit);
    _size_bad = inverted || bad_low || bad_high;
    QString text;
    // The inverted message goes first and names both sizes; the other covers text that cannot be
    // read as a size.
    if (inverted) {
        text = fill(fill(plx_i18n::tr("ss_size_inverted"), u"lo", plx_const::human_size(low)), u"hi",
                    plx_const::human_size(high));
    } else if (bad_low || bad_high) {
        text = plx_i18n::tr("ss_size_unreadable");
    }
    size_err->setText(text);
    size_err->setVisible(!text.isEmpty());
    const auto state = [&](bool bad) { return bad ? QStringLiteral("error") : QString(); };
    // An inverted pair marks both fields, since either could be the wrong one, while unreadable
    // text marks only its own. The empty state removes an earlier mark.
    _mirror_state(this, "state", state(inverted || bad_low), min_edit);
    _mirror_state(this, "state", state(inverted || bad_high), max_edit);
    return _size_bad;
}

void ScanSetupDialog::_sync_size_slider() {
    if (!size_range) return;
    // With bad sizes there is no range to draw, so the slider is disabled and its knobs stay where
    // the last good pair left them.
    if (_size_bad) {
        size_range->setEnabled(false);
        return;
    }
    size_range->setEnabled(true);
    size_range->set_bytes(_size_edit_bytes(min_edit, min_unit), _size_edit_bytes(max_edit, max_unit));
}

// The old flag is kept and put back instead of being cleared, so a call made while the dialog is
// already building does not end that state early. Without the flag, the first field's change would
// run _push_sizes while the second still held its old number.
void ScanSetupDialog::_sizes_from_slider(std::int64_t low, std::int64_t high) {
    // The fields follow the knobs; the push waits for the slider's commit.
    const bool was = _building;
    _building = true;
    _set_size_edit(min_edit, min_unit, low);
    _set_size_edit(max_edit, max_unit, high);
    _building = was;
}

// An empty result stands for the patterns of all folders, a value for the path of one folder.
// Choosing "one folder" without a folder in the list falls back to all, so no entry can be stored
// under an empty path.
std::optional<QString> ScanSetupDialog::_glob_target() const {
    if (!glob_scope || glob_scope->index() == 0) return std::nullopt;
    const QString folder = glob_folder ? glob_folder->currentData().toString() : QString();
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

void ScanSetupDialog::_pull_globs() {
    if (!globs) return;
    const SetupFields f = win.fields();
    const std::optional<QString> target = _glob_target();
    QStringList values;
    if (!target) {
        if (f.skip_globs) values = *f.skip_globs;
    } else if (f.folder_skips) {
        for (const auto& [folder, patterns] : *f.folder_skips)
            if (folder == *target) values = patterns;
    }
    globs->set_values(values);
}

void ScanSetupDialog::_push_globs() {
    if (_building) return;
    const SetupFields f = win.fields();
    const std::optional<QString> target = _glob_target();
    const QStringList values = globs->values();
    if (!target) {
        // The tags replace the whole list for all folders; entries of single folders are not
        // touched.
        _set_win_value(f.skip_globs, values);
        return;
    }
    if (!f.folder_skips) return;
    // Entries of folders no longer listed stay stored.
    std::vector<std::pair<QString, QStringList>> skips = *f.folder_skips;
    const auto it = std::find_if(skips.begin(), skips.end(), [&](const auto& e) { return e.first == *target; });
    // An emptied list removes the folder's entry instead of storing an empty one. From {A: x, B:
    // y}, clearing A leaves {B: y}. A folder with an entry is changed in its place and a new one
    // goes to the end, which keeps the order of first storing.
    if (values.isEmpty()) {
        if (it != skips.end()) skips.erase(it);
    } else if (it != skips.end()) {
        it->second = values;
    } else {
        skips.emplace_back(*target, values);
    }
    // The edited copy is handed over whole, so the stored list is still the old one when
    // _set_win_value gets to it.
    _set_win_value(f.folder_skips, std::move(skips));
}

void ScanSetupDialog::_refresh_glob_scope() {
    if (!glob_scope) return;
    const QStringList folders = win.folders();
    glob_scope_host->setVisible(folders.size() >= 2);
    // The scope goes back to "all folders" when the choice disappears; otherwise the hidden list
    // could still direct edits to a single folder.
    if (folders.size() < 2) {
        if (glob_scope->index() != 0) glob_scope->set_index(0);
        return;
    }
    QStringList listed;
    for (int i = 0; i < glob_folder->count(); ++i) listed << glob_folder->itemData(i).toString();
    // Compares paths and their order with what the list holds. When nothing has changed the list
    // is left alone, which keeps the user's pick and the tags as they are.
    if (listed == folders) return;
    const bool was = _building;
    _building = true;
    const QString previous = glob_folder->currentData().toString();
    {
        // Clearing and refilling a combo changes its current index, and each change would run
        // _pull_globs on a half-filled list. The signals are held until the pick is settled, and a
        // single pull follows at the end.
        const QSignalBlocker quiet(glob_folder);
        glob_folder->clear();
        for (const QString& folder : folders) {
            QString name = folder;
            while (name.endsWith(u'/') || name.endsWith(u'\\')) name.chop(1);
            // Cuts the path down to its last part: "D:\Photos\Trip\" loses its final separator and
            // becomes "Trip". With no separator, cut is -1 and mid(0) keeps the whole name. For
            // "/" nothing is left, so the full path is shown instead. The item data stays the full
            // path, which is the key for folder_skips.
            const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
            name = name.mid(cut + 1);
            glob_folder->addItem(name.isEmpty() ? folder : name, folder);
        }
        // The folder picked before is found again by its path, as its position may have moved. If
        // it is gone, the first folder is taken.
        const int again = glob_folder->findData(previous);
        glob_folder->setCurrentIndex(again >= 0 ? again : 0);
    }
    _building = was;
    _pull_globs();
}

QStringList ScanSetupDialog::_split_globs(const QString& text) { return plx_const::split_globs(text); }

// The window keeps each name filter as one line of text, which is split into tags here. A missing
// window field gives an empty list.
void ScanSetupDialog::_pull_name_globs() {
    const ScanModelWidgets& w = win.scan_model();
    if (name_incl) name_incl->set_values(w.include_edit ? _split_globs(w.include_edit->text()) : QStringList());
    if (name_excl) name_excl->set_values(w.pattern_edit ? _split_globs(w.pattern_edit->text()) : QStringList());
}

void ScanSetupDialog::_push_name_globs() {
    if (_building) return;
    ScanModelWidgets& w = win.scan_model();
    // Writes the tags back as one comma-separated line, the form _pull_name_globs reads. Both
    // fields are written whichever list changed, and one save covers them.
    if (w.include_edit) w.include_edit->setText(name_incl->values().join(QStringLiteral(", ")));
    if (w.pattern_edit) w.pattern_edit->setText(name_excl->values().join(QStringLiteral(", ")));
    _save();
}

// Says how many of the last scan's files the current rules would leave out. The rules are read
// from the window, so bad sizes still being typed do not count. Counting goes over all records, so
// the answer is kept and given again while the signature stays the same.
QString ScanSetupDialog::_skip_impact_text() {
    const plx_models::PhotoList& records = win.scanned_infos();
    // This return also guards the signature below, which takes the first record and must not do so
    // on an empty list.
    if (records.empty()) return plx_i18n::tr("ss_skip_impact_noscan");
    const ScanModelWidgets& w = win.scan_model();
    const SetupFields f = win.fields();
    SkipRules rules;
    rules.low = _size_edit_bytes(w.minsize_edit, w.minsize_unit);
    rules.high = _size_edit_bytes(w.maxsize_edit, w.maxsize_unit);
    rules.min_pixels = f.min_pixels ? *f.min_pixels : 0;
    rules.days = f.changed_days ? *f.changed_days : 0;
    const PathRule pr = path_rule();
    // Under Windows rules a pattern typed with forward slashes is turned to backslashes, so
    // "raw/old" is tried as "raw\old". Under other rules it stays as it is.
    const auto native = [pr](QString p) {
        if (pr == PathRule::Windows) p.replace(u'/', u'\\');
        return p;
    };
    if (f.skip_globs)
        for (const QString& p : *f.skip_globs) rules.patterns << native(p);
    // Per-folder patterns are tried on every file, whatever folder it is in.
    if (f.folder_skips)
        for (const auto& [folder, patterns] : *f.folder_skips)
            for (const QString& p : patterns) rules.patterns << native(p);

    // Joins the rules with the list's size, its address and the address of its first record. Those
    // three stand for the scan's results without comparing each record. The patterns are joined
    // with a control character that is unlikely to be typed, so "a", "b" and "ab" give different
    // signatures.
    const QString sig = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                            .arg(rules.low)
                            .arg(rules.high)
                            .arg(rules.min_pixels)
                            .arg(rules.days)
                            .arg(rules.patterns.join(QChar(0x1F)))
                            .arg(qulonglong(records.size()))
                            .arg(quintptr(records.data()), 0, 16) +
                        QStringLiteral("|%1").arg(quintptr(records.front().get()), 0, 16);
    if (sig == _impact_sig) return _impact_txt;

    const qsizetype total = qsizetype(records.size());
    const qsizetype out = skip_impact_count(records, rules, now(), pr);
    QString text;
    // The plural form follows the number of files left out, not the total. A result of zero has a
    // sentence of its own that names only the total.
    if (out > 0) {
        text = plx_i18n::tr_n("ss_skip_impact", out, {{"n", plx_i18n::group_num(out)}, {"total", plx_i18n::group_num(total)}});
    } else {
        text = fill(plx_i18n::tr("ss_skip_impact_none"), u"total", plx_i18n::group_num(total));
    }
    // The signature and the text are stored together, because the early return above trusts that
    // one belongs to the other.
    _impact_sig = sig;
    _impact_txt = text;
    return text;
}

QString ScanSetupDialog::_skip_summary() const {
    // Bad sizes come before everything else: the window still holds the last good limit, and
    // showing that here would hide the error in the fields.
    if (_size_bad) return plx_i18n::tr("ss_sum_skip_bad");
    // Adds the tags of the three lists: 2 path patterns, 1 name to include and none to exclude
    // give 3. A list that has not been built counts as 0.
    const qsizetype n = (globs ? globs->values().size() : 0) + (name_incl ? name_incl->values().size() : 0) +
                        (name_excl ? name_excl->values().size() : 0);
    const ScanModelWidgets& w = win.scan_model();
    const std::int64_t low = _size_edit_bytes(w.minsize_edit, w.minsize_unit);
    // Only the lower limit is named in the summary, and 0 is written as "no limit" instead of as a
    // size.
    const QString size = low > 0 ? plx_const::human_size(low) : plx_i18n::tr("ss_nolimit");
    if (n > 0) return plx_i18n::tr_n("ss_sum_skip", n, {{"size", size}, {"n", plx_i18n::group_num(n)}});
    return fill(plx_i18n::tr("ss_sum_skip_norule"), u"size", size);
}

}  // namespace plx_ui
