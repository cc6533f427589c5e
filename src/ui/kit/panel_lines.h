#pragma once
// The small display pieces of the side panel: section and dim labels,
// name–value lines, texts with an action, split lines, meter bars, folder
// meters and the report's 30 px mini bar. They hold only their texts and
// fractions; the sheet styles them by object name (`PanelLineRow`,
// `PanelBarFill`, `PanelMiniSeg` …) and the properties `hot`, `empty`, `seg`
// and `warn`. Every text is shown as written, never as markup. GUI thread only.

#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QPushButton;

namespace plx_ui {

class ElideLabel;

// The key handler of clickable lines and pairs: true (the caller emits
// `clicked` and accepts the key) for Space, Return or Enter on a widget made
// clickable; false otherwise, the key then going to the base handling.
bool _row_key_activates(bool clickable, const QKeyEvent* event);

// A word-wrapped section heading.
class PanelSec : public QLabel {
public:
    explicit PanelSec(const QString& text = {}, QWidget* parent = nullptr);
};

// A word-wrapped dim line; its owner may set `warn`.
class PanelDim : public QLabel {
public:
    explicit PanelDim(const QString& text = {}, QWidget* parent = nullptr);
};

// A name on the left and a value on the right.
class PanelLine : public QWidget {
    Q_OBJECT
public:
    explicit PanelLine(const QString& text = {}, const QString& value = {}, QWidget* parent = nullptr);
    PanelLine* set_value(const QString& value);
    // Pointing hand, strong focus; presses and Space, Return, Enter click it.
    PanelLine* make_clickable();
    bool is_clickable() const { return clickable_; }
    QLabel* name_label() const { return name_; }
    QLabel* value_label() const { return value_; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool clickable_ = false;
    QLabel* name_;
    QLabel* value_;
};

// An eliding text with an optional action button. Every left press on the
// row outside the button clicks it; keys only once made clickable.
class PanelPair : public QWidget {
    Q_OBJECT
public:
    explicit PanelPair(const QString& text = {}, const QString& action = {}, QWidget* parent = nullptr);
    PanelPair* set_text(const QString& text);
    // The button is shown only while its text is non-empty.
    PanelPair* set_action(const QString& action);
    PanelPair* make_clickable();
    ElideLabel* name_label() const { return name_; }
    QPushButton* action_button() const { return act_; }

signals:
    void clicked();
    void acted();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool clickable_ = false;
    ElideLabel* name_;
    QPushButton* act_;
};

// An eliding left text and a right text.
class PanelSplit : public QWidget {
public:
    explicit PanelSplit(const QString& left = {}, const QString& right = {}, QWidget* parent = nullptr);
    PanelSplit* set_both(const QString& left, const QString& right);
    ElideLabel* left_label() const { return left_; }
    QLabel* right_label() const { return right_; }

private:
    ElideLabel* left_;
    QLabel* right_;
};

// One or more 7 px meter segments side by side, 10 px apart.
class PanelBar : public QWidget {
public:
    static constexpr int H = 7;
    static constexpr int FULL = 1000;   // thousandths of a track

    explicit PanelBar(int segments = 1, QWidget* parent = nullptr);

    int segments() const { return int(segs_.size()); }
    // Fills segment i to frac (missing: 0; clamped to 0..1) in thousandths.
    PanelBar* set_fraction(std::optional<double> frac, int i = 0);
    // Relative widths (each cut to a whole number, missing or negative: 0),
    // every used segment filled; all equal when none is above 0.
    PanelBar* set_weights(const std::vector<std::optional<double>>& weights);
    PanelBar* set_hot(bool on, int i = 0);

    // The fill of segment i in thousandths and its share of the row (the
    // layout stretches), for tests and owners.
    int fill_of(int i) const;
    int weight_of(int i) const;
    QFrame* fill(int i) const;

private:
    struct Segment {
        QFrame* track;
        QFrame* fill;
        QWidget* rest;
    };
    QHBoxLayout* row_;
    std::vector<Segment> segs_;
};

// A folder name cut on the left, its meter and its size.
class PanelFolderBar : public QWidget {
public:
    explicit PanelFolderBar(const QString& name = {}, const QString& size = {}, double frac = 0.0,
                            QWidget* parent = nullptr);
    PanelFolderBar* set_row(const QString& name, const QString& size, double frac);
    PanelBar* bar() const { return bar_; }
    ElideLabel* name_label() const { return name_; }
    QLabel* size_label() const { return size_; }

private:
    ElideLabel* name_;
    PanelBar* bar_;
    QLabel* size_;
};

// The 30 × 4 px stacked bar of a report band: up to five colours by segment
// number, each as wide as its weight.
class PanelMiniBar : public QWidget {
public:
    static constexpr int W = 30;
    static constexpr int H = 4;
    static constexpr int STRETCH_MAX = 100'000;   // the largest stretch total handed to the layout

    // (segment number, weight); a missing weight counts as 0.
    using Weights = std::vector<std::pair<int, std::optional<double>>>;

    explicit PanelMiniBar(QWidget* parent = nullptr);
    // Rebuilds the segments: zero weights dropped, numbers clamped to 1..5,
    // totals above STRETCH_MAX scaled down (each at least 1).
    PanelMiniBar* set_weights(const Weights& weights);

    // (seg, stretch) of each segment in order, for tests.
    std::vector<std::pair<QString, int>> segment_stretches() const;

private:
    QHBoxLayout* row_;
};

}  // namespace plx_ui
