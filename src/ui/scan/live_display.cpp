/*
 * Turns the running scan's numbers into what the window shows: drive chips, progress band, number
 * column, hero text and status pill. The free functions work from plain fact structs and values
 * and touch no widget. LiveScanDisplay gathers those facts from the live scan state and the
 * optional callbacks in its deps, calls the functions and writes the results into chrome widgets,
 * each tested for null first. Drive counts pass through DriveSampler, which reports a change when
 * a rate was sampled, and that triggers the chip update. Chip and pill updates end by deciding
 * whether the phase strip is shown. The band keeps a floor between calls, which an empty band
 * state resets.
 */
#include "ui/scan/live_display.h"

#include "core/display_format.h"
#include "core/log.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/kit/fades.h"
#include "ui/kit/labels.h"
#include "ui/kit/widget_helpers.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/scan_host.h"
#include "ui/scan/scan_model.h"
#include "ui/services/ui_numbers.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace plx_ui {

namespace {

const QString DOT = QStringLiteral("  \u00B7  ");

// Falls back to the unfilled text when the fields cannot be filled, so a faulty translation still
// shows something.
QString fill(const QString& text, plx_i18n::Fields fields) {
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

QString count_text(const char* key, std::int64_t n) {
    return plx_i18n::tr_n(key, n, {{"n", plx_i18n::group_num(n)}});
}

// A stylesheet rule that selects on a property is not re-evaluated when the property changes,
// hence the unpolish and polish. Equal values return early to spare that work; a property never
// set reads as empty, so setting it to empty is also a no-op.
void set_style_prop(QWidget* widget, const char* name, const QString& value) {
    if (!widget || widget->property(name).toString() == value) return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void set_label(QLabel* label, const QString& text) {
    if (!label) return;
    // QLabel::setText is not virtual, so an ElideLabel must be called through its own type or its
    // version would be bypassed.
    if (auto* elide = dynamic_cast<ElideLabel*>(label)) elide->setText(text);
    else label->setText(text);
}

}  // namespace

// ---- Per-drive rates ------------------------------------------------------------------

bool DriveSampler::note(const std::vector<std::pair<QString, std::int64_t>>& counts, double now) {
    bool changed = false;
    for (const auto& [drive, count] : counts) {
        // The newest count is kept even when no rate is due and the call reports no change, so the
        // next chip update reads current totals.
        done[drive] = count;
        const auto it = seen.find(drive);
        // A first sighting only sets the baseline; the rate stays empty until a later count can be
        // compared with it. It counts as a change so that the drive gets its chip at once.
        if (it == seen.end()) {
            seen[drive] = {now, count};
            rate[drive] = std::nullopt;
            changed = true;
            continue;
        }
        const double dt = now - it->second.first;
        if (dt < DRIVE_SAMPLE_S) continue;
        std::optional<double>& known = rate[drive];
        // A first rate waits until enough files have arrived or enough time has passed, since a
        // handful of files says little about speed. The baseline stays put meanwhile, so files and
        // time keep adding up. Once a rate is known this test no longer applies, and a stalled
        // drive can drop to 0.
        if (!known && count - it->second.second < DRIVE_RATE_MIN_FILES && dt < DRIVE_RATE_PROOF_S) continue;
        // From 100 files at second 10 to 400 at second 13 gives 300 / 3 = 100 files per second, if
        // 3 seconds meets the sample interval. A count that went backwards gives 0, not a negative
        // rate.
        known = std::max(0.0, double(count - it->second.second) / dt);
        it->second = {now, count};
        changed = true;
    }
    return changed;
}

// All three maps go together: a baseline left behind would measure the next scan's first count
// against the old one.
void DriveSampler::clear() {
    seen.clear();
    rate.clear();
    done.clear();
}

// Drives without a rate yet are passed on with an empty value, so they can be listed before their
// speed is known.
DriveRates DriveSampler::rates() const {
    DriveRates out;
    for (const auto& [drive, fps] : rate) out.emplace_back(drive, fps);
    return out;
}

DriveCounts DriveSampler::counts() const {
    DriveCounts out;
    for (const auto& [drive, n] : done) out.emplace_back(drive, (long long)n);
    return out;
}

// ---- Time left ---------------------------------------------------------------------

double eta_hysteresis(const std::map<QString, std::optional<double>>& rates) {
    // A single slow drive is enough for the wobbly margin. Drives with no rate yet are ignored,
    // and if none has a rate the margin is wobbly too.
    bool any = false;
    for (const auto& [drive, fps] : rates) {
        if (!fps) continue;
        any = true;
        if (*fps < DRIVE_FAST_FPS) return ETA_HYST_WOBBLY;
    }
    return any ? ETA_HYST_FAST : ETA_HYST_WOBBLY;
}

std::int64_t quantize_eta(double raw, std::int64_t& shown, double m) {
    // Written as a negated comparison so that NaN also lands here, along with zero and negative
    // values.
    if (!(raw > 0)) {
        shown = 0;
        return 0;
    }
    std::int64_t want = plx_const::_eta_rung(raw);
    // Keeps the shown value while the raw estimate stays within a factor of 1 + m of it, so the
    // text does not flip between two rungs. With 60 shown and m = 0.25 the range is 48 to 75: a
    // raw 50 keeps 60, a raw 80 takes its own rung.
    if (shown > 0 && want != shown && raw >= double(shown) / (1.0 + m) && raw <= double(shown) * (1.0 + m))
        want = shown;
    shown = want;
    return want;
}

// ---- Band, rail, cells and pill --------------------------------------------------------

double scan_band_fraction(int step, std::int64_t current, std::int64_t total) {
    // Every step gets an equal slice of the band, and the share fills the current slice. If there
    // were four steps, step 1 at 50 of 200 would give (1 + 0.25) / 4 = 0.3125. An unknown total
    // counts as the start of the step.
    const int s = std::clamp(step, 0, SCAN_STEP_COUNT - 1);
    const double share = total > 0 ? std::clamp(double(current) / double(total), 0.0, 1.0) : 0.0;
    return (s + share) / double(SCAN_STEP_COUNT);
}

std::array<QString, 3> num_rail_lines(const RailFacts& f) {
    // Without a total nothing can be left over or estimated, so just the number found so far is
    // shown, preferring the walk's own count when it is not zero.
    if (f.total <= 0) return {count_text("nr_found", f.walking ? f.walking : f.current), {}, {}};
    std::array<QString, 3> out;
    out[0] = count_text("nr_left", std::max<std::int64_t>(0, f.total - f.current));
    if (f.known > 0) {
        // The known share is a fraction of the total: 0.25 of 1,000 files gives 250 known and 750
        // to read. This line replaces the done count and the time left.
        const auto known = std::int64_t(std::llround(double(f.total) * f.known));
        out[1] = count_text("nr_known", known) + DOT +
                 count_text("nr_toread", std::max<std::int64_t>(0, f.total - known));
    } else {
        out[1] = fill(plx_i18n::tr("nr_done"),
                      {{"done", plx_i18n::group_num(f.current)}, {"total", plx_i18n::group_num(f.total)}});
        if (f.eta > 0) out[1] += DOT + fill(plx_i18n::tr("nr_about"), {{"t", plx_const::_fmt_eta(double(f.eta))}});
    }
    QStringList low;
    // Rates below 10 keep one decimal, since rounding to whole numbers would distort them most. A
    // zero rate or worker count is left out.
    if (f.rate > 0)
        low << fill(plx_i18n::tr("nr_rate"), {{"r", plx_i18n::group_num(f.rate, f.rate >= 10 ? 0 : 1)}});
    if (f.workers > 0) low << count_text("nr_workers", f.workers);
    out[2] = low.join(DOT);
    return out;
}

std::vector<NumberCellText> num_cells(const CellFacts& f) {
    const auto num = [](std::int64_t n) { return plx_i18n::group_num(n); };
    std::vector<NumberCellText> cells;
    // Before there are results the column describes the scan's scope: folder count and free space,
    // each left out when absent.
    if (f.sets <= 0) {
        if (f.folders > 0) cells.push_back({plx_i18n::tr("nc_folders"), num(f.folders), {}});
        if (f.free_bytes) cells.push_back({plx_i18n::tr("nc_free"), plx_const::human_size(*f.free_bytes), {}});
        return cells;
    }
    std::vector<NumberCellText> measures;
    if (f.shown && *f.shown != f.sets) measures.push_back({plx_i18n::tr("nc_shown"), num(*f.shown), {}});
    if (f.photos) measures.push_back({plx_i18n::tr("nc_photos"), num(f.photos), {}});
    measures.push_back({plx_i18n::tr("nc_dupes"), num(f.dupes), {}});
    if (f.reviewed) measures.push_back({plx_i18n::tr("nc_reviewed"), num(f.reviewed), {}});
    std::vector<NumberCellText> others;
    if (f.unreadable) others.push_back({plx_i18n::tr("nc_unreadable"), num(f.unreadable), QStringLiteral("d")});
    if (f.marked) others.push_back({plx_i18n::tr("nc_marked"), num(f.marked), QStringLiteral("n")});
    if (f.marked)
        others.push_back({plx_i18n::tr("nc_willfree"), plx_const::human_size(f.marked_bytes), QStringLiteral("a")});
    else
        others.push_back({plx_i18n::tr("nc_reclaim"), plx_const::human_size(f.reclaim), QStringLiteral("a")});
    // The second group is kept whole and the measures give way, losing their last entries first.
    // In a column of five, three others would leave room for two measures. The comparison comes
    // before the subtraction because the unsigned result would otherwise wrap.
    const std::size_t room = NumberColumn::NUM_CELLS > int(others.size()) ? NumberColumn::NUM_CELLS - others.size() : 0;
    if (measures.size() > room) measures.resize(room);
    cells = std::move(measures);
    cells.insert(cells.end(), others.begin(), others.end());
    return cells;
}

// The first matching state wins, so the order is the priority: unread files hide a partial result,
// which hides protected files, and so on. skip_unread lets a caller see what would come next. An
// empty pair means no pill.
std::pair<QString, QString> bar_pill_state(const PillFacts& f, bool skip_unread) {
    if (f.unreadable > 0 && !skip_unread) return {count_text("pill_unread", f.unreadable), QStringLiteral("warn")};
    if (f.shows_sets && !f.scan_complete) return {plx_i18n::tr("pill_partial"), QStringLiteral("warn")};
    if (f.protected_files > 0) return {count_text("pill_offlimits", f.protected_files), QStringLiteral("scope")};
    if (f.deep_pending) return {plx_i18n::tr("pill_checking"), QStringLiteral("good")};
    if (f.marked > 0 && !f.scanning)
        return {QStringLiteral("\U0001F5D1  ") +
                    fill(plx_i18n::tr("marked_pill"), {{"n", plx_i18n::group_num(f.marked)},
                                                       {"size", plx_const::human_size(f.marked_bytes)}}),
                QStringLiteral("mark")};
    return {};
}

// ---- The display -----------------------------------------------------------------------

LiveScanDisplay::LiveScanDisplay(ScanChrome& chrome, const ScanLive& live, ScanModelWidgets* widgets,
                                 LiveDisplayDeps deps)
    : c_(chrome), live_(live), widgets_(widgets), d_(std::move(deps)) {}

// The steady clock does not jump when the system time is changed, which would spoil the sampler's
// time differences.
double LiveScanDisplay::now() const {
    if (d_.monotonic) return d_.monotonic();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LiveScanDisplay::_set_detection_locked(bool locked) {
    _scan_locked = locked;
    if (d_.set_locked_flag) d_.set_locked_flag(locked);
    if (ScanModelWidgets* w = widgets_) {
        QWidget* const targets[] = {w->_strength_box, w->photos_cb,    w->videos_cb,   w->audio_cb,    w->documents_cb,
                                    w->allfiles_cb,   w->archives_cb,  w->minsize_edit, w->minsize_unit, w->maxsize_edit,
                                    w->maxsize_unit,  w->manual_btn,   w->auto_btn,    w->recent_btn,  w->protect_btn,
                                    w->watch_cb,      w->folders_list, w->rule_combo,  w->include_edit, w->pattern_edit};
        for (QWidget* target : targets)
            if (target) target->setEnabled(!locked);
    }
    // Runs after both flags are set, so a refresh that reads them sees the new state. A failure is
    // only logged; the controls above have already been switched.
    try {
        if (d_.refresh_panes) d_.refresh_panes();
    } catch (...) {
        PLX_DEBUG("panel re-lock on scan state failed");
    }
}

void LiveScanDisplay::_hero_sub(const QString& text) {
    QLabel* label = c_.hero_label;
    if (!label) return;
    // Plain text keeps a folder or file name that looks like markup from being rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("elide", QStringLiteral("right"));
    set_style_prop(label, "path", QString());
    set_label(label, text);
}

void LiveScanDisplay::_set_hero(const QString& big, const QString& small) {
    if (QLabel* hero = c_.hero) {
        // Compared before the new text is set, so that repeating the same text does not restart
        // the fade.
        const bool changed = hero->text() != big;
        hero->setTextFormat(Qt::PlainText);
        set_label(hero, big);
        if (changed) _fade_in_widget(hero, 220);
    }
    if (QLabel* sub = c_.hero_label) {
        sub->setTextFormat(Qt::PlainText);
        set_label(sub, small);
    }
}

void LiveScanDisplay::_note_drive_counts(const std::vector<std::pair<QString, std::int64_t>>& counts) {
    if (counts.empty()) return;
    // The chips show rates, which change at most every DRIVE_SAMPLE_S per
    // drive: between samples a telemetry signal costs no chip work.
    if (drives.note(counts, now())) _sync_drive_chips();
}

void LiveScanDisplay::_sync_drive_chips() {
    const DriveRates rates = drives.rates();
    const DriveCounts counts = drives.counts();
    if (QBoxLayout* row = c_.drive_chip_row) _fill_drive_chips(row, _drive_chips, rates, counts);
    if (d_.run_window_drives) {
        // A failure in the run window must not keep the strip below from being updated.
        try {
            d_.run_window_drives(rates, counts);
        } catch (...) {
            PLX_DEBUG("the run window's drive rows could not follow");
        }
    }
    _sync_phase_strip();
}

void LiveScanDisplay::_clear_drive_chips() {
    _eta_shown = 0;
    for (auto& [drive, chip] : _drive_chips) {
        if (!chip) continue;
        chip->hide();
        // Detaching takes the chip out of the row at once, while deleteLater frees it later from
        // the event loop. The strip check at the end would otherwise still find it there.
        chip->setParent(nullptr);
        chip->deleteLater();
    }
    _drive_chips.clear();
    // The "+n more" label goes with the chips, so the strip can hide.
    if (QBoxLayout* row = c_.drive_chip_row) {
        // Runs backwards because takeAt shifts the later indices down. The layout item is owned
        // here once taken and is deleted; that does not delete its widget, which is released
        // separately.
        for (int i = row->count() - 1; i >= 0; --i) {
            QWidget* w = row->itemAt(i)->widget();
            if (!w || w->objectName() != QLatin1String("RunLiveMore")) continue;
            delete row->takeAt(i);
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
    }
    drives.clear();
    _sync_phase_strip();
}

void LiveScanDisplay::_sync_scan_band(std::int64_t current, std::int64_t total) {
    const int step = std::clamp(live_._scan_step, 0, SCAN_STEP_COUNT - 1);
    if (auto* ticks = dynamic_cast<PhaseTicks*>(c_.phase_ticks.data())) ticks->set_phase(step);
    double fraction = scan_band_fraction(step, current, total);
    // Within one step the band never moves back. If 50 of 100 becomes 50 of 200 because more files
    // were found, the step's share falls from 0.5 to 0.25 but the band stays put. A new step
    // starts from its own fraction.
    if (step == band_step_) fraction = std::max(fraction, band_floor_);
    band_step_ = step;
    band_floor_ = fraction;
    if (ProgressBand* band = c_.band) band->set_state(QStringLiteral("work"), fraction);
}

void LiveScanDisplay::_set_band_state(const QString& state) {
    if (state.isEmpty()) {
        // Step -1 matches no clamped step, so the next scan starts without the old floor.
        band_step_ = -1;
        band_floor_ = 0.0;
    }
    if (ProgressBand* band = c_.band) band->set_state(state);
}

int LiveScanDisplay::_live_worker_count() const {
    try {
        return d_.live_workers ? std::max(0, d_.live_workers()) : 0;
    } catch (...) {
        return 0;
    }
}

void LiveScanDisplay::_sync_num_rail(std::int64_t current, std::int64_t total) {
    NumberColumn* box = c_.num_box;
    if (!box) return;
    RailFacts f;
    f.current = current;
    f.total = total;
    f.walking = live_._scan_walking;
    f.known = live_._scan_known;
    f.eta = live_._scan_eta;
    f.rate = live_._scan_rate;
    // Workers are asked for only with a known total, because the rail ignores them otherwise.
    f.workers = total > 0 ? _live_worker_count() : 0;
    const auto lines = num_rail_lines(f);
    box->show_rail(lines[0], lines[1], lines[2]);
}

std::optional<std::int64_t> LiveScanDisplay::_free_space_bytes() {
    const QStringList folders = d_.folders ? d_.folders() : QStringList();
    if (folders.isEmpty()) return std::nullopt;
    const QString& first = folders.front();
    if (const auto it = _free_space_cache.find(first); it != _free_space_cache.end()) return it->second;
    // A drive the probe reported offline is not asked (it could block the
    // window); it is asked again once it is back.
    if (d_.offline && d_.offline(first)) return std::nullopt;
    std::optional<std::int64_t> bytes;
    try {
        if (d_.free_bytes_of) {
            bytes = d_.free_bytes_of(first);
        } else {
            const QStorageInfo info(first);
            if (info.isValid() && info.isReady()) bytes = info.bytesAvailable();
        }
    } catch (...) {
        bytes.reset();
    }
    // A failed query is cached as well, so a drive that gives no answer is not asked again on each
    // refresh. The offline return above skips the cache on purpose, so the drive can be asked
    // later.
    _free_space_cache[first] = bytes;
    return bytes;
}

std::vector<NumberCellText> LiveScanDisplay::_num_cells() {
    CellFacts f = d_.cell_facts ? d_.cell_facts() : CellFacts{};
    f.folders = d_.folders ? int(d_.folders().size()) : 0;
    // Free space appears only while there are no sets, so the drive is not queried once there are.
    f.free_bytes = f.sets > 0 ? std::nullopt : _free_space_bytes();
    return num_cells(f);
}

void LiveScanDisplay::_sync_num_column() {
    // During a scan the same column shows the rail lines, which the cells would overwrite.
    if (d_.scanning && d_.scanning()) return;
    NumberColumn* box = c_.num_box;
    if (!box) return;
    try {
        box->show_cells(_num_cells());
    } catch (...) {
        PLX_DEBUG("[numcol] could not fill the cells");
    }
}

std::pair<QString, QString> LiveScanDisplay::_bar_pill_state(bool skip_unread) {
    PillFacts f = d_.pill_facts ? d_.pill_facts() : PillFacts{};
    // Either source can report pending deep work; the scanning callback, when present, overrides
    // the fact's own value.
    f.deep_pending = f.deep_pending || live_._deep_refine_pending;
    if (d_.scanning) f.scanning = d_.scanning();
    return bar_pill_state(f, skip_unread);
}

void LiveScanDisplay::_sync_bar_pill() {
    auto* pill = qobject_cast<QLabel*>(c_.pending_pill.data());
    std::pair<QString, QString> state;
    try {
        state = _bar_pill_state();
    } catch (...) {
        PLX_DEBUG("[pill] could not decide");
        // An undecided pill is treated as empty, which hides it rather than leaving an outdated
        // message.
        state = {};
    }
    if (pill) {
        pill->setTextFormat(Qt::PlainText);
        pill->setText(_without_undrawable_sign(state.first, pill->font()));
        set_style_prop(pill, "kind", state.second);
        pill->setVisible(!state.first.isEmpty());
    }
    _sync_phase_strip();
}

void LiveScanDisplay::_sync_phase_strip() {
    QWidget* strip = c_.phase_strip;
    if (!strip) return;
    if (auto* ticks = dynamic_cast<PhaseTicks*>(c_.phase_ticks.data()); ticks && live_._scan_step >= 0)
        ticks->set_phase(std::clamp(live_._scan_step, 0, SCAN_STEP_COUNT - 1));
    // Tests isHidden, not isVisible: children of a hidden strip are never visible, so with
    // isVisible a strip once hidden could not be brought back by them.
    const auto shown = [](const QWidget* w) { return w && !w->isHidden(); };
    const bool on = shown(c_.phase_ticks) || shown(c_.phase_word) || shown(c_.pending_pill) ||
                    _row_widget_count(c_.drive_chip_row) > 0;
    strip->setVisible(on);
}

void LiveScanDisplay::_start_pulse() {
    if (QWidget* dot = c_.pulse_dot) dot->show();
}

void LiveScanDisplay::_stop_pulse() {
    if (QWidget* dot = c_.pulse_dot) dot->hide();
}

}  // namespace plx_ui
