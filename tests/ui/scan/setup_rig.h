/*
 * Test fixture code that lets the setup dialog run with no real window, disk or clock behind it.
 * One object acts as the dialog's host, its question box and its busy source; fields() hands out
 * pointers into that object's members, so a write by the dialog is at once visible to state() and
 * _collect_settings(). Settings leave as JSON by way of BoundSettings and write_bound, and come
 * back through read_bound. Tests preset the public members, drive the dialog, then read the
 * counters and recorded calls. SetupDialogTest ties this together: open() builds the dialog and
 * has to run before summary().
 */
#pragma once
// The scan setup dialog over a fake window: a real scan model, the window's
// option fields, folders, history and last-scan records held here, and
// counts of every save and scan start. Boxes are answered by the window
// (an Asker), so no test waits on a click. Header-only, for the setup
// benchmark too; a test executable includes widget_application.h itself.

#include "i18n/i18n.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/busy_host.h"
#include "ui/scan/scan_model.h"
#include "ui/scan/scan_model_host.h"
#include "ui/scan/setup_dialog.h"
#include "ui/scan/setup_host.h"
#include "ui/scan/settings_binding.h"
#include "ui/services/keep_rules.h"
#include "ui/kit/size_fields.h"
#include "ui/support/host_fakes.h"
#include "ui/support/recording_hosts.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDialog>
#include <QLocale>
#include <QSignalBlocker>

#include <memory>
#include <stdexcept>

namespace plx_test {

// Adds nothing to its base; it gives the window a concrete type it can hold by value and pass to
// build_scan_model.
class NoScanModelHost final : public plx_test::UnofferedScanModelHost {};

// Being a QWidget, it can only be constructed once a QApplication exists. Its overrides hand out a
// member, count a call or return a preset value, so what a test sees depends on the members alone.
class FakeSetupWindow final : public QWidget, public plx_ui::SetupHost, public plx_ui::Asker, public plx_ui::BusyHost {
public:
    // The call sits in the body, not in an initialiser, because w, model_host and results are
    // declared further down and are only constructed by the time the body runs. Methods that read
    // w rely on the widgets made here.
    FakeSetupWindow() { plx_ui::build_scan_model(this, w, model_host, results); }

    plx_ui::ScanModelWidgets& scan_model() override { return w; }
    // Each pointer aliases a member, so the returned struct must not outlive the window, and a
    // write through it passes no setter and moves no counter. The sched_ pointers lead into the
    // one ScheduleView that next_scan_text() and sched_summary_text() read, so an edited schedule
    // is reworded on the next call. move_dest and default_sim have no pointer here, though they do
    // take part in collecting and restoring.
    plx_ui::SetupFields fields() override {
        plx_ui::SetupFields f;
        f.scan_recursive = &recursive;
        f.scan_follow_links = &follow_links;
        f.skip_cloud = &skip_cloud;
        f.min_pixels = &min_pixels;
        f.changed_days = &changed_days;
        f.skip_globs = &skip_globs;
        f.folder_skips = &folder_skips;
        f.deep_refine = &deep_refine;
        f.find_empty_dirs = &find_empty_dirs;
        f.find_zero_byte = &find_zero_byte;
        f.find_system_junk = &find_system_junk;
        f.find_partial = &find_partial;
        f.big_file_bytes = &big_file_bytes;
        f.notif_scan_done = &notif_scan_done;
        f.auto_save_scan = &auto_save_scan;
        f.auto_consolidate = &auto_consolidate;
        f.confirm_over = &confirm_over;
        f.backup_zip = &backup_zip;
        f.confirm_delete = &confirm_delete;
        f.learn_keep = &learn_keep;
        f.secure_delete = &secure_delete;
        f.keep_tree = &keep_tree;
        f.clash_skip = &clash_skip;
        f.sched_enabled = &sched.enabled;
        f.sched_hours = &sched.hours;
        f.sched_mode = &sched.mode;
        f.sched_day = &sched.day;
        f.sched_at = &sched.at;
        f.sched_last = &sched.last;
        f.scan_setups = &scan_setups;
        f.scan_defaults = &scan_defaults;
        f.scan_defaults_at = &scan_defaults_at;
        return f;
    }
    QStringList folders() const override { return folder_list; }
    const plx_json::Array& scan_history() const override { return history; }
    const plx_models::PhotoList& scanned_infos() const override { return records; }
    int _scan_strength() const override { return strength; }
    // The override is held apart from strength, so neither _scan_strength() nor the collected
    // similarity changes with it. The value -1 stands for no override, and state() includes it.
    void _set_scan_sim_override(int value) override { sim_override = value; }
    void _clear_scan_sim_override() override { sim_override = -1; }
    void start_scan() override { ++starts; }
    // The count goes up before either failure, so saves tells how often a save was tried, not how
    // often it worked. With both flags set the throw wins: saves goes from 0 to 1 and no value is
    // returned.
    bool _save_settings() override {
        ++saves;
        if (save_throws) throw std::runtime_error("disk full");
        return !save_refused;
    }
    // A given refresh_list replaces the direct call, otherwise the dialog would be told twice
    // about one change. Without it, the cast yields null when no dialog is registered or when it
    // is of another class, and nothing happens.
    void _refresh_folders_list() override {
        if (refresh_list) return refresh_list();
        if (auto* d = qobject_cast<plx_ui::ScanSetupDialog*>(dlg.data())) d->on_folders_changed(int(folder_list.size()));
    }
    // The window is its own busy source; the answers come from the BusyHost overrides further
    // down.
    const plx_ui::BusyHost* busy() const override { return this; }
    // Returned by reference so that the caller can register the open dialog in it. QPointer turns
    // null when the dialog is deleted, so _refresh_folders_list() never follows a dangling
    // pointer.
    QPointer<QDialog>& _setup_dlg() override { return dlg; }
    // Compares whole strings exactly: a path in another letter case or with a trailing slash
    // counts as online.
    bool _folder_offline(const QString& path) const override { return offline.contains(path); }

    // Collects and restores through the window's own binding rules, over the
    // keys this fake holds.
    plx_json::Object _collect_settings() override {
        // Thrown before any widget is read; no counter records the attempt.
        if (collect_throws) throw std::runtime_error("collect failed");
        plx_ui::BoundSettings b;
        b.photos = w.photos_cb->isChecked();
        b.videos = w.videos_cb->isChecked();
        b.audio = w.audio_cb->isChecked();
        b.documents = w.documents_cb->isChecked();
        b.scan_all_types = w.allfiles_cb->isChecked();
        b.scan_archives = w.archives_cb->isChecked();
        b.scan_recursive = recursive;
        b.scan_follow_links = follow_links;
        b.min_pixels = min_pixels;
        b.changed_days = changed_days;
        b.skip_cloud = skip_cloud;
        b.skip_globs = skip_globs;
        b.folder_skips = folder_skips;
        b.scan_defaults = scan_defaults;
        // The member is a double because fields() exposes it as one, while the settings hold whole
        // numbers. The cast drops a fraction: 12.9 is collected as 12 and restored as 12.0.
        b.scan_defaults_at = (long long)scan_defaults_at;
        b.scan_setups = scan_setups;
        b.deep_refine = deep_refine;
        b.confirm_over = confirm_over;
        b.move_dest = move_dest;
        b.auto_save_scan = auto_save_scan;
        b.auto_consolidate = auto_consolidate;
        b.find_empty_dirs = find_empty_dirs;
        b.find_zero_byte = find_zero_byte;
        b.find_system_junk = find_system_junk;
        b.find_partial = find_partial;
        b.big_file_bytes = big_file_bytes;
        b.learn_keep = learn_keep;
        b.secure_delete = secure_delete;
        // A combo with nothing selected reports -1, which as a size_t would index far outside
        // RULES, hence the fixed fallback word. The lookup also needs the combo's rows to stand in
        // the order of RULES.
        const int rule = w.rule_combo->currentIndex();
        b.rule = rule >= 0 ? plx_ui::RULES[std::size_t(rule)].toString() : QStringLiteral("smart");
        // The number box and its unit box together make one byte count, so neither is stored on
        // its own.
        b.minsize_bytes = plx_ui::_size_edit_bytes(w.minsize_edit, w.minsize_unit);
        b.maxsize_bytes = plx_ui::_size_edit_bytes(w.maxsize_edit, w.maxsize_unit);
        b.raw_jpeg = w.raw_jpeg_cb->isChecked();
        b.fname_similar = w.fname_cb->isChecked();
        b.include_text = w.include_edit->text();
        b.exclude_text = w.pattern_edit->text();
        // An unset default is stored as an empty Value and not as some number, so that restoring
        // can tell "no default" from a real similarity.
        b.default_similarity = default_sim ? plx_json::Value(*default_sim) : plx_json::Value();
        b.similarity = strength;
        b.backup_zip = backup_zip;
        b.keep_tree = keep_tree;
        b.clash_skip = clash_skip;
        b.notif_scan_done = notif_scan_done;
        b.sched_enabled = sched.enabled;
        b.sched_hours = sched.hours;
        b.sched_last = (long long)sched.last;
        b.sched_mode = sched.mode;
        b.sched_day = sched.day;
        b.sched_at = sched.at;
        b.confirm_delete = confirm_delete;
        b.mode_auto = w.auto_btn->isChecked();
        b.watch_enabled = w.watch_cb->isChecked();
        plx_json::Object cfg = plx_ui::write_bound(b);
        // The folders are added by hand after write_bound has produced the other keys. The lambda
        // runs on the spot and keeps the list's order; with no folders the key is still there,
        // holding an empty array.
        cfg.insert(QStringLiteral("folders"), [this] {
            plx_json::Array a;
            for (const QString& f : folder_list) a.push_back(f);
            return a;
        }());
        return cfg;
    }
    // The folder list, strength, and the mode and watch buttons are not written by this method, so
    // a test that needs them changed has to set them itself.
    void _restore_settings(const plx_json::Object& cfg) override {
        ++restores;
        // read_bound needs somewhere to put its migration result; nothing here reads it
        // afterwards.
        plx_ui::RamMigration ram;
        // Only these seven values reflect the window as it stands. The rest of current keeps the
        // defaults of BoundSettings, so read_bound does not see the window's present values for
        // those.
        plx_ui::BoundSettings current;
        current.photos = w.photos_cb->isChecked();
        current.videos = w.videos_cb->isChecked();
        current.audio = w.audio_cb->isChecked();
        current.documents = w.documents_cb->isChecked();
        current.scan_all_types = w.allfiles_cb->isChecked();
        current.scan_archives = w.archives_cb->isChecked();
        current.mode_auto = w.auto_btn->isChecked();
        const plx_ui::BoundSettings s = plx_ui::read_bound(cfg, current, ram);
        // Signals are not blocked here, so a handler connected to one of these boxes runs in the
        // middle of the restore, while the plain members below still hold their old values.
        w.photos_cb->setChecked(s.photos);
        w.videos_cb->setChecked(s.videos);
        w.audio_cb->setChecked(s.audio);
        w.documents_cb->setChecked(s.documents);
        w.allfiles_cb->setChecked(s.scan_all_types);
        w.archives_cb->setChecked(s.scan_archives);
        recursive = s.scan_recursive;
        follow_links = s.scan_follow_links;
        min_pixels = s.min_pixels;
        changed_days = s.changed_days;
        skip_cloud = s.skip_cloud;
        skip_globs = s.skip_globs;
        folder_skips = s.folder_skips;
        scan_defaults = s.scan_defaults;
        scan_defaults_at = double(s.scan_defaults_at);
        scan_setups = s.scan_setups;
        deep_refine = s.deep_refine;
        confirm_over = s.confirm_over;
        move_dest = s.move_dest;
        auto_save_scan = s.auto_save_scan;
        auto_consolidate = s.auto_consolidate;
        find_empty_dirs = s.find_empty_dirs;
        find_zero_byte = s.find_zero_byte;
        find_system_junk = s.find_system_junk;
        find_partial = s.find_partial;
        big_file_bytes = s.big_file_bytes;
        learn_keep = s.learn_keep;
        secure_delete = s.secure_delete;
        // A negative position, for a rule that is not in the list, is raised to 0 so that a row
        // stays selected. Passing -1 on would clear the combo, and the next collect would then
        // write the fallback word.
        w.rule_combo->setCurrentIndex(std::max(0, plx_ui::rule_position(s.rule)));
        plx_ui::_set_size_edit(w.minsize_edit, w.minsize_unit, s.minsize_bytes);
        plx_ui::_set_size_edit(w.maxsize_edit, w.maxsize_unit, s.maxsize_bytes);
        w.raw_jpeg_cb->setChecked(s.raw_jpeg);
        w.fname_cb->setChecked(s.fname_similar);
        w.include_edit->setText(s.include_text);
        w.pattern_edit->setText(s.exclude_text);
        // A stored value that gives no integer clears default_sim instead of leaving the former
        // one in place; a stored 85 becomes 85.
        const std::optional<long long> def = plx_ui::_int_of(&s.default_similarity);
        default_sim = def ? std::optional<int>(int(*def)) : std::nullopt;
        backup_zip = s.backup_zip;
        keep_tree = s.keep_tree;
        clash_skip = s.clash_skip;
        notif_scan_done = s.notif_scan_done;
        // The braces fill ScheduleView by position: enabled, mode, hours, day, at, last. This
        // order differs from the one used when collecting and has to follow the struct, as two
        // swapped numbers may well compile unnoticed.
        sched = {s.sched_enabled, s.sched_mode, s.sched_hours, s.sched_day, s.sched_at, double(s.sched_last)};
        confirm_delete = s.confirm_delete;
    }
    // Only replaces the list. The dialog hears of it through _refresh_folders_list(), which passes
    // on the new count.
    void set_folders(const QStringList& folders) override { folder_list = folders; }
    // reopen is empty until this is called, so a request for section 0 can be told from no
    // request.
    void _set_setup_reopen(int section) override { reopen = section; }
    // Stored with the kind first, the reverse of the argument order.
    void toast(const QString& text, const QString& kind) override { toasts.emplace_back(kind, text); }
    // Counts calls even when the value stays the same. A write through fields() or a restore
    // changes learn_keep without counting, so learn_calls shows which way a change came.
    void set_learn_keep(bool on) override {
        learn_keep = on;
        ++learn_calls;
    }
    bool has_set_cards() const override { return cards_shown; }
    void apply_current_mode() override { ++remarks; }
    // Watching needs at least one folder, so with an empty list a ticked box is cleared. The
    // blocker keeps that correction from sending a toggled signal, which could lead back into the
    // code that asked for it.
    void _apply_watch_state() override {
        if (w.watch_cb->isChecked() && folder_list.isEmpty()) {
            const QSignalBlocker block(w.watch_cb);
            w.watch_cb->setChecked(false);
        }
    }
    // Worded from the fixed clock and the fixed locale, so the text is the same on whatever day
    // and machine the test runs.
    QString next_scan_text() override { return plx_ui::next_scan_words(sched, clock_now(), locale); }
    std::optional<QString> sched_summary_text() override { return plx_ui::schedule_words(sched, locale); }
    // The clock of setup_seams().
    static QDateTime clock_now() { return QDateTime(QDate(2026, 12, 16), QTime(12, 0)); }

    // Returns at once with the preset answer, whatever the question. A test with several questions
    // in one step gets the same answer to each, and finds them in asked in the order they were
    // put.
    QMessageBox::StandardButton ask(QWidget*, const plx_ui::AskRequest& request) override {
        asked.push_back(request);
        return answer;
    }
    // The one busy reason a test can switch on; the other checks below are fixed at false.
    bool _scan_worker_running() const override { return scanning; }
    bool _busy_worker_set() const override { return false; }
    void _close_own_stores() override {}
    bool _removal_in_progress() const override { return false; }
    bool _result_being_taken_in() const override { return false; }
    bool _exporting() const override { return false; }

    // The fields' values in one text, to tell whether anything was written.
    QString state() const {
        // Meant for comparing two snapshots, not for reading back. strength, move_dest,
        // default_sim, the counters and the toasts are left out, so a test that cares about those
        // checks them directly.
        QStringList parts;
        for (const QCheckBox* box : {w.photos_cb.data(), w.videos_cb.data(), w.audio_cb.data(), w.documents_cb.data(),
                                     w.allfiles_cb.data(), w.archives_cb.data()})
            parts << QString::number(box->isChecked());
        parts << w.minsize_edit->text() << w.minsize_unit->currentText() << w.maxsize_edit->text()
              << w.maxsize_unit->currentText() << w.include_edit->text() << w.pattern_edit->text();
        parts << QString::number(recursive) << QString::number(follow_links) << QString::number(skip_cloud)
              << QString::number(min_pixels) << QString::number(changed_days) << skip_globs.join(u',');
        // Each folder adds one part such as "/a=*.tmp,*.bak", in stored order; an empty list adds
        // no part.
        for (const auto& [f, p] : folder_skips) parts << f + u'=' + p.join(u',');
        parts << QString::number(sim_override);
        for (bool b : {deep_refine, find_empty_dirs, find_zero_byte, find_system_junk, find_partial, notif_scan_done,
                       auto_save_scan, auto_consolidate, backup_zip, confirm_delete, learn_keep, secure_delete, keep_tree,
                       clash_skip, sched.enabled, w.raw_jpeg_cb->isChecked(), w.fname_cb->isChecked(),
                       w.auto_btn->isChecked(), w.watch_cb->isChecked()})
            parts << QString::number(b);
        // scan_setups and scan_defaults go in as entry counts, so the text compares how many
        // entries they hold and not what is in them.
        parts << QString::number(big_file_bytes) << QString::number(confirm_over) << QString::number(sched.hours)
              << sched.mode << QString::number(sched.day) << QString::number(sched.at) << QString::number(sched.last)
              << QString::number(w.rule_combo->currentIndex()) << QString::number(scan_setups.size())
              << QString::number(scan_defaults.size()) << QString::number(scan_defaults_at) << folder_list.join(u',');
        return parts.join(u'|');
    }

    plx_ui::ScanModelWidgets w;
    NoScanModelHost model_host;
    RecordingResultsHost results;
    QPointer<QDialog> dlg;
    // A real folder list's rebuild, when a test gives one (it tells the
    // dialog itself).
    std::function<void()> refresh_list;
    bool recursive = true, follow_links = false, skip_cloud = true;
    long long min_pixels = 0, changed_days = 0;
    QStringList skip_globs;
    std::vector<std::pair<QString, QStringList>> folder_skips;
    QStringList folder_list;
    QStringList offline;   // what the last drive probe found gone
    plx_json::Array history;
    plx_models::PhotoList records;
    int strength = 90;
    int sim_override = -1;
    int starts = 0;
    int saves = 0;
    bool save_throws = false;
    bool save_refused = false;
    bool scanning = false;
    std::vector<plx_ui::AskRequest> asked;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // Options of the later panes and the saved setups, with the window's
    // defaults.
    bool deep_refine = true, find_empty_dirs = true, find_zero_byte = true, find_system_junk = true,
         find_partial = false, notif_scan_done = true, auto_save_scan = false, auto_consolidate = false;
    long long big_file_bytes = 0, confirm_over = 200;
    bool backup_zip = false, confirm_delete = true, learn_keep = true, secure_delete = false, keep_tree = false,
         clash_skip = false;
    QString move_dest;
    plx_ui::ScheduleView sched;
    plx_json::Object scan_setups, scan_defaults;
    double scan_defaults_at = 0;
    std::optional<int> default_sim;
    std::optional<int> reopen;
    std::vector<std::pair<QString, QString>> toasts;   // (kind, text)
    bool cards_shown = false;
    bool collect_throws = false;
    int restores = 0, learn_calls = 0, remarks = 0;
    // Fixed so that worded dates and times do not follow the machine's own locale.
    QLocale locale{QLocale::English, QLocale::UnitedKingdom};
};

// A scan record as the window stores them.
inline plx_json::Object history_record(const QString& folders, long long files, double elapsed, bool quick,
                                       const QString& stamp = QStringLiteral("2026-12-01 10:00")) {
    // Several roots share the one "folder" string, written like "D:\Photos ; E:\Pics".
    plx_json::Object r;
    r.insert(QStringLiteral("timestamp"), stamp);
    r.insert(QStringLiteral("folder"), folders);
    r.insert(QStringLiteral("files_scanned"), files);
    r.insert(QStringLiteral("elapsed"), elapsed);
    r.insert(QStringLiteral("quick"), quick);
    return r;
}

// A record of the last scan.
inline plx_models::PhotoPtr photo(const QString& path, std::int64_t size, int width = 0, int height = 0,
                                  double mtime = 1.7e9) {
    // A width or height of 0 stands for an unknown size. The default mtime lies about 1127 days
    // before the rig's clock, so a changed-days limit of 365 treats such a record as old.
    return std::make_shared<plx_models::PhotoInfo>(
        plx_models::PhotoFields{.path = path, .size = size, .width = width, .height = height, .mtime = mtime});
}

// Decoders present, a fixed clock and free space, POSIX paths, the system frame.
inline plx_ui::SetupSeams setup_seams() {
    plx_ui::SetupSeams s;
    s.video_decoder = true;
    s.audio_decoder = true;
    s.pdf_reader = true;
    // The same instant as FakeSetupWindow::clock_now(), given as seconds. Change both together, or
    // the window's schedule text and the dialog's own times will disagree.
    s.now = [] { return double(QDateTime(QDate(2026, 12, 16), QTime(12, 0)).toSecsSinceEpoch()); };
    // The LL suffix makes the product 64-bit; 268,435,456,000 would overflow an int. The answer is
    // the same for every path.
    s.free_bytes = [](const QString&) { return std::optional<std::int64_t>(250LL * 1024 * 1024 * 1024); };
    s.path_rule = plx_ui::PathRule::Posix;
    s.frameless = false;
    return s;
}

// A setup dialog over a fake window, in English, with photos ticked.
class SetupDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before open() so that the dialog is worded in English whatever language an earlier
        // test chose.
        plx_i18n::set_language("en");
        win.w.photos_cb->setChecked(true);
    }
    // A second call builds the new dialog before the old one is destroyed, so both exist for a
    // moment and references from the first call then dangle.
    plx_ui::ScanSetupDialog& open(plx_ui::SetupSeams seams = setup_seams()) {
        dialog = std::make_unique<plx_ui::ScanSetupDialog>(win, &win, std::move(seams));
        return *dialog;
    }
    // The rail's summary as worded (the rail glues counts to their word).
    QString summary(int index) const {
        // Needs an earlier open() and an index within the rail's entries; neither is checked.
        // No-break spaces become plain ones so that tests can compare with ordinary literals.
        return dialog->rail->entries()[std::size_t(index)].summary->text().replace(QChar(0x00A0), u' ');
    }

    // Declared before dialog so that it is destroyed after it; the dialog holds on to this window
    // and must go first.
    FakeSetupWindow win;
    std::unique_ptr<plx_ui::ScanSetupDialog> dialog;
};

}  // namespace plx_test
