// The settings window's tabs and the keys they own: Performance, General,
// Scan and Safety with every row, the reset table, _collect_dialog_cfg and
// the worker estimate. The Privacy and About tabs are in settings_privacy.cpp.

#include "ui/automation/settings_dialog.h"
#include "ui/automation/settings_window_host.h"

#include "core/budgets.h"
#include "core/display_format.h"
#include "core/log.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "platform/recycle_bin.h"
#include "platform/system_probes.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/labels.h"
#include "ui/kit/widget_helpers.h"
#include "ui/services/feature_tips.h"
#include "ui/services/settings_values.h"
#include "ui/theme/live_palette.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plx_ui {

namespace {

using plx_i18n::trt;

// The text of `key` with its named fields filled (texts without a count).
QString fill(std::string_view key, std::initializer_list<std::pair<QStringView, QString>> fields) {
    // Replaces every occurrence of each {name}, one field after another in list order. A value
    // inserted early that itself contains a later field's {name} would be rewritten too, so keep
    // braces out of values. A placeholder with no matching field stays visible in the text.
    QString text = plx_i18n::tr(key);
    for (const auto& [name, value] : fields) text.replace(u'{' + name.toString() + u'}', value);
    return text;
}

// A tooltip of several lines, looked up whole by its English wording.
QString lines(std::initializer_list<const char*> english) {
    // The joined text, newlines included, is the single lookup key. Rewording a line or moving a
    // line break at a call site changes that key, so the translation entry must change with it.
    QStringList out;
    for (const char* e : english) out << QString::fromUtf8(e);
    return trt(out.join(u'\n'));
}

// Only a real boolean counts. A missing key, or a value of another type such as the number 0 or
// the string "false", gives the fallback.
bool flag(const plx_json::Object& cfg, QStringView key, bool fallback) {
    const plx_json::Value* v = cfg.find(key);
    return v && v->is_bool() ? v->as_bool() : fallback;
}

// On unless the value is exactly false.
bool on_unless_false(const plx_json::Object& cfg, QStringView key) {
    // Agrees with flag() given a true fallback: a missing key, null or the number 0 all read as
    // on.
    const plx_json::Value* v = cfg.find(key);
    return !(v && v->is_bool() && !v->as_bool());
}

// Callers set the value afterwards, so the range is already in place and Qt clamps to it. Qt shows
// the special text in place of the number only at the minimum, so it suits spins whose lowest
// value means automatic or unlimited. StrongFocus allows Tab and click but keeps the mouse wheel
// from giving the box focus while the tab is scrolled.
QSpinBox* spin(int lo, int hi, int step, const QString& suffix, const QString& special) {
    auto* s = new QSpinBox;
    s->setRange(lo, hi);
    s->setSingleStep(step);
    if (!suffix.isEmpty()) s->setSuffix(suffix);
    if (!special.isEmpty()) s->setSpecialValueText(special);
    s->setFocusPolicy(Qt::StrongFocus);
    return s;
}

// Made without a parent; ownership comes when a layout takes the box in. An empty tip leaves the
// tooltip unset.
QCheckBox* check(const QString& text, bool on, const QString& tip = {}) {
    auto* cb = new QCheckBox(text);
    cb->setChecked(on);
    if (!tip.isEmpty()) cb->setToolTip(tip);
    return cb;
}

// The style argument becomes the object name, a hook for style sheet selectors, so it must be
// spelled exactly as the selector has it.
QLabel* note(const QString& text, const char* style) {
    auto* l = new QLabel(text);
    l->setObjectName(QString::fromLatin1(style));
    l->setWordWrap(true);
    return l;
}

// The cast is unchecked: content must carry a QVBoxLayout, which the builders rely on
// _tab_content() to supply.
void gap(QWidget* content) { static_cast<QVBoxLayout*>(content->layout())->addSpacing(6); }
// Adding to the layout also makes content the parent, so the widget is destroyed along with the
// tab.
void put(QWidget* content, QWidget* w) { content->layout()->addWidget(w); }

}  // namespace

// An injected seam takes priority over the platform probe. An unknown, zero or negative count
// becomes 2, so callers can use the result as a spin range or divisor without checking it.
int SettingsDialog::logical_cores() const {
    std::optional<int> n = seams_.logical_cores ? seams_.logical_cores()
                                                : plx_platform::system_probes().logical_cpu_count();
    return n && *n > 0 ? *n : 2;
}

// Measured anew on each call, so two estimates made moments apart can rest on different figures.
double SettingsDialog::free_ram_gb() const {
    return seams_.free_ram_gb ? seams_.free_ram_gb() : plx_const::available_ram_gb();
}

double SettingsDialog::total_ram_gb() const {
    return seams_.total_ram_gb ? seams_.total_ram_gb() : plx_const::total_ram_gb();
}

// ---- Performance ------------------------------------------------------------------------

void SettingsDialog::_build_perf_tab() {
    // Builds every widget and loads its saved value before any signal is connected. The update
    // slots read both _cores_spin and _ram_spin and write to both summary labels, so connecting
    // earlier would let a setValue() run them against members not yet assigned.
    QWidget* content = _tab_content();
    const int cpu = logical_cores();
    profile_line_ = note(QString(), "ProfileEffect");
    put(content, profile_line_);
    // The core count is passed twice: once to select the plural form and once as the {cpu} field.
    system_line_ = new QLabel(plx_i18n::tr_n("sys_info", cpu,
                                             {{"cpu", cpu},
                                              {"ram", plx_i18n::group_num(total_ram_gb(), 1)},
                                              {"avail", plx_i18n::group_num(free_ram_gb(), 1)}}));
    system_line_->setObjectName(QStringLiteral("PathLabel"));
    put(content, system_line_);
    _fast_thumb_cb = check(plx_i18n::tr("st_fast_scan"), flag(cfg_, u"fast_thumb", true),
                           lines({"Hash photos from the small thumbnail most cameras/phones embed inside",
                                  "each JPEG. Up to ~13x faster scans with virtually no accuracy loss on",
                                  "real photos. Files without a usable embedded thumbnail decode normally."}));
    put(content, _fast_thumb_cb);
    _prevent_sleep_cb = check(plx_i18n::tr("st_prevent_sleep"), on_unless_false(cfg_, u"prevent_sleep"),
                              _wrap_tip(plx_i18n::tr("tt_prevent_sleep")));
    put(content, _prevent_sleep_cb);
    gap(content);

    auto* toggle = new QPushButton(QStringLiteral("\u25B8  ") + plx_i18n::tr("st_adv"));
    toggle->setObjectName(QStringLiteral("Ghost"));
    toggle->setCheckable(true);
    // In a dialog, push buttons are auto-default and can be pressed by Enter. Turning that off
    // keeps Enter in another field from unfolding this section.
    toggle->setAutoDefault(false);
    adv_toggle_ = toggle;
    put(content, toggle);

    adv_box_ = new QWidget;
    auto* box = new QVBoxLayout(adv_box_);
    box->setContentsMargins(0, 4, 0, 0);
    box->setSpacing(8);
    const QString auto_text = QStringLiteral("Auto");
    box->addWidget(_section(plx_i18n::tr("st_cpu")));
    // The upper bound is this machine's core count, so a larger number saved elsewhere cannot stay
    // in the box. Zero is shown as Auto and is handled by estimate() as all logical cores.
    _cores_spin = spin(0, cpu, 1, {}, auto_text);
    _cores_spin->setValue(_spin_from_cfg(cfg_.find(u"perf_max_cores"), 0, 0, cpu));
    _cores_spin->setToolTip(plx_i18n::tr_n("tt_cpu_cores", cpu, {{"cpu", cpu}}));
    box->addWidget(_row(plx_i18n::tr("st_cpu_cores") + QStringLiteral("  (0\u2013%1)").arg(cpu), _cores_spin,
                        QStringLiteral("0 = all cores (recommended)")));
    // Zero hands the choice to estimate(), which uses WORKER_MB_BASE. The box steps by 50, but
    // estimate() raises anything under 100 MB to 100.
    _ram_spin = spin(0, 4096, 50, QStringLiteral(" MB"), plx_i18n::tr("st_auto_measured"));
    _ram_spin->setValue(_spin_from_cfg(cfg_.find(u"perf_ram_mb"), 0, 0, 4096));
    _ram_spin->setToolTip(lines({"Estimated RAM each worker needs. Lower = more workers fit in RAM.",
                                 "Raise if you have lots of RAW files (they're larger)."}));
    box->addWidget(_row(plx_i18n::tr("st_ram_worker"), _ram_spin,
                        fill("st_system_ram", {{u"gb", plx_i18n::group_num(total_ram_gb(), 1)}})));
    worker_line_ = new QLabel;
    worker_line_->setObjectName(QStringLiteral("PathLabel"));
    box->addWidget(worker_line_);
    box->addSpacing(6);
    box->addWidget(_section(plx_i18n::tr("st_thumb_engine")));
    _thumb_spin = spin(0, 32, 1, {}, auto_text);
    _thumb_spin->setValue(_spin_from_cfg(cfg_.find(u"perf_thumb_threads"), 0, 0, 32));
    _thumb_spin->setToolTip(lines({"Threads that load thumbnails in the background.",
                                   "0 = auto (half your CPU cores, max 12)."}));
    box->addWidget(_row(plx_i18n::tr("st_thumb_threads"), _thumb_spin, QStringLiteral("0 = auto")));
    _cache_spin = spin(0, 4096, 100, QStringLiteral(" MB"), auto_text);
    _cache_spin->setValue(_spin_from_cfg(cfg_.find(u"perf_cache_mb"), 0, 0, 4096));
    _cache_spin->setToolTip(lines({"Disk space for cached thumbnails.",
                                   "0 = auto (10% of free disk, bounded 200MB\u20132GB)."}));
    // The used figure starts as a measuring placeholder. The hint label is picked out of the
    // finished row by its object name so that its text can be replaced later; if _row() stopped
    // naming it RowWhy, the pointer would be null.
    QWidget* cap_row = _row(plx_i18n::tr("st_thumb_cap"), _cache_spin,
                            fill("st_thumb_cap_hint", {{u"cap", plx_const::human_size(plx_const::THUMB_CACHE_MAX_BYTES())},
                                                       {u"used", plx_i18n::tr("st_cache_measuring")}}));
    thumb_cap_hint_ = cap_row->findChild<QLabel*>(QStringLiteral("RowWhy"));
    box->addWidget(cap_row);
    box->addSpacing(6);
    box->addWidget(_section(plx_i18n::tr("st_scan_limits")));
    _maxfiles_spin = spin(0, 10'000'000, 10'000, {}, QStringLiteral("Unlimited"));
    _maxfiles_spin->setValue(_spin_from_cfg(cfg_.find(u"perf_max_files"), 0, 0, 10'000'000));
    _maxfiles_spin->setToolTip(trt(QStringLiteral("Stop scanning after this many files. 0 = unlimited.")));
    box->addWidget(_row(plx_i18n::tr("st_max_files"), _maxfiles_spin));
    // Unlike its neighbours this spin has no automatic setting: the minimum is a real batch size
    // of 50, and 500 stands in when nothing usable is saved.
    _chunk_spin = spin(50, 5000, 50, {}, {});
    _chunk_spin->setValue(_spin_from_cfg(cfg_.find(u"perf_chunk_size"), 500, 50, 5000));
    _chunk_spin->setToolTip(
        trt(QStringLiteral("Files sent to workers in one batch. Larger = more RAM but fewer IPC calls.")));
    box->addWidget(_row(plx_i18n::tr("st_chunk"), _chunk_spin, QStringLiteral("50\u20135000, default 500")));
    put(content, adv_box_);
    // Starts folded to match the unchecked toggle. The spins inside exist and hold their values
    // while hidden, so the estimate and _collect_dialog_cfg() work whether or not the section was
    // ever opened.
    adv_box_->setVisible(false);
    search_descend_.push_back(adv_box_);
    connect(toggle, &QPushButton::toggled, this, &SettingsDialog::_toggle_advanced);

    for (QSpinBox* s : {_thumb_spin, _chunk_spin})
        connect(s, &QSpinBox::valueChanged, this, &SettingsDialog::_update_profile_effect);
    // These two spins are the user's inputs to estimate(), so a change to either must refresh the
    // worker line as well as the profile line.
    for (QSpinBox* s : {_cores_spin, _ram_spin})
        connect(s, &QSpinBox::valueChanged, this, &SettingsDialog::_update_worker_preview);
    // Nothing has filled the two labels yet, since the saved values were set before the
    // connections. This call gives them their first text.
    _update_worker_preview();
    add_tab(content, plx_i18n::tr("tab_perf"));
}

// Runs from the checkable button's toggled signal, so arrow, caption and visibility all follow one
// state. The collapsed caption must match the one set in _build_perf_tab().
void SettingsDialog::_toggle_advanced(bool open) {
    adv_toggle_->setText((open ? QStringLiteral("\u25BE  ") + plx_i18n::tr("st_adv_tuning")
                               : QStringLiteral("\u25B8  ") + plx_i18n::tr("st_adv")));
    adv_box_->setVisible(open);
}

namespace {

// One result shared by both summary lines: n is the worker count, mb the memory budget per worker
// in MB after defaults and minimum, and avail the free memory in GB exactly as passed in, even if
// not finite.
struct WorkerEstimate {
    int n;
    long long mb;
    double avail;
};

// Takes the smaller of a processor limit and a memory limit. With 400 MB per worker, automatic
// cores, 8 logical cores and 6 GB free, memory fits floor(6144 / 400) = 15 and the processor
// allows 7, so n is 7. With 2 GB free, memory fits 5 and n is 5.
WorkerEstimate estimate(int ram_mb, int cores_value, int logical, double avail) {
    long long mb = ram_mb > 0 ? ram_mb : plx_const::WORKER_MB_BASE;
    // Keeps the divisor below well above zero and stops a tiny setting from inflating the count:
    // 50 MB is treated as 100.
    mb = std::max<long long>(mb, 100);
    // The override helper gets the spin value together with the MAX_USER_WORKERS limit. A result
    // of 0 means no explicit choice, and the logical core count takes over.
    long long cores = plx_const::_user_override(static_cast<long long>(cores_value), plx_const::MAX_USER_WORKERS);
    if (cores == 0) cores = logical;
    // Converting an infinite or NaN double to an integer is undefined in C++, so a free memory
    // figure that is not finite becomes 0 here, before the cast on the next line.
    const double fit = std::isfinite(avail) ? std::floor(avail * 1024.0 / double(mb)) : 0.0;
    // The memory limit never goes below 2, even when the measurement is zero, negative or
    // unusable.
    const long long by_ram = std::max<long long>(2, static_cast<long long>(std::max(0.0, fit)));
    // One core is held back from the workers, yet a single-core choice still gives 1. Choosing 4
    // cores therefore yields at most 3 workers.
    const long long n = std::min<long long>(std::max<long long>(1, cores - 1), by_ram);
    return {int(n), mb, avail};
}

}  // namespace

void SettingsDialog::_update_profile_effect() {
    // Reads the live spin values and not cfg_, so the line reflects edits that have not been
    // saved.
    const WorkerEstimate e = estimate(_ram_spin->value(), _cores_spin->value(), logical_cores(), free_ram_gb());
    const long long mib = 1'048'576;
    profile_line_->setText(plx_i18n::tr_n(
        "st_profile_effect", e.n,
        {{"n", e.n},
         {"mb", plx_const::human_size(e.mb * mib)},
         {"total", plx_const::human_size(e.n * e.mb * mib)},
         {"photos", plx_i18n::group_num(plx_const::ram_safe_photos(e.avail))}}));
}

// Refreshes the profile line first, so a change to cores or worker memory needs only this one slot
// to update both texts.
void SettingsDialog::_update_worker_preview() {
    _update_profile_effect();
    const WorkerEstimate e = estimate(_ram_spin->value(), _cores_spin->value(), logical_cores(), free_ram_gb());
    worker_line_->setText(
        plx_i18n::tr_n("workers_at_ram", e.n, {{"w", e.n}, {"avail", plx_i18n::group_num(e.avail, 1)}}));
}

// ---- General ------------------------------------------------------------------------------

void SettingsDialog::_build_general_tab() {
    QWidget* content = _tab_content();
    put(content, _section(plx_i18n::tr("language")));
    _lang_combo = new QComboBox;
    const plx_json::Value* lang = cfg_.find(u"language");
    // A missing or non-string language falls back to "en". If the code matches no available
    // language, the index stays 0 and the first entry is selected.
    const QString code = lang && lang->is_string() ? lang->as_string() : QStringLiteral("en");
    int current = 0;
    for (const plx_i18n::Language& l : plx_i18n::available()) {
        // Must come before addItem(): at this point count() equals the index the new entry is
        // about to receive.
        if (l.code == code) current = _lang_combo->count();
        // The code travels as item data, which is what _collect_dialog_cfg() saves; the visible
        // name is never stored.
        _lang_combo->addItem(l.name, l.code);
    }
    _lang_combo->setCurrentIndex(current);
    _polish_combo(_lang_combo);
    put(content, _row(plx_i18n::tr("language"), _lang_combo));

    gap(content);
    put(content, _section(plx_i18n::tr("st_appearance")));
    _theme_combo = new QComboBox;
    _theme_combo->addItem(plx_i18n::tr("theme_dark"), QStringLiteral("dark"));
    _theme_combo->addItem(plx_i18n::tr("theme_light"), QStringLiteral("light"));
    const plx_json::Value* theme = cfg_.find(u"theme");
    // Anything that does not normalise to light, a missing value included, selects dark. The
    // indexes 0 and 1 depend on the insertion order above, and the reset table also uses 0 for
    // dark.
    _theme_combo->setCurrentIndex(theme && _norm_theme_mode(*theme) == u"light" ? 1 : 0);
    _polish_combo(_theme_combo);
    put(content, _row(plx_i18n::tr("st_appearance"), _theme_combo));

    gap(content);
    put(content, _section(plx_i18n::tr("st_font_layout")));
    _font_combo = new QComboBox;
    // Runs parallel to FONT_STEPS_PX, and the position itself is saved as font_size_idx.
    // Reordering or inserting a size would change what existing configurations mean. Index 1,
    // medium, is the fallback.
    const char* names[] = {"small", "medium", "large", "font_xlarge"};
    for (int i = 0; i < 4; ++i)
        _font_combo->addItem(QStringLiteral("%1 (%2px)").arg(plx_i18n::tr(names[i])).arg(FONT_STEPS_PX[i]));
    _font_combo->setCurrentIndex(_spin_from_cfg(cfg_.find(u"font_size_idx"), 1, 0, 3));
    _polish_combo(_font_combo);
    put(content, _row(plx_i18n::tr("font_size"), _font_combo));
    _sidebar_default_cb = check(plx_i18n::tr("st_sidebar_open"), flag(cfg_, u"sidebar_default_open", true));
    put(content, _sidebar_default_cb);

    gap(content);
    put(content, _section(plx_i18n::tr("st_motion")));
    _reduce_motion_cb = check(plx_i18n::tr("reduce_motion_cb"), flag(cfg_, u"reduce_motion", false),
                              lines({"Disables the drifting sidebar glow and entrance fades.",
                                     "Lighter on the CPU and easier for motion-sensitivity."}));
    put(content, _reduce_motion_cb);
    motion_note_ = note(plx_i18n::tr("st_motion_os"), "RowWhy");
    put(content, motion_note_);
    // The system preference only decides whether the note is shown. It does not tick the checkbox,
    // so the saved reduce_motion value remains the user's own choice.
    const bool os_reduced = seams_.os_reduced_motion ? seams_.os_reduced_motion() : plx_const::os_prefers_reduced_motion();
    motion_note_->setVisible(os_reduced);

    gap(content);
    put(content, _section(plx_i18n::tr("st_accessibility")));
    _high_contrast_cb =
        check(plx_i18n::tr("high_contrast_cb"), flag(cfg_, u"high_contrast", false),
              trt(QStringLiteral("Maximises contrast for low-vision users. Applies immediately.")));
    put(content, _high_contrast_cb);

    gap(content);
    put(content, _section(plx_i18n::tr("st_notifications")));
    _notif_scan_cb = check(plx_i18n::tr("st_notify_done"), flag(cfg_, u"notif_scan_done", true));
    _notif_scan_bg_only_cb = check(plx_i18n::tr("st_notify_bg"), flag(cfg_, u"notif_bg_only", true));
    _notif_watch_cb = check(plx_i18n::tr("st_notify_watch"), flag(cfg_, u"notif_watch", true));
    _tray_always_cb = check(plx_i18n::tr("st_tray_close"), flag(cfg_, u"tray_always", false));
    for (QWidget* w : {_notif_scan_cb, _notif_scan_bg_only_cb, _notif_watch_cb, _tray_always_cb}) put(content, w);
    put(content, note(QStringLiteral("\u26A0  ") + plx_i18n::tr("watch_only_tells"), "WarnBarNote"));

    const QString pane = plx_i18n::tr("ss_when_h");
    // Starts with the st_sched_off text and replaces it only when scheduling is enabled, a host
    // window is found above the dialog and that host returns a summary. If any step comes up
    // empty, this text stays.
    QString sched = fill("st_sched_off", {{u"pane", pane}});
    if (flag(cfg_, u"sched_enabled", false)) {
        if (auto* host = host_of<SettingsWindowHost>(parentWidget())) {
            // The schedule is just one informative line, so a standard exception while wording it
            // is logged and the rest of the tab is still built.
            try {
                if (std::optional<QString> when = host->sched_summary_text())
                    sched = fill("st_sched_now", {{u"when", *when}, {u"pane", pane}});
            } catch (const std::exception& e) {
                PLX_WARNING("could not phrase the schedule: %1", QString::fromUtf8(e.what()));
            }
        }
    }
    sched_line_ = note(sched, "RowWhy");
    sched_line_->setToolTip(plx_i18n::tr("st_sched_scan_tip"));
    put(content, sched_line_);

    const plx_json::Value* accent = cfg_.find(u"accent_color");
    // No widget on this tab edits the accent. It is held in accent_ so that _collect_dialog_cfg()
    // can write it back unchanged; without a saved string it starts as the dark palette's accent,
    // even under the light theme.
    accent_ = accent && accent->is_string() ? accent->as_string() : plx_theme::DARK()[plx_theme::Token::accent];
    add_tab(content, plx_i18n::tr("tab_general"));
}

// ---- Scan ------------------------------------------------------------------------------

void SettingsDialog::_build_scan_tab() {
    QWidget* content = _tab_content();
    put(content, _section(plx_i18n::tr("st_default_detection")));
    _def_sim_spin = spin(70, 100, 1, QStringLiteral("%"), {});
    const plx_json::Value* sim = cfg_.find(u"default_similarity");
    // The similarity key is consulted only when default_similarity is absent. A present but
    // unusable value does not fall through to it; it goes to _spin_from_cfg() with NORMAL_SIM_PCT
    // as the fallback.
    if (!sim) sim = cfg_.find(u"similarity");
    _def_sim_spin->setValue(_spin_from_cfg(sim, NORMAL_SIM_PCT, 70, 100));
    put(content, _row(plx_i18n::tr("st_def_sim"), _def_sim_spin));

    gap(content);
    put(content, _section(plx_i18n::tr("st_ai_matching")));
    _ai_cosine_spin = spin(70, 99, 1, QStringLiteral("%"), {});
    // The configuration holds a fraction while the spin shows a percentage. A saved 0.953 becomes
    // 95, 0.5 is raised to 70 and 1.0 is lowered to 99. A missing, boolean, non-numeric,
    // non-finite or zero value keeps 99.
    int pct = 99;
    if (const plx_json::Value* v = cfg_.find(u"ai_cosine"); v && !v->is_bool()) {
        const std::optional<double> d = v->to_double();
        // Rounding comes before the integer cast because a stored fraction times 100 can land just
        // under a whole number, and truncation would then lose one percent on each load and save.
        if (d && std::isfinite(*d) && *d != 0.0) pct = int(std::clamp(std::nearbyint(*d * 100.0), 70.0, 99.0));
    }
    _ai_cosine_spin->setValue(pct);
    _ai_cosine_spin->setToolTip(
        lines({"How alike two photos' AI fingerprints must be to count as edited copies.",
               "Higher = stricter (fewer, surer matches); lower = looser (catches heavier",
               "edits but more false positives). Default 99%."}));
    put(content, _row(plx_i18n::tr("st_ai_strict"), _ai_cosine_spin));

    gap(content);
    put(content, _section(plx_i18n::tr("st_behavior")));
    put(content, note(fill("st_recurse_where", {{u"name", plx_i18n::tr("ss_sub_h")}}), "RowWhy"));
    _same_folder_cb = check(plx_i18n::tr("st_ignore_same_folder"), flag(cfg_, u"ignore_same_folder", false),
                            _wrap_tip(plx_i18n::tr("tt_ignore_same_folder")));
    _hardlinks_cb = check(plx_i18n::tr("st_exclude_hardlinks"), flag(cfg_, u"exclude_hardlinks", false),
                          _wrap_tip(plx_i18n::tr("tt_exclude_hardlinks")));
    _ai_in_scan_cb = check(plx_i18n::tr("st_ai_in_scan"), flag(cfg_, u"ai_in_scan", true), _wrap_tip(plx_i18n::tr("tt_ai_in_scan")));
    for (QWidget* w : {_same_folder_cb, _hardlinks_cb, _ai_in_scan_cb}) put(content, w);
    // Comes after the controls have their normal tooltips, so the reason for the missing support
    // replaces them. Disabling does not alter the values: _collect_dialog_cfg() still reads both
    // controls and preserves the loaded settings.
    const bool ai_ok = seams_.ai_available ? seams_.ai_available() : _ai_deps_ok();
    if (!ai_ok) {
        const QString tip = _warn_tip(_ai_deps_reason());
        for (QWidget* w : std::initializer_list<QWidget*>{_ai_cosine_spin, _ai_in_scan_cb}) {
            w->setEnabled(false);
            w->setToolTip(tip);
        }
    }
    add_tab(content, plx_i18n::tr("tab_scan"));
}

// ---- Safety ---------------------------------------------------------------------------

void SettingsDialog::_build_safety_tab() {
    QWidget* content = _tab_content();
    put(content, _section(plx_i18n::tr("st_delete_action")));
    // Only describes the current destination; action is neither edited on this tab nor written by
    // _collect_dialog_cfg(). Values 1 and 2 name a folder or link destination. Any other value, or
    // none, depends on the recycle bin: its text if available, otherwise the quarantine text.
    const std::optional<long long> action = _cfg_whole(cfg_.find(u"action"));
    const char* dest = action == 1   ? "ss_sum_dest_folder"
                       : action == 2 ? "ss_sum_dest_link"
                       : plx_platform::recycle_bin().available() ? "ss_sum_dest_bin"
                                                                  : "dest_quarantine";
    dest_line_ = note(fill("st_dest_now", {{u"dest", plx_i18n::tr(dest)}, {u"pane", plx_i18n::tr("confirm_removal")}}), "RowWhy");
    put(content, dest_line_);

    gap(content);
    put(content, _section(plx_i18n::tr("st_safety_guards")));
    put(content, note(plx_i18n::tr("st_reverify_always"), "RowWhy"));
    _confirm_cb = check(plx_i18n::tr("st_confirm_delete"), flag(cfg_, u"confirm_delete", true));
    _cloud_warn_cb = check(plx_i18n::tr("st_warn_cloud"), flag(cfg_, u"cloud_warn", true));
    put(content, _confirm_cb);
    put(content, _cloud_warn_cb);

    gap(content);
    put(content, _section(plx_i18n::tr("st_backup")));
    _backup_zip_cb = check(plx_i18n::tr("st_backup_zip"), flag(cfg_, u"backup_zip", false),
                           lines({"Before a delete batch, zip all selected files to a backup archive.",
                                  "Saved in your home folder (not on the drive being cleaned)."}));
    put(content, _backup_zip_cb);
    // LOG_MAX_LINES_CAP bounds both the spin and the loaded value, so the two uses must stay the
    // same. With no saved setting the limit is 5000.
    _log_lines_spin = spin(100, LOG_MAX_LINES_CAP, 1000, {}, {});
    _log_lines_spin->setValue(_spin_from_cfg(cfg_.find(u"deletion_log_max"), 5000, 100, LOG_MAX_LINES_CAP));
    QWidget* log_row = _row(plx_i18n::tr("st_log_max"), _log_lines_spin, plx_i18n::tr("st_cache_measuring"));
    // Kept for the same reason as the thumbnail cache hint: the row opens with the measuring text,
    // to be replaced once a figure is known.
    log_hint_ = log_row->findChild<QLabel*>(QStringLiteral("RowWhy"));
    put(content, log_row);
    add_tab(content, plx_i18n::tr("tab_safety"));
}

// ---- Reset table and payload --------------------------------------------------------------

void SettingsDialog::_make_widget_defaults() {
    // One integer per widget serves three kinds: a spin's value, a checkbox's 0 or 1, and a
    // combo's index. The table copies the pointers, so it must be filled after all the tabs that
    // create them are built. The numbers repeat the fallbacks used when loading, such as 500 for
    // the chunk size and 5000 for log lines; change both together. The language combo has no
    // entry.
    widget_defaults_ = {
        {_cores_spin, 0},        {_ram_spin, 0},          {_thumb_spin, 0},        {_cache_spin, 0},
        {_maxfiles_spin, 0},     {_chunk_spin, 500},      {_fast_thumb_cb, 1},     {_font_combo, 1},
        {_sidebar_default_cb, 1}, {_def_sim_spin, NORMAL_SIM_PCT}, {_ai_cosine_spin, 99}, {_confirm_cb, 1},
        {_prevent_sleep_cb, 1},  {_cloud_warn_cb, 1},     {_backup_zip_cb, 0},     {_log_lines_spin, 5000},
        {_notif_scan_cb, 1},     {_notif_scan_bg_only_cb, 1}, {_notif_watch_cb, 1}, {_tray_always_cb, 0},
        {_clear_on_exit_cb, 0},  {_learn_keep_cb, 1},     {_reduce_motion_cb, 0},  {_theme_combo, 0},
        {_high_contrast_cb, 0},  {_same_folder_cb, 0},    {_hardlinks_cb, 0}};
}

// Takes a snapshot of the widgets without touching cfg_. Every pointer is dereferenced unchecked,
// so all tabs must exist first, including the one that makes _clear_on_exit_cb and _learn_keep_cb.
// Each key must match the one its builder reads, or the setting is lost on the next load.
plx_json::Object SettingsDialog::_collect_dialog_cfg() const {
    plx_json::Object out;
    auto code_of = [](const QComboBox* combo, const char* fallback) {
        // currentData() is invalid when the combo has no selection or the item carries no data;
        // the fallback then keeps an empty string out of the configuration.
        const QVariant data = combo->currentData();
        return data.isValid() ? data.toString() : QString::fromLatin1(fallback);
    };
    out.insert(QStringLiteral("perf_max_cores"), _cores_spin->value());
    out.insert(QStringLiteral("perf_ram_mb"), _ram_spin->value());
    out.insert(QStringLiteral("perf_thumb_threads"), _thumb_spin->value());
    out.insert(QStringLiteral("perf_cache_mb"), _cache_spin->value());
    out.insert(QStringLiteral("perf_max_files"), _maxfiles_spin->value());
    out.insert(QStringLiteral("perf_chunk_size"), _chunk_spin->value());
    out.insert(QStringLiteral("fast_thumb"), _fast_thumb_cb->isChecked());
    out.insert(QStringLiteral("language"), code_of(_lang_combo, "en"));
    out.insert(QStringLiteral("font_size_idx"), _font_combo->currentIndex());
    out.insert(QStringLiteral("sidebar_default_open"), _sidebar_default_cb->isChecked());
    // Written under default_similarity only. Once this is saved, the loader finds that key and no
    // longer looks at similarity.
    out.insert(QStringLiteral("default_similarity"), _def_sim_spin->value());
    // Turns the percentage back into the fraction the loader expects: 97 is stored as 0.97.
    out.insert(QStringLiteral("ai_cosine"), _ai_cosine_spin->value() / 100.0);
    out.insert(QStringLiteral("prevent_sleep"), _prevent_sleep_cb->isChecked());
    out.insert(QStringLiteral("ignore_same_folder"), _same_folder_cb->isChecked());
    out.insert(QStringLiteral("exclude_hardlinks"), _hardlinks_cb->isChecked());
    out.insert(QStringLiteral("ai_in_scan"), _ai_in_scan_cb->isChecked());
    out.insert(QStringLiteral("confirm_delete"), _confirm_cb->isChecked());
    out.insert(QStringLiteral("cloud_warn"), _cloud_warn_cb->isChecked());
    out.insert(QStringLiteral("backup_zip"), _backup_zip_cb->isChecked());
    out.insert(QStringLiteral("deletion_log_max"), _log_lines_spin->value());
    out.insert(QStringLiteral("notif_scan_done"), _notif_scan_cb->isChecked());
    out.insert(QStringLiteral("notif_bg_only"), _notif_scan_bg_only_cb->isChecked());
    out.insert(QStringLiteral("notif_watch"), _notif_watch_cb->isChecked());
    out.insert(QStringLiteral("tray_always"), _tray_always_cb->isChecked());
    out.insert(QStringLiteral("clear_thumbs_on_exit"), _clear_on_exit_cb->isChecked());
    out.insert(QStringLiteral("learn_keep"), _learn_keep_cb->isChecked());
    out.insert(QStringLiteral("reduce_motion"), _reduce_motion_cb->isChecked());
    out.insert(QStringLiteral("theme"), code_of(_theme_combo, "dark"));
    out.insert(QStringLiteral("high_contrast"), _high_contrast_cb->isChecked());
    // Passed through from _build_general_tab() unless accent_ has been changed since, so saving
    // other settings does not drop the colour.
    out.insert(QStringLiteral("accent_color"), accent_);
    return out;
}

}  // namespace plx_ui
