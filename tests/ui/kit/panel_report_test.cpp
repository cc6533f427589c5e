/*
 * Exercises the report section of the panel: rows with a count and size, the folding band that
 * holds them, and the panel head. A band keeps the wish to be open apart from being open, and
 * going live or not live decides how the two meet. Presses only emit what was asked for; the test,
 * as owner, then calls set_open(). Most state is read back through dynamic properties, the values
 * a style sheet can select on. The last test needs a shown panel, since it compares real widths.
 */
#include "support/widget_application.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_report.h"
#include "ui/kit/panel_rows.h"
#include "ui/kit/widget_helpers.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

using namespace plx_ui;

namespace {

// An unset property reads as an empty string, the same as one that was cleared.
QString prop(const QWidget* w, const char* name) {
    return w->property(name).toString();
}

// Counts how often each widget is polished, then lets Fusion do the work. The using line keeps the
// other polish() overloads visible, which the override would hide.
class CountingStyle final : public QProxyStyle {
public:
    CountingStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
    using QProxyStyle::polish;
    void polish(QWidget* w) override {
        ++polished[w];
        QProxyStyle::polish(w);
    }
    // Indexing with a widget that was never polished adds it with a count of 0, so tests can read
    // without checking first.
    std::map<QWidget*, int> polished;
};

// Collects what the band emits while `act` runs. The handler writes to a local list by reference,
// so it must be disconnected before that list is returned.
std::vector<bool> toggles_of(PanelReportBand& band, const std::function<void()>& act) {
    std::vector<bool> said;
    auto c = QObject::connect(&band, &PanelReportBand::toggled, [&](bool open) { said.push_back(open); });
    act();
    QObject::disconnect(c);
    return said;
}

}  // namespace

TEST(PanelReportRow, CountShowsOnlyWithTextAndPartsReplaceAlone) {
    PanelReportRow row(QStringLiteral("Confirmed sets"), QString(), QStringLiteral("2.1 GB"), 1);
    EXPECT_TRUE(row.count_label()->isHidden());
    EXPECT_EQ(prop(row.dot(), "seg"), QStringLiteral("1"));
    EXPECT_EQ(row.key_label()->toolTip(), QString());

    // std::nullopt leaves a part as it is, while an empty string would replace it. Here only the
    // size changes.
    row.set_row(std::nullopt, std::nullopt, QStringLiteral("3 GB"));
    EXPECT_EQ(row.key_label()->text(), QStringLiteral("Confirmed sets"));
    EXPECT_TRUE(row.count_label()->isHidden());
    EXPECT_EQ(row.size_label()->text(), QStringLiteral("3 GB"));

    row.set_row(std::nullopt, QStringLiteral("1,204"));
    EXPECT_FALSE(row.count_label()->isHidden());
    EXPECT_EQ(row.size_label()->text(), QStringLiteral("3 GB"));

    const QString key = QStringLiteral("E:/<archive> & more");
    row.set_row(key);
    EXPECT_EQ(row.key_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.key_label()->text(), key);
    // The document reads the tooltip as rich text, as Qt would show it; getting the same
    // characters back proves that < and & were escaped.
    QTextDocument doc;
    doc.setHtml(row.key_label()->toolTip());
    EXPECT_EQ(doc.toPlainText(), key);

    // Made whole but not clamped: the sheet has no colour for it.
    EXPECT_EQ(prop(PanelReportRow(QString(), QString(), QString(), 7).dot(), "seg"), QStringLiteral("7"));
}

TEST(PanelReportRow, ZeroPolishesOnlyOnChangeAndClicksWhenClickable) {
    // Declared before the row because setStyle() takes no ownership, so the style must outlive the
    // widgets using it.
    CountingStyle style;
    PanelReportRow row(QStringLiteral("Junk files"), QStringLiteral("0"), QStringLiteral("0 B"), 3);
    // A style set on a parent does not reach its children, so each widget whose polishing is
    // counted gets it directly.
    for (QWidget* w : {static_cast<QWidget*>(&row), static_cast<QWidget*>(row.key_label()),
                       static_cast<QWidget*>(row.count_label()), static_cast<QWidget*>(row.size_label())})
        w->setStyle(&style);
    row.ensurePolished();   // as a shown row is
    // Drops the counts of the first polishing, so a 1 below comes from set_zero() alone.
    style.polished.clear();
    row.set_zero(true);
    EXPECT_EQ(style.polished[&row], 1);
    EXPECT_EQ(prop(row.size_label(), "zero"), QStringLiteral("true"));
    row.set_zero(true);
    // The same value again must cost no polishing, so both counts stay at 1.
    EXPECT_EQ(style.polished[&row], 1);
    EXPECT_EQ(style.polished[row.key_label()], 1);

    int clicks = 0;
    QObject::connect(&row, &PanelReportRow::clicked, [&] { ++clicks; });
    // Sends a release with no press before it; for this row the release alone makes the click.
    auto release = [&](Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), button, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&row, &e);
    };
    release(Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    row.make_clickable();
    release(Qt::RightButton);
    release(Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(PanelReportBand, WishToOpenIsHonouredWhenTheBandBecomesLive) {
    PanelReportBand band(QStringLiteral("What was found"));
    band.set_live(false);
    EXPECT_TRUE(band.chevron()->isHidden());
    EXPECT_TRUE(band.mini_bar()->isHidden());
    EXPECT_EQ(band.fold_row()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(prop(band.name_label(), "inert"), QStringLiteral("true"));

    band.set_open(true);
    EXPECT_FALSE(band.is_open());
    // The wish is kept though the band cannot open yet, and set_live(true) below acts on it.
    EXPECT_TRUE(band.wants_open());
    EXPECT_TRUE(toggles_of(band, [&] { band.fold_row()->click(); }).empty());

    band.set_live(true);
    EXPECT_TRUE(band.is_open());
    EXPECT_FALSE(band.content()->isHidden());
    EXPECT_EQ(band.content()->maximumHeight(), QWIDGETSIZE_MAX);   // opened without animation
    EXPECT_EQ(band.chevron()->text(), QStringLiteral("\u25B4"));
    EXPECT_EQ(prop(&band, "open"), QStringLiteral("true"));
    EXPECT_EQ(prop(band.value_label(), "inert"), QString());

    // Not live while open: closed at once, the wish gone.
    band.set_live(false);
    EXPECT_FALSE(band.is_open());
    EXPECT_FALSE(band.wants_open());
    EXPECT_TRUE(band.content()->isHidden());
    EXPECT_EQ(band.content()->maximumHeight(), 0);
    EXPECT_EQ(band.chevron()->text(), QStringLiteral("\u25BE"));
    band.set_live(true);
    // Closing dropped the wish as well, so becoming live again opens nothing.
    EXPECT_FALSE(band.is_open());
}

TEST(PanelReportBand, PressAsksAndHoverOnlyWhileLive) {
    PanelReportBand band(QStringLiteral("How sure it is"));
    // The signal carries the state being asked for: true from a closed band, false from an open
    // one. Without a set_open() in between, a second press would ask for true again.
    EXPECT_EQ(toggles_of(band, [&] { band.fold_row()->click(); }), std::vector<bool>{true});
    EXPECT_FALSE(band.is_open());   // the owner decides
    band.set_open(true, false);
    EXPECT_EQ(toggles_of(band, [&] { band.fold_row()->click(); }), std::vector<bool>{false});

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&band, &enter);
    EXPECT_EQ(prop(band.chevron(), "hover"), QStringLiteral("true"));
    // The pointer leaves before the band stops being live, so a hover seen below could only come
    // from the second enter event.
    QApplication::sendEvent(&band, &leave);
    band.set_live(false);
    QApplication::sendEvent(&band, &enter);
    EXPECT_EQ(prop(&band, "hover"), QString());
}

TEST(PanelReportBand, LineSetsValueBarAndTooltip) {
    PanelReportBand band(QStringLiteral("What was found"));
    EXPECT_EQ(band.fold_row()->toolTip(), QStringLiteral("What was found"));
    band.set_line(QStringLiteral("12 sets"), {{1, 10}, {2, 2}});
    // Name and value are joined by a dash only when there is a value; clearing it below brings
    // back the bare name.
    EXPECT_EQ(band.fold_row()->toolTip(), QStringLiteral("What was found \u2014 12 sets"));
    EXPECT_EQ(band.fold_row()->accessibleName(), QStringLiteral("What was found \u2014 12 sets"));
    EXPECT_EQ(band.mini_bar()->segment_stretches().size(), 2u);
    band.set_line(QString(), {});
    EXPECT_TRUE(band.mini_bar()->segment_stretches().empty());
    EXPECT_EQ(prop(band.mini_bar(), "empty"), QStringLiteral("true"));
    EXPECT_EQ(band.fold_row()->toolTip(), QStringLiteral("What was found"));

    auto* row = new PanelReportRow(QStringLiteral("a"));
    band.content_layout()->addWidget(row);
    // At zero width the body height must still not be negative.
    band.resize(0, 0);
    EXPECT_GE(band.body_height(), 0);
    band.clear_content();
    EXPECT_EQ(band.content_layout()->count(), 0);
}

TEST(PanelHead, CollapseButtonFallsBackToAGlyphWithoutIcons) {
    {
        // Lasts only for this block, so the head made after it finds the icons again.
        ScopedNoIcons none;
        PanelHead head;
        EXPECT_EQ(head.collapse_button()->text(), QStringLiteral("\u2039"));
        EXPECT_TRUE(head.collapse_button()->icon().isNull());
    }
    PanelHead head;
    EXPECT_FALSE(head.collapse_button()->icon().isNull());
    EXPECT_EQ(head.collapse_button()->toolTip(), QStringLiteral("Collapse the panel to its icon rail"));
    EXPECT_EQ(head.brand()->text(), QStringLiteral("Quobrix"));
    EXPECT_EQ(head.subtitle()->font().capitalization(), QFont::AllUppercase);
    QTextDocument tip;   // "Duplicate photo & file finder", shown as written
    tip.setHtml(head.subtitle()->toolTip());
    // The tooltip is read back as rich text, so its ampersand must have been escaped to match the
    // label.
    EXPECT_EQ(tip.toPlainText(), head.subtitle()->text());
    EXPECT_FALSE(head.mark()->pixmap().isNull());
    int collapses = 0;
    QObject::connect(&head, &PanelHead::collapse_clicked, [&] { ++collapses; });
    head.collapse_button()->click();
    EXPECT_EQ(collapses, 1);
}

// A value longer than the column the values share (a long word of another
// language) takes the room it needs from the band's name, never cut itself.
TEST(PanelReportBand, ALongValueIsShownWholeAndTheNameGivesWay) {
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    auto* band = new PanelReportBand(QStringLiteral("What was found"));
    column->addWidget(band);
    band->set_line(QString::fromUtf8("مطابقة تمامًا: 100%"), {});
    panel.resize(300, 80);
    // Widths mean something only after the layout has run, hence showing the panel and processing
    // events before measuring.
    panel.show();
    QApplication::processEvents();
    ElideLabel* value = band->value_label();
    // horizontalAdvance() is the width of the whole text in the label's font; a narrower label
    // would have to cut it.
    EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(value->text()));
    // A short one keeps the shared column.
    band->set_line(QStringLiteral("100%"), {});
    QApplication::processEvents();
    // The column must shrink back to its shared width, not keep the room taken by the longer
    // value.
    EXPECT_EQ(value->width(), PanelReportBand::W_VAL);
}
