#pragma once
// Two pick groups of the main window: the small view switch of text or glyph
// picks, and the folder tabs above the set cards with a count on each tab.
// Both inherit `changed(int)`, `index` and `set_index` from the pick group
// and are styled by the window sheet (`ViewSeg`, `ViewSegBtn`, `ViewSegText`,
// `ViewSegGlyph`; `ResultTabs`, `ResultTab`, `ResultTabText`,
// `ResultTabCount`, with `sel` and `off`). GUI thread only.

#include "ui/kit/picks.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace plx_ui {

class ElideLabel;

// A segmented switch of text picks, or of glyph picks whose tooltips come
// from `names` by position. It starts on its third pick without a signal.
class ViewSeg final : public KitPickGroup {
public:
    static constexpr int GLYPH_PX = 16;

    explicit ViewSeg(const QStringList& options, QWidget* parent = nullptr, bool icons = false,
                     const QStringList& names = {});

    // Selects as the pick group does, then re-tints the glyphs; a pick the
    // user chooses comes through here as well.
    ViewSeg* set_index(int i, bool notify = true) override;
    // Draws each glyph in the live `text` ink when its pick is selected and
    // in `text_dim` otherwise; leaves a glyph as it is when no icon can be
    // drawn for it.
    void retint();

    bool is_glyphs() const { return icons_; }
    // The glyph labels in order (none in the text form); each remembers its
    // icon name in the property `icon`.
    const std::vector<QLabel*>& glyphs() const { return glyphs_; }

private:
    bool icons_;
    std::vector<QLabel*> glyphs_;
};

// The folder tabs above the set cards: one page-tab pick per word with its
// count, packed to the leading side. Counts are grouped in the interface
// language and hidden at 0; when the tabs do not fit, the counts go and the
// margins tighten, then the tabs are scaled, none below 44 px. A tab's
// tooltip and accessible name carry its count, so a hidden count stays
// readable. A 1 px line in the `border` ink runs along the bottom, broken
// under the selected tab so that it reads as attached to the cards below.
class ResultTabs final : public KitPickGroup {
public:
    static constexpr int PAD = 14;         // inner left and right margin of a tab
    static constexpr int PAD_TIGHT = 9;    // the same when the tabs do not fit
    static constexpr int SPACING = 6;      // between a tab's word and its count

    explicit ResultTabs(const QStringList& labels, QWidget* parent = nullptr);

    // New words for the tabs in order; surplus words or tabs stay as they are.
    ResultTabs* set_labels(const QStringList& labels);
    // New counts in order (none counts as 0); surplus counts or tabs stay as
    // they are.
    ResultTabs* set_counts(const std::vector<std::optional<long long>>& counts);
    // Per tab in order: enabled when the flag is true, and `off` "false"/"true"
    // on the tab and its two labels.
    ResultTabs* set_available(const std::vector<bool>& flags);

    const QStringList& words() const { return words_; }
    const std::vector<long long>& counts() const { return counts_; }
    ElideLabel* word_label(int i) const { return words_at_[std::size_t(i)]; }
    QLabel* count_label(int i) const { return counts_at_[std::size_t(i)]; }

    // Down to where every tab is at its 44 px floor, so that an owner's
    // layout can narrow the row and the fitting passes take over.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    std::vector<int> measure(int pad, bool counts_shown);

    QStringList words_;
    std::vector<long long> counts_;
    std::vector<ElideLabel*> words_at_;
    std::vector<QLabel*> counts_at_;
    QHBoxLayout* box_;
};

}  // namespace plx_ui
