/*
 * Compares a TallColumn in a GlideScrollArea with a QVBoxLayout in a QScrollArea while the content
 * fits under the cap, then checks the tall pair alone once it does not. The List template builds
 * the same column for either pair of types, and natural_top supplies the tops that unsqueezed rows
 * should have. Past the cap the scroll bar spans the full content while the host widget stays
 * short, and base() accounts for the difference. Each scroll processes events before positions are
 * read, so layout work still queued cannot skew a comparison.
 */
#include "support/widget_application.h"
#include "ui/kit/glide_scroll.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

using namespace plx_ui;

namespace {

// A results-like column: margins, spacing, rows of one height, a hidden row
// and a stretch at the end.
template <class Area, class Column>
struct List {
    Area area;
    Column* column;
    std::vector<QWidget*> rows;

    List(int count, int row_h, int cap = 0) {
        area.resize(400, 300);
        area.setFrameShape(QFrame::NoFrame);   // as the program's style sheet has it
        area.setWidgetResizable(true);
        auto* host = new QWidget;
        column = new Column(host);
        column->setContentsMargins(20, 10, 20, 20);
        column->setSpacing(18);
        // The host's minimum height follows the rows. A resizable area does not shrink its widget
        // below that minimum, and this is what gives the bar a range.
        column->setSizeConstraint(QLayout::SetMinimumSize);
        // The branch is dropped at compile time for QVBoxLayout, which has no set_cap. A cap of 0
        // keeps the column's default.
        if constexpr (std::is_same_v<Column, TallColumn>)
            if (cap > 0) column->set_cap(cap);
        for (int i = 0; i < count; ++i) {
            auto* row = new QLabel(QString::number(i), host);
            row->setFixedHeight(row_h);
            column->addWidget(row);
            rows.push_back(row);
        }
        // A hidden row takes neither height nor spacing, and natural_top counts on that. Lists of
        // three rows or fewer keep all of theirs.
        if (count > 3) rows[2]->hide();
        column->addStretch(1);
        area.setWidget(host);
        area.show();
        // The queued layout work has to run first, or the bar would still have its old range when
        // a test reads it.
        QApplication::processEvents();
    }
    QScrollBar* bar() { return area.verticalScrollBar(); }
    // A row's top in the viewport.
    int at(int i) { return rows[i]->mapTo(area.viewport(), QPoint(0, 0)).y(); }
    void scroll(int value) {
        bar()->setValue(value);
        QApplication::processEvents();
    }
};

// Where the column puts row i with nothing squeezed (row 2 hidden).
int natural_top(int i, int row_h) {
    // With 100 px rows, row 5 has four shown rows before it, so its top is 10 + 4 * 118 = 482.
    const int shown_before = i - (i > 2 ? 1 : 0);
    return 10 + shown_before * (row_h + 18);
}

}  // namespace

TEST(TallColumn, WithinItsCapItLaysOutAsAPlainColumnInAPlainScrollArea) {
    List<GlideScrollArea, TallColumn> ours(40, 30);
    List<QScrollArea, QVBoxLayout> plain(40, 30);
    ASSERT_EQ(ours.column->base(), 0);
    EXPECT_EQ(ours.bar()->maximum(), plain.bar()->maximum());
    EXPECT_EQ(ours.area.widget()->size(), plain.area.widget()->size());
    // The last value jumps back from the far end, so positions must also be right after moving up.
    for (const int value : {0, 137, ours.bar()->maximum(), 5}) {
        ours.scroll(value);
        plain.scroll(value);
        EXPECT_EQ(ours.area.content_top(), value);
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(ours.rows[i]->geometry(), plain.rows[i]->geometry()) << "row " << i;
            EXPECT_EQ(ours.at(i), plain.at(i)) << "row " << i << " at " << value;
        }
    }
    // A short list fills the viewport, as the plain area's does.
    List<GlideScrollArea, TallColumn> short_ours(2, 30);
    List<QScrollArea, QVBoxLayout> short_plain(2, 30);
    EXPECT_EQ(short_ours.area.widget()->geometry(), short_plain.area.widget()->geometry());
    EXPECT_EQ(short_ours.bar()->maximum(), 0);
}

TEST(TallColumn, PastItsCapEveryRowCanBeScrolledToAtItsOwnHeight) {
    constexpr int rows = 400, row_h = 100, cap = 20'000;
    List<GlideScrollArea, TallColumn> list(rows, row_h, cap);
    // Row 399 starts at 10 + 398 * 118 = 46,974. Its height and the bottom margin bring the full
    // length to 47,094, more than twice the cap.
    const int full = natural_top(rows - 1, row_h) + row_h + 20;
    EXPECT_LE(list.area.widget()->height(), cap);
    EXPECT_EQ(list.bar()->maximum(), full - list.area.viewport()->height());

    const int vh = list.area.viewport()->height();
    for (const int value : {0, 9'000, 30'000, list.bar()->maximum(), 12'345, 0}) {
        list.scroll(value);
        // Every row at its place, those far above or below the viewport too.
        int seen = 0;
        for (int i = 0; i < rows; ++i) {
            if (i == 2) continue;
            const int top = natural_top(i, row_h) - value;
            EXPECT_EQ(list.at(i), top) << "row " << i << " at " << value;
            EXPECT_EQ(list.rows[i]->height(), row_h);
            if (top + row_h > 0 && top < vh) ++seen;
        }
        EXPECT_GE(seen, 2) << value;
        EXPECT_EQ(list.area.content_top(), value - list.column->base());
    }
    EXPECT_EQ(list.column->base(), 0);   // back at the top

    // Scrolled to from the top, a row near the end comes into view.
    list.area.ensureWidgetVisible(list.rows[rows - 5], 0, 10);
    QApplication::processEvents();
    EXPECT_GE(list.at(rows - 5), 0);
    EXPECT_LE(list.at(rows - 5) + row_h, vh);
    EXPECT_GT(list.column->base(), 0);

    // Rows added at the end lengthen the range.
    for (int i = 0; i < 50; ++i) {
        auto* row = new QLabel(list.area.widget());
        row->setFixedHeight(row_h);
        // Inserting before the last item keeps the stretch at the end. Each new row adds 118 px,
        // 5,900 in all.
        list.column->insertWidget(list.column->count() - 1, row);
    }
    QApplication::processEvents();
    EXPECT_EQ(list.bar()->maximum(), full + 50 * (row_h + 18) - vh);
}

TEST(TallColumn, AListTallerThanQtAllowsNeedsNoOversizedWidget) {
    QStringList warnings;
    static QStringList* sink = nullptr;
    // A lambda converts to a plain function pointer only without captures, so the handler reaches
    // the local list through a static pointer.
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (sink) sink->append(m);
    });
    {
        // 2,000 rows of 12,000 px: 24 million px, past QWIDGETSIZE_MAX.
        List<GlideScrollArea, TallColumn> list(2'000, 12'000);
        EXPECT_LE(list.area.widget()->height(), TallColumn::CAP);
        EXPECT_GT(list.bar()->maximum(), QWIDGETSIZE_MAX);
        list.scroll(list.bar()->maximum());
        const int last = 1'999;
        // At the end of the range the last row and the 20 px bottom margin finish exactly at the
        // viewport's lower edge.
        EXPECT_EQ(list.at(last) + 12'000 + 20, list.area.viewport()->height());
        EXPECT_EQ(list.rows[last]->height(), 12'000);
    }
    qInstallMessageHandler(previous);
    sink = nullptr;
    for (const QString& w : warnings) EXPECT_FALSE(w.contains(QStringLiteral("largest allowed size"))) << w.toStdString();
}
