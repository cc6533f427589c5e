#pragma once
// The list view's columns as widgets: their widths in the current language,
// font and style sheet, the width of a row's action cell, the columns that
// give way at a row width, the heading strip and the placing of a row's
// cells so that they stay under their headings. GUI thread.

#include <QFrame>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

class QBoxLayout;
class QPushButton;
class QWidget;

namespace plx_ui {

// A width per column of LIST_COLS, 0 for the stretch columns.
struct ListColWidths {
    std::vector<std::pair<QStringView, int>> widths;
    int of(QStringView key) const;
};

// Measured afresh for every language, font and sheet: "badges" the larger of its least width and
// the badge need; every other fixed column the larger of its least width and
// its heading with " ▲" plus 4, in the application font.
ListColWidths _list_col_widths();
// The least width of the badge cell: the wider verdict chip plus 4 plus the
// "oldest" chip, as styled; cached per language, font and style sheet.
int _badge_cell_need();
// The action cell: at least LIST_ACTIONS_W, or the Mark box's text plus its
// check box chrome plus 6 and 34 for the open-location button.
int _list_actions_width();
// The columns hidden at a row width (default: the width of the last full
// render).
std::vector<QStringView> _list_dropped_cols(std::optional<int> avail = std::nullopt);
// The same from widths already measured.
std::vector<QStringView> list_dropped_cols_for(const ListColWidths& widths, int actions_width, int avail);

// The heading strip of a list (object name ListHead): a cell per shown
// column, the sortable ones flat buttons with `col` set to their key.
class ListHead final : public QFrame {
public:
    explicit ListHead(QWidget* parent = nullptr);
    // The sortable heading of a shown column, or null.
    QPushButton* cell(QStringView key) const;
    // The heading cells in display order (sortable or not).
    const std::vector<QWidget*>& cells() const { return cells_; }

private:
    std::vector<QWidget*> cells_;
};
ListHead* _build_list_header(QWidget* parent = nullptr);

// Adds the cell of column `key` to a row: a dropped column's cell is hidden
// and not laid out; a missing cell (null) keeps its column's place (a
// stretch holder ListColHold, or an empty widget of the fixed width); a present
// cell gets its width or stretch and its column's alignment.
void add_list_cell(QBoxLayout* row, QStringView key, QWidget* cell, const ListColWidths& widths,
                   const std::vector<QStringView>& dropped);

}  // namespace plx_ui
