#pragma once
// A main window over this test process's data home: each test writes the
// settings file it needs and starts without a running mark; the language,
// the reduce-motion choice and the theme are put back afterwards.

#include "core/data_home.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/viewers.h"
#include "ui/services/settings_file.h"
#include "ui/shell/main_window.h"
#include "ui/support/snapshot.h"
#include "ui/theme/motion.h"

#include <QDialog>
#include <QFileDialog>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace plx_test {

// Notes each box it is asked to show and answers none.
class NotingAsker final : public plx_ui::Asker {
public:
    QMessageBox::StandardButton ask(QWidget*, const plx_ui::AskRequest& request) override {
        PLX_DEBUG("test run of box %1", request.title);
        return QMessageBox::NoButton;
    }
};
inline NotingAsker& noting_asker() {
    static NotingAsker asker;
    return asker;
}

// Notes each viewer it is asked to open and opens none.
class NotingViewers final : public plx_ui::Viewers {
public:
    int open_preview(QWidget*, const plx_ui::PreviewRequest& request) override {
        PLX_DEBUG("test run of preview %1", request.path);
        return 0;
    }
    void open_slideshow(QWidget*, const plx_models::PhotoSet&) override { PLX_DEBUG("test run of slideshow"); }
    void open_diff(QWidget*, const plx_models::PhotoPtr&, const plx_models::PhotoPtr&) override {
        PLX_DEBUG("test run of diff");
    }
    plx_ui::CompareOutcome open_compare(QWidget*, const plx_ui::CompareRequest&) override {
        PLX_DEBUG("test run of compare");
        return {};
    }
};
inline NotingViewers& noting_viewers() {
    static NotingViewers viewers;
    return viewers;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override {
        clean();
        plx_i18n::set_language(QStringLiteral("en"));
        plx_ui::REDUCE_MOTION().set(false);
        drop_theme();
    }
    static void clean() {
        QFile::remove(plx_const::CONFIG_PATH());
        QFile::remove(plx_const::RUNNING_MARK_PATH());
        plx_ui::detail::reset_config_flags();
    }
    static void write_file(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static void write_settings(const QByteArray& json) { write_file(plx_const::CONFIG_PATH(), json); }

    // A screen of `area`, no hang watchdog, the platform's frame.
    static plx_ui::MainWindowSeams seams(QSize area = QSize(1600, 1000)) {
        plx_ui::MainWindowSeams s;
        s.available_area = [area] { return std::optional<QSize>(area); };
        s.watchdog = nullptr;
        // No modal settings window in a test: the run is only noted.
        s.run_settings = [](plx_ui::SettingsDialog*) {
            PLX_DEBUG("test run of %1", QStringLiteral("_show_settings"));
            return int(QDialog::Rejected);
        };
        // No message box in a test: each is only noted (by its title).
        s.asker = &noting_asker();
        // Nor a help box: its run is noted by its title.
        s.run_box = [](QMessageBox* box) {
            PLX_DEBUG("test run of box %1", box->windowTitle());
            return int(QMessageBox::NoButton);
        };
        // No modal viewer either.
        s.viewers = &noting_viewers();
        // No delayed step of the window (the welcome tour after the first
        // show) runs unless a test asks for it.
        s.later = [](int, QObject*, std::function<void()>) {};
        // No modal folder picker or folder dialog either: the run is only noted.
        s.folders.run_folder_picker = [](QFileDialog*) {
            PLX_DEBUG("test run of %1", QStringLiteral("choose_folder"));
            return std::optional<QStringList>();
        };
        s.folders.run_dialog = [](QDialog* dialog) {
            PLX_DEBUG("test run of %1", dialog->objectName());
            return int(QDialog::Rejected);
        };
        // No modal watch explainer either.
        s.run_watch_intro = [](QDialog*) {
            PLX_DEBUG("test run of %1", QStringLiteral("_show_watch_intro"));
            return int(QDialog::Rejected);
        };
        // A close ends the window's life but never this test process.
        s.end_process = [](int delay_ms) { PLX_DEBUG("test run of the process end after %1 ms", delay_ms); };
        return s;
    }
    static std::unique_ptr<plx_ui::MainWindow> window(plx_ui::MainWindowSeams s = seams()) {
        return std::make_unique<plx_ui::MainWindow>(std::move(s));
    }
};

}  // namespace plx_test
