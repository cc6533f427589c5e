#pragma once
// Small hand-painted or state-styled controls: the sliding switch, the
// numbered step header, the top bar's number column, the scan-phase ticks and
// the three-bar signal meter. Painted ones read the live palette at paint
// time, so a theme change shows on the next repaint. GUI thread only.

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <initializer_list>
#include <vector>

class QLabel;
#include <QPropertyAnimation>

namespace plx_ui {

// a moved toward b by t (clamped to 0..1), per channel, rounded to the
// nearest integer with halves to the even one; always opaque.
QColor _blend_qcolor(const QColor& a, const QColor& b, double t);

// A sliding on/off switch. Its own `toggled` slides the knob, so a click and
// a programmatic check both move it; a toggle mid-slide reverses from where
// the knob stands. Under reduce motion the knob jumps.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double knob_pos READ knob_pos WRITE set_knob_pos)
public:
    static constexpr int TRACK_W = 30;
    static constexpr int TRACK_H = 17;
    static constexpr int KNOB = 11;
    static constexpr int INSET = 2;

    // `panel` picks the side panel's tokens.
    explicit ToggleSwitch(QWidget* parent = nullptr, bool panel = false);

    double knob_pos() const { return knob_; }
    void set_knob_pos(double pos);
    // The slide, made on the first one; null before.
    QPropertyAnimation* slide() const { return slide_; }

    QSize sizeHint() const override { return {TRACK_W, TRACK_H}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void slide_to(bool on);

    bool panel_;
    double knob_ = 0.0;
    QPointer<QPropertyAnimation> slide_;
};

// The numbered step header of the cleanup wizard: badges and texts joined by
// lines; `step` = "done", "on" or "" on each badge and text.
class PhaseSteps : public QWidget {
public:
    static constexpr int BADGE = 18;

    PhaseSteps(const std::vector<const char*>& keys, QWidget* parent = nullptr);
    // The step at `index` (from 0) is current, those before it done; -1: none.
    PhaseSteps* set_phase(int index);

    struct Step {
        QLabel* badge;
        QLabel* text;
        int number;
    };
    const std::vector<Step>& steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

// One cell of the number column: a capitalised key over a value.
class NumberCell : public QWidget {
public:
    explicit NumberCell(QWidget* parent = nullptr);
    // Sets both texts and mirrors `kind` on the value label.
    NumberCell* fill(const QString& key, const QString& value, const QString& kind = {});
    QLabel* key_label() const { return key_; }
    QLabel* value_label() const { return value_; }

private:
    QLabel* key_;
    QLabel* value_;
};

// A cell's texts and kind: "" a plain measure, "n" the next step, "d" a
// problem, "a" the payoff (never dropped).
struct NumberCellText {
    QString key;
    QString value;
    QString kind;
};

// The top bar's key numbers: four cells (page 0) or a rail of one big and
// two small texts (page 1). Its width follows its font; cells that do not
// fit give way plain first, then "n", then "d".
class NumberColumn : public QStackedWidget {
public:
    static constexpr int NUM_CELLS = 4;
    static constexpr int NUM_GAP = 16;
    static constexpr double NUM_COL_RATIO = 15.6;

    explicit NumberColumn(QWidget* parent = nullptr);

    // Shows the first four cells, drops what does not fit and turns to page 0.
    NumberColumn* show_cells(const std::vector<NumberCellText>& cells);
    // Sets the rail texts, hides the empty ones and turns to page 1.
    NumberColumn* show_rail(const QString& big, const QString& mid = {}, const QString& low = {});

    NumberCell* cell(int i) const { return cells_[static_cast<std::size_t>(i)]; }
    QLabel* rail_label(int i) const { return rail_[static_cast<std::size_t>(i)]; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void fit_width();
    void drop_to_fit();
    void turn_to(int page);

    std::array<NumberCell*, NUM_CELLS> cells_{};
    std::array<QLabel*, 3> rail_{};
};

// A row of thin ticks, one per scan step: `tick` = "on" before the current
// step, "now" at it, "" after it.
class PhaseTicks : public QWidget {
public:
    static constexpr int W = 18;
    static constexpr int H = 3;

    PhaseTicks(const std::vector<const char*>& keys, QWidget* parent = nullptr);
    // The tooltip: the translated step names joined by " › ".
    void retitle();
    PhaseTicks* set_phase(int index);
    const std::vector<QWidget*>& ticks() const { return ticks_; }

private:
    std::vector<const char*> keys_;
    std::vector<QWidget*> ticks_;
};

// Three rising bars, the first `bars` lit (in the danger colour when asked).
class SigMeter : public QWidget {
public:
    static constexpr int BAR_W = 3;
    static constexpr int GAP = 2;
    static constexpr int H = 9;

    explicit SigMeter(QWidget* parent = nullptr);
    // n is truncated and clamped to 0..3; repaints only on a change.
    SigMeter* set_bars(double n, bool danger = false);
    int bars() const { return bars_; }
    bool danger() const { return danger_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int bars_ = 0;
    bool danger_ = false;
};

}  // namespace plx_ui
