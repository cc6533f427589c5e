/*
 * Words what a folder watch found and how it runs, and shows it through the host: tray balloon,
 * toast, hint label, and a dialog on first use. The free functions pick and shorten a folder name;
 * _watch_where returns a folder and a count of others, the form _watch_notify takes as `folder`
 * and `extra`. The class holds no state beyond its reference to the host and reads the watch's
 * state afresh in each call. The explainer is the part that writes that state: it stores the
 * chosen mode, re-arms the watch, then saves the settings, in that order.
 */
#include "ui/automation/watch_notices.h"

#include "core/log.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/automation/tray.h"
#include "ui/automation/watch_controller.h"
#include "ui/automation/watch_intro_dialog.h"
#include "ui/kit/labels.h"
#include "ui/services/settings_values.h"
#include "ui/services/time_texts.h"

#include <QAbstractButton>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace plx_ui {

namespace {

// Works on its own copy of `text` and replaces every "{field}" in it, so "{n} of {n}" with n = 3
// becomes "3 of 3". A text without the placeholder comes back as it was. In nested calls the outer
// one also sees what the inner one put in.
QString fill(QString text, QStringView field, const QString& value) {
    return text.replace(QStringLiteral("{") + field.toString() + QStringLiteral("}"), value);
}

// Off Windows a backslash is an ordinary character of a file name, so it must not split a path
// there.
bool is_sep(QChar c, PathRule rule) { return c == u'/' || (rule == PathRule::Windows && c == u'\\'); }

}  // namespace

// Fresh files D:\a\1.jpg, D:\a\2.jpg and D:\b\1.jpg give counts of 2 and 1, hence ("D:\a", 1). A
// path that belongs to two fresh sets counts twice.
std::pair<QString, int> _watch_where(const QSet<QString>& fresh_sigs, const WatchSigMap& sig_map,
                                     const QSet<QString>& known_paths) {
    std::map<QString, long long> counts;   // code-point order
    for (const QString& sig : fresh_sigs) {
        const auto it = sig_map.find(sig);
        if (it == sig_map.end()) continue;
        for (const QString& path : it->second) {
            if (known_paths.contains(plx_const::normpath_key(path))) continue;
            // A Windows path may mix both separators, so the later of the two marks the parent.
            // Elsewhere the -1 drops out of the maximum and the slash alone decides.
            const qsizetype cut = std::max(path.lastIndexOf(u'/'), host_path_rule() == PathRule::Windows
                                                                       ? path.lastIndexOf(u'\\')
                                                                       : qsizetype(-1));
            if (cut < 0) continue;
            // A file directly under "/" has its cut at 0; keeping one character names the root
            // instead of an empty folder, which would read as "nothing counts".
            ++counts[cut == 0 ? path.left(1) : path.left(cut)];
        }
    }
    if (counts.empty()) return {QString(), 0};
    auto best = counts.begin();
    // The comparison is strict, so a later folder with an equal count does not displace an earlier
    // one.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second) best = it;
    // The best folder is itself one of the counted ones, hence the minus one.
    return {best->first, int(counts.size()) - 1};
}

// "D:\Pics\2023\Trip\Day1" splits into the drive "D:" and four names; with `parts` at 2 the last
// two stay and the result is "D:\…\Trip\Day1".
QString _short_dir(const QString& path, int parts, PathRule rule) {
    const QChar sep = rule == PathRule::Windows ? QChar(u'\\') : QChar(u'/');
    QString p = path;
    // The searches and the split below look for one separator, so the other kind is converted
    // first. Trailing separators then go, down to a single character, which keeps "/" whole.
    if (rule == PathRule::Windows) p.replace(u'/', sep);
    while (p.size() > 1 && is_sep(p.back(), rule)) p.chop(1);
    if (p.isEmpty()) return {};
    QString drive;
    QString rest = p;
    if (rule == PathRule::Windows && p.startsWith(QStringLiteral("\\\\"))) {
        // A network path: the server and share are its drive.
        const qsizetype server_end = p.indexOf(sep, 2);
        // For "\\srv\share\a\b\c" the separators lie at 5 and 11, so the drive is "\\srv\share"
        // and the rest "\a\b\c". With no separator after the share the whole path is the drive, no
        // names remain, and it is returned uncut.
        const qsizetype share_end = server_end < 0 ? -1 : p.indexOf(sep, server_end + 1);
        drive = share_end < 0 ? p : p.left(share_end);
        rest = share_end < 0 ? QString() : p.mid(share_end);
    } else if (rule == PathRule::Windows && p.size() >= 2 && p[1] == u':' && p[0].isLetter()) {
        drive = p.left(2);
        rest = p.mid(2);
    } else if (is_sep(p.front(), rule)) {
        // The root separator stands in as the drive. It is stripped from the head and added again
        // below, so the result starts with a single one; a relative path has no drive and starts
        // with "…".
        drive = sep;
        rest = p.mid(1);
    }
    QStringList names;
    for (const QString& part : rest.split(sep, Qt::SkipEmptyParts)) names << part;
    if (names.size() <= parts) return p;
    QString head = drive;
    while (!head.isEmpty() && is_sep(head.back(), rule)) head.chop(1);
    if (!drive.isEmpty()) head += sep;
    return head + QStringLiteral("\u2026") + sep + names.mid(names.size() - parts).join(sep);
}

QString _nobreak(const QString& text) {
    QString out;
    // Twice the length is enough: each UTF-16 unit adds itself and at most one joiner. "a b"
    // becomes five units.
    out.reserve(text.size() * 2);
    bool first = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair is one character: nothing goes between its halves.
        if (!first && !c.isLowSurrogate()) out += QChar(0x2060);
        first = false;
        out += c == u' ' ? QChar(0x00A0) : c;
    }
    return out;
}

QString _watch_mode_sentence(bool similar_on, int strength) {
    if (similar_on) return fill(plx_i18n::tr("watch_mode_similar"), u"n", QString::number(strength));
    return plx_i18n::tr("watch_mode_exact");
}

QString _watch_baseline_note(bool no_complete_result_since_start) {
    return plx_i18n::tr(no_complete_result_since_start ? "watch_no_baseline_note" : "watch_partial_note");
}

// ---- WatchNotices ----------------------------------------------------------------

void WatchNotices::_watch_notify(int new_sets, long long new_files, const QString& folder, int extra) {
    const QString short_dir = _short_dir(folder);
    // The folder text is a parameter because the balloon takes the plain form and the toast the
    // unbreakable one. An empty `folder` gives a sentence without a place, whatever `f` holds.
    const auto sentence = [&](const QString& f) {
        if (folder.isEmpty())
            return fill(plx_i18n::tr(new_files == 1 ? "watch_new_dupe" : "watch_new_dupes"), u"n",
                        QString::number(new_files));
        const QString where =
            extra > 0 ? plx_i18n::tr_n("watch_alert_folders", extra, {{"folder", f}, {"extra", plx_i18n::group_num(extra)}})
                      : f;
        return plx_i18n::tr_n("watch_alert", new_files, {{"n", plx_i18n::group_num(new_files)}, {"folder", where}});
    };
    // Logged before the notices, with the full folder, so a check leaves a trace even when the
    // balloon and toast are both held back.
    PLX_INFO("[watch] %1 new duplicate file(s) in %2 new set(s), mostly in %3 (+%4 other folder(s)), %5 check", new_files,
             new_sets, folder.isEmpty() ? QStringLiteral("?") : folder, extra,
             host_._watch_state()._watch_last_deep ? QStringLiteral("deeper") : QStringLiteral("quick"));
    // Balloon and toast have separate try blocks, so a failing tray does not cost the user the
    // toast.
    try {
        // Being in front silences just the balloon, and only when notices are set to background
        // only; the toast depends on _notif_watch() alone.
        const bool quiet = host_._notif_bg_only() && _app_is_in_front(host_._main_window());
        WindowTray* tray = host_._tray_icon();
        if (!quiet && tray && host_._notif_watch()) {
            const QString at = fill(plx_i18n::tr("watch_alert_at"), u"t", _clock_text(plx_json::Value(host_._sched_now())));
            tray->show_message(plx_i18n::tr("tray_watch_title"), sentence(short_dir) + QLatin1Char('\n') + at,
                               WATCH_BALLOON_MS);
        }
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[watch] the new-duplicates balloon failed");
    }
    try {
        if (host_._notif_watch())
            host_._toast(sentence(_nobreak(short_dir)), QStringLiteral("info"), plx_i18n::tr("scan"),
                         [h = &host_] { h->start_scan(); });
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[watch] the new-duplicates toast failed");
    }
}

void WatchNotices::_update_watch_hint() {
    ElideLabel* label = host_._watch_hint_label();
    if (!label) return;
    QAbstractButton* button = host_._watch_now_button();
    WatchController* watch = host_._watch_controller();
    const bool on = host_._watch_switch().value_or(false);
    // Done before realtime_live() and the sweep timer are read, so that the hint describes the
    // watch as this call leaves it.
    if (on && watch) watch->_ensure_watch_alive();
    const bool live = watch && watch->realtime_live();
    const std::optional<std::pair<int, int>> sweep = host_._sweep_timer();
    const bool ticking = sweep.has_value();
    // A switch that is on is not enough: with neither live notices nor a running timer, nothing
    // would be checking, so the hint and its button both go.
    if (!on || !(live || ticking)) {
        label->hide();
        if (button) button->hide();
        return;
    }
    // The timer's second value is in milliseconds: 900000 reads as 15 minutes, while 30000 would
    // round down to 0 and is raised to 1. Live notices take precedence over the timer.
    const QString when = live ? plx_i18n::tr("watch_live")
                              : fill(plx_i18n::tr("watch_every"), u"n",
                                     QString::number(std::max(1, (ticking ? sweep->second : 0) / 60'000)));
    // An unreachable folder outranks the time of the last check, and that outranks the plain
    // schedule. The schedule stays readable in the button's tooltip in every case.
    const WatchState& s = host_._watch_state();
    QString text = when;
    if (s._watch_unreachable)
        text = plx_i18n::tr("watch_unreachable");
    else if (s._watch_last_checked_ts)
        text = fill(plx_i18n::tr("watch_last_checked"), u"t",
                    _time_ago(plx_json::Value(*s._watch_last_checked_ts), host_._sched_now()));
    label->setText(text);
    label->show();
    if (button) {
        button->setToolTip(plx_i18n::tr("watch_check_now") + QLatin1Char('\n') + when);
        button->show();
    }
}

void WatchNotices::_restate_watch_rows() {
    // The hint is updated even if the pane cannot be refreshed.
    try {
        host_._refresh_rules_pane();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[watch] restating the watch rows failed");
    }
    _update_watch_hint();
}

void WatchNotices::check_folders_now() {
    if (!host_._watch_switch().value_or(false)) return;
    if (WatchController* watch = host_._watch_controller()) watch->_watch_tick();
    _update_watch_hint();
}

bool WatchNotices::_watch_is_realtime() {
    try {
        WatchController* watch = host_._watch_controller();
        return watch && watch->realtime_live();
    } catch (...) {
        // A failure counts as "not live", so callers need no handling of their own.
        return false;
    }
}

// Tells what the setting asks for, not what is running; _watch_is_realtime() answers the latter.
bool WatchNotices::_watch_wanted_realtime() {
    const QString& mode = host_._watch_state()._watch_mode;
    return mode == u"auto" || mode == u"realtime";
}

QString WatchNotices::_watch_mode_sentence() {
    // The qualified name is needed: the member of the same name hides the free function, and a
    // bare call would not compile with these arguments.
    return ::plx_ui::_watch_mode_sentence(host_._similar_matching_on(), host_._scan_strength());
}

QString WatchNotices::_watch_baseline_note() {
    return ::plx_ui::_watch_baseline_note(host_._no_complete_result_since_start());
}

void WatchNotices::_show_watch_intro(bool realtime, int interval) {
    WatchState& s = host_._watch_state();
    // Set before the dialog is built, so an explainer that fails counts as seen. When it closes
    // normally, its check box overwrites this, and a clear box brings it back next time.
    s._watch_intro_seen = true;
    const QString before = s._watch_mode;
    QString chosen;
    try {
        const QString when = realtime ? plx_i18n::tr("watch_when_live")
                                      : plx_i18n::tr_n("watch_when_timer", interval, {{"n", interval}});
        const QString body =
            fill(fill(plx_i18n::tr("watch_intro_body"), u"mode", _watch_mode_sentence()), u"when", when);
        QStringList paragraphs;
        static const QRegularExpression blank_line(QStringLiteral("\\n\\s*\\n"));
        for (const QString& p : body.split(blank_line))
            if (!p.trimmed().isEmpty()) paragraphs << p.trimmed();
        if (s._watch_baseline_pending) paragraphs << _watch_baseline_note();
        auto* dialog = new WatchIntroDialog(paragraphs, before, host_._main_window(),
                                            host_._watch_controller()
                                                ? std::optional<bool>(host_._watch_controller()->realtime_available())
                                                : std::nullopt);
        // Read before the run: the run disposes of the dialog.
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, &chosen, &s] {
            chosen = dialog->chosen_mode();
            s._watch_intro_seen = dialog->dont_show_again();
        });
        // The finished handler writes to a local of this function by reference, so this call must
        // not return while the dialog can still finish.
        host_._run_watch_intro(dialog);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not show the watch explainer");
    }
    // `chosen` stays empty when the dialog failed or never finished. A value outside WATCH_MODES,
    // or the mode already set, leaves the running watch alone.
    const bool valid = std::find(WATCH_MODES.begin(), WATCH_MODES.end(), chosen) != WATCH_MODES.end();
    if (valid && chosen != before) {
        s._watch_mode = chosen;
        try {
            // The new mode is already stored when the watch restarts. If the restart throws, the
            // mode stays and is still saved below.
            if (WatchController* watch = host_._watch_controller()) watch->_start_watch(false);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "could not re-arm the watch in its new mode");
        }
    }
    // Runs even when the mode did not change, since _watch_intro_seen may have.
    try {
        if (!host_._save_settings()) PLX_WARNING("could not save the settings after the watch explainer");
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not save the settings after the watch explainer");
    }
}

}  // namespace plx_ui
