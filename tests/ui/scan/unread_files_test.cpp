// The unread files: the reason line, the dialog's head, rows, note and
// sorting, and the copied list, fed as a worker's register would.

#include "ui/scan/unread_files.h"

#include "support/widget_application.h"

#include <QLabel>
#include <QTableWidget>

#include <gtest/gtest.h>

using plx_ui::UnreadFilesDialog;
using plx_ui::UnreadRows;

namespace {

// Makes n distinct paths spread over seven folders, with odd indexes locked and even ones gone.
// Index 9, for instance, gives /lib/f2/p9.jpg, locked.
UnreadRows rows_of(int n) {
    UnreadRows rows;
    for (int i = 0; i < n; ++i)
        rows.emplace_back(QStringLiteral("/lib/f%1/p%2.jpg").arg(i % 7).arg(i), i % 2 ? QStringLiteral("locked")
                                                                                      : QStringLiteral("gone"));
    return rows;
}

}  // namespace

TEST(UnreadFiles, ReasonLineKeepsKnownReasonsInOrder) {
    EXPECT_EQ(plx_ui::_unread_reason_line({{QStringLiteral("locked"), 3}, {QStringLiteral("gone"), 1}}),
              "3 locked  ·  1 gone");
    // A reason the line does not know is left out along with its count, so the two changed files
    // vanish and just the broken ones remain, their number grouped in thousands.
    EXPECT_EQ(plx_ui::_unread_reason_line({{QStringLiteral("changed"), 2}, {QStringLiteral("broken"), 1200}}),
              "1,200 broken");
    EXPECT_EQ(plx_ui::_unread_reason_line({}), "");
}

TEST(UnreadFiles, HeadRowsAndNoteByHowManyWereNamed) {
    struct Case {
        const char* name;
        int rows;
        std::int64_t total;
        const char* head;
        const char* note;   // null: none
    };
    // The rows are the files that could be named and the total is how many were skipped. When the
    // two are equal there is no note. When the total is larger, 500 rows read as a capped list,
    // but 30 rows of 40 read as files that failed without a path.
    const Case cases[] = {
        {"capped", 500, 1200, "1,200 files were skipped", "Showing the first 500 of 1,200."},
        {"unnamed", 30, 40, "40 files were skipped", "30 of 40 could be named — the rest failed without a path."},
        {"all named", 3, 3, "3 files were skipped", nullptr},
        {"one", 1, 1, "1 file was skipped", nullptr},
    };
    for (const Case& c : cases) {
        UnreadFilesDialog d(rows_of(c.rows), c.total);
        EXPECT_EQ(d.head()->text(), QString::fromUtf8(c.head)) << c.name;
        EXPECT_EQ(d.table()->rowCount(), c.rows) << c.name;
        if (c.note) {
            // ASSERT, because the next line reads through the pointer.
            ASSERT_NE(d.note(), nullptr) << c.name;
            EXPECT_EQ(d.note()->text(), QString::fromUtf8(c.note)) << c.name;
        } else {
            EXPECT_EQ(d.note(), nullptr) << c.name;
        }
    }
}

TEST(UnreadFiles, SortsByWordAndByCaseFoldedFolderAndCopiesTheWorkersOrder) {
    const UnreadRows rows = {{QStringLiteral("/b/Zed/one.jpg"), QStringLiteral("locked")},
                             {QStringLiteral("/b/alpha/two<b>.jpg"), QStringLiteral("odd")},
                             {QStringLiteral("/B/Mid/three.jpg"), QStringLiteral("gone")}};
    UnreadFilesDialog d(rows, 3);
    QTableWidget* t = d.table();
    // No sort has been asked for yet, so this is the dialog's opening order, already by word
    // although the input came as locked, odd, gone.
    QStringList words;
    for (int r = 0; r < t->rowCount(); ++r) words << t->item(r, 0)->text();
    EXPECT_EQ(words, QStringList({"Gone", "Locked", "odd"})) << "by the word; an unknown code shows itself";
    // With case folded the folders run alpha, Mid, Zed. A plain comparison of characters would put
    // /B/Mid first and /b/Zed before /b/alpha, giving three, one, two.
    t->sortItems(2, Qt::AscendingOrder);
    QStringList files;
    for (int r = 0; r < t->rowCount(); ++r) files << t->item(r, 1)->text();
    EXPECT_EQ(files, QStringList({"two<b>.jpg", "three.jpg", "one.jpg"}));
    // The item's own text is empty because a label in the cell shows the folder. The sort above
    // therefore can't rest on that text.
    EXPECT_TRUE(t->item(0, 2)->text().isEmpty());
    auto* label = qobject_cast<QLabel*>(t->cellWidget(0, 2));
    ASSERT_NE(label, nullptr);
    // Qt guesses whether a tool tip is rich text, so a path containing <b> must be escaped there.
    // The label is told outright that its text is plain.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->toolTip().contains(QStringLiteral("<b>.jpg"))) << "markup in a path is escaped";
    // Checked after the table was sorted: the copy keeps the input order and the raw codes, with a
    // tab between code and path and no line break at the end.
    EXPECT_EQ(d.copy_text(), "locked\t/b/Zed/one.jpg\nodd\t/b/alpha/two<b>.jpg\ngone\t/B/Mid/three.jpg");
}
