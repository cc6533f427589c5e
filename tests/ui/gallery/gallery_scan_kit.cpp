// The real scan setup and run controls, once left to right and once right to
// left: the step rail, set strips, section rail, pattern tags, framed
// fields, the size range slider and the two charts, on a dialog's surface.

#include "gallery.h"

#include "ui/kit/charts.h"
#include "ui/kit/range_slider.h"
#include "ui/kit/setup_controls.h"
#include "ui/kit/step_rail.h"
#include "ui/theme/colours.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>

namespace plx_gallery {

namespace {

using namespace plx_ui;

// The second step is the one in progress: index 1 is "step_hash", and 0.62 is 25,544 divided by
// 41,200, the two numbers in that step's detail text. Change one and the other must follow, or the
// rail contradicts itself. The last step gets no detail, so a step without one is on show too.
QWidget* step_rail() {
    auto* rail = new KitStepRail({{QStringLiteral("folder"), "step_walk"},
                                  {QStringLiteral("search"), "step_hash"},
                                  {QStringLiteral("sparkles"), "step_group"},
                                  {QStringLiteral("shield"), "step_verify"}});
    rail->set_phase(1, 0.62);
    rail->set_detail(0, QStringLiteral("41,200 files in 3 folders"));
    rail->set_detail(1, QStringLiteral("25,544 of 41,200 \u00B7 D:\\Photos\\2019\\IMG_2231.jpg"));
    rail->set_detail(2, QStringLiteral("Waiting"));
    rail->setFixedWidth(250);
    // At its own height, as the run window's column holds it.
    return column({rail, nullptr}, 0);
}

// The thumbnail is painted in memory, so the picture does not depend on an image file being there.
QWidget* set_minis() {
    QPixmap thumb(24, 24);
    thumb.fill(QColor(0x6A, 0x8C, 0xB0));
    {
        // The inner block ends the painter before the pixmap is handed on, since a pixmap should
        // not be copied while a painter is still active on it.
        QPainter p(&thumb);
        p.fillRect(0, 14, 24, 10, QColor(0x4C, 0x6B, 0x3A));
        p.setBrush(QColor(0xF0, 0xD0, 0x60));
        // Without this the default pen would draw a dark outline round the circle.
        p.setPen(Qt::NoPen);
        p.drawEllipse(14, 3, 6, 6);
    }
    // The mini holds two paths but only "/a.jpg" is given a picture, so one control shows a file
    // with a thumbnail beside one without. The other two minis are built with no paths at all.
    auto* arrived = new KitSetMini(0, 2, {QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")});
    arrived->set_thumb(QStringLiteral("/a.jpg"), thumb);
    return row({arrived, new KitSetMini(1, 3), new KitSetMini(2, 14), nullptr}, 8);
}

QWidget* section_rail() {
    auto* rail = new KitRail;
    rail->add(QStringLiteral("folder"), QStringLiteral("Folders"), QStringLiteral("3 folders \u00B7 D:\\Photos and 2 more"));
    rail->add(QStringLiteral("search"), QStringLiteral("Match"), QStringLiteral("Similar, strength 85"));
    rail->add(QStringLiteral("sparkles"), QStringLiteral("Kinds"), QStringLiteral("Photos, videos"));
    rail->add(QStringLiteral("clock"), QStringLiteral("Schedule"), QStringLiteral("Off"));
    // Index 1 is "Match", which leaves unselected entries both above and below the selected one.
    rail->set_index(1, false);
    rail->lock_width(158);
    rail->setFixedHeight(250);
    return rail;
}

QWidget* tags_and_fields(Screen& s) {
    auto* tags = new KitTags(QStringLiteral("*.tmp"));
    tags->set_values({QStringLiteral("*.tmp"), QStringLiteral("node_modules"), QStringLiteral("Thumbs.db"),
                      QStringLiteral("D:/Backups/old")});
    auto* editing = new KitTags(QStringLiteral("File name, e.g. IMG_*"));
    editing->set_values({QStringLiteral("IMG_*")});
    // A click sent from code runs the same handlers as a real press, so this control is shown
    // after its add button was used, while the one above stays at rest.
    editing->add_button()->click();

    auto* size = new QLineEdit(QStringLiteral("250"));
    auto* units = new QComboBox;
    units->addItems({QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
    units->setCurrentIndex(1);
    // The three fields cover the three ways to build one: with a control as the unit, with plain
    // text as the unit, and with no unit.
    auto* min_size = new KitField(QStringLiteral("Minimum size"), size, units);
    auto* pixels = new KitField(QStringLiteral("Smallest picture"), new QLineEdit(QStringLiteral("0.3")), QStringLiteral("MP"));
    auto* plain = new KitField(QStringLiteral("Changed since"), new QLineEdit(QStringLiteral("2024-01-01")));
    // Both columns are built on the same Screen, so the first one built keeps the focus and the
    // second finds it already set.
    if (!s.focused) s.focused = size;
    auto* c = column({tags, editing, row({min_size, pixels}, 10), plain}, 10);
    c->setFixedWidth(330);
    return c;
}

QWidget* range() {
    auto* slider = new KitRangeSlider(QStringLiteral("No min"), QStringLiteral("No max"));
    // The LL suffix is needed: 2 * 1024 * 1024 * 1024 is 2,147,483,648, one more than a 32-bit int
    // can hold. The lower bound, 1,048,576, fits without it.
    slider->set_bytes(1024 * 1024, 2LL * 1024 * 1024 * 1024);
    slider->setFixedWidth(330);
    return slider;
}

QWidget* charts() {
    const QColor accent(_pal(plx_theme::Token::accent));
    // The bars cover the awkward ends of the data: a label far too long for a chart 310 pixels
    // wide, and a value of exactly zero.
    auto* bars = new BarChart({{QStringLiteral("D:\\Photos\\2019\\Holiday in the mountains with the whole family"), 8.4e9,
                                QStringLiteral("1,204 duplicates \u00B7 8.4 GB wasted")},
                               {QStringLiteral(".jpg"), 3.1e9, QStringLiteral("611 duplicates \u00B7 3.1 GB wasted")},
                               {QStringLiteral(".mov"), 0.0, QStringLiteral("1 duplicate \u00B7 0 B wasted")}},
                              accent);
    bars->setFixedSize(310, 150);
    // The values add up to 71.09 billion, so the shares run from about 58 percent for JPEG down to
    // about 0.13 percent for Audio, a very thin slice. Literals this large take a wide enough
    // integer type by themselves.
    auto* donut = new DonutChart({{QStringLiteral("JPEG"), 41'000'000'000},
                                  {QStringLiteral("HEIC"), 12'000'000'000},
                                  {QStringLiteral("Video"), 9'500'000'000},
                                  {QStringLiteral("RAW"), 7'000'000'000},
                                  {QStringLiteral("PNG"), 1'200'000'000},
                                  {QStringLiteral("GIF"), 300'000'000},
                                  {QStringLiteral("Audio"), 90'000'000}});
    donut->setFixedSize(380, 160);
    return row({bars, donut, nullptr}, 14);
}

QWidget* scan_kit_column(Screen& s, bool rtl) {
    auto* surface = make<QFrame>("SetupPanes");
    column_in(surface,
              {section(rtl ? QStringLiteral("Right to left") : QStringLiteral("Left to right"),
                       {row({step_rail(), section_rail(), nullptr}, 16)}),
               section(QStringLiteral("Sets found"), {set_minis()}),
               section(QStringLiteral("Patterns and fields"), {row({tags_and_fields(s), column({range(), nullptr}, 0), nullptr}, 16)}),
               section(QStringLiteral("Library"), {charts()})},
              14, {14, 12, 14, 12});
    surface->setFixedWidth(740);
    // Child widgets take their layout direction from the parent unless they set their own, so one
    // call on the surface mirrors what is inside it.
    if (rtl) surface->setLayoutDirection(Qt::RightToLeft);
    return surface;
}

}  // namespace

Screen scan_kit_page() {
    Screen s;
    // Items in a braced list are evaluated from left to right, so the left to right column is
    // built first and its size field is the one that ends up in s.focused.
    s.root = page_of({scan_kit_column(s, false), scan_kit_column(s, true)}, 24);
    return s;
}

}  // namespace plx_gallery
