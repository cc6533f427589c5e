// The dialogs of saved scans as a user sees them, in the dark and light
// themes: the busy dialog while a large file is read, the question before
// the shown results are replaced, and the offer after an unclean exit. With
// PLX_SNAPSHOT_DIR set they are written there as saved-scan-<dialog>-<theme>.png.

#include "saved_scans_support.h"

#include "i18n/i18n.h"
#include "support/temp_tree.h"
#include "ui/services/ui_state.h"
#include "ui/support/snapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::Theme;

namespace {

QSize at_least(QSize hint, QSize least) { return hint.expandedTo(least); }

LoadedScan two_sets(const QString&) {
    LoadedScan loaded;
    const auto rec = [](const char* p) {
        return plx_models::make_photo({.path = QString::fromLatin1(p), .size = 5, .width = 2, .height = 3, .mtime = 1});
    };
    loaded.groups = plx_models::ScanResult{plx_models::PhotoSet::related({rec("/a/1"), rec("/a/2")}, "burst"),
                                           plx_models::PhotoSet::related({rec("/b/1"), rec("/b/2")}, "burst")};
    return loaded;
}

}  // namespace

TEST(SavedScansSnapshot, BusyQuestionAndCrashOfferInBothThemes) {
    plx_i18n::set_language("en");
    plx_test::TempTree tree;
    const QString big = tree.write("big.plxscan", QByteArray(LOAD_OFF_THREAD_BYTES + 1'300'000, 'x'));
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        plx_test::WarningCatcher warnings;
        QStringList shot;

        plx_test::FakeSavedWindow win;
        win.resize(900, 600);
        win.show();
        win.clean_exit = false;
        win.saved = {big};
        win.on_real_box = [&](QMessageBox* box) {
            const QString name = box->windowTitle().startsWith("Load") ? "saved-scan-question" : "saved-scan-crash-offer";
            const QImage image = plx_test::render_screen(*box, name, theme, at_least(box->sizeHint(), {460, 160}));
            if (!image.isNull()) shot << name;
        };
        SavedScansSeams seams;
        seams.read = two_sets;
        seams.deletion_log = tree.path("no log");
        seams.on_busy_dialog = [&](QProgressDialog* dialog) {
            const QImage image = plx_test::render_screen(*dialog, "saved-scan-busy", theme,
                                                         at_least(dialog->sizeHint(), {420, 110}));
            if (!image.isNull()) shot << "saved-scan-busy";
        };
        SavedScans saved(win, seams);
        saved._load_results_action(big, true);   // busy dialog, then the question
        saved._offer_crash_recovery();
        EXPECT_EQ(shot, (QStringList{"saved-scan-busy", "saved-scan-question", "saved-scan-crash-offer"}));
        EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
        QElapsedTimer clock;
        clock.start();
        while (live_probe_count() > 0 && clock.elapsed() < 20000) QCoreApplication::processEvents();
    }
    plx_test::drop_theme();
}
