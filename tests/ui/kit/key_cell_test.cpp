#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/key_cell.h"

#include <QTableWidget>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

// The column's texts after sorting it ascending.
QStringList sorted_texts(std::vector<QTableWidgetItem*> cells) {
    QTableWidget table(int(cells.size()), 1);
    for (int i = 0; i < int(cells.size()); ++i) table.setItem(i, 0, cells[std::size_t(i)]);
    table.sortItems(0, Qt::AscendingOrder);
    QStringList out;
    for (int i = 0; i < table.rowCount(); ++i) out << table.item(i, 0)->text();
    return out;
}

}  // namespace

TEST(NumCell, SortsByItsNumberNotItsText) {
    // "9 files" sorts after "10 files" as text; 1.5 KB after 900 B.
    EXPECT_EQ(sorted_texts({new NumCell("10 files", 10), new NumCell("9 files", 9), new NumCell("1,200 files", 1200)}),
              (QStringList{"9 files", "10 files", "1,200 files"}));
    EXPECT_EQ(sorted_texts({new NumCell("1.5 KB", 1536), new NumCell("900 B", 900), new NumCell("—", 0)}),
              (QStringList{"—", "900 B", "1.5 KB"}));
    // Without a number on both sides the texts decide.
    EXPECT_EQ(sorted_texts({new NumCell("b", 1), new NumCell("a"), new QTableWidgetItem("c")}),
              (QStringList{"a", "b", "c"}));
}

TEST(WhenCell, SortsByTheRawTimeText) {
    // Shown texts that would sort otherwise; a scan's minutes before a
    // removal's seconds in the same minute.
    EXPECT_EQ(sorted_texts({new WhenCell("z removal", "2026-03-14 09:30:15"), new WhenCell("y scan", "2026-03-14 09:30"),
                            new WhenCell("x older", "2025-12-31 23:59:59")}),
              (QStringList{"x older", "y scan", "z removal"}));
    // A plain cell beside them sorts by text.
    EXPECT_EQ(sorted_texts({new WhenCell("b", "2020-01-01 00:00"), new QTableWidgetItem("a")}), (QStringList{"a", "b"}));
}

TEST(CellTextLt, ComparesTextsAndIsFalseWithoutACell) {
    QTableWidgetItem a("apple"), b("banana");
    EXPECT_TRUE(_cell_text_lt(&a, &b));
    EXPECT_FALSE(_cell_text_lt(&b, &a));
    EXPECT_FALSE(_cell_text_lt(&a, nullptr));
    EXPECT_FALSE(_cell_text_lt(nullptr, &b));
}

TEST(LogStampText, ReadsBothTimeFormsAndKeepsAnythingElse) {
    plx_i18n::set_language("en");
    const QString seconds = _log_stamp_text("2026-03-14 09:30:15");
    const QString minutes = _log_stamp_text("  2026-03-14 09:30 ");
    EXPECT_NE(seconds, "2026-03-14 09:30:15");
    EXPECT_TRUE(seconds.contains("30")) << seconds.toStdString();
    // The short form shows minutes: both forms of one minute read alike.
    EXPECT_EQ(seconds, minutes);
    for (const char* raw : {"yesterday", "2026-13-01 10:00", "2026-03-14", "", "14/03/2026 09:30"})
        EXPECT_EQ(_log_stamp_text(QStringLiteral("  %1 ").arg(raw)), QString(raw)) << raw;
}
