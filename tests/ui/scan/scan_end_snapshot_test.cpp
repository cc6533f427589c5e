// The scan's end as a user sees it, in the dark and light themes: the run
// window while scanning and once done, the unread-files dialog and the
// empty state after a stopped scan. With PLX_SNAPSHOT_DIR set the screens
// are written there as <screen>-<theme>.png.

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/empty_state.h"
#include "ui/scan/scan_run_dialog.h"
#include "ui/scan/unread_files.h"
#include "ui/support/snapshot.h"

#include <QFrame>
#include <QThreadPool>
#include <QVBoxLayout>

#include <functional>
#include <gtest/gtest.h>

using plx_test::Theme;

namespace {

// Stands in for the main window behind the run dialog. What is drawn comes from the view a test
// fills in, and the commands do nothing, so a picture can't start a scan, open another window or
// change its own state.
class ShotRunHost final : public plx_ui::RunWindowHost {
public:
    plx_ui::RunView run_view() override { return view; }
    std::pair<QString, QString> _bar_pill_state(bool) override { return {}; }
    QThreadPool* _thumb_pool() override { return nullptr; }
    void _toggle_pause() override {}
    void stop_scan() override {}
    void start_scan() override {}
    void open_scan_setup() override {}
    void _show_scan_scrim(bool) override {}
    void _retry_lost_roots() override {}
    void _dismiss_lost_roots() override {}
    void _show_unread_files() override {}
    void _release_run_window(QWidget*) override {}
    plx_ui::RunView view;
};

// Sets differ in size so that the pictures show a mix: 2 + i % 3 gives 2, 3, 4 and then 2 again.
// The seven sets used below hold 20 photos in all.
plx_models::SetListPtr sets_of(int n) {
    auto list = std::make_shared<std::vector<plx_models::SetPtr>>();
    for (int i = 0; i < n; ++i) {
        plx_models::PhotoList members;
        for (int k = 0; k < 2 + i % 3; ++k)
            members.push_back(plx_models::make_photo({.path = QStringLiteral("/lib/s%1_%2.jpg").arg(i).arg(k)}));
        list->push_back(std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain(std::move(members))));
    }
    return list;
}

// The common starting point of the run pictures: the reading step, 5,210 of 12,480 files in, about
// 42 percent. Each other picture takes this view and changes only what its moment needs. The
// numbers are fixed, so repeated runs draw the same screen.
plx_ui::RunView scanning_view() {
    plx_ui::RunView v;
    v.folders = {QStringLiteral("/home/ada/Pictures")};
    v.strength = 90;
    v.extra_passes = 1;
    v.step = 1;
    v.step_took = {{0, 4.0}};
    v.has_bar = true;
    v.bar_max = 12480;
    v.bar_value = 5210;
    v.rate = 142.0;
    v.known = 0.31;
    // Fits the other numbers: 7,270 files are left, and at a rate of 142 that is about 51.
    v.eta = 50;
    v.current = QStringLiteral("/home/ada/Pictures/2023 Lisbon/IMG_4471.jpg");
    v.elapsed = 38;
    v.file_total = 12480;
    v.groups = sets_of(7);
    v.reclaim_sets = 7;
    v.reclaim_bytes = 48'300'000;
    v.watch_on = true;
    v.sched_on = true;
    v.sched_hours = 24;
    v.auto_save = true;
    v.unread = 3;
    // The reasons add up to the unread count above, 2 + 1 = 3.
    v.unread_reasons = QStringLiteral("2 locked  ·  1 gone");
    v.has_read_failures = true;
    return v;
}

// A dialog laid into a page of the main window's ground, centred.
struct Page {
    QWidget page;
    QVBoxLayout* column;
    Page() {
        auto* fill = new QVBoxLayout(&page);
        fill->setContentsMargins(0, 0, 0, 0);
        auto* ground = new QFrame(&page);
        ground->setObjectName(QStringLiteral("CentralRoot"));
        fill->addWidget(ground);
        column = new QVBoxLayout(ground);
    }
    // A dialog is normally a window of its own; the Qt::Widget flag makes it an ordinary child
    // that a layout can place. The size is frozen as it is at this moment, so anything that
    // changes it, such as resize, has to be done before the call.
    void centre(QWidget* w) {
        w->setWindowFlags(Qt::Widget);
        w->setFixedSize(w->size());
        column->addWidget(w, 0, Qt::AlignCenter);
    }
};

// Builds a page, renders it and fails on a wrong picture size or on any warning caught. The
// catcher is made first, so that warnings from building the page count too. The page and the
// widgets parented to it are gone when this returns.
void shoot(const QString& name, Theme theme, const std::function<void(Page&)>& build) {
    plx_test::WarningCatcher warnings;
    Page page;
    build(page);
    const QImage shot = plx_test::render_screen(page.page, name, theme);
    EXPECT_EQ(shot.size(), plx_test::SNAPSHOT_SIZE) << name.toStdString();
    EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
}

}  // namespace

TEST(ScanEndSnapshot, RunWindowUnreadFilesAndStoppedEmptyState) {
    // Fixes the language, so the texts do not depend on what was set before.
    plx_i18n::set_language("en");
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        // Declared outside the build function, so the host outlives the dialog that refers to it.
        ShotRunHost running;
        running.view = scanning_view();
        shoot(QStringLiteral("scan-run-scanning"), theme, [&](Page& p) {
            p.centre(new plx_ui::ScanRunDialog(running, &p.page));
        });
        ShotRunHost checking;   // the double-check counting its own work
        checking.view = scanning_view();
        checking.view.step = 3;
        // The three ended steps took 4 + 71 + 2 = 77 of the 131 seconds, which leaves 54 for the
        // check still running.
        checking.view.step_took = {{0, 4.0}, {1, 71.0}, {2, 2.0}};
        checking.view.bar_max = 985;
        checking.view.bar_value = 842;
        checking.view.rate = 0;
        checking.view.eta = 0;
        // No single file is being read during the check, so the status message takes the place of
        // the current path.
        checking.view.current.clear();
        checking.view.status_msg = QStringLiteral("Double-checking pairs 40/120…");
        checking.view.elapsed = 131;
        shoot(QStringLiteral("scan-run-checking"), theme, [&](Page& p) {
            p.centre(new plx_ui::ScanRunDialog(checking, &p.page));
        });
        ShotRunHost at_work;   // a slow file holds the count: what is still at work
        at_work.view = scanning_view();
        at_work.view.beat = QStringLiteral("Analysed 5,210 of 12,480 photos · 3 still in progress (2.5 s)");
        shoot(QStringLiteral("scan-run-at-work"), theme, [&](Page& p) {
            p.centre(new plx_ui::ScanRunDialog(at_work, &p.page));
        });
        ShotRunHost done;
        done.view = scanning_view();
        done.view.step = 2;
        done.view.step_took = {{0, 4.0}, {1, 71.0}};
        done.view.unread = 0;
        done.view.roots_lost = {QStringLiteral("/media/ada/Backup/2019")};
        done.view.lost_files = 4;
        shoot(QStringLiteral("scan-run-done"), theme, [&](Page& p) {
            auto* d = new plx_ui::ScanRunDialog(done, &p.page);
            // Called before centre, which fixes the size the dialog has by then.
            d->set_finished(true);
            p.centre(d);
        });
        shoot(QStringLiteral("unread-files"), theme, [&](Page& p) {
            plx_ui::UnreadRows rows;
            const char* reasons[] = {"locked", "broken", "gone"};
            // Forty rows spread over four folders, with the three reasons taking turns, so the
            // list is long and every reason appears.
            for (int i = 0; i < 40; ++i)
                rows.emplace_back(QStringLiteral("/home/ada/Pictures/Trip %1/IMG_%2.jpg").arg(i % 4).arg(1000 + i),
                                  QString::fromLatin1(reasons[i % 3]));
            auto* d = new plx_ui::UnreadFilesDialog(rows, 1200, &p.page, 40);
            d->resize(760, 520);
            p.centre(d);
        });
        shoot(QStringLiteral("empty-stopped"), theme, [&](Page& p) {
            auto* panel = new plx_ui::EmptyStatePanel(&p.page);
            plx_ui::EmptyArgs args;
            args.action = plx_i18n::tr("scan_again");
            args.action_slot = [] {};
            plx_ui::_set_empty(panel, QStringLiteral("stop"), plx_i18n::tr("scan_stopped_hint"), args);
            p.column->addWidget(panel);
            // The stretch takes up the height left over, which keeps the panel at the top of the
            // page.
            p.column->addStretch(1);
        });
    }
    // Takes the theme off again after the last picture, so that it does not stay on for tests run
    // later.
    plx_test::drop_theme();
}
