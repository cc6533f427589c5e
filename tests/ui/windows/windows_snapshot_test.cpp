// The auxiliary windows as a user sees them, each laid into a page of the main
// window's ground, in the dark and light themes. With PLX_SNAPSHOT_DIR set
// the screens are written there as window-<name>-<theme>.png.

#include "i18n/i18n.h"
#include "platform/process_stats.h"
#include "support/temp_tree.h"
#include "ui/kit/host/results_host.h"
#include "ui/support/snapshot.h"
#include "ui/theme/motion.h"
#include "ui/windows/cleanup_wizard.h"
#include "ui/windows/folder_tree.h"
#include "ui/windows/ignored_pairs_dialog.h"
#include "ui/results/set_classification.h"
#include "ui/windows/insights.h"
#include "ui/windows/licenses_dialog.h"
#include "ui/windows/onboarding_dialog.h"
#include "ui/windows/power_select.h"
#include "ui/windows/resource_monitor.h"
#include "windows_support.h"

#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::Theme;

namespace {

// A window laid into a page of the main window's ground, centred.
struct Screen {
    QFrame page;
    explicit Screen() { page.setObjectName(QStringLiteral("CentralRoot")); }
    template <class Dialog>
    Dialog* place(Dialog* dialog, QSize size) {
        dialog->setParent(&page);
        dialog->setWindowFlags(Qt::Widget);
        dialog->setFixedSize(size);
        auto* column = new QVBoxLayout(&page);
        column->addWidget(dialog, 0, Qt::AlignCenter);
        return dialog;
    }
};

// Renders and checks that something was drawn and Qt said nothing.
void shoot(Screen& screen, const QString& name, Theme theme, const std::function<void()>& settle = {}) {
    plx_test::WarningCatcher warnings;
    const QImage shot = plx_test::render_screen(screen.page, QStringLiteral("window-") + name, theme,
                                                plx_test::SNAPSHOT_SIZE, settle);
    EXPECT_FALSE(shot.isNull()) << name.toStdString();
    EXPECT_EQ(warnings.caught(), QStringList()) << name.toStdString();
}

class WindowSnapshots : public plx_test::DataHomeTest {
protected:
    // Still pictures: page fades would catch a page at its first frame.
    void SetUp() override {
        DataHomeTest::SetUp();
        plx_i18n::set_language("en");
        reduce_was_ = REDUCE_MOTION().chosen();
        REDUCE_MOTION().set(true);
    }
    void TearDown() override {
        REDUCE_MOTION().set(reduce_was_);
        plx_test::drop_theme();
        DataHomeTest::TearDown();
    }
    bool reduce_was_ = false;
};

}  // namespace

TEST_F(WindowSnapshots, FolderTree) {
    plx_test::TempTree tree;
    tree.write("Pictures/2019 Summer/a.jpg", QByteArray(2'400'000, 'a'));
    tree.write("Pictures/2020/b.jpg", QByteArray(800'000, 'b'));
    tree.write("Pictures/2020/raw/c.dng", QByteArray(5'000'000, 'c'));
    tree.mkdir("Pictures/Locked/inner");
    tree.write("Pictures/Phone/d.jpg", QByteArray(120'000, 'd'));
    tree.write("Videos/e.mp4", QByteArray(10, 'e'));
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        plx_test::FakeFolders folders;
        Screen screen;
        auto* dialog = screen.place(new FolderTreeDialog({tree.path("Pictures"), tree.path("Videos")}), {620, 520});
        QTreeWidgetItem* pictures = dialog->tree()->topLevelItem(0);
        pictures->setExpanded(true);
        ASSERT_TRUE(plx_test::spin_until([&] { return dialog->current_sizer()->isFinished(); }));
        QCoreApplication::processEvents();
        dialog->_flush_sizes();
        dialog->item_of(tree.path("Pictures/2020"))->setCheckState(0, Qt::Checked);
        dialog->item_of(tree.path("Pictures/Phone"))->setCheckState(0, Qt::Checked);
        folders.fail(tree.path("Pictures/Locked"));
        QTreeWidgetItem* locked = dialog->item_of(tree.path("Pictures/Locked"));
        locked->setExpanded(true);
        shoot(screen, "folder-tree", theme);
        dialog->done(QDialog::Rejected);
    }
}

TEST_F(WindowSnapshots, IgnoredPairs) {
    plx_grouping::_ignore_pairs_add({"/home/me/Pictures/beach.jpg", "/home/me/Backup/beach.jpg"});
    plx_grouping::_ignore_pairs_add({"/home/me/Pictures/IMG_2041.jpg", "/home/me/Pictures/IMG_2041 (1).jpg"});
    plx_grouping::_ignore_pairs_add({"/home/me/Music/song.flac", "/home/me/Music/Live/song & more.flac"});
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        plx_test::FakeWindow window;
        Screen screen;
        screen.place(new IgnoredPairsDialog(&window), {760, 460});
        shoot(screen, "ignored-pairs", theme);
    }
}

TEST_F(WindowSnapshots, Licenses) {
    plx_test::TempTree folder;
    folder.write("THIRD-PARTY-NOTICES.txt", "GNU LESSER GENERAL PUBLIC LICENSE\nVersion 3, 29 June 2007\n\n"
                                            "Copyright (C) 2007 Free Software Foundation, Inc. <https://fsf.org/>\n");
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        Screen screen;
        screen.place(new LicensesDialog(nullptr, folder.root()), {640, 560});
        shoot(screen, "licenses", theme);
    }
}

TEST_F(WindowSnapshots, WelcomeTour) {
    for (const Theme theme : {Theme::dark, Theme::light})
        for (const int page : {0, 2}) {
            plx_test::use_theme(theme);
            Screen screen;
            auto* tour = screen.place(new OnboardingDialog(), {600, 520});
            for (int i = 0; i < page; ++i) tour->go_next();
            shoot(screen, QStringLiteral("welcome-%1").arg(page + 1), theme);
        }
    // Long feature names: the grid in one of the wider languages.
    plx_i18n::set_language(QStringLiteral("ru"));
    plx_test::use_theme(Theme::dark);
    Screen screen;
    auto* tour = screen.place(new OnboardingDialog(), {600, 520});
    tour->go_next();
    tour->go_next();
    shoot(screen, QStringLiteral("welcome-3-ru"), Theme::dark);
    plx_i18n::set_language(QStringLiteral("en"));
}

TEST_F(WindowSnapshots, CleanupWizard) {
    plx_test::TempTree tree;
    const QString folder = tree.mkdir("Pictures");
    for (const Theme theme : {Theme::dark, Theme::light})
        for (const int page : {0, 2}) {
            plx_test::use_theme(theme);
            Screen screen;
            auto* wizard = screen.place(new CleanupWizard(), {560, 460});
            wizard->folder_edit()->setText(folder);
            for (int i = 0; i < page; ++i) wizard->go_next();
            shoot(screen, QStringLiteral("wizard-%1").arg(page + 1), theme);
        }
}

TEST_F(WindowSnapshots, PowerSelect) {
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        Screen screen;
        auto* dialog = screen.place(new PowerSelectDialog(), {480, 300});
        dialog->folder_edit()->setText(QStringLiteral("/home/me/Pictures/Old phone"));
        shoot(screen, "power-select", theme);
    }
}

namespace {

// A small library: three kinds of photo in three folders, copies over the
// past year, one labelled set that counts for nothing.
struct Library {
    plx_models::ScanResult sets;
    plx_models::PhotoList scanned;
    Library() {
        auto add = [this](const QString& path, std::int64_t size, QDate day) {
            plx_models::PhotoFields f;
            f.path = path;
            f.size = size;
            f.mtime = double(QDateTime(day, QTime(12, 0)).toSecsSinceEpoch());
            scanned.push_back(plx_models::make_photo(std::move(f)));
            return scanned.back();
        };
        const QString roots[] = {QStringLiteral("/home/me/Pictures/2019 Summer"), QStringLiteral("/home/me/Phone backup"),
                                 QStringLiteral("/home/me/Downloads")};
        const char* exts[] = {".jpg", ".heic", ".png", ".mov"};
        for (int i = 0; i < 60; ++i) {
            const QDate day = QDate(2026, 3, 15).addDays(-(i * 37) % 340);
            plx_models::PhotoList members;
            const QString ext = QString::fromLatin1(exts[i % 4]);
            const std::int64_t size = 400'000 + i * 91'000 * (i % 4 == 3 ? 20 : 1);
            for (int c = 0; c < 2 + i % 3; ++c)
                members.push_back(add(roots[(i + c) % 3] + QStringLiteral("/IMG_%1_%2").arg(i).arg(c) + ext, size, day.addDays(-c % 2)));
            sets.push_back(plx_models::PhotoSet::plain(members));
        }
        for (int i = 0; i < 40; ++i) add(QStringLiteral("/home/me/Documents/note%1.txt").arg(i), 3'000 + i, QDate(2025, 1, 1));
        sets.push_back(plx_models::PhotoSet::related({scanned[0], scanned[1]}, QStringLiteral("burst")));
    }
};

const plx_ui::TodayFn MID_MARCH = [] { return QDate(2026, 3, 15); };
const plx_ui::AreaFn BIG_SCREEN = [] { return std::optional(QRect(0, 0, 1600, 1000)); };

class InsightsWindow final : public QWidget, public plx_ui::InsightsHost {
public:
    explicit InsightsWindow(const Library& lib) : lib_(lib) {}
    const plx_models::ScanResult& _insights_dup_groups() const override { return lib_.sets; }
    const plx_models::ScanResult& _insights_current_groups() const override { return lib_.sets; }
    const plx_models::PhotoList& _insights_scanned() const override { return lib_.scanned; }
    long long _insights_unique_count() override { return 40; }
    long long _insights_false_positive_count() const override { return 2; }
    plx_models::PhotoList _insights_removable_members(const plx_models::PhotoSet& set) override {
        return plx_ui::_removable_members(set);
    }

private:
    const Library& lib_;
};

class SnapshotHost final : public QWidget, public plx_ui::ResourceMonitorHost {
public:
    bool _monitor_scan_running() const override { return true; }
    bool _monitor_scan_paused() const override { return false; }
    void _toggle_pause() override {}
    std::pair<int, int> thumb_queue_state() override { return {4, 37}; }
};

class FixedStats final : public plx_platform::ProcessStats {
public:
    plx_platform::ProcessSnapshot snapshot() override {
        cpu += 0.62;
        read += 48ull * 1'048'576;
        return {812ull * 1'048'576, cpu, 214, read, 23};
    }
    std::optional<std::uint64_t> total_memory_bytes() override { return 16ull << 30; }
    std::optional<int> logical_cpu_count() override { return 8; }
    double cpu = 10.0;
    std::uint64_t read = 0;
};

}  // namespace

TEST_F(WindowSnapshots, LibraryBreakdown) {
    const Library lib;
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        Screen screen;
        screen.place(new FolderBreakdownDialog(lib.sets, nullptr, lib.scanned, 40, 2), {680, 900});
        shoot(screen, "breakdown", theme);
    }
}

TEST_F(WindowSnapshots, DateHeatmap) {
    const Library lib;
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        Screen screen;
        screen.place(new HeatmapDialog(lib.sets, nullptr, {}, MID_MARCH, BIG_SCREEN), {820, 560});
        shoot(screen, "heatmap", theme);
        Screen empty;
        empty.place(new HeatmapDialog({}, nullptr, {}, MID_MARCH, BIG_SCREEN), {820, 560});
        shoot(empty, "heatmap-empty", theme);
    }
}

TEST_F(WindowSnapshots, Insights) {
    const Library lib;
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        InsightsWindow main(lib);
        for (int tab : {0, 1}) {
            Screen screen;
            auto* dialog = screen.place(new InsightsDialog(lib.sets, nullptr, &main, {MID_MARCH, BIG_SCREEN}), {860, 680});
            dialog->tabs()->setCurrentIndex(tab);
            shoot(screen, QStringLiteral("insights-%1").arg(tab + 1), theme);
        }
    }
}

TEST_F(WindowSnapshots, ResourceMonitor) {
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        SnapshotHost host;
        FixedStats stats;
        double now = 0.0;
        ResourceMonitorSeams seams;
        seams.stats = &stats;
        seams.has_procstats = true;
        seams.monotonic_s = [&now] { return now; };
        seams.live_workers = [] { return 6; };
        seams.wanted_workers = [] { return 7; };
        seams.thumb_bytes = [] { return 461LL << 20; };
        seams.thumb_cap = [] { return 512LL << 20; };
        Screen screen;
        auto* monitor = new ResourceMonitorDialog(&host, seams);
        monitor->timer()->stop();
        now = 1.0;
        monitor->_refresh();
        screen.place(monitor, {460, 300});
        shoot(screen, "resource-monitor", theme);
    }
}
