// File cards as a user sees them: tiles at every thumbnail size in their
// states, and list rows under their headings with every badge, in the dark
// and light themes. With PLX_SNAPSHOT_DIR set they are written there as
// cards-<screen>-<theme>.png.

#include "cards_support.h"
#include "support/temp_tree.h"
#include "ui/cards/list_layout.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

using namespace plx_ui;
using plx_test::CardsTest;
using plx_test::Theme;
using plx_test::photo;

namespace {

// A picture of the card's size: a sky, a hill and a sun, tinted per card.
QImage scene(CardSize size, int hue) {
    // The image has twice the card's size in pixels and a device pixel ratio of 2, so the painter
    // below works in the card's own units and the picture stays sharp on a dense screen. The ratio
    // must be set before the painter is opened.
    QImage image(size.width * 2, size.height * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 230));
    // Hues run from 0 to 359, so a sum is wrapped: 340 + 40 becomes 20.
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 80, 160));
    p.fillRect(QRectF(0, 0, size.width, size.height), sky);
    p.setBrush(QColor(250, 220, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(size.width * 0.72, size.height * 0.3), size.height * 0.12, size.height * 0.12);
    p.setBrush(QColor::fromHsv((hue + 120) % 360, 140, 90));
    // The centre lies below the bottom edge, at 1.25 of the height. With a radius of 0.65 the top
    // reaches 0.6, and just the upper arc shows as a hill.
    p.drawEllipse(QPointF(size.width * 0.3, size.height * 1.25), size.width * 0.8, size.height * 0.65);
    return image;
}

// Dimensions, file size and creation time are the same for each photo made here, so differences
// between the cards come from the arguments and from what is set on the cards later.
plx_models::PhotoPtr rich(const QString& path, double sharp, std::optional<std::pair<int, int>> dpi = std::nullopt,
                          std::optional<double> secs = std::nullopt, bool ai = false) {
    plx_models::PhotoFields f;
    f.width = 4032;
    f.height = 3024;
    f.size = 3'800'000;
    f.sharpness = sharp;
    f.dpi = dpi;
    f.video_secs = secs;
    f.created = 1'560'000'000.0;
    f.ai_attached = ai;
    return photo(path, std::move(f));
}

// The frame owns the layout and the widgets placed on it, so they go with the `Page` at the end of
// each theme's round.
struct Page {
    QFrame page;
    QVBoxLayout* column;
    Page() {
        page.setObjectName(QStringLiteral("CentralRoot"));
        column = new QVBoxLayout(&page);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(18);
    }
};

class CardSnapshots : public CardsTest {
protected:
    void shoot(Page& page, const QString& name, Theme theme) {
        // Made before rendering so that warnings from layout and painting are caught; a picture
        // that draws with warnings fails the test.
        plx_test::WarningCatcher warnings;
        // No heading keeps the focus it took when the page was shown.
        const auto settle = [] {
            // There may be no focused widget at all, hence the check before clearing it.
            if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
        };
        const QImage shot =
            plx_test::render_screen(page.page, QStringLiteral("cards-") + name, theme, plx_test::SNAPSHOT_SIZE, settle);
        EXPECT_FALSE(shot.isNull());
        EXPECT_EQ(warnings.caught(), QStringList()) << name.toStdString();
    }

    // One row of tiles at a step: keeper, marked duplicate, protected video,
    // RAW found by the AI pass with a capture time, archive member.
    void tiles_at(Page& page, plx_test::FakeSet* set, int step) {
        // The step must be set before `cur_thumb` is read and before the cards are made, so that
        // tiles and pictures share one size.
        use_step(step);
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        auto* caption = new QLabel(QString(THUMB_SIZES[std::size_t(step)].label.toString()), &page.page);
        caption->setObjectName(QStringLiteral("Eyebrow"));
        // The fixed width makes the tiles of both rows start at the same place, however long the
        // size label is.
        caption->setFixedWidth(28);
        row->addWidget(caption, 0, Qt::AlignTop);
        const CardSize size = cur_thumb();
        ThumbnailCard* keep = set->add(rich(QStringLiteral("/Pictures/Holidays 2019/IMG_2041.jpg"), 900.0, std::pair{300, 300}));
        keep->set_best(true);
        keep->set_keep_reason(QStringLiteral("Sharpest"));
        keep->set_quality(QStringLiteral("sharpest"));
        keep->set_oldest(true);
        // The keeper has no similarity figure. The other cards are each given one, so their state
        // can be told from the keeper's.
        ThumbnailCard* dup = set->add(rich(QStringLiteral("/Backup/phone/IMG_2041 (1).jpg"), 120.0), {}, {.sim = 97});
        dup->set_duplicate_badge(true);
        dup->set_selected(true);
        dup->set_quality(QStringLiteral("blurry"));
        ThumbnailCard* clip = set->add(rich(QStringLiteral("/Videos/beach_walk_with_a_long_name.mp4"), 400.0, std::nullopt, 83.0),
                                       {}, {.sim = 88});
        clip->set_duplicate_badge(true);
        clip->set_protected(true);
        ThumbnailCard* raw = set->add(rich(QStringLiteral("/Pictures/raw/DSC_0042.nef"), 500.0, std::pair{240, 180}, std::nullopt, true),
                                      {}, {.sim = 91});
        // The capture time is 45,000 seconds, or 12.5 hours, after the creation time in `rich`, so
        // the two differ clearly.
        raw->set_capture_time(1'560'000'000.0 + 45'000.0);
        raw->set_duplicate_badge(true);
        // The path names an archive and, after ">", a file inside it.
        ThumbnailCard* member = set->add(photo(archive_ + QStringLiteral(">trip/IMG_7.jpg")), {}, {.sim = 100});
        member->set_duplicate_badge(true);
        // Each row starts at a different hue and moves on by 70 for each card. For step 3 the hues
        // are 150, 220, 290, 0 and 70, so no two pictures in a row look alike.
        int hue = step * 50;
        for (ThumbnailCard* card : {keep, dup, clip, raw, member}) {
            card->set_thumb_image(scene(size, hue));
            hue = (hue + 70) % 360;
            row->addWidget(card, 0, Qt::AlignTop);
        }
        // The stretch takes up the spare width; without it the tiles would be spread across the
        // page.
        row->addStretch(1);
        // Adding the row to the page's layout gives its widgets the page as their parent. Until
        // then the cards belong to the set that made them.
        page.column->addLayout(row);
    }

    plx_test::TempTree tree_;
    // The initialiser writes into `tree_`, so `tree_` has to be declared first.
    QString archive_ = tree_.write("album.zip", QByteArray("PK"));
};

const Theme THEMES[] = {Theme::dark, Theme::light};

}  // namespace

TEST_F(CardSnapshots, TilesSmallAndMedium) {
    for (const Theme theme : THEMES) {
        // The theme is chosen before the page and its cards are built, so that none of them is
        // made under the previous one.
        plx_test::use_theme(theme);
        Page page;
        auto* set = new plx_test::FakeSet(&page.page);
        // The set only makes the cards and is not part of the picture, so it is hidden. The cards
        // still show because they are moved to the page.
        set->hide();
        tiles_at(page, set, 0);
        tiles_at(page, set, 1);
        // The spare height goes below the last row, which keeps the rows together at the top.
        page.column->addStretch(1);
        shoot(page, QStringLiteral("tiles-sm"), theme);
    }
}

TEST_F(CardSnapshots, TilesLargeAndExtraLarge) {
    for (const Theme theme : THEMES) {
        plx_test::use_theme(theme);
        Page page;
        auto* set = new plx_test::FakeSet(&page.page);
        set->hide();
        // Steps 2 and 3 have a page of their own, with the same five states as the smaller sizes.
        tiles_at(page, set, 2);
        tiles_at(page, set, 3);
        page.column->addStretch(1);
        shoot(page, QStringLiteral("tiles-lxl"), theme);
    }
}

TEST_F(CardSnapshots, ListRowsWithEveryBadge) {
    for (const Theme theme : THEMES) {
        plx_test::use_theme(theme);
        Page page;
        for (const int avail : {0, 820}) {
            // This is shared state, so it is set before the heading and the rows are made. Each
            // pass of the loop then adds one block built wholly under its own value, and the
            // picture holds both blocks.
            ui_state().list_avail = avail;
            auto* block = new QFrame(&page.page);
            block->setObjectName(QStringLiteral("GroupCard"));
            auto* lines = new QVBoxLayout(block);
            lines->setContentsMargins(12, 12, 12, 12);
            lines->setSpacing(4);
            lines->addWidget(_build_list_header(block));
            // Rows are made directly on the block and not through a fake set. The similarity is
            // optional, and the keeper passes none.
            const auto add = [&](plx_models::PhotoPtr info, std::optional<int> sim) {
                auto* row = new ThumbnailCard(std::move(info), {}, {.sim = sim, .list_mode = true}, block);
                lines->addWidget(row);
                return row;
            };
            ThumbnailCard* keep = add(rich(QStringLiteral("/Pictures/Holidays 2019/IMG_2041.jpg"), 900.0), std::nullopt);
            keep->set_best(true);
            keep->set_oldest(true);
            ThumbnailCard* dup = add(rich(QStringLiteral("/Backup/phone/IMG_2041 (1).jpg"), 120.0), 97);
            dup->set_duplicate_badge(true);
            dup->set_selected(true);
            ThumbnailCard* clip = add(rich(QStringLiteral("/Videos/beach_walk.mp4"), 400.0, std::nullopt, 83.0), 88);
            clip->set_duplicate_badge(true);
            clip->set_protected(true);
            ThumbnailCard* raw = add(rich(QStringLiteral("/Pictures/raw/DSC_0042.nef"), 500.0, std::nullopt, std::nullopt, true), 91);
            raw->set_duplicate_badge(true);
            raw->set_capture_time(1'560'000'000.0 + 45'000.0);
            ThumbnailCard* member = add(photo(archive_ + QStringLiteral(">trip/IMG_7.jpg")), 100);
            member->set_duplicate_badge(true);
            page.column->addWidget(block);
        }
        // Both blocks are on the page by now; the stretch below them keeps them from growing to
        // fill its height.
        page.column->addStretch(1);
        shoot(page, QStringLiteral("list"), theme);
    }
}
