// Set cards as a user sees them in the results column: a plain set under the
// keep rule, a labelled set, a rows-mode set with its heading and a
// protected copy, and a large set with its show-all button, in the dark and
// light themes. With PLX_SNAPSHOT_DIR set they are written there as
// cards-<screen>-<theme>.png.

#include "cards_support.h"
#include "ui/cards/group_card.h"

#include <QFrame>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace plx_ui;
using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_test::Theme;
using plx_test::photo;

namespace {

// Builds a page of set cards, renders it in both themes and checks that an image came out and that
// no warnings were logged. pic() supplies made-up facts, add() turns a set into a GroupCard with
// the keep rule applied, and shoot() renders the finished page. The thumbnails are painted here,
// so no picture files are needed. The theme and thumbnail step must be set before add(), which
// paints for the size current at that moment.
QImage scene(CardSize size, int hue) {
    // Twice the pixels with a device ratio of 2, so the drawing below works in logical units, from
    // 0 to size.width and size.height.
    QImage image(size.width * 2, size.height * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height);
    sky.setColorAt(0, QColor::fromHsv(hue, 110, 225));
    // Hues wrap at 360, since fromHsv() takes none above 359: a hue of 350 gives 30 here.
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 80, 150));
    p.fillRect(QRectF(0, 0, size.width, size.height), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((hue + 120) % 360, 130, 90));
    // The centre lies below the picture at 1.2 of its height. With a radius of 0.6 only the top of
    // the ellipse shows, as a hill starting at 0.6.
    p.drawEllipse(QPointF(size.width * 0.35, size.height * 1.2), size.width * 0.8, size.height * 0.6);
    return image;
}

plx_models::PhotoPtr pic(const QString& path, double sharp, std::int64_t size, double created) {
    plx_models::PhotoFields f;
    f.width = 4032;
    f.height = 3024;
    f.size = size;
    f.sharpness = sharp;
    f.created = created;
    return photo(path, std::move(f));
}

class SetCardSnapshots : public plx_test::CardsTest {
protected:
    // The layout and the cards are children of the frame, so they go when the page does; column is
    // a plain pointer that owns nothing.
    struct Page {
        QFrame page;
        QVBoxLayout* column;
        Page() {
            page.setObjectName(QStringLiteral("CentralRoot"));
            column = new QVBoxLayout(&page);
            column->setContentsMargins(24, 24, 24, 24);
            column->setSpacing(16);
        }
    };

    GroupCard* add(Page& page, int number, PhotoSet set, const QStringList& protect = {}) {
        SetCardCallbacks cb;
        cb.on_quick = [](const QString&, SetCardView*) {};
        // Captures the list by value, because the default argument is a temporary that is gone
        // once add() returns, while the callback may be asked later.
        cb.is_protected = [protect](const QString& p) { return protect.contains(p); };
        auto* card = new GroupCard(number, std::make_shared<const PhotoSet>(std::move(set)), cb, &page.page);
        card->apply(true, QStringLiteral("sharp"), cb.is_protected);
        // Gives neighbouring sets different colours: set 2 starts at 80 and its copies follow at
        // 115 and 150, while set 12 wraps from 480 to 120.
        int hue = (number * 40) % 360;
        for (const auto& c : card->cards) {
            c->set_thumb_image(scene(cur_thumb(), hue));
            hue = (hue + 35) % 360;
        }
        page.column->addWidget(card);
        return card;
    }

    void shoot(Page& page, const QString& name, Theme theme, QSize size = plx_test::SNAPSHOT_SIZE) {
        plx_test::WarningCatcher warnings;
        const auto settle = [] {
            // A focus frame would make the picture depend on which widget happened to hold the
            // focus. There may be none, hence the check.
            if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
        };
        const QImage shot = plx_test::render_screen(page.page, QStringLiteral("cards-") + name, theme, size, settle);
        EXPECT_FALSE(shot.isNull());
        EXPECT_EQ(warnings.caught(), QStringList()) << name.toStdString();
    }
};

const Theme THEMES[] = {Theme::dark, Theme::light};

TEST_F(SetCardSnapshots, ResultsColumn) {
    for (const Theme theme : THEMES) {
        plx_test::use_theme(theme);
        use_step(1);
        // A new page for each theme, so no card carries over styling from the one before.
        Page page;
        add(page, 1,
            PhotoSet::plain({pic("/Pictures/Holidays 2019/IMG_2041.jpg", 900, 4'100'000, 1.56e9),
                             pic("/Backup/phone/IMG_2041 (1).jpg", 300, 2'300'000, 1.56e9),
                             pic("/Backup/old laptop/IMG_2041-edit.jpg", 500, 3'000'000, 1.56e9)}));
        add(page, 2,
            PhotoSet::related({pic("/Pictures/Lisbon/DSC_0101.jpg", 400, 5'000'000, 1.57e9),
                               pic("/Pictures/Lisbon/DSC_0102.jpg", 420, 5'100'000, 1.57e9),
                               pic("/Pictures/Lisbon/DSC_0110.jpg", 380, 4'900'000, 1.57e9)},
                              QStringLiteral("gps"), QStringLiteral("Lisbon, Alfama")));
        // These records come without dimensions or sharpness. The protected copy is matched by its
        // whole path, so the string in the list must equal the member's exactly.
        add(page, 3,
            PhotoSet::plain({photo(QStringLiteral("/Music/Album/01 Opening.flac")),
                             photo(QStringLiteral("/Music/Copies/01 Opening.mp3")),
                             photo(QStringLiteral("/Archive/Music/01 Opening.mp3"))}),
            {QStringLiteral("/Archive/Music/01 Opening.mp3")});
        PhotoList many;
        for (int i = 0; i < 130; ++i)
            many.push_back(pic(QStringLiteral("/Pictures/Export/IMG_%1.jpg").arg(3000 + i), 100 + i, 1'800'000, 1.58e9));
        GroupCard* large = add(page, 4, PhotoSet::plain(many));
        large->toggle_collapse();   // its show-all button stays in view
        // Takes up the spare height, so the cards keep their own height at the top instead of
        // being stretched.
        page.column->addStretch(1);
        shoot(page, QStringLiteral("sets"), theme);
    }
}

TEST_F(SetCardSnapshots, LargeSetWithShowAll) {
    for (const Theme theme : THEMES) {
        plx_test::use_theme(theme);
        use_step(0);
        Page page;
        PhotoList many;
        // 130 copies, with sharpness rising from 100 to 229, so no two tie under the keep rule.
        for (int i = 0; i < 130; ++i)
            many.push_back(pic(QStringLiteral("/Pictures/Export/IMG_%1.jpg").arg(3000 + i), 100 + i, 1'800'000, 1.58e9));
        add(page, 12, PhotoSet::plain(many));
        page.column->addStretch(1);
        shoot(page, QStringLiteral("set-large"), theme, QSize(1600, 2400));
    }
}

}  // namespace
