// The removal confirmation as a user sees it, laid into a page of the main
// window's ground: with tiles, with the file list and with the breakdown
// tree, and without a data home (no quarantine, and why), in the dark and
// light themes. With PLX_SNAPSHOT_DIR set the screens
// are written there as confirm-<name>-<theme>.png.

#include "i18n/i18n.h"
#include "support/temp_tree.h"
#include "ui/removal/confirm_test_support.h"
#include "ui/support/snapshot.h"
#include "ui/kit/picks.h"
#include "ui/theme/motion.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::Theme;

namespace {

// A photo-like picture: a sky, a hill and a sun in the file's own hue.
QPixmap picture(int i) {
    // The hue moves 37 degrees for each step of i and wraps at 360, so neighbouring photos differ
    // clearly: i = 0 gives 0, i = 1 gives 37, i = 10 gives 370 % 360 = 10. The hill uses the same
    // hue turned by 120.
    QPixmap pix(176, 132);
    const QColor sky = QColor::fromHsv((i * 37) % 360, 90, 210);
    pix.fill(sky);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((i * 37 + 120) % 360, 140, 120));
    // The centre lies at y = 150, below the 132 pixel edge, and the vertical radius is 70, so just
    // the cap from y = 80 down shows as a hill.
    p.drawEllipse(QPoint(60 + (i * 13) % 60, 150), 120, 70);
    p.setBrush(QColor(255, 236, 170));
    p.drawEllipse(QPoint(130 - (i * 7) % 40, 36), 16, 16);
    return pix;
}

// `first` shifts names, sizes and hues together, so several calls can build one set without
// repeats: n = 3 and first = 5 gives IMG_2045.jpg to IMG_2047.jpg. The sizes are made up from i,
// and no image file is written here.
std::vector<MiniCard> photos(const QString& folder, int n, int first = 0) {
    std::vector<MiniCard> out;
    for (int i = first; i < first + n; ++i) {
        MiniCard c = plx_test::card(QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(2040 + i), 1'800'000 + i * 97'531);
        c.shown = picture(i);
        out.push_back(c);
    }
    return out;
}

// A test hands shoot() a function that builds the dialog, and may set `fill` to prepare the fake
// window beforehand or `after` to inspect the dialog once it is rendered.
class ConfirmSnapshots : public ::testing::Test {
protected:
    void SetUp() override {
        plx_i18n::set_language("en");
        // The setting outlives the fixture, so its earlier value is kept for TearDown to put back.
        reduce_was_ = REDUCE_MOTION().chosen();
        REDUCE_MOTION().set(true);
    }
    void TearDown() override {
        REDUCE_MOTION().set(reduce_was_);
        plx_test::drop_theme();
    }

    // Lays the window into the page at its own settled size and renders it.
    void shoot(const QString& name, Theme theme, const std::function<DeleteConfirmDialog*(QWidget*)>& make) {
        // The theme comes first, so that the window, the page and the dialog are all built under
        // it.
        plx_test::use_theme(theme);
        plx_test::FakeConfirmWindow window;
        // WithTheList goes past this number with its 64 cards; the other tests pass 14 at most.
        window.confirm_over = 40;
        // Five empty groups, not one group of five. An engaged optional makes the fake host give
        // an answer, where nullopt would mean that it has none; the empty list of recent
        // destinations below works the same way.
        window.set_groups = std::vector<QStringList>(5);
        window.recent = QStringList{};
        // Runs after the defaults, so a test can override them, and before make(), because the
        // dialog receives the window in its constructor.
        fill(window);
        // The page is declared after the window and so is destroyed first. It takes the dialog
        // with it while the window that the dialog was built on still exists.
        QFrame page;
        page.setObjectName(QStringLiteral("CentralRoot"));
        DeleteConfirmDialog* dialog = make(&window);
        // Read while the dialog is still a window of its own. Once it sits in the page the layout
        // would decide its size, so this one is fixed on it below.
        const QSize size = dialog->size();
        dialog->setParent(&page);
        // Clears the window type and hints, so the dialog is drawn as a child inside the page and
        // not as a separate top-level window.
        dialog->setWindowFlags(Qt::Widget);
        dialog->setFixedSize(size);
        auto* column = new QVBoxLayout(&page);
        column->addWidget(dialog, 0, Qt::AlignCenter);
        // Created after the dialog is built, so the check below concerns the warnings of rendering
        // it in the page.
        plx_test::WarningCatcher warnings;
        const QImage shot = plx_test::render_screen(page, QStringLiteral("confirm-") + name, theme);
        EXPECT_FALSE(shot.isNull()) << name.toStdString();
        EXPECT_EQ(warnings.caught(), QStringList()) << name.toStdString();
        // Called after rendering, when the layout has given the widgets their real widths; the
        // check of the elided folder names depends on that.
        if (after) after(*dialog);
    }
    // Empty by default and therefore tested before the call, while `fill` defaults to a function
    // that does nothing and is called without a test.
    std::function<void(DeleteConfirmDialog&)> after;
    std::function<void(plx_test::FakeConfirmWindow&)> fill = [](plx_test::FakeConfirmWindow&) {};
    plx_test::TempTree tree;
    bool reduce_was_ = false;
};

// Plays two volumes: paths starting with root have 96 of 500 GiB free, all others 412 of 1000. The
// shift by 30 turns GiB into bytes. Passing the tree's own root puts every test file on the fuller
// volume; passing a subfolder puts source and destination on different ones.
ConfirmSeams disks(const QString& root) {
    ConfirmSeams s = plx_test::seams();
    // root is captured by value because the seam is called after this function has returned.
    s.disk_usage = [root](const QString& path) -> std::optional<DiskUsage> {
        if (!path.startsWith(root)) return DiskUsage{412LL << 30, 1000LL << 30};
        return DiskUsage{96LL << 30, 500LL << 30};
    };
    return s;
}

TEST_F(ConfirmSnapshots, WithTiles) {
    const QString pictures = tree.mkdir("Pictures/Holiday 2023");
    std::vector<MiniCard> cards = photos(pictures, 7);
    // An eighth card, for a picture inside an archive. It has no thumbnail and the default size of
    // 1000, so the screen also shows a tile without a picture. The two bytes written are no
    // readable archive.
    cards.push_back(plx_test::card(tree.write("Pictures/old.zip", "PK") + ">IMG_1999.jpg"));
    for (const Theme theme : {Theme::dark, Theme::light})
        shoot("tiles", theme, [&](QWidget* window) {
            return new DeleteConfirmDialog(cards, window, "bin", {}, false, disks(tree.root()));
        });
}

TEST_F(ConfirmSnapshots, WithoutADataHome) {
    const QString pictures = tree.mkdir("Pictures/Holiday 2023");
    std::vector<MiniCard> cards = photos(pictures, 4);
    for (const Theme theme : {Theme::dark, Theme::light})
        shoot("no-home", theme, [&](QWidget* window) {
            ConfirmSeams s = disks(tree.root());
            // An engaged result carries the reason why there is no quarantine; the default seam
            // returns nullopt, which stands for a quarantine that is available.
            s.quarantine_unavailable = [] {
                return std::optional<QString>(plx_i18n::tr("quar_no_home").replace(QStringLiteral("{dir}"),
                                                                                 QStringLiteral("/home/ana")));
            };
            return new DeleteConfirmDialog(cards, window, "bin", {}, false, s);
        });
}

// Files on a volume whose trash other users could read: the window says
// beforehand that they go to the quarantine, and the acknowledgement says so.
TEST_F(ConfirmSnapshots, WithATrashOtherUsersCouldRead) {
    std::vector<MiniCard> cards = photos(tree.mkdir("Shared/Photos"), 5);
    for (const Theme theme : {Theme::dark, Theme::light})
        shoot("unsafe_trash", theme, [&](QWidget* window) {
            ConfirmSeams s = disks(tree.root());
            // The reported bytes follow the photos really passed in: for these five cards 5 ×
            // 1,800,000 + 10 × 97,531 = 9,975,310.
            s.bin_shortfalls = [](const plx_models::PhotoList& going) {
                std::int64_t n = 0;
                for (const auto& p : going) n += p->size;
                return std::vector<BinShortfall>{{QStringLiteral("/media/shared/"), n, 0, true}};
            };
            auto* dialog = new DeleteConfirmDialog(cards, window, "bin", {}, false, s);
            QStringList lines;
            for (const QLabel* l : dialog->widgets().tight_box->findChildren<QLabel*>()) lines << l->text();
            EXPECT_EQ(lines.size(), 1);
            // value(0) gives an empty string when no label was found, so the test then fails here
            // without reading past the list.
            EXPECT_TRUE(lines.value(0).contains("could be read by other users")) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines.value(0).contains("/media/shared/"));
            // The acknowledgement box may be absent, so its wording is checked just where it
            // exists.
            if (dialog->widgets().ack) {
                EXPECT_TRUE(dialog->widgets().ack->text().contains("quarantine"));
            }
            return dialog;
        });
}

TEST_F(ConfirmSnapshots, WithTheList) {
    const QString dest = tree.mkdir("Backup/Sorted");
    std::vector<MiniCard> cards = photos(tree.mkdir("Pictures/Phone"), 64);
    for (const Theme theme : {Theme::dark, Theme::light})
        shoot("list", theme, [&](QWidget* window) {
            // The root given is Pictures, so the photos lie on the volume with 96 GiB free and the
            // destination under Backup on the one with 412.
            auto* dialog = new DeleteConfirmDialog(cards, window, "folder", dest, false, disks(tree.path("Pictures")));
            // Ticked before the picture is taken, so the screen shows the window as already
            // acknowledged. The box is used without a null check: this test relies on the long
            // list having one.
            dialog->widgets().ack->setChecked(true);
            return dialog;
        });
}

TEST_F(ConfirmSnapshots, WithTheBreakdownTree) {
    std::vector<MiniCard> cards;
    plx_models::PhotoList scanned;
    // In Qt texts an ampersand can mark a shortcut key and angle brackets can be read as markup,
    // so the last folder shows whether such a name appears literally.
    const char* folders[] = {"Pictures/2019/Summer", "Pictures/2019/Winter", "Pictures/Phone", "Downloads/R&D <drafts>"};
    const int counts[] = {5, 3, 4, 2};
    // Carries the numbering across the folders: they start at 0, 5, 8 and 12, which gives
    // IMG_2040.jpg to IMG_2053.jpg with no name used twice.
    int first = 0;
    for (int f = 0; f < 4; ++f) {
        for (const MiniCard& c : photos(tree.mkdir(folders[f]), counts[f], first)) {
            cards.push_back(c);
            scanned.push_back(c.info);
        }
        first += counts[f];
    }
    // Six photos that were scanned but are not being removed. The scan then holds 20 photos
    // against 14 cards, and Pictures/Phone loses 4 of its 10.
    for (int i = 0; i < 6; ++i)
        scanned.push_back(plx_models::make_photo({.path = tree.path(QStringLiteral("Pictures/Phone/keep_%1.jpg").arg(i))}));
    fill = [scanned](plx_test::FakeConfirmWindow& w) { w.scanned = scanned; };
    const QString dest = tree.mkdir("Backup/Copies");
    // A folder too long for its column keeps its own end, the part that
    // names it: "…Pictures/2019", not "/tmp/p…s/2019".
    after = [](DeleteConfirmDialog& d) {
        QTreeWidget* t = d.widgets().tree;
        ASSERT_NE(t, nullptr);
        // The width left for text in the first column. The loop below elides with the tree's own
        // font and mode, so it gets the text as a user would see it.
        const int room = t->header()->sectionSize(0) - t->indentation() - 24;   // less the tick box
        QStringList shown;
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            shown << t->fontMetrics().elidedText(t->topLevelItem(i)->text(0), t->textElideMode(), room);
        // Exactly one top-level row may match, so this also fails if Summer and Winter each get a
        // top-level row instead of sharing one for 2019.
        EXPECT_TRUE(shown.filter(QStringLiteral("Pictures/2019")).size() == 1) << shown.join(u'|').toStdString();
        EXPECT_TRUE(shown.filter(QStringLiteral("Pictures/Phone")).size() == 1) << shown.join(u'|').toStdString();
    };
    for (const Theme theme : {Theme::dark, Theme::light})
        shoot("tree", theme, [&](QWidget* window) {
            auto* dialog = new DeleteConfirmDialog(cards, window, "bin", dest, false, disks(tree.path("Backup")));
            // The dialog opens on the bin route and is switched to copying here, so the picture
            // shows it after a change of route, with the destination in use.
            dialog->widgets().routes->set_key(QStringLiteral("copy"), true);
            return dialog;
        });
}

// The longer German words and the mirrored Arabic window fit as the English
// ones do.
TEST_F(ConfirmSnapshots, WithTilesInGermanAndArabic) {
    const QString pictures = tree.mkdir("Pictures/Holiday 2023");
    const std::vector<MiniCard> cards = photos(pictures, 7);
    for (const char* language : {"de", "ar"}) {
        // Language and direction are set before shoot() builds the dialog, so its texts and layout
        // start out in them.
        plx_i18n::set_language(QString::fromLatin1(language));
        QApplication::setLayoutDirection(plx_i18n::is_rtl() ? Qt::RightToLeft : Qt::LeftToRight);
        for (const Theme theme : {Theme::dark, Theme::light})
            shoot(QStringLiteral("tiles-%1").arg(QLatin1String(language)), theme, [&](QWidget* window) {
                return new DeleteConfirmDialog(cards, window, "bin", {}, false, disks(tree.root()));
            });
    }
    plx_i18n::set_language("en");
    // The direction belongs to the whole application, and neither SetUp nor TearDown resets it;
    // without this line later tests would run mirrored.
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
