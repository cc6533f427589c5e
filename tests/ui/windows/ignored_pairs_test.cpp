// The ignored-pairs manager over a real store in the suite's data home: the
// list cap and the count, thumbnails for the first rows only, names of
// same-named sides, the literal filter, the empty notes, releasing pairs from
// a row and from the selection, and an unreadable store.

#include "i18n/i18n.h"
#include "support/temp_tree.h"
#include "ui/log_capture.h"
#include "ui/windows/ignored_pairs_dialog.h"
#include "windows_support.h"

#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_grouping::_ignore_pairs_add;
using plx_grouping::_ignore_pairs_count;

namespace {

// Most tests fill a real pair store with _ignore_pairs_add, then build the dialog and compare its
// rows and labels with what was stored. The order matters, because the dialog loads its rows while
// it is constructed. Filter text reaches the table through the debounce timer and _reload(). A
// release goes from _on_cell() or _unignore() to the store, and shows up as a lower count, fewer
// rows and a toast on the fake window.
class IgnoredPairs : public plx_test::DataHomeTest {
protected:
    void SetUp() override {
        DataHomeTest::SetUp();
        plx_i18n::set_language("en");
    }
    // The dialog with the filter applied at once (the debounce fired).
    static void filter(IgnoredPairsDialog& dialog, const QString& text) {
        dialog.filter_field()->setText(text);
        // Typing may only start the timer. A failed assertion here leaves this helper but not the
        // calling test.
        ASSERT_TRUE(dialog.debounce_timer()->isActive());
        // Stopped by hand so that a later timeout cannot add a second reload.
        dialog.debounce_timer()->stop();
        dialog._reload();
    }
    static QStringList pair_names(const IgnoredPairsDialog& dialog) {
        QStringList out;
        for (int r = 0; r < dialog.table()->rowCount(); ++r) out << dialog.table()->item(r, 0)->text();
        return out;
    }
    // A fixture member, so it outlives the dialogs that the test bodies create with its address.
    plx_test::FakeWindow window;
};

QString png(plx_test::TempTree& tree, const QString& name) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = tree.path(name);
    // EXPECT rather than ASSERT, because the ASSERT macros work only in functions that return
    // void.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

}  // namespace

TEST_F(IgnoredPairs, ListsTheNewestTwoThousandAndCountsThemAll) {
    plx_test::TempTree tree;
    QStringList many;   // 71 pictures: 2,485 pairs
    for (int i = 0; i < 71; ++i) many << png(tree, QStringLiteral("p%1.png").arg(i));
    ASSERT_EQ(_ignore_pairs_add(many), 2485);
    // Six paths give 6 * 5 / 2 = 15 pairs, which makes 2,500 in total. These files do not exist,
    // so their rows have no picture to load and fewer than 40 rows may carry an icon.
    ASSERT_EQ(_ignore_pairs_add({"/x/1", "/x/2", "/x/3", "/x/4", "/x/5", "/x/6"}), 15);

    IgnoredPairsDialog dialog(&window);
    EXPECT_EQ(dialog.table()->rowCount(), 2000);
    EXPECT_EQ(dialog.count_label()->text(), "2,500 ignored pairs  \u00B7  showing the 2,000 most recent");
    // Pair thumbnails for the first 40 rows only.
    int with_icon = 0;
    for (int r = 0; r < 2000; ++r)
        if (!dialog.table()->item(r, 0)->icon().isNull()) {
            ++with_icon;
            EXPECT_LT(r, IgnoredPairsDialog::MAX_THUMBS);
        }
    // Without this the loop would also pass if no row had a thumbnail.
    EXPECT_GT(with_icon, 0);
}

TEST_F(IgnoredPairs, RowsNameTheSidesAndShowTheirTimes) {
    _ignore_pairs_add({"/t/A/x.jpg", "/t/B/x.jpg"});
    // Added second, so by time it would lead the list; clearing its time below sends it to the
    // end.
    _ignore_pairs_add({"/t/one.jpg", "/t/two & <b>.jpg"});
    {   // a pair carried over from before times were kept
        // The connection lives only in this block, so it is gone before the dialog reads the
        // store.
        plx_store::Connection con = plx_grouping::_ignore_pairs_con();
        con.execute("UPDATE ignore_pairs SET ts = NULL WHERE a = ?", QStringLiteral("/t/one.jpg"));
    }
    IgnoredPairsDialog dialog(&window);
    ASSERT_EQ(dialog.table()->rowCount(), 2);
    // Dated first, the undated pair last.
    EXPECT_EQ(pair_names(dialog),
              QStringList({QStringLiteral("x.jpg  (A)    \u2194    x.jpg  (B)"), QStringLiteral("one.jpg    \u2194    two & <b>.jpg")}));
    EXPECT_NE(dialog.table()->item(0, 1)->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(dialog.table()->item(1, 1)->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(dialog.table()->item(1, 1)->toolTip(), plx_i18n::tr("ignored_no_date"));
    EXPECT_EQ(dialog.table()->item(0, IgnoredPairsDialog::BACK)->text(), "Match again");
    // The tooltip shows the two paths literally.
    EXPECT_TRUE(dialog.table()->item(1, 0)->toolTip().contains("two &amp; &lt;b&gt;.jpg"));
    // Nothing is cut off or filtered out, so the label has no "showing" part.
    EXPECT_EQ(dialog.count_label()->text(), "2 ignored pairs");
}

TEST(IgnoredPairSide, NamesAFolderOnlyWhereTheNamesAgree) {
    struct Case {
        const char* self;
        const char* other;
        const char* shown;
    };
    // Both kinds of slash separate parts, and a doubled one is skipped, so /t/A//x.jpg still gives
    // A. A path that ends in a slash has an empty name, and then no folder is added although both
    // names agree.
    const Case cases[] = {
        {"/t/A/x.jpg", "/t/B/x.jpg", "x.jpg  (A)"},
        {"/t/A/x.jpg", "/t/B/y.jpg", "x.jpg"},
        {"C:\\P\\A\\x.jpg", "C:\\P\\B\\x.jpg", "x.jpg  (A)"},
        {"/x.jpg", "/B/x.jpg", "x.jpg"},          // a folder without a name
        {"/t/A//x.jpg", "/t/B/x.jpg", "x.jpg  (A)"},
        {"/t/A/", "/t/B/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(_side(c.self, c.other), QString::fromUtf8(c.shown)) << c.self;
}

TEST_F(IgnoredPairs, TheFilterTakesEveryCharacterLiterally) {
    _ignore_pairs_add({"/p/100%_off.jpg", "/p/z1.jpg"});
    _ignore_pairs_add({"/p/100x1off.jpg", "/p/z2.jpg"});
    _ignore_pairs_add({"/q/a.jpg", "/q/b.jpg"});
    IgnoredPairsDialog dialog(&window);
    ASSERT_EQ(dialog.table()->rowCount(), 3);

    // As an SQL LIKE pattern, %_ matches any text of at least one character and would keep all
    // three rows; taken literally it fits only the first pair.
    filter(dialog, "%_");
    EXPECT_EQ(pair_names(dialog), QStringList({QStringLiteral("100%_off.jpg    \u2194    z1.jpg")}));
    // The first number stays the store's total; only the second follows the filter.
    EXPECT_EQ(dialog.count_label()->text(), "3 ignored pairs  \u00B7  showing the 1 most recent");
    // Blanks alone count as no filter.
    filter(dialog, "   ");
    EXPECT_EQ(dialog.table()->rowCount(), 3);
    filter(dialog, "nothing-like-this");
    EXPECT_EQ(dialog.table()->rowCount(), 0);
    // The dialog is never shown, so isVisible() would be false for both widgets; isHidden() tells
    // which one was hidden on purpose.
    EXPECT_TRUE(dialog.table()->isHidden());
    EXPECT_FALSE(dialog.empty_note()->isHidden());
    EXPECT_EQ(dialog.empty_note()->text(), "No sets match your filters");
}

TEST_F(IgnoredPairs, AnEmptyStoreSaysSo) {
    IgnoredPairsDialog dialog(&window);
    EXPECT_EQ(dialog.table()->rowCount(), 0);
    EXPECT_EQ(dialog.empty_note()->text(), plx_i18n::tr("no_ignored_pairs"));
    EXPECT_EQ(dialog.count_label()->text(), "0 ignored pairs");
}

TEST_F(IgnoredPairs, MatchAgainReleasesOnePairAndTellsTheWindow) {
    _ignore_pairs_add({"/p/a.jpg", "/p/b.jpg"});
    _ignore_pairs_add({"/p/c.jpg", "/p/d.jpg"});
    _ignore_pairs_add({"/p/e.jpg", "/p/f.jpg"});
    IgnoredPairsDialog dialog(&window);
    // Read before the release, because the reload moves the later rows up.
    const QString released = dialog.table()->item(1, 0)->text();

    dialog._on_cell(1, 0);   // only the "Match again" column acts
    dialog._on_cell(1, 1);
    EXPECT_EQ(_ignore_pairs_count(), 3);
    dialog._on_cell(1, IgnoredPairsDialog::BACK);
    EXPECT_EQ(_ignore_pairs_count(), 2);
    EXPECT_FALSE(pair_names(dialog).contains(released));
    EXPECT_EQ(window.toasts, QStringList({"success: 1 pair will be matched again"}));

    window.shows_sets = true;   // with sets on show the toast says when it shows
    dialog._on_cell(0, IgnoredPairsDialog::BACK);
    EXPECT_EQ(window.toasts.last(),
              "success: 1 pair will be matched again  It shows again on the next scan or regroup.");
}

TEST_F(IgnoredPairs, UnIgnoreSelectedReleasesTheSelectedRowsOnly) {
    _ignore_pairs_add({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});   // three pairs
    IgnoredPairsDialog dialog(&window);
    dialog._unignore();   // nothing selected: nothing happens
    EXPECT_EQ(_ignore_pairs_count(), 3);
    EXPECT_TRUE(window.toasts.isEmpty());

    auto* selection = dialog.table()->selectionModel();
    // Rows widens the one cell to its whole row, and Select adds to the selection, so row 0 stays
    // selected when row 2 joins it. The gap between them shows that the row in the middle is left
    // alone.
    for (const int row : {0, 2})
        selection->select(dialog.table()->model()->index(row, 1),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString kept = dialog.table()->item(1, 0)->text();
    dialog.unignore_button()->click();
    EXPECT_EQ(_ignore_pairs_count(), 1);
    EXPECT_EQ(pair_names(dialog), QStringList({kept}));
    EXPECT_EQ(window.toasts, QStringList({"success: 2 pairs will be matched again"}));
}

TEST_F(IgnoredPairs, AnUnreadableStoreChangesNothingAndSaysSo) {
    _ignore_pairs_add({"/p/a.jpg", "/p/b.jpg"});
    QFile store(plx_const::IGNORE_DB_PATH());
    ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Plain x bytes are no database, so reading the store has to fail.
    store.write(QByteArray(8192, 'x'));
    store.close();
    // Set up before the dialog, whose constructor already tries the read and logs the warning.
    plx_test::LogCapture log;
    IgnoredPairsDialog dialog(&window);
    EXPECT_EQ(dialog.table()->rowCount(), 0);
    EXPECT_EQ(dialog.empty_note()->text(), plx_i18n::tr("ignored_store_unreadable"));
    // Empty rather than "0 ignored pairs", since the real number is unknown.
    EXPECT_TRUE(dialog.count_label()->text().isEmpty());
    EXPECT_EQ(log->at(plx_log::Level::Warning).filter("ignored-pairs store could not be read").size(), 1);
}

TEST_F(IgnoredPairs, ClosingRightAfterTypingRunsNoReload) {
    IgnoredPairsDialog dialog(&window);
    // Construction has already loaded the list, so the test compares with this number and not with
    // zero.
    const int loads = dialog.reloads();
    dialog.filter_field()->setText("a");
    ASSERT_TRUE(dialog.debounce_timer()->isActive());
    dialog.done(QDialog::Accepted);
    // No event loop runs here, so an unchanged reload count alone would not prove much; the
    // stopped timer shows that none can follow.
    EXPECT_FALSE(dialog.debounce_timer()->isActive());
    EXPECT_EQ(dialog.reloads(), loads);
}
