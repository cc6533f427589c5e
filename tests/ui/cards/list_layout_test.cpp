// The list view's headings and rows: widths, dropped columns and cells that
// stay under their headings.

#include "cards_support.h"
#include "ui/cards/list_layout.h"
#include "ui/services/card_tables.h"
#include "support/temp_tree.h"

#include <QApplication>
#include <QVBoxLayout>

#include <QLabel>
#include <QPushButton>

using namespace plx_ui;
using plx_test::CardsTest;
using plx_test::photo;

namespace {

// The x of each column's left edge in a laid-out widget.
int left_of(const QWidget* cell, const QWidget* root) { return cell->mapTo(root, QPoint(0, 0)).x(); }

// Reads the column key each heading carries in its "col" property, in the order of the cells. The
// badges heading has an empty key, so it is given a name here to make the lists comparable.
QStringList heading_keys(const ListHead& head) {
    QStringList keys;
    for (QWidget* cell : head.cells()) {
        const QString key = cell->property("col").toString();
        keys << (key.isEmpty() ? QStringLiteral("badges") : key);
    }
    return keys;
}

}  // namespace

TEST_F(CardsTest, TheFolderColumnGoesWithFullPathsAtAnyWidth) {
    // 0 stands for a list not yet measured; 600 and 5000 are a narrow and a wide one. The folder
    // heading must be gone in each case, so the choice cannot come from the width.
    for (const int avail : {0, 600, 5000}) {
        ui_state().show_paths = true;
        // The header builder takes no width and reads this shared state, so both fields have to be
        // set before the header and the row are built.
        ui_state().list_avail = avail;
        const std::unique_ptr<ListHead> head(_build_list_header());
        EXPECT_FALSE(heading_keys(*head).contains(QStringLiteral("folder"))) << avail;
        ThumbnailCard row(photo("/pics/trip/a.jpg"), {}, {.list_mode = true});
        EXPECT_EQ(row.folder_label, nullptr);
        EXPECT_EQ(row.name_label->text(), QStringLiteral("/pics/trip/a.jpg"));
    }
}

TEST_F(CardsTest, AnUnmeasuredListDropsNothingAndNarrowOnesDropInOrder) {
    ui_state().list_avail = 0;
    EXPECT_TRUE(_list_dropped_cols().empty());
    const std::unique_ptr<ListHead> all(_build_list_header());
    EXPECT_EQ(heading_keys(*all), (QStringList{"badges", "name", "size", "res", "age", "created", "match", "folder"}));
    // Each narrower width drops the next column of the order.
    std::vector<std::size_t> counts;
    // The widths go down, so the number of dropped columns may stay equal or grow but must not
    // shrink. A column that came back at a narrower width would break the sorted order.
    for (const int avail : {2400, 900, 700, 300}) counts.push_back(_list_dropped_cols(avail).size());
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    const auto narrow = _list_dropped_cols(300);
    // The list is in dropping order, not in screen order: created goes first and size last. Even
    // at 300 the badges, name and folder columns remain.
    EXPECT_EQ(narrow, (std::vector<QStringView>{u"created", u"res", u"match", u"age", u"size"}));
    EXPECT_TRUE(_list_dropped_cols(5000).empty());
}

TEST_F(CardsTest, ALongHeadingWidensItsColumnInHeadingAndRowsAlike) {
    const ListColWidths english = _list_col_widths();
    EXPECT_EQ(english.of(u"match"), 56);
    // The name column reports 0, so it has no fixed width of its own, unlike match with its 56.
    EXPECT_EQ(english.of(u"name"), 0);
    EXPECT_GE(english.of(u"badges"), 106);
    // A heading wider than its least width: the German "Auflösung" is still
    // under 94, so widen by the font instead.
    QFont big = QApplication::font();
    // Copied before the pixel size is changed, because the application font is shared by the whole
    // process and must be put back at the end for later tests.
    const QFont was = big;
    big.setPixelSize(30);
    QApplication::setFont(big);
    const ListColWidths wide = _list_col_widths();
    // The width is measured with the sort arrow in the text, so the heading still fits when the
    // list is sorted by that column; 4 px are added to the text's advance.
    const int expected = QFontMetrics(big).horizontalAdvance(QStringLiteral("Match \u25B2")) + 4;
    EXPECT_EQ(wide.of(u"match"), expected);
    // An unmeasured list drops no column. With a narrow width left in the state, the match heading
    // could be missing and cell() would return null on the next check.
    ui_state().list_avail = 0;
    const std::unique_ptr<ListHead> head(_build_list_header());
    EXPECT_EQ(head->cell(u"match")->minimumWidth(), expected);
    ThumbnailCard row(photo("/p/a.jpg"), {}, {.sim = 90, .list_mode = true});
    EXPECT_EQ(row.match_label->minimumWidth(), expected);
    QApplication::setFont(was);
}

TEST_F(CardsTest, RowCellsStayUnderTheirHeadingsWhenColumnsDropOrCellsAreMissing) {
    plx_test::TempTree tree;
    // The path names a picture inside an archive, with ">" between the archive file and the
    // member. The archive itself holds just the two bytes "PK".
    const QString zip = tree.write("a.zip", "PK") + QStringLiteral(">b/c.jpg");
    // 0 keeps all the columns, while 820 goes through the choice by width. The same alignment has
    // to hold in both.
    for (const int avail : {0, 820}) {
        SCOPED_TRACE(avail);
        ui_state().list_avail = avail;
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        // Without margins and spacing, heading and rows each get the full width of the host, so a
        // difference in x comes from the cells themselves.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The header, the layout and both rows have the host as parent and are deleted with it at
        // the end of each round.
        auto* head = _build_list_header(&host);
        column->addWidget(head);
        plx_models::PhotoFields f;
        f.width = 4000;
        f.height = 3000;
        f.created = 1'500'000'000.0;
        auto* plain = new ThumbnailCard(photo("/pics/x/a.jpg", f), {}, {.sim = 97, .list_mode = true}, &host);
        auto* member = new ThumbnailCard(photo(zip), {}, {.list_mode = true}, &host);   // no age, no folder
        plain->set_capture_time(1'600'000'000.0);   // the Age cell keeps its place, empty
        column->addWidget(plain);
        column->addWidget(member);
        column->addStretch(1);
        host.resize(1200, 300);
        host.show();
        // Cells have their final positions only once the host is shown and the pending layout
        // events have run; the coordinates read below would be meaningless before that.
        QCoreApplication::processEvents();
        // Called without a width, it reads the same shared state the header was built from, so the
        // expected gaps match the header of this round.
        const auto dropped = _list_dropped_cols();
        for (ThumbnailCard* row : {plain, member}) {
            const std::vector<std::pair<QStringView, QWidget*>> cells = {
                {u"name", row->name_label},   {u"size", row->meta_label},
                {u"res", row->res_label},     {u"age", row->age_label},
                {u"created", row->created_label}, {u"match", row->match_label},
                {u"folder", row->folder_label},
            };
            for (const auto& [key, cell] : cells) {
                QPushButton* heading = head->cell(key);
                const bool gone = std::find(dropped.begin(), dropped.end(), key) != dropped.end();
                // A heading is null exactly when its column was dropped. This is checked before
                // the cell, so it also covers columns for which the row has no widget.
                EXPECT_EQ(heading == nullptr, gone) << key.toString().toStdString();
                if (!cell) continue;   // a missing cell: its place is checked by the cells after it
                // A dropped column's cell still exists in the row and is merely hidden, and a
                // hidden widget has no useful position. Its missing heading would also be a null
                // pointer in the checks below.
                if (gone) {
                    EXPECT_TRUE(cell->isHidden()) << key.toString().toStdString();
                    continue;
                }
                EXPECT_EQ(left_of(cell, &host), left_of(heading, &host)) << key.toString().toStdString();
                // Name and folder are compared by left edge only; the other columns must also
                // match their heading in width, or the cells after them would drift.
                if (key != u"name" && key != u"folder")
                    EXPECT_EQ(cell->width(), heading->width()) << key.toString().toStdString();
            }
        }
    }
}

TEST_F(CardsTest, TheActionCellFitsTheMarkBoxAndTheOpenButton) {
    const int actions = _list_actions_width();
    EXPECT_GE(actions, 118);
    ThumbnailCard row(photo("/p/a.jpg"), {}, {.list_mode = true});
    // The open button takes 34 px and 6 more are left over, which makes the 40. With the least
    // action width of 118 the mark box gets 78.
    EXPECT_EQ(row.checkbox->minimumWidth(), actions - 40);
    EXPECT_EQ(row.open_btn->minimumWidth(), 34);
    // The box may be up to 6 px narrower than its size hint, but no more, so its text keeps its
    // room if the font or the language makes the hint grow.
    EXPECT_GE(row.checkbox->minimumWidth(), row.checkbox->sizeHint().width() - 6);
}
