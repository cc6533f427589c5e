// The end of a scan: the return to idle, the after-scan automations, the
// empty state's actions, and the scrim and placeholder cards of a scan's life.

#include "ui/scan/scan_end.h"

#include "core/display_format.h"
#include "core/log.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "store/saved_results.h"
#include "ui/kit/fades.h"
#include "ui/kit/glows.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/scan_host.h"
#include "ui/scan/scan_model.h"
#include "ui/scan/scan_run_dialog.h"
#include "ui/services/removal.h"
#include "ui/services/ui_state.h"

#include <QAbstractButton>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace plx_ui {

using plx_i18n::group_num;
using plx_i18n::tr_n;

namespace {

// Callers pass chrome widgets straight from their QPointers; a piece that is not built yet arrives
// as null and is skipped here.
void set_visible(QWidget* widget, bool on) {
    if (widget) widget->setVisible(on);
}

// Flags are compared by content, not by address. One without a row gets the default:
// "_auto_save_scan" gives "ss_auto_save_failed", "_auto_consolidate" gives "ss_auto_failed".
const char* fail_key_of(const char* flag) {
    for (const AutomationFailKey& row : AUTOMATION_FAIL_KEYS)
        if (qstrcmp(row.flag, flag) == 0) return row.key;
    return AUTOMATION_FAIL_DEFAULT;
}

QFrame* skeleton_block(QWidget* parent, int w, int h) {
    auto* b = new QFrame(parent);
    b->setObjectName(QStringLiteral("SkeletonBlock"));
    b->setFixedSize(w, h);
    return b;
}

}  // namespace

// ---- The return to idle --------------------------------------------------------------

void ScanController::_scan_finished_ui() {
    ScanHost& host = *d_.host;
    ScanChrome& c = host.scan_chrome();
    host._set_scanning(false);
    // The flag makes the release happen once per hold, so a second run of this method does not
    // release again.
    if (live._sleep_held) {
        live._sleep_held = false;
        d_.keep_awake(false);
    }
    d_.trim_thumbs();
    // Still pending here means the scan ended before its deep check did. The flag is cleared first
    // so a second run does not repeat the notice, and a failing toast must not keep the controls
    // below from being restored.
    if (live._deep_refine_pending) {
        live._deep_refine_pending = false;
        try {
            d_.toasts->toast(plx_i18n::tr("deep_unverified"), QStringLiteral("warning"));
        } catch (...) {
        }
    }
    if (res_timer_) res_timer_->stop();
    // The statistics came with the result, before the automatic deep check:
    // a scan that delivered its result took until now.
    if (live._last_scan_stats && live._scan_start_time && host._scan_was_complete())
        live._last_scan_stats->elapsed =
            std::max(live._last_scan_stats->elapsed.value_or(0.0), mono() - *live._scan_start_time);
    // Handed in again with the elapsed time raised above. A result delivered with 40 s whose deep
    // check ended 55 s after the start now reads 55 s; a scan that is not complete keeps the
    // worker's own figure.
    if (live._last_scan_stats) _on_stats(*live._last_scan_stats);
    ui_state().scan_active = false;
    host._stop_pulse();
    host._sync_num_column();
    host._sync_apply_strength_btn();

    // The placeholders go before the sets are asked for, so they do not stay beside the results or
    // the empty state.
    host._remove_scan_skeletons();
    const bool has_sets = host._has_sets();
    host._set_results_chrome_visible(has_sets);
    // Neither sets nor an empty state means the scan ended without showing an outcome. An empty
    // state already on screen, such as the one for a scan that found nothing, is left as it is.
    if (!has_sets && !host._empty_shown()) {
        EmptyArgs args;
        args.action = plx_i18n::tr("scan_again");
        args.action_slot = [this] { start_scan(); };
        args.action_icon = QStringLiteral("refresh");
        host._set_empty(QStringLiteral("stop"), plx_i18n::tr("scan_stopped_hint"), args);
    }

    set_visible(c.phase_label, false);
    set_visible(c.scan_btn, true);
    host._update_scan_enabled();
    if (d_.widgets) {
        set_visible(d_.widgets->clear_cache_btn, true);
        if (d_.widgets->choose_btn) d_.widgets->choose_btn->setEnabled(true);
        if (d_.widgets->add_archive_btn) d_.widgets->add_archive_btn->setEnabled(true);
    }
    host._set_detection_locked(false);
    // A busy worker still set keeps these actions locked past the end of the scan.
    if (!d_.busy->_busy_worker_set()) _set_more_actions_scan_locked(false);
    set_visible(c.pause_btn, false);
    set_visible(c.stop_btn, false);
    set_visible(c.progress, false);
    set_visible(c.status_label, true);
    // -1 is also the value live._scan_step has before the first phase.
    if (c.phase_ticks) {
        c.phase_ticks->hide();
        c.phase_ticks->setProperty("step", -1);
    }
    set_visible(c.phase_word, false);
    host._clear_drive_chips();
    // Back to its hairline, the last fill gone.
    host._set_band_state({});
    // A failing summary is swallowed so that the rest of the return to idle still runs.
    try {
        d_.results->_update_summary();
    } catch (...) {
    }
    // The side panel's report was last restated while the scan ran (its
    // note said so): it shows the scan's figures now.
    host._refresh_result_pane();
    // A status line still showing one of these phase texts would look like running work, so it
    // becomes the completion text. Any other message stays. The comparison is with the text in the
    // current language, trimmed on both sides.
    try {
        if (QLabel* status = c.status_label) {
            const QString now = status->text().trimmed();
            for (const char* key : {"stage_scan_folders", "stage_hashing", "stage_grouping"})
                if (now == plx_i18n::tr(key).trimmed()) {
                    set_status_key("tray_scan_complete");
                    break;
                }
        }
    } catch (...) {
    }
    // Runs after the controls are restored, so the automations start from an idle window.
    _run_post_scan_automations();
    if (ScanRunDialog* dialog = run_dialog()) dialog->set_finished(host._scan_was_complete());
}

// ---- After-scan automations ----------------------------------------------------------

void ScanController::_run_post_scan_automations() {
    ScanHost& host = *d_.host;
    // This test comes before the flag is consumed: an end without a complete result or without
    // sets leaves the automations armed.
    if (!host._scan_was_complete() || !host._has_sets()) return;
    // Once per scan: a stop or failure after the result ran the end twice.
    if (!automations_armed_) return;
    // Disarmed before the steps run, so neither a step that throws nor a second end repeats them.
    automations_armed_ = false;
    const BoundSettings settings = host._scan_settings();
    // The order of the rows is the order of the run: the scan is saved before consolidating is
    // offered.
    const struct {
        const char* flag;
        bool on;
        void (ScanController::*run)();
    } steps[] = {{"_auto_save_scan", settings.auto_save_scan, &ScanController::_auto_save_scan_now},
                 {"_auto_consolidate", settings.auto_consolidate, &ScanController::_auto_consolidate_now}};
    for (const auto& step : steps) {
        if (!step.on) continue;
        // Each step has its own guard, so a failed save does not cancel the consolidate offer.
        try {
            (this->*step.run)();
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Error, "post-scan automation %1 failed", QString::fromLatin1(step.flag));
            // The notice may throw as well; that must not escape into _scan_finished_ui, which
            // still has the run dialog to update.
            try {
                d_.toasts->toast(plx_i18n::tr(fail_key_of(step.flag)), QStringLiteral("warning"));
            } catch (...) {
            }
        }
    }
}

void ScanController::_auto_save_scan_now() {
    ScanHost& host = *d_.host;
    // mkpath also succeeds when the folder already exists. The throw is caught, logged and shown
    // by _run_post_scan_automations.
    const QString folder = host._saved_scan_dir();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw std::runtime_error("the saved-scans folder cannot be made");
    const QString path = unique_dest(folder, host._default_scan_name());
    // The options below hold pointers into this local, so it has to live until save_results
    // returns.
    const ScanSave save = host._scan_to_save();
    plx_persist::SaveResultsOptions options;
    options.path = path;
    options.complete = save.complete;
    options.saw_hard_links = save.saw_hard_links;
    options.md5s = &save.md5s;
    options.false_positives = &save.false_positives;
    // Null when no AI pass ran.
    options.ai_sets = save.ai_sets ? &*save.ai_sets : nullptr;
    // A refused save is reported here and returns normally, so the caller does not add a second
    // notice.
    if (!plx_persist::save_results(save.sets, options)) {
        d_.toasts->toast(plx_i18n::tr("ss_auto_save_failed"), QStringLiteral("warning"));
        return;
    }
    host._remember_saved_scan(path);
    const QString text = plx_i18n::tr("ss_auto_saved");
    // If the name cannot be filled in, the unfilled text is shown instead.
    d_.toasts->toast(plx_i18n::fill_fields(text, {{"name", QFileInfo(path).fileName()}}, nullptr).value_or(text),
                     QStringLiteral("success"));
}

void ScanController::_auto_consolidate_now() { d_.host->_offer_consolidate_after_scan(); }

// ---- The empty state -----------------------------------------------------------------

std::optional<int> ScanController::current_strength() const {
    // The strength the shown sets were made at wins over the slider's value, which may have been
    // moved since.
    const auto slider = d_.host->_slider_min_value();
    if (!slider) return std::nullopt;
    return d_.host->_applied_sim().value_or(slider->second);
}

EmptyArgs ScanController::_empty_result_actions() {
    ScanHost& host = *d_.host;
    EmptyArgs args;
    const std::int64_t walked = live._scan_walked.value_or(0);
    // With no walk count, or a count of zero, the sub-line stays empty.
    if (walked) args.sub = tr_n("empty_files_checked", walked, {{"n", group_num(walked)}});
    const auto slider = host._slider_min_value();
    const std::optional<int> strength = current_strength();
    // Offered only when a full step fits above the slider's minimum. With a step of 5 and a
    // minimum of 70, a strength of 75 offers 70, while 74 does not.
    const bool loosen = host._scanned_similar() && host._has_scanned_infos() && slider && strength &&
                        *strength - LOOSEN_STEP >= slider->first;
    const auto add_folder = [this] { d_.host->choose_folder(); };
    if (loosen) {
        args.action = plx_i18n::fill_fields(plx_i18n::tr("loosen_to"), {{"pct", *strength - LOOSEN_STEP}}, nullptr)
                          .value_or(plx_i18n::tr("loosen_to"));
        args.action_slot = [this] { _loosen_strength(); };
        args.action_icon = QStringLiteral("search");
        args.action2 = plx_i18n::tr("add_folder_drive");
        args.action2_slot = add_folder;
        args.action2_icon = QStringLiteral("plus");
    } else {
        args.action = plx_i18n::tr("add_folder_drive");
        args.action_slot = add_folder;
        args.action_icon = QStringLiteral("plus");
    }
    return args;
}

void ScanController::_loosen_strength() {
    // Slider and strength are read again, because they may have changed between building the
    // button and the click.
    const auto slider = d_.host->_slider_min_value();
    const std::optional<int> strength = current_strength();
    if (!slider || !strength) return;
    const int lowered = std::max(slider->first, *strength - LOOSEN_STEP);
    // At or below the minimum the clamp gives no lower value, so no regroup starts.
    if (lowered >= *strength) return;
    // The slider is set first, since _apply_strength is given no strength of its own.
    d_.host->_set_slider_value(lowered);
    d_.results->_apply_strength();
}

// ---- The scrim -----------------------------------------------------------------------

void ScanController::_retake_scan_scrim() {
    if (run_dialog()) d_.host->_show_scan_scrim(true);
}

bool ScanController::eventFilter(QObject* watched, QEvent* event) {
    // Deferred by a zero delay so the scrim is laid after the resize has been handled.
    // _retake_scan_scrim checks the run dialog again, as it may have closed by then.
    if (watched == d_.box_parent && event->type() == QEvent::Resize && run_dialog())
        d_.later(0, this, [this] { _retake_scan_scrim(); });
    // The resize is only observed; it still reaches the window.
    return QObject::eventFilter(watched, event);
}

ScanScrim* _live_scan_scrim(QPointer<ScanScrim>& scrim) { return scrim.data(); }

void _show_scan_scrim(QWidget* window, QPointer<ScanScrim>& scrim, bool on) {
    ScanScrim* live = _live_scan_scrim(scrim);
    if (!on) {
        if (live) live->hide();
        return;
    }
    auto* main = qobject_cast<QMainWindow*>(window);
    QWidget* central = main ? main->centralWidget() : nullptr;
    if (!central || !window->isVisible()) return;
    // The central widget was replaced: a scrim on the old one cannot cover the new one, so it is
    // dropped and made afresh.
    if (live && live->parentWidget() != central) {
        live->hide();
        live->deleteLater();
        live = nullptr;
    }
    if (!live) {
        live = new ScanScrim(central);
        scrim = live;
    }
    // Without a visible title bar the scrim starts at the top. A 40 px bar at the top of an 800 px
    // central widget gives an area from 40 with a height of 760.
    int top = 0;
    if (auto* bar = central->findChild<QWidget*>(QStringLiteral("TitleBar")); bar && bar->isVisible())
        top = bar->mapTo(central, QPoint(0, bar->height())).y();
    const QRect area(0, top, central->width(), std::max(0, central->height() - top));
    // Hidden before the snapshot so that a scrim already up does not appear in its own picture.
    live->hide();
    live->setGeometry(area);
    live->take(central, area);
    live->show();
    live->raise();
}

// ---- Placeholder cards ---------------------------------------------------------------

QWidget* _show_scan_skeletons(QVBoxLayout* results_layout, QWidget* results_host, QPointer<QWidget>& box,
                              bool fade) {
    // Earlier cards go even when the layout or host is missing and no new ones can be made.
    _remove_scan_skeletons(box);
    if (!results_layout || !results_host) return nullptr;
    auto* holder = new QWidget(results_host);
    auto* lay = new QVBoxLayout(holder);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->setSpacing(14);
    for (int i = 0; i < SKELETON_CARDS; ++i) {
        auto* card = new QFrame(holder);
        card->setObjectName(QStringLiteral("SkeletonCard"));
        // The content takes 12 + 13 + 10 + 62 + 12 = 109 px of the 122; the closing stretch
        // absorbs the rest.
        card->setFixedHeight(SKELETON_H);
        auto* cl = new QVBoxLayout(card);
        cl->setContentsMargins(14, 12, 14, 12);
        cl->setSpacing(10);
        cl->addWidget(skeleton_block(card, 220, 13));
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // Five blocks and four gaps make 5 * 96 + 4 * 10 = 520 px; the stretch after them keeps
        // them to the left.
        for (int k = 0; k < 5; ++k) row->addWidget(skeleton_block(card, 96, 62));
        row->addStretch(1);
        cl->addLayout(row);
        cl->addStretch(1);
        lay->addWidget(card);
    }
    results_layout->insertWidget(0, holder);
    box = holder;
    if (fade) _fade_in_widget(holder, SKELETON_FADE_MS);
    return holder;
}

void _remove_scan_skeletons(QPointer<QWidget>& box) {
    QWidget* held = box.data();
    // Forgotten before the teardown, so a repeated call finds nothing to remove.
    box = nullptr;
    if (!held) return;
    if (QWidget* parent = held->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(held);
    held->hide();
    // Losing its parent turns the box into a top-level widget; this attribute keeps it from
    // flashing up as a window of its own before the event loop deletes it.
    held->setAttribute(Qt::WA_DontShowOnScreen, true);
    held->setParent(nullptr);
    held->deleteLater();
}

}  // namespace plx_ui
