#pragma once
// The scan setup dialog over a fake window: a real scan model, the window's
// option fields, folders, history and last-scan records held here, and
// counts of every save and scan start. Boxes are answered by the window
// (an Asker), so no test waits on a click. Header-only, for the setup
// benchmark too; a test executable includes widget_application.h itself.

#include "ui/kit/host/asker.h"
#include "ui/kit/host/busy_host.h"
#include "ui/scan/scan_model.h"
#include "ui/scan/scan_model_host.h"
#include "ui/scan/setup_dialog.h"
#include "ui/scan/setup_host.h"
#include "ui/support/recording_hosts.h"

#include <QDateTime>
#include <QDialog>

#include <memory>
#include <stdexcept>

namespace plx_test {

class NoScanModelHost final : public plx_ui::ScanModelHost {};

class FakeSetupWindow final : public QWidget, public plx_ui::SetupHost, public plx_ui::Asker, public plx_ui::BusyHost {
public:
    FakeSetupWindow() { plx_ui::build_scan_model(this, w, model_host, results); }

    plx_ui::ScanModelWidgets& scan_model() override { return w; }
    plx_ui::SetupFields fields() override {
        plx_ui::SetupFields f;
        f.scan_recursive = &recursive;
        f.scan_follow_links = &follow_links;
        f.skip_cloud = &skip_cloud;
        f.min_pixels = &min_pixels;
        f.changed_days = &changed_days;
        f.skip_globs = &skip_globs;
        f.folder_skips = &folder_skips;
        return f;
    }
    QStringList folders() const override { return folder_list; }
    const plx_json::Array& scan_history() const override { return history; }
    const plx_models::PhotoList& scanned_infos() const override { return records; }
    int _scan_strength() const override { return strength; }
    void _set_scan_sim_override(int value) override { sim_override = value; }
    void start_scan() override { ++starts; }
    bool _save_settings() override {
        ++saves;
        if (save_throws) throw std::runtime_error("disk full");
        return true;
    }
    void _refresh_folders_list() override {
        if (refresh_list) return refresh_list();
        if (auto* d = qobject_cast<plx_ui::ScanSetupDialog*>(dlg.data())) d->on_folders_changed(int(folder_list.size()));
    }
    const plx_ui::BusyHost* busy() const override { return this; }
    QPointer<QDialog>& _setup_dlg() override { return dlg; }
    bool _folder_offline(const QString& path) const override { return offline.contains(path); }

    QMessageBox::StandardButton ask(QWidget*, const plx_ui::AskRequest& request) override {
        asked.push_back(request);
        return QMessageBox::Ok;
    }
    bool _scan_worker_running() const override { return scanning; }
    bool _busy_worker_set() const override { return false; }
    void _close_own_stores() override {}
    bool _removal_in_progress() const override { return false; }
    bool _result_being_taken_in() const override { return false; }

    // The fields' values in one text, to tell whether anything was written.
    QString state() const {
        QStringList parts;
        for (const QCheckBox* box : {w.photos_cb.data(), w.videos_cb.data(), w.audio_cb.data(), w.documents_cb.data(),
                                     w.allfiles_cb.data(), w.archives_cb.data()})
            parts << QString::number(box->isChecked());
        parts << w.minsize_edit->text() << w.minsize_unit->currentText() << w.maxsize_edit->text()
              << w.maxsize_unit->currentText() << w.include_edit->text() << w.pattern_edit->text();
        parts << QString::number(recursive) << QString::number(follow_links) << QString::number(skip_cloud)
              << QString::number(min_pixels) << QString::number(changed_days) << skip_globs.join(u',');
        for (const auto& [f, p] : folder_skips) parts << f + u'=' + p.join(u',');
        parts << QString::number(sim_override);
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
    bool scanning = false;
    std::vector<plx_ui::AskRequest> asked;
};

// A scan record as the window stores them.
inline plx_json::Object history_record(const QString& folders, long long files, double elapsed, bool quick,
                                       const QString& stamp = QStringLiteral("2026-12-01 10:00")) {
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
    return std::make_shared<plx_models::PhotoInfo>(
        plx_models::PhotoFields{.path = path, .size = size, .width = width, .height = height, .mtime = mtime});
}

// Decoders present, a fixed clock and free space, POSIX paths, the system frame.
inline plx_ui::SetupSeams setup_seams() {
    plx_ui::SetupSeams s;
    s.video_decoder = true;
    s.audio_decoder = true;
    s.pdf_reader = true;
    s.now = [] { return double(QDateTime(QDate(2026, 12, 16), QTime(12, 0)).toSecsSinceEpoch()); };
    s.free_bytes = [](const QString&) { return std::optional<std::int64_t>(250LL * 1024 * 1024 * 1024); };
    s.path_rule = plx_ui::PathRule::Posix;
    s.frameless = false;
    return s;
}

}  // namespace plx_test
