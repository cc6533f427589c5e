// The history window's three pages and the restore dialog as a user sees
// them, laid into a page of the main window's ground, in the dark and light
// themes. With PLX_SNAPSHOT_DIR set the screens are written there as
// history-<page>-<theme>.png and restore-quarantine-<theme>.png.

#include "support/widget_application.h"
#include "ui/removal/deletion_history.h"
#include "ui/removal/history_test_support.h"
#include "ui/removal/history_window.h"
#include "ui/removal/quarantine_restore.h"
#include "ui/support/snapshot.h"
#include "ui/theme/motion.h"

#include <QFrame>
#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace plx_ui;
using plx_test::Theme;

namespace {

// Lays real dialogs into a page, renders them under a theme and fails on a null image or a
// warning. Reduced motion is on for the whole test, so no animation can change a picture from one
// run to the next.
class HistorySnapshots : public plx_test::HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        // The setting is shared beyond this fixture, so the earlier choice is kept and put back in
        // `TearDown`.
        reduce_was_ = REDUCE_MOTION().chosen();
        REDUCE_MOTION().set(true);
    }
    void TearDown() override {
        REDUCE_MOTION().set(reduce_was_);
        plx_test::drop_theme();
    }

    // `make` is called after the theme is in force, so the dialog is built with its colours. It
    // returns a dialog without an owner; the page takes it over and deletes it on return.
    void shoot(const QString& name, Theme theme, const std::function<QDialog*()>& make, QSize at_least = {760, 520}) {
        plx_test::use_theme(theme);
        QFrame page;
        page.setObjectName(QStringLiteral("CentralRoot"));
        QDialog* dialog = make();
        dialog->adjustSize();
        // The largest of the three counts in each direction: a dialog of 700 by 560 with a smaller
        // minimum becomes 760 by 560 under the default `at_least`.
        const QSize size = dialog->size().expandedTo(dialog->minimumSize()).expandedTo(at_least);
        dialog->setParent(&page);
        dialog->setWindowFlags(Qt::Widget);
        dialog->setFixedSize(size);
        auto* column = new QVBoxLayout(&page);
        column->addWidget(dialog, 0, Qt::AlignCenter);
        // Starts after the layout is built, so it covers the rendering itself.
        plx_test::WarningCatcher warnings;
        const QImage shot = plx_test::render_screen(page, name, theme);
        EXPECT_FALSE(shot.isNull()) << name.toStdString();
        EXPECT_EQ(warnings.caught(), QStringList()) << name.toStdString();
    }

    // A busy day: removals, a split batch, an undo and two scans.
    void fill_history() {
        using plx_test::log_group;
        // The token ties the groups together: b2 appears under two actions and forms the split
        // batch, and `c3:undo` is the undo of c3, with -1 where the removals have a size.
        plx_test::write_log(log_group("2026-03-14 09:12:04", "recycled", "a1", 250) +
                            log_group("2026-03-14 09:40:10", "recycled", "b2", 12, 2'400'000, true) +
                            log_group("2026-03-14 09:40:11", "quarantined", "b2", 3, 31'000'000, true) +
                            log_group("2026-03-14 10:02:45", "moved", "c3", 40, 1'800'000, true) +
                            log_group("2026-03-14 10:05:00", "restored", "c3:undo", 40, -1) +
                            log_group("2026-03-14 11:30:00", "quarantined", "d4", 6, 4'200'000));
        host.add_scan("2026-03-14 09:05", "/home/me/Pictures ; /media/me/Backup/Photos 2019", 48211, 1310, 402, 95.4);
        host.add_scan("2026-03-14 11:20", "/home/me/Downloads", 1830, 12, 5, 4.2);
        // The stacks have to agree with the log: b2 and then d4 can be undone, d4 being the
        // newest, while the undone c3 waits on the redo stack.
        host.push(plx_test::batch_of("b2", 15, 2'400'000));
        host.push(plx_test::batch_of("d4", 6, 4'200'000));
        host.stacks.redo_stack().push_back(plx_test::batch_of("c3", 40, 1'800'000));
    }

    bool reduce_was_ = false;
};

QImage photo(int w, int h, int i) {
    QImage img(w, h, QImage::Format_RGB32);
    // Colours come from the index alone, so pictures repeat from run to run: index 0 gives hues 0
    // and 120, index 5 gives 205 and 325.
    img.fill(QColor::fromHsv((i * 41) % 360, 90, 210));
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((i * 41 + 120) % 360, 140, 120));
    // The centre lies on the bottom edge, so the upper half of the ellipse shows, like a hill.
    p.drawEllipse(QPoint(w / 2, h), w / 2, h / 2);
    return img;
}

}  // namespace

TEST_F(HistorySnapshots, ThreePages) {
    fill_history();
    const char* names[] = {"history-undo", "history-deletions", "history-scans"};
    // `tab` picks both the name and the page, so the names above must stay in the order of the
    // tabs.
    for (int tab = 0; tab < 3; ++tab)
        for (const Theme theme : {Theme::dark, Theme::light})
            shoot(names[tab], theme, [&] {
                auto* w = new HistoryDialog(&host);
                w->tabs()->setCurrentIndex(tab);
                return w;
            });
}

TEST_F(HistorySnapshots, EmptyDeletionPage) {
    for (const Theme theme : {Theme::dark, Theme::light})
        shoot("history-empty", theme, [&] {
            auto* w = new HistoryDialog(&host);
            // No log and no scans are written here, so the page shows its empty state.
            w->tabs()->setCurrentIndex(1);
            return w;
        });
}

TEST_F(HistorySnapshots, RestoreDialog) {
    plx_test::TempTree tree;
    const QString album = tree.mkdir("Pictures/Holiday 2023");
    // Takes the name of the third item (2040 + 2), so that item finds its old place occupied.
    tree.write("Pictures/Holiday 2023/IMG_2042.jpg", "taken");
    std::vector<QuarantineItem> items;
    for (int i = 0; i < 5; ++i)
        items.push_back({tree.path(QStringLiteral("q/IMG_%1.jpg").arg(2040 + i)),
                         album + QStringLiteral("/IMG_%1.jpg").arg(2040 + i)});
    // No origin is known for this one, and its name holds characters that would be lost or changed
    // if the text were read as markup.
    items.push_back({tree.path("q/scan <draft> & notes.pdf"), QString()});
    items.push_back({tree.path("q/DSC_0001.NEF"), "/media/me/Gone Drive/Raw/DSC_0001.NEF"});
    // A plain file where the origin path needs a folder: `media-file/Raw` cannot be created on any
    // machine, so this item's place is out of reach.
    tree.write("media-file", "x");
    items.back().origin = tree.path("media-file/Raw/DSC_0001.NEF");
    for (const Theme theme : {Theme::dark, Theme::light})
        shoot("restore-quarantine", theme, [&] {
            int i = 0;
            return new RestoreQuarantineDialog(items, nullptr, [&i](const QString& p, int w, int h) -> CardThumbResult {
                // No picture for the PDF, so the dialog has to draw its card without one.
                if (p.endsWith(".pdf")) return std::monostate{};
                return photo(w, h, i++);
            });
        }, QSize(640, 0));
}
