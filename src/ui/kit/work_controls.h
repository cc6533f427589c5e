#pragma once
// Controls that report work in progress or offer a set's main action: the
// per-drive speed chips and the routine that lays them into a row, the split
// button of a set card and of the results footer, the removable body of a
// filter chip and the thin progress band under the action row. GUI thread only.

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QBoxLayout;
class QLabel;
class QLayout;

namespace plx_ui {

class SigMeter;

inline constexpr double DRIVE_FAST_FPS = 100.0;
inline constexpr double DRIVE_STEADY_FPS = 25.0;
inline constexpr double DRIVE_LAG_RATIO = 3.0;
inline constexpr int DRIVE_CHIPS_MAX = 5;
inline constexpr int DRIVE_CHIP_W = 74;   // a chip's width before any chip has a size
inline constexpr int DRIVE_MORE_W = 46;   // room kept for the "more" label

// One drive's speed: its name, a signal meter and a class word; `drv` =
// "wait" on the chip and its labels while the drive holds the scan up.
class DriveChip : public QWidget {
public:
    explicit DriveChip(const QString& drive, QWidget* parent = nullptr);
    // `fps` is files per second, or nothing while the drive is unmeasured.
    DriveChip* set_rate(std::optional<double> fps, long long done, bool holding = false);

    const QString& drive() const { return drive_; }
    QLabel* name_label() const { return name_; }
    QLabel* class_label() const { return class_; }
    SigMeter* meter() const { return meter_; }

private:
    QString drive_;
    QLabel* name_;
    SigMeter* meter_;
    QLabel* class_;
};

// Ordered maps, kept small: a handful of drives. Rates keep the caller's
// order, which settles ties between equally slow drives.
using DriveRates = std::vector<std::pair<QString, std::optional<double>>>;
using DriveCounts = std::vector<std::pair<QString, long long>>;
using DriveChips = std::vector<std::pair<QString, DriveChip*>>;   // in the order the chips were made

// Grows the row's chips from the counts (most files first), shows as many as
// fit (at most five), marks the laggard and keeps a "+n more" label, named
// RunLiveMore, for the drives left out. Answers the mapping; nothing without
// a row.
DriveChips& _fill_drive_chips(QBoxLayout* row, DriveChips& chips, const DriveRates& rates, const DriveCounts& counts);

// How many of the layout's items hold a widget; 0 without a layout.
int _row_widget_count(const QLayout* layout);

// The main action of a set (or of the results footer) beside a narrow button
// for the rest of its actions. It does not act by itself: its owner connects
// both buttons.
class SetSplit : public QWidget {
public:
    explicit SetSplit(QWidget* parent = nullptr);

    // Stores the action and shows its label; the tooltip is the reason when
    // there is one, else the action's tooltip with its key hint. `verb` =
    // kind on the split and both buttons.
    SetSplit* set_verb(const QString& action, const QString& label, const QString& kind, bool enabled = true,
                       const QString& reason = {});
    QString action() const { return action_; }
    // Solo: no more button; `solo` on the main button.
    SetSplit* set_solo(bool solo = true);

    QPushButton* main_button() const { return main_; }
    QPushButton* more_button() const { return more_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void mirror_dir();

    QPushButton* main_;
    QPushButton* more_;
    QString action_ = QStringLiteral("clean");
};

// The tooltip of a split action with its key hint; empty for an unknown one.
QString split_tip(const QString& action);

// A filter chip's body: Delete or Backspace asks for the chip's removal.
class ChipBody : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

signals:
    void removeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The band under the action row: a hairline while idle; else a 3-pixel track
// with a fill of the fraction, hatched while paused, growing from the right
// in a right-to-left layout.
class ProgressBand : public QWidget {
public:
    static constexpr int H_IDLE = 1;
    static constexpr int H_BUSY = 3;

    explicit ProgressBand(QWidget* parent = nullptr);

    std::pair<QString, double> state() const { return {kind_, fraction_}; }
    // An empty kind is idle; a fraction is clamped to 0..1, none keeps it.
    ProgressBand* set_state(const QString& kind = {}, std::optional<double> fraction = std::nullopt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString kind_;
    double fraction_ = 0.0;
};

}  // namespace plx_ui
