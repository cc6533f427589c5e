#pragma once
// The strip of equal-width tabs at the top of the side panel, with an accent
// pill that slides to the chosen tab. The pill carries a copy of the names in
// the ink over the accent, kept exactly over the names beneath, so the name
// under the pill reads in that ink at every step of a slide. Styled by the
// panel sheet (`PanelTabs`, `PanelTabRow`, `PanelTab`, `PanelPill`,
// `PanelTabOn`). GUI thread only.

#include <QPointer>
#include <QPropertyAnimation>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace plx_ui {

class PanelTabs : public QWidget {
    Q_OBJECT
public:
    static constexpr int MS = 240;   // slide time
    static constexpr int PAD = 3;    // inset of the tabs and the pill on every side
    static constexpr int H = 30;

    explicit PanelTabs(const QStringList& names, QWidget* parent = nullptr);

    int index() const { return index_; }
    // Clamps i to the tabs; slides the pill when asked, the index moved and
    // motion is allowed, else puts it there at once. `changed` when notify,
    // also when the index stayed.
    PanelTabs* set_index(int i, bool notify = true, bool animate = true);
    // The width at which every name fits whole; 0 without names.
    int natural_width() const;

    // Tab i of n at the strip's width: (x, width).
    static std::pair<int, int> span_of(int i, int n, int width);
    // The slide, made on the first one; null before.
    QPropertyAnimation* slide() const { return slide_; }
    QWidget* pill() const { return pill_; }
    QWidget* copy_row() const { return copy_row_; }
    const std::vector<QLabel*>& tab_labels() const { return base_labels_; }
    const std::vector<QLabel*>& pill_labels() const { return pill_labels_; }

signals:
    void changed(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();
    QRect target() const;
    void align_copy();

    QStringList names_;
    int index_ = 0;
    QWidget* base_row_;
    QWidget* pill_;
    QWidget* copy_row_;
    std::vector<QLabel*> base_labels_;
    std::vector<QLabel*> pill_labels_;
    QPointer<QPropertyAnimation> slide_;
};

// ---- The result tabs' fitting, without widgets -------------------------------------------

inline constexpr int RESULT_TAB_PAD = 14;         // inner left and right margin of a tab
inline constexpr int RESULT_TAB_PAD_TIGHT = 9;    // the same when the tabs do not fit
inline constexpr int RESULT_TAB_MIN_W = 44;       // no tab is scaled below this
inline constexpr int RESULT_TAB_GAP = 2;

struct ResultTabsFit {
    std::vector<int> widths;
    int pad = RESULT_TAB_PAD;
    bool counts_shown = true;
};
// The tabs' natural widths with this inner margin, counts shown or hidden.
using ResultTabMeasure = std::function<std::vector<int>(int pad, bool counts_shown)>;

// The widths of the tabs in `room` px: natural with counts; when that is too
// wide, tight margins without counts; when still too wide, scaled to the room
// less the gaps, none below RESULT_TAB_MIN_W. Without room yet (0 or less)
// the natural widths, counts shown.
ResultTabsFit fit_result_tabs(int room, const ResultTabMeasure& measure);

// A tab's count as shown: grouped in the interface language, empty for 0.
QString result_tab_count(long long count);
// A tab's tooltip and accessible name: the word, and with a count two spaces
// and the grouped count, so a hidden count stays readable.
QString result_tab_tip(const QString& word, long long count);

// The x runs (first, last pixel) of the line under the tabs across `width`:
// one run, or the two either side of the selected visible tab's [left, right).
std::vector<std::pair<int, int>> result_tabs_line(int width, std::optional<std::pair<int, int>> selected);

}  // namespace plx_ui
