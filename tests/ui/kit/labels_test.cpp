/*
 * Checks how labels cut, show and announce long texts, when a clickable label reports a click, and
 * how tooltip texts are built. Widths are measured with the font in use, so the cases hold
 * whatever font the platform supplies. Painting is judged by grabbing the label and a plain QLabel
 * of the expected text at the same size and comparing the images. Rich text is read back through a
 * QTextDocument, which drops the tags and resolves the entities. Two tests change application-wide
 * state, the layout direction and the palette, and set it again at their end.
 */
#include "kit_events.h"
#include "support/widget_application.h"
#include "ui/kit/labels.h"
#include "ui/theme/colours.h"
#include "ui/theme/live_palette.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace plx_ui;

namespace {

const QString PATH = QStringLiteral("/home/ana/Pictures/2023/Holiday in the mountains/IMG_2041.jpg");

// What a user reads in a tooltip or rich label.
QString shown(const QString& rich) {
    QTextDocument doc;
    doc.setHtml(rich);
    return doc.toPlainText();
}

QImage picture(QWidget& w) { return w.grab().toImage(); }

}  // namespace

TEST(ElideLabel, TooltipOnlyWhileCutAndNeverOverTheCallers) {
    ElideLabel label(PATH);
    // The width the whole path needs. Adding 40 px makes it fit with room to spare, and a third of
    // it forces a cut.
    const int full = label.fontMetrics().horizontalAdvance(PATH);
    label.resize(full + 40, 24);
    label.show();
    EXPECT_EQ(label.toolTip(), "");
    label.resize(full / 3, 24);
    EXPECT_EQ(label.toolTip(), PATH);
    label.resize(full + 40, 24);
    EXPECT_EQ(label.toolTip(), "");
    label.resize(full / 3, 24);
    // The new text arrives without a resize, so setText has to judge the fit again by itself.
    label.setText("short");
    EXPECT_EQ(label.toolTip(), "");   // a new text that fits

    // A tooltip of the caller's is never replaced or cleared.
    ElideLabel own(PATH);
    // Set before the label has been cut, so there is no automatic tooltip yet. The caller's text
    // must then survive being cut, widened, given a new text and cut again.
    own.setToolTip("Where the file lies");
    own.resize(full / 3, 24);
    own.show();
    EXPECT_EQ(own.toolTip(), "Where the file lies");
    own.resize(full + 40, 24);
    own.setText(PATH + "x");
    own.resize(full / 3, 24);
    EXPECT_EQ(own.toolTip(), "Where the file lies");

    // Nor is one the caller sets over the automatic one.
    label.setText(PATH);
    // The automatic tooltip has to be in place first, or the next line would repeat the earlier
    // case instead of replacing one.
    ASSERT_EQ(label.toolTip(), PATH);
    label.setToolTip("Mine");
    label.resize(full + 40, 24);
    EXPECT_EQ(label.toolTip(), "Mine");
}

TEST(ElideLabel, ANameWithMarkupCharactersShowsAsWritten) {
    const QString name = QStringLiteral("<b>draft</b> & final copy of the holiday picture.jpg");
    ElideLabel label(name);
    label.resize(60, 24);
    label.show();
    // A tooltip is shown as rich text when it looks like markup. The name must therefore be
    // escaped, or its tags would vanish and "draft" would turn bold.
    EXPECT_TRUE(Qt::mightBeRichText(label.toolTip()));
    EXPECT_EQ(shown(label.toolTip()), name);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(ClickableLabel(name).textFormat(), Qt::PlainText);
}

TEST(ElideLabel, PaintsAsALabelWhenItFitsAndElidedWhenNot) {
    for (Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideMiddle, Qt::ElideLeft}) {
        ElideLabel label(PATH, nullptr, mode);
        QLabel plain(PATH);
        const int full = label.fontMetrics().horizontalAdvance(PATH);
        for (QLabel* l : {static_cast<QLabel*>(&label), &plain}) l->resize(full + 20, 24);
        // With room for the whole text the elide mode must make no difference to the picture.
        EXPECT_EQ(picture(label), picture(plain)) << mode;

        // Cut: what a label of the elided text would show, never the clipped start.
        const int narrow = full / 2;
        const QString elided = label.fontMetrics().elidedText(PATH, mode, narrow);
        // Guards the comparison below: if the text still fitted, both labels would show it whole
        // and nothing about cutting would be tested.
        ASSERT_TRUE(elided.contains(u'\u2026'));
        QLabel expected(elided);
        for (QLabel* l : {static_cast<QLabel*>(&label), &plain, &expected}) l->resize(narrow, 24);
        EXPECT_EQ(picture(label), picture(expected)) << mode;
        EXPECT_NE(picture(label), picture(plain)) << mode;
    }
}

TEST(ElideLabel, LeftElisionReadsLeftToRightInARightToLeftInterface) {
    // This applies to the whole application, so it is set back at the end of the test. Otherwise
    // the tests that follow would run mirrored.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    ElideLabel left(PATH, nullptr, Qt::ElideLeft);
    ElideLabel right(PATH);
    // Only the label that cuts at the left fixes its own direction. The default one goes on
    // following the interface.
    EXPECT_EQ(left.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(right.layoutDirection(), Qt::RightToLeft);
    // "…" at the left and the file name at the right end, as in a
    // left-to-right interface.
    const QString tail = left.fontMetrics().elidedText(PATH, Qt::ElideLeft, 200);
    ASSERT_TRUE(tail.startsWith(u'\u2026') && tail.endsWith("IMG_2041.jpg"));
    QLabel expected(tail);
    expected.setLayoutDirection(Qt::LeftToRight);
    left.resize(200, 24);
    expected.resize(200, 24);
    EXPECT_EQ(picture(left), picture(expected));
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(left.layoutDirection(), Qt::LeftToRight);
}

TEST(ElideLabel, AllowShrinkLetsALayoutNarrowItToItsFloor) {
    QWidget box;
    auto* row = new QHBoxLayout(&box);
    row->setContentsMargins(0, 0, 0, 0);
    // allow_shrink returns the label, and the layout hands it to the box, which deletes it.
    auto* label = (new ElideLabel(PATH))->allow_shrink();
    row->addWidget(label);
    // The floor is the width of an ellipsis and six letters, so a shrunken label still shows a
    // little of its text.
    const int floor = label->fontMetrics().horizontalAdvance(QStringLiteral("\u2026nnnnnn"));
    EXPECT_EQ(label->width_floor(), floor);
    EXPECT_EQ(label->minimumSizeHint().width(), floor);
    EXPECT_EQ(label->minimumWidth(), floor);
    // The box asks for far less than the floor, so the label's minimum is what must hold.
    box.resize(5, 30);
    box.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(label->width(), floor);   // not less

    ElideLabel tiny("ab");   // a text narrower than the floor keeps its own minimum
    EXPECT_EQ(tiny.minimumSizeHint().width(), QLabel("ab").minimumSizeHint().width());
}

// A click needs a left press and then a left release inside the label. Releasing another button in
// between cancels the press, so the left release that follows reports nothing.
TEST(ClickableLabel, ClickedOnlyForALeftPressReleasedInside) {
    struct Row {
        const char* name;
        std::vector<std::pair<QEvent::Type, Qt::MouseButton>> events;
        bool release_outside;
        QStringList want;
    };
    using E = std::pair<QEvent::Type, Qt::MouseButton>;
    const E press{QEvent::MouseButtonPress, Qt::LeftButton}, release{QEvent::MouseButtonRelease, Qt::LeftButton};
    // Qt sends this in place of the second press. The release after it still counts, so a double
    // click reports clicked both before and after doubleClicked.
    const E double_click{QEvent::MouseButtonDblClick, Qt::LeftButton};
    const Row rows[] = {
        {"left click", {press, release}, false, {"clicked"}},
        {"released outside", {press, release}, true, {}},
        {"right click", {{QEvent::MouseButtonPress, Qt::RightButton}, {QEvent::MouseButtonRelease, Qt::RightButton}},
         false, {}},
        {"release without a press", {release}, false, {}},
        {"left press, right release", {press, {QEvent::MouseButtonRelease, Qt::RightButton}, release}, false, {}},
        {"double click", {press, release, double_click, release}, false, {"clicked", "double", "clicked"}},
    };
    for (const Row& r : rows) {
        ClickableLabel label("IMG_2041.jpg");
        label.resize(120, 30);
        QStringList got;
        QObject::connect(&label, &ClickableLabel::clicked, [&] { got << "clicked"; });
        QObject::connect(&label, &ClickableLabel::doubleClicked, [&] { got << "double"; });
        for (const auto& [type, button] : r.events) {
            const bool outside = r.release_outside && type == QEvent::MouseButtonRelease;
            // The label is 120 px wide, so x = 200 lies beyond its right edge. The pair of -1 asks
            // send_mouse for the centre.
            plx_test::send_mouse(&label, type, button, outside ? QPoint(200, 15) : QPoint(-1, -1));
        }
        EXPECT_EQ(got, r.want) << r.name;
    }
}

// An action without a shortcut leaves the text untouched. An empty text still gets the shortcut,
// with the space in front of it.
TEST(Tooltips, KeyHintAddsTheShortcutWhereThereIsOne) {
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"Compare", "compare", "Compare (Ctrl + D)"},
        {"Remove marked", "remove", "Remove marked (Del)"},
        {"Open", "open", "Open"},
        {"", "compare", " (Ctrl + D)"},
    };
    for (const auto& [text, action, want] : rows)
        EXPECT_EQ(_key_hint(QString::fromUtf8(text), QString::fromUtf8(action)), QString::fromUtf8(want)) << action;
}

TEST(Tooltips, WrapTipBreaksALongLineIntoLinesThatFit) {
    const QFontMetrics metrics(QGuiApplication::font());
    QString text = QStringLiteral("Tom & Jerry");
    while (metrics.horizontalAdvance(text) < 900) text += QStringLiteral(" keeps the sharpest copy of each set");
    const QString long_word(80, u'W');
    // Confirms that the word is wider than a line in this font, or the check that it stands alone
    // would prove nothing.
    ASSERT_GT(metrics.horizontalAdvance(long_word), TIP_WRAP_PX);
    text += " " + long_word + " end";

    const QString tip = _wrap_tip(text);
    ASSERT_TRUE(tip.startsWith("<div>") && tip.endsWith("</div>")) << tip.toStdString();
    // Drops the opening tag's 5 characters and the closing tag's 6, 11 in all, so only the lines
    // and their breaks remain.
    const QStringList lines = tip.mid(5, tip.size() - 11).split("<br>");
    EXPECT_GE(lines.size(), 3);
    for (const QString& line : lines) {
        // Measured as the user reads it: the escaped form of "&" is longer and would make a line
        // look too wide.
        const QString plain = shown(line);
        if (plain != long_word) {
            EXPECT_LE(metrics.horizontalAdvance(plain), TIP_WRAP_PX) << plain.toStdString();
        }
    }
    EXPECT_TRUE(lines.contains(long_word));   // a word wider than a line keeps one of its own
    // The breaks come back as newlines, and simplified turns them into single spaces, which
    // restores the original sentence if no word was lost or split.
    EXPECT_EQ(shown(tip).simplified(), text);   // the "&" shows as written

    // Wrapping leaves markup alone, as it does an empty text, a short one and one that already has
    // a line break, however long its parts are.
    const QString wide_markup = "<b>" + text + "</b>";
    for (const QString& unchanged : {QString(), QStringLiteral("Short tip"), text.left(200) + "\n" + text,
                                     wide_markup})
        EXPECT_EQ(_wrap_tip(unchanged), unchanged);
}

// A blank text gives no tooltip at all rather than a glyph standing alone. _warn_tip escapes what
// it is given, while _warn_tip_rich lets markup through, so file names belong in the first.
TEST(Tooltips, WarnTipTintsTowardTheDeleteInkAndShowsNamesAsWritten) {
    EXPECT_EQ(_warn_tip("   "), "");
    EXPECT_EQ(_warn_tip(""), "");
    EXPECT_EQ(_warn_tip_rich(" \n "), "");

    const QString name = QStringLiteral("Protected: <b>a</b> & b.jpg");
    const QString tip = _warn_tip(name);
    EXPECT_EQ(shown(tip).trimmed(), WARN_TIP_GLYPH.toString() + " " + name);
    EXPECT_FALSE(tip.contains("<b>a</b>"));
    EXPECT_TRUE(_warn_tip_rich("<b>Locked</b>").contains("<b>Locked</b>"));
    EXPECT_EQ(shown(_warn_tip("Line one\nline two")).trimmed(), WARN_TIP_GLYPH.toString() + " Line one\nline two");

    // The fill lies 0.09 (light) or 0.12 (dark) of the way from the raised
    // ground toward the delete ink.
    const QRegularExpression colours(QStringLiteral("background-color:(#[0-9a-fA-F]{6})"));
    for (const auto& [palette, share] :
         {std::pair(plx_theme::make_light(), 0.09), std::pair(plx_theme::make_dark(), 0.12)}) {
        // Applied before the tip is built, because both the tip and the colours read below come
        // from the palette now in force.
        plx_theme::apply_palette(palette);
        const QString warn = _warn_tip("Folder watching is off");
        QStringList found;
        for (auto it = colours.globalMatch(warn); it.hasNext();) found << it.next().captured(1);
        // The tip has two backgrounds, in this order: the plain delete ink, then the tinted fill.
        // The checks below rely on that order.
        ASSERT_EQ(found.size(), 2) << warn.toStdString();
        const QColor ink(_pal(plx_theme::Token::delete_)), ground(_pal(plx_theme::Token::elevated)), fill(found[1]);
        EXPECT_EQ(QColor(found[0]), ink);
        EXPECT_TRUE(warn.contains("color:" + ink.name(), Qt::CaseInsensitive));
        // Measured on the channel where the two lie furthest apart.
        const int channels[3][3] = {{ground.red(), ink.red(), fill.red()},
                                    {ground.green(), ink.green(), fill.green()},
                                    {ground.blue(), ink.blue(), fill.blue()}};
        // The widest gap keeps rounding small. Over a gap of 100 a fill off by one step shifts the
        // share by 0.01, within the tolerance, but over a gap of 10 it would be 0.1.
        const auto* c = std::max_element(std::begin(channels), std::end(channels), [](const auto& x, const auto& y) {
            return std::abs(x[1] - x[0]) < std::abs(y[1] - y[0]);
        });
        // The share of the way covered. With ground 30, ink 230 and fill 54, for example, it is 24
        // / 200 = 0.12.
        const double moved = double((*c)[2] - (*c)[0]) / double((*c)[1] - (*c)[0]);
        EXPECT_NEAR(moved, share, 0.02) << found[1].toStdString();
    }
    // The palette is shared by the whole program, so a definite one is left behind for the tests
    // that run next.
    plx_theme::apply_palette(plx_theme::make_dark());
}
