// Lookups and folder copies in the real window: the side panel's counts come
// from the result's restate, the two dialogs open from them, a file card's
// "find copies" shows the lookup view with its back button, and the back
// button returns to the duplicates tab that was active. The dialogs and the
// lookup view are pictured in the dark and light themes.

#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "ui/kit/pick_tabs.h"
#include "ui/review/folder_copies.h"
#include "ui/review/lookup.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// Twelve sets with a copy in each of two folders, and each folder holding
// two files of its own: a folder pair, and both folders redundant.
plx_models::ScanResult mirrored(plx_ui::MainWindow& w) {
    plx_models::ScanResult sets;
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    const auto photo = [](const QString& path, int i) {
        return plx_models::make_photo({.path = path, .size = 40960 + 1024 * i, .width = 400, .height = 300, .mtime = 1.0});
    };
    for (int i = 1; i <= 12; ++i) {
        plx_models::PhotoList m{photo(QStringLiteral("/photos/2019 trip/IMG_%1.jpg").arg(i), i),
                                photo(QStringLiteral("/backup/old phone/DCIM/IMG_%1.jpg").arg(i), i)};
        for (const auto& p : m) {
            worker->scan_infos.push_back(p);
            worker->md5_cache.emplace_back(p->path, QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
        }
        sets.push_back(plx_models::PhotoSet::plain(std::move(m)));
    }
    for (int i = 1; i <= 2; ++i) {
        worker->scan_infos.push_back(photo(QStringLiteral("/photos/2019 trip/only_%1.jpg").arg(i), 50 + i));
        worker->scan_infos.push_back(photo(QStringLiteral("/backup/old phone/DCIM/only_%1.jpg").arg(i), 60 + i));
    }
    w.scan.worker = worker;
    w.scan_control().live._scan_walked = qint64(worker->scan_infos.size());
    return sets;
}

void settle(plx_ui::RenderController& r) {
    QElapsedTimer t;
    t.start();
    while ((r._page_building() || t.elapsed() < 50) && t.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::processEvents();
}

// Runs `open`, and while its dialog is on show pictures it and closes it.
void shoot_dialog(const std::function<void()>& open, const QString& name, Theme theme, QStringList& seen) {
    QTimer::singleShot(0, [&seen, name, theme] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen << dialog->windowTitle();
        // The dialog at the size it takes by itself.
        const QSize size(std::max(760, dialog->sizeHint().width()), std::max(320, dialog->sizeHint().height()));
        const QImage shot = plx_test::render_screen(*dialog, name, theme, size);
        EXPECT_FALSE(shot.isNull());
        dialog->reject();
    });
    open();
}

}  // namespace

TEST_F(ShellTest, FolderCopiesOpenFromTheReportAndALookupHasItsBackButton) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        SCOPED_TRACE(plx_test::theme_name(theme).toStdString());
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        w->show();
        plx_ui::RenderController& r = w->render_controller();
        w->_apply_scan_result(mirrored(*w));
        settle(r);
        w->render_controller()._flush_panel_restate(true);
        EXPECT_EQ(w->_folder_copies_count(), 1);
        EXPECT_EQ(w->_redundant_folders_count(), 2);

        QStringList seen;
        shoot_dialog([&] { w->_show_folder_copies(); }, QStringLiteral("folder_copies"), theme, seen);
        shoot_dialog([&] { w->_show_redundant_folders(); }, QStringLiteral("redundant_folders"), theme, seen);
        EXPECT_EQ(seen, (QStringList{"Folder copies", "Redundant folders"}));

        // The duplicates view on its second tab, then a lookup from a card.
        w->_show_unsure_tab();
        settle(r);
        const plx_models::PhotoPtr first = (*w->results._dup_groups)[0]->members[0];
        w->lookup()._find_copies_of(first);
        settle(r);
        ASSERT_EQ(w->results._review_view, QStringLiteral("lookup"));
        ASSERT_EQ(w->results.current_groups->size(), 1u);
        QPushButton* back = w->top.result_back_btn;
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->isVisibleTo(w.get()));
        // Folder findings describe the view's one set: none.
        w->render_controller()._flush_panel_restate(true);
        EXPECT_EQ(w->_folder_copies_count(), 0);
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("lookup_view"), theme);
        EXPECT_FALSE(shot.isNull());

        back->click();
        settle(r);
        EXPECT_FALSE(w->results._review_view.has_value());
        EXPECT_EQ(w->results._dup_tab, QStringLiteral("unsure"));
        EXPECT_EQ(w->results.current_groups, w->results._dup_groups);
        EXPECT_FALSE(back->isVisibleTo(w.get()));
        w->close();
        clean();
    }
}
