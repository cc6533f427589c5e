// The panel foot: the window's progress bar and status line, the reminder
// of the last scan, the Scan button, Pause and Stop of a running scan, the
// Stop of a background pass and the offer to check what the folder watch
// has seen. The scan controller drives its buttons through the window's
// scan chrome, which the foot fills.

#include "ui/shell/panel/side_panel.h"

#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/kit/animated.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/labels.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/safe_text.h"
#include "ui/shell/main_window.h"
#include "ui/shell/review_bridge.h"
#include "ui/shell/scan_bridge.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace plx_ui {

namespace {

QPushButton* foot_button(const QString& text, const char* object_name, int min_h, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setMinimumHeight(min_h);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The strength of the newest history record; none when there is no record
// or it holds no number.
std::optional<long long> last_history_strength(const plx_json::Array& history) {
    // The newest record sits at the end of the array. Each step down to the number can fail and
    // gives none, which the caller can tell from a strength of 0.
    if (history.empty()) return std::nullopt;
    const plx_json::Object* record = history.back().if_object();
    if (!record) return std::nullopt;
    const plx_json::Value* value = record->find(u"strength");
    if (!value) return std::nullopt;
    const std::optional<double> d = value->to_double();
    // Rounding infinity or NaN to an integer has no defined result, so such values count as no
    // number.
    if (!d || !std::isfinite(*d)) return std::nullopt;
    // Rounds to the nearest whole number, so 84.6 becomes 85.
    return (long long)std::llround(*d);
}

}  // namespace

// Builds the foot from top to bottom and hands the scan controller its widgets. The frame is
// returned without a parent, so the caller has to place it; all that is made here hangs under it.
// What belongs to a running scan, a background pass or the folder watch starts hidden and is shown
// by later calls.
QWidget* SidePanel::_build_panel_foot() {
    auto* foot = new QFrame;
    foot->setObjectName(QStringLiteral("PanelFoot"));
    auto* lay = new QVBoxLayout(foot);
    lay->setContentsMargins(16, 10, 16, 13);
    lay->setSpacing(8);

    progress = new ScanProgressBar(foot);
    progress->hide();
    lay->addWidget(progress);

    status_label = new QLabel(foot);
    status_label->setObjectName(QStringLiteral("PathLabel"));
    status_label->setWordWrap(true);
    status_label->setTextFormat(Qt::PlainText);   // it names files
    lay->addWidget(status_label);

    panel_last = new ElideLabel(foot);
    panel_last->setObjectName(QStringLiteral("PanelPath"));
    // An ignored width keeps a long folder name from widening the panel; the label shortens its
    // text instead. The minimum of 0 lets it shrink all the way.
    panel_last->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panel_last->setMinimumWidth(0);
    panel_last->setAlignment(Qt::AlignCenter);
    lay->addWidget(panel_last);

    scan_btn = new AuroraButton(plx_i18n::tr("pn_scan"), foot);
    scan_btn->setObjectName(QStringLiteral("ScanBtn"));
    scan_btn->setCursor(Qt::PointingHandCursor);
    scan_btn->setMinimumHeight(36);
    scan_btn->setToolTip(plx_i18n::tr("pn_scan_again_hint"));
    // Goes through the window's own click handler, unlike the watch button below, which starts a
    // scan directly.
    connect(scan_btn, &QPushButton::clicked, this, [this] { w_.scan_button_clicked(); });
    lay->addWidget(scan_btn);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    pause_btn = foot_button(plx_i18n::tr("pause"), "ScanPause", 34, foot);
    pause_btn->hide();
    connect(pause_btn, &QPushButton::clicked, this, [this] { w_._toggle_pause(); });
    stop_btn = foot_button(plx_i18n::tr("stop"), "ScanStop", 34, foot);
    stop_btn->hide();
    connect(stop_btn, &QPushButton::clicked, this, [this] { w_.scan_control().stop_scan(); });
    // Equal stretch shares the width evenly while both show, and gives it all to one when the
    // other is hidden.
    controls->addWidget(pause_btn, 1);
    controls->addWidget(stop_btn, 1);
    lay->addLayout(controls);

    // Has the same look and text as the scan's Stop but sits in its own line and ends other work.
    // wire_post_stop decides what a click does, and the empty function gives it the default from
    // the start.
    _post_stop_btn = foot_button(plx_i18n::tr("stop"), "ScanStop", 34, foot);
    _post_stop_btn->hide();
    wire_post_stop({});
    lay->addWidget(_post_stop_btn);

    panel_watch_row = new QWidget(foot);
    panel_watch_row->setObjectName(QStringLiteral("PanelWatchRow"));
    auto* watch = new QHBoxLayout(panel_watch_row);
    watch->setContentsMargins(0, 0, 0, 0);
    watch->setSpacing(9);
    panel_watch_text = new QLabel(panel_watch_row);
    panel_watch_text->setObjectName(QStringLiteral("PanelWatchText"));
    panel_watch_text->setWordWrap(true);
    // The text takes the spare width and wraps; the button keeps its own size at the right.
    watch->addWidget(panel_watch_text, 1);
    panel_watch_btn = new QPushButton(panel_watch_row);
    panel_watch_btn->setObjectName(QStringLiteral("PanelGhost"));
    panel_watch_btn->setCursor(Qt::PointingHandCursor);
    connect(panel_watch_btn, &QPushButton::clicked, this, [this] { w_.start_scan(); });
    watch->addWidget(panel_watch_btn, 0, Qt::AlignVCenter);
    panel_watch_row->hide();
    lay->addWidget(panel_watch_row);

    // The window's chrome is given this foot's widgets. Building the foot again overwrites these
    // entries, so the controller then works on the new widgets.
    ScanChrome& chrome = w_.scan_bridge().chrome;
    chrome.progress = progress.data();
    chrome.status_label = status_label.data();
    chrome.scan_btn = scan_btn.data();
    chrome.pause_btn = pause_btn.data();
    chrome.stop_btn = stop_btn.data();
    // Comes after the chrome is filled, since the controller reaches the Pause button through it.
    w_.scan_control()._set_pause_btn(false);
    return foot;
}

// Replaces what the background Stop does. The earlier connection is cut first, so one click runs
// one handler; an empty function brings back _busy_stop. Before the foot is built there is no
// button, and the function passed in is dropped.
void SidePanel::wire_post_stop(std::function<void()> on_stop) {
    if (!_post_stop_btn) return;
    disconnect(post_stop_conn_);
    if (on_stop) post_stop_conn_ = connect(_post_stop_btn, &QPushButton::clicked, this, std::move(on_stop));
    else post_stop_conn_ = connect(_post_stop_btn, &QPushButton::clicked, this, [this] { _busy_stop(); });
}

// True after a scan in this session or when the stored history holds a record, so the reminder
// also appears after a restart.
bool SidePanel::_panel_scanned_before() const {
    return w_.scan_control().live._last_scan_stats.has_value() || !w_.lists.scan_history.empty();
}

// Composes the reminder: the first folder, how many more there were, and the strength in percent.
// The folders of the last scan count first and the listed ones stand in when there are none; empty
// names are skipped. An empty string comes back when no folder is left or nothing was scanned
// before, and callers hide the line on it.
QString SidePanel::_panel_last_line() {
    QStringList roots;
    for (const QString& f : w_.scan_control().live._scan_folders_snapshot)
        if (!f.isEmpty()) roots << f;
    if (roots.isEmpty())
        for (const QString& f : w_.lists.folders)
            if (!f.isEmpty()) roots << f;
    if (roots.isEmpty() || !_panel_scanned_before()) return {};
    QString more;
    // The first folder is named and the rest counted: three folders give n = 2. If the text cannot
    // be filled in, it is used as it stands.
    if (roots.size() > 1) {
        const QString plus = plx_i18n::tr("pn_plus_more");
        more = QLatin1Char(' ') +
               plx_i18n::fill_fields(plus, {{"n", QString::number(roots.size() - 1)}}, nullptr).value_or(plus);
    }
    // A missing strength and a stored 0 are treated alike: both give way to the window's present
    // setting.
    long long pct = last_history_strength(w_.lists.scan_history).value_or(0);
    if (pct == 0) pct = w_._scan_strength();
    const QString what =
        _path_text(roots.first()) + more + QStringLiteral(" \u00B7 ") + _path_text(QString::number(pct) + QLatin1Char('%'));
    const QString text = plx_i18n::tr("pn_last_time");
    return plx_i18n::fill_fields(text, {{"what", what}}, nullptr).value_or(text);
}

// Shows the reminder and the Scan button when no scan runs and hides them during one. The reminder
// also stays hidden while it has no text.
void SidePanel::_refresh_panel_foot() {
    const bool running = w_.scan._scanning;
    if (!panel_last) return;
    const QString last = _panel_last_line();
    panel_last->setText(last);
    panel_last->setVisible(!last.isEmpty() && !running);
    if (scan_btn) scan_btn->setVisible(!running);
    _refresh_panel_watch_row(running);
}

// Offers a check when the folder watch has counted new files and no scan is running. The texts are
// restated just when the row is shown, as a hidden row needs none. The count is passed twice: as a
// number to choose the plural form, and formatted for display.
void SidePanel::_refresh_panel_watch_row(bool running) {
    if (!panel_watch_row) return;
    const long long n = w_.watch._watch_new_files;
    const bool shown = n > 0 && !running;
    if (shown) {
        if (panel_watch_text)
            panel_watch_text->setText(plx_i18n::tr_n("pn_watch_seen", n, {{"n", plx_i18n::group_num(n)}}));
        if (panel_watch_btn)
            panel_watch_btn->setText(plx_i18n::tr_n("pn_watch_check", n, {{"n", plx_i18n::group_num(n)}}));
    }
    panel_watch_row->setVisible(shown);
}

// Scanning needs at least one file type. A box that does not exist counts as unchecked, and with
// none checked the button is disabled and its tooltip gives the reason instead of the usual hint.
void SidePanel::_update_scan_enabled() {
    if (!scan_btn) return;
    bool any = false;
    const ScanModelWidgets& m = w_.scan_model;
    for (const QCheckBox* box : {m.photos_cb.data(), m.videos_cb.data(), m.audio_cb.data(), m.documents_cb.data(),
                                 m.allfiles_cb.data()})
        any = any || (box && box->isChecked());
    scan_btn->setEnabled(any);
    scan_btn->setToolTip(plx_i18n::tr(any ? "pn_scan_again_hint" : "scan_need_type"));
}

}  // namespace plx_ui
