/*
 * Drives ViewSeg and ResultTabs, two switches built on KitPickGroup, with clicks and keys and then
 * reads back what a user would see or hear: glyph colours, labels, tips, accessible names and
 * painted pixels. The helpers turn pictures and widths into short strings and lists, so that a
 * whole state is compared at once. TabsRow puts the tabs in a window whose width the test sets,
 * which makes them refit before the next check.
 */
#include "kit_events.h"
#include "support/widget_application.h"
#include "ui/kit/labels.h"
#include "ui/kit/pick_tabs.h"
#include "ui/kit/widget_helpers.h"
#include "ui/theme/colours.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>

using namespace plx_ui;
using plx_theme::Token;

namespace {

const QStringList FIVE = {QStringLiteral("Confirmed"), QStringLiteral("Needs a look"), QStringLiteral("Singles"),
                          QStringLiteral("Ruled out"), QStringLiteral("Junk")};
const QStringList GLYPHS = {QStringLiteral("list"), QStringLiteral("grid"), QStringLiteral("maximize")};
const QStringList GLYPH_TIPS = {QStringLiteral("List View"), QStringLiteral("Small"), QStringLiteral("Large")};

// An unset property reads as an empty string, so it matches neither "true" nor "false".
QString prop(const QWidget* w, const char* name) { return w->property(name).toString(); }

// Collects every index the group sends while `act` runs. An empty list means silence, and a signal
// sent twice shows up as two entries, so comparing with a list of one also rules out repeats.
std::vector<int> said_by(KitPickGroup& group, const std::function<void()>& act) {
    std::vector<int> said;
    auto c = QObject::connect(&group, &KitPickGroup::changed, [&](int i) { said.push_back(i); });
    act();
    QObject::disconnect(c);
    return said;
}

// Asks the accessibility interface, as an assistive tool does, so the name may be one put together
// from the labels and not only one that was set on the widget.
QString a11y_name(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }

// The ink of a glyph: its most opaque pixel, without the alpha; none when the
// label shows no picture.
std::optional<QColor> ink_of(const QLabel* glyph) {
    // A label without a pixmap gives a null image, which is told apart here from a picture that is
    // there but fully transparent.
    const QImage image = glyph->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return std::nullopt;
    QColor best(0, 0, 0, 0);
    // The edges of a drawn glyph are partly transparent; the most opaque pixel carries its colour
    // most exactly. Of equally opaque pixels the first is kept.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() > best.alpha()) best = c;
    if (best.alpha() == 0) return std::nullopt;
    best.setAlpha(255);
    return best;
}

// Lets each channel differ by 3, so a wanted 200 accepts 197 to 203; a colour read back from a
// partly transparent pixel can be off by rounding. A missing ink is near nothing.
bool near(std::optional<QColor> got, const QString& want) {
    const QColor w(want);
    return got && std::abs(got->red() - w.red()) <= 3 && std::abs(got->green() - w.green()) <= 3 &&
           std::abs(got->blue() - w.blue()) <= 3;
}

// Which glyphs are in the text ink ('T') or the dim ink ('d'); '?' for neither.
std::string inks(const ViewSeg& seg) {
    // One letter for each glyph in the order of the picks: "ddT" means that only the third is in
    // the text ink. A glyph with no picture gives '?'.
    std::string out;
    for (const QLabel* g : seg.glyphs()) {
        const auto ink = ink_of(g);
        out += near(ink, _pal(Token::text)) ? 'T' : near(ink, _pal(Token::text_dim)) ? 'd' : '?';
    }
    return out;
}

std::vector<int> tab_widths(const ResultTabs& tabs) {
    std::vector<int> out;
    for (const KitPick* t : tabs.picks()) out.push_back(t->width());
    return out;
}

int sum(const std::vector<int>& v) { return std::accumulate(v.begin(), v.end(), 0); }

const std::vector<long long> LARGE_COUNTS = {12345, 2480, 911, 63, 7};

// The tabs in a row of the window, which its owner narrows or widens.
struct TabsRow {
    QWidget owner;
    // Made without a parent; adding it to the owner's layout makes the owner its parent, and the
    // owner deletes it.
    ResultTabs* tabs = new ResultTabs(FIVE);
    TabsRow() {
        auto* box = new QHBoxLayout(&owner);
        // Without margins the tabs get the owner's full width, so the width set below is the room
        // they have to fit into.
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(tabs);
        owner.show();
    }
    void set_width(int width) {
        owner.resize(width, 40);
        // Without this the new width would reach the tabs only when the event loop next runs, and
        // the checks would read the old widths.
        owner.layout()->activate();
    }
    // What the tabs take when nothing presses them, counts shown.
    int natural_total() {
        // Far more than the tabs need, so nothing is cut. The row is left at this width. The sum
        // adds 2 px for each gap: 8 for five tabs.
        set_width(5000);
        return sum(tab_widths(*tabs)) + 2 * int(tabs->picks().size() - 1);
    }
};

}  // namespace

// ---- ViewSeg ------------------------------------------------------------------------------

TEST(ViewSeg, GlyphSwitchStartsOnItsThirdPickSilentlyAndGlyphsFollowEverySelection) {
    ViewSeg seg(GLYPHS, nullptr, true, GLYPH_TIPS);
    EXPECT_EQ(seg.objectName(), QStringLiteral("ViewSeg"));
    EXPECT_EQ(seg.index(), 2);
    ASSERT_EQ(seg.picks().size(), 3u);
    ASSERT_EQ(seg.glyphs().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const KitPick* pick = seg.picks()[std::size_t(i)];
        EXPECT_EQ(pick->objectName(), QStringLiteral("ViewSegBtn"));
        EXPECT_EQ(pick->toolTip(), GLYPH_TIPS[i]);
        EXPECT_EQ(seg.glyphs()[std::size_t(i)]->objectName(), QStringLiteral("ViewSegGlyph"));
        EXPECT_EQ(seg.glyphs()[std::size_t(i)]->text(), QString());
        EXPECT_EQ(prop(seg.glyphs()[std::size_t(i)], "sel"), i == 2 ? "true" : "false");
    }
    // The inks are checked beside the "sel" property because the colour is part of the picture: a
    // glyph has to be drawn anew to change it.
    EXPECT_EQ(inks(seg), "ddT");

    // A click goes through the switch's own selection, so the glyphs follow it.
    EXPECT_EQ(said_by(seg, [&] { plx_test::click(seg.picks()[0]); }), std::vector<int>{0});
    EXPECT_EQ(inks(seg), "Tdd");
    // The pick that takes the key is not the selected one; Return selects the pick it is sent to.
    EXPECT_EQ(said_by(seg, [&] { plx_test::press_key(seg.picks()[1], Qt::Key_Return); }), std::vector<int>{1});
    EXPECT_EQ(inks(seg), "dTd");
    // Set back from elsewhere: no signal, the glyphs still follow; also
    // through a plain pick group.
    EXPECT_TRUE(said_by(seg, [&] { static_cast<KitPickGroup&>(seg).set_index(2, false); }).empty());
    // The call went through a KitPickGroup reference with the signal off, so the glyphs can rely
    // neither on `changed` nor on the caller knowing that this is a ViewSeg.
    EXPECT_EQ(inks(seg), "ddT");
}

TEST(ViewSeg, GlyphsKeepTheirLastInkWhenNoIconCanBeDrawn) {
    {
        // The block ends this scope before the next switch is built, so that one starts with real
        // pictures to keep.
        ScopedNoIcons none;
        ViewSeg bare(GLYPHS, nullptr, true);
        for (const QLabel* g : bare.glyphs()) EXPECT_FALSE(ink_of(g)) << "drawn without icons";
        EXPECT_EQ(bare.picks()[0]->toolTip(), QString());   // no names given
    }
    // The list of tips may be shorter than the glyphs; those past its end get no tip.
    ViewSeg seg(GLYPHS, nullptr, true, {QStringLiteral("List View")});
    EXPECT_EQ(seg.picks()[0]->toolTip(), QStringLiteral("List View"));
    EXPECT_EQ(seg.picks()[2]->toolTip(), QString());
    // From here no icon can be drawn. The selection still moves to the first pick, but the glyphs
    // keep their earlier pictures, with the third in the text ink, and do not go blank.
    ScopedNoIcons none;
    seg.set_index(0);
    EXPECT_EQ(seg.index(), 0);
    EXPECT_EQ(inks(seg), "ddT");
}

// Without the glyph flag the picks carry text labels and glyphs() is empty. It too starts on the
// third pick.
TEST(ViewSeg, TextSwitchMirrorsTheSelectionOntoItsLabels) {
    ViewSeg seg({QStringLiteral("Grid"), QStringLiteral("List"), QStringLiteral("<b>Pairs</b>")});
    EXPECT_FALSE(seg.is_glyphs());
    EXPECT_TRUE(seg.glyphs().empty());
    std::vector<QLabel*> texts;
    for (const KitPick* p : seg.picks()) texts.push_back(p->findChild<QLabel*>(QStringLiteral("ViewSegText")));
    ASSERT_EQ(texts.size(), 3u);
    // Plain text makes "<b>Pairs</b>" appear as typed; Qt's automatic format would take it for
    // markup.
    EXPECT_EQ(texts[2]->textFormat(), Qt::PlainText);
    EXPECT_EQ(a11y_name(seg.picks()[0]), QStringLiteral("Grid"));
    EXPECT_EQ(prop(texts[2], "sel"), QStringLiteral("true"));
    plx_test::click(seg.picks()[1]);
    EXPECT_EQ(prop(texts[1], "sel"), QStringLiteral("true"));
    EXPECT_EQ(prop(texts[2], "sel"), QStringLiteral("false"));
}

// ---- ResultTabs ---------------------------------------------------------------------------

TEST(ResultTabs, CountsAreGroupedHiddenAtZeroAndCarriedByTheTipAndName) {
    ResultTabs tabs(FIVE);
    EXPECT_EQ(tabs.index(), 0);
    EXPECT_EQ(prop(tabs.picks()[0], "sel"), QStringLiteral("true"));
    for (int i = 0; i < 5; ++i) {
        KitPick* tab = tabs.picks()[std::size_t(i)];
        EXPECT_EQ(tab->objectName(), QStringLiteral("ResultTab"));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(tab)->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->toolTip(), FIVE[i]);   // all counts 0 at first
        EXPECT_TRUE(tabs.count_label(i)->text().isEmpty());
    }

    // Four entries for five tabs.
    tabs.set_counts({12345, 0, std::nullopt, 3});   // the fifth keeps its count
    struct Want {
        const char *count, *tip;
        bool shown;
    };
    // Both 0 and nullopt end as an empty, hidden label and a tip of the word alone. Other counts
    // are joined to the word by two spaces, and the accessible name is the same text as the tip.
    const Want want[] = {{"12,345", "Confirmed  12,345", true}, {"", "Needs a look", false},
                         {"", "Singles", false},                {"3", "Ruled out  3", true},
                         {"", "Junk", false}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tabs.count_label(i)->text(), QString::fromUtf8(want[i].count)) << i;
        // The tabs are never shown here, so isVisible() would be false for all of them; isHidden()
        // tells what was set on the label itself.
        EXPECT_EQ(!tabs.count_label(i)->isHidden(), want[i].shown) << i;
        EXPECT_EQ(tabs.picks()[std::size_t(i)]->toolTip(), QString::fromUtf8(want[i].tip)) << i;
        EXPECT_EQ(a11y_name(tabs.picks()[std::size_t(i)]), QString::fromUtf8(want[i].tip)) << i;
    }

    tabs.set_labels({QStringLiteral("Sure"), QStringLiteral("Unsure"), QStringLiteral("a"), QStringLiteral("b"),
                     QStringLiteral("c"), QStringLiteral("surplus")});
    EXPECT_EQ(tabs.word_label(0)->text(), QStringLiteral("Sure"));
    // The tip is put together again from the new word and the count the tab already had.
    EXPECT_EQ(tabs.picks()[0]->toolTip(), QStringLiteral("Sure  12,345"));
    tabs.set_labels({QStringLiteral("Only the first")});
    EXPECT_EQ(tabs.word_label(1)->text(), QStringLiteral("Unsure"));
    // The sixth name was dropped and the shorter list took no tabs away: there are as many words
    // as at the start.
    EXPECT_EQ(tabs.words().size(), 5);
}

TEST(ResultTabs, CountsGoThenMarginsTightenThenEveryTabKeeps44Px) {
    TabsRow row;
    ResultTabs& tabs = *row.tabs;
    tabs.set_counts(std::vector<std::optional<long long>>(LARGE_COUNTS.begin(), LARGE_COUNTS.end()));
    // Measured with the words and counts in this font, so the test depends on no fixed pixel
    // widths. The row stays 5000 wide, and the next two checks look at that state.
    const int natural = row.natural_total();
    // The left margin of a tab's layout shows which of the two paddings is in use.
    auto pad = [&](int i) { return tabs.picks()[std::size_t(i)]->layout()->contentsMargins().left(); };
    auto counts_shown = [&] {
        int n = 0;
        for (int i = 0; i < 5; ++i) n += tabs.count_label(i)->isHidden() ? 0 : 1;
        return n;
    };
    EXPECT_EQ(counts_shown(), 5);
    EXPECT_EQ(pad(4), ResultTabs::PAD);

    row.set_width(natural);   // exactly the room it needs
    EXPECT_EQ(counts_shown(), 5);
    EXPECT_EQ(sum(tab_widths(tabs)) + 8, natural);

    // One pixel too few, and every count goes at once, not just those of the widest tabs; the
    // margins tighten in the same step.
    row.set_width(natural - 1);
    EXPECT_EQ(counts_shown(), 0);
    EXPECT_EQ(pad(0), ResultTabs::PAD_TIGHT);
    const std::vector<int> tight = tab_widths(tabs);
    // Dropping the counts frees more than the one pixel that was missing, and the tabs do not
    // stretch to fill it.
    EXPECT_LT(sum(tight) + 8, natural - 1);
    EXPECT_EQ(tabs.picks()[0]->toolTip(), QStringLiteral("Confirmed  12,345"));   // the hidden count stays readable

    // Scaled into the room less the gaps, none under 44 px; the owner's
    // layout may narrow the row down to where every tab has its 44 px.
    EXPECT_EQ(tabs.minimumSizeHint().width(), 5 * 44 + 4 * 2);
    // 40 px less than the tight tabs need, so that they have to be scaled.
    const int room = sum(tight) + 8 - 40;
    row.set_width(room);
    EXPECT_EQ(tabs.width(), room);
    const std::vector<int> scaled = tab_widths(tabs);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_GE(scaled[i], 44) << i;
        // A tab at exactly 44 may have been held up by the minimum, so only the wider ones must
        // have shrunk.
        if (scaled[i] > 44) {
            EXPECT_LT(scaled[i], tight[i]) << i;
        }
    }
    EXPECT_LT(sum(scaled), sum(tight));
    row.set_width(5 * 44 + 8);
    // Only the lower bound holds here: a long word's share may still come out above 44.
    for (int w : tab_widths(tabs)) EXPECT_GE(w, 44);
    // The word is cut; the tab keeps its whole word and count as the tip.
    EXPECT_EQ(tabs.picks()[1]->toolTip(), QStringLiteral("Needs a look  2,480"));

    // Room again: counts and wide margins come back.
    row.set_width(natural + 100);
    // The same state as at the first wide layout, so being narrow left nothing behind.
    EXPECT_EQ(counts_shown(), 5);
    EXPECT_EQ(pad(2), ResultTabs::PAD);
}

TEST(ResultTabs, UnavailableTabsAreOffDisabledAndTakeNoPress) {
    ResultTabs tabs(FIVE);
    tabs.set_available({true, false, true, false, false});
    // The "off" property each tab should have, the reverse of being enabled. The word and the
    // count carry it as well as the tab.
    const char* want[] = {"false", "true", "false", "true", "true"};
    for (int i = 0; i < 5; ++i) {
        KitPick* tab = tabs.picks()[std::size_t(i)];
        EXPECT_EQ(tab->isEnabled(), QString::fromUtf8(want[i]) == "false") << i;
        for (const QWidget* w : {static_cast<QWidget*>(tab), static_cast<QWidget*>(tabs.word_label(i)),
                                 static_cast<QWidget*>(tabs.count_label(i))})
            EXPECT_EQ(prop(w, "off"), QString::fromUtf8(want[i])) << i << " " << w->objectName().toStdString();
    }
    // A disabled tab sends no signal and leaves the selection where it was; the enabled third one
    // below shows that the same click does work.
    EXPECT_TRUE(said_by(tabs, [&] { plx_test::click(tabs.picks()[1]); }).empty());
    EXPECT_EQ(tabs.index(), 0);
    EXPECT_EQ(said_by(tabs, [&] { plx_test::click(tabs.picks()[2]); }), std::vector<int>{2});

    tabs.set_available({true, true});   // the rest stay as they were
    EXPECT_TRUE(tabs.picks()[1]->isEnabled());
    EXPECT_EQ(prop(tabs.word_label(1), "off"), QStringLiteral("false"));
    EXPECT_EQ(prop(tabs.count_label(4), "off"), QStringLiteral("true"));
}

TEST(ResultTabs, TheBottomLineBreaksOnlyUnderAVisibleSelectedTab) {
    ResultTabs tabs(FIVE);
    tabs.resize(600, 34);
    tabs.show();
    // The line is found by its exact colour, with no tolerance.
    const QColor border(_pal(Token::border));
    // Which of the sampled x positions on the bottom row carry the line.
    auto line_at = [&](std::vector<int> xs) {
        // Paints the tabs into an image and reads its lowest row, so this checks the line as drawn
        // and not just the numbers behind it.
        const QImage shot = tabs.grab().toImage();
        std::string out;
        for (int x : xs) out += shot.pixelColor(x, shot.height() - 1).rgb() == border.rgb() ? '-' : ' ';
        return out;
    };
    const QRect second = tabs.picks()[1]->geometry();
    // Samples both sides of each edge. QRect::right() is the last pixel inside the tab, so right()
    // + 1 is the first one outside. The ends, 0 and 599, show that the line spans the full width.
    const std::vector<int> xs = {0, second.left() - 1, second.left(), second.center().x(), second.right(),
                                 second.right() + 1, 599};
    tabs.set_index(1, false);
    // Two dashes, three blanks, two dashes: the line stops right before the tab and goes on right
    // after it.
    EXPECT_EQ(line_at(xs), "--   --");
    tabs.set_index(9, false);   // none selected
    EXPECT_EQ(line_at(xs), "-------");
    tabs.set_index(1, false);
    tabs.picks()[1]->hide();
    // The hidden tab is still the selected one, but a tab that is not seen opens no gap.
    EXPECT_EQ(line_at(xs), "-------");
}
