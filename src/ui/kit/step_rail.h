#pragma once
// The scan run window's pieces: the vertical rail of scan steps, each with a
// round marker that rings the step under way with its percentage, and the
// small strip that stands for one set found while the scan runs, whose
// placeholder tiles take real thumbnails as they arrive. Painted parts read
// the live palette at paint time. GUI thread only; thumbnails are decoded
// elsewhere and handed in as pixmaps.

#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace plx_ui {

// The whole percent of a fraction, truncated: 0.376 gives "37%", anything
// from 1 up "100%". Empty for a negative value, NaN and anything that does
// not read as a number (a text that holds one is read: "0.5" gives "50%").
QString _pct_text(double fraction);
QString _pct_text(const QVariant& fraction);

// The round marker of one step: the step's icon, a check once done, or on the
// step under way its percentage inside a ring that only that step paints.
// The disc is a styled child label whose `state` mirrors the step's.
class RunStepDot : public QWidget {
public:
    static constexpr int BOX = 34;
    static constexpr int DISC = 28;
    static constexpr int ICON = 13;
    // A fraction closer than this to the shown one is not redrawn.
    static constexpr double MIN_MOVE = 0.005;

    explicit RunStepDot(const QString& icon, QWidget* parent = nullptr);

    // "" (not begun), "now" or "done".
    RunStepDot* set_state(const QString& state);
    // Clamped to 0..1 (NaN reads as 0).
    RunStepDot* set_fraction(double fraction);

    const QString& state() const { return state_; }
    double fraction() const { return fraction_; }
    QLabel* disc() const { return disc_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw_face();

    QString icon_;
    QString state_;
    double fraction_ = 0.0;
    QLabel* disc_;
};

// The steps of a scan as a vertical list: marker, connector down to the next
// marker, title, detail line and, under the step under way, a thin bar.
class KitStepRail : public QWidget {
public:
    struct StepSpec {
        QString icon;
        const char* key;   // translation key of the title
    };
    struct Step {
        RunStepDot* dot;
        QWidget* line;   // null for the last step
        QLabel* title;
        QLabel* detail;
        QFrame* mini;
        QFrame* fill;
    };

    explicit KitStepRail(const std::vector<StepSpec>& steps, QWidget* parent = nullptr);

    // Steps before `index` are done, `index` is under way at `fraction`, the
    // rest are ahead; -1: none begun; the step count: all done.
    KitStepRail* set_phase(int index, double fraction = 0.0);
    // Out-of-range indexes change nothing.
    KitStepRail* set_detail(int index, const QString& text);
    KitStepRail* set_title(int index, const QString& text);
    // The step's dot and bar follow the fraction; states stay as they are.
    KitStepRail* set_fraction(int index, double fraction);

    const std::vector<Step>& steps() const { return steps_; }

private:
    void size_fill(const Step& step, double fraction);

    std::vector<Step> steps_;
};

// A size × size placeholder: a rounded square whose gradient runs from one
// of three role colours (picked by the seed, faded toward the plate colour
// by its own amount) to the plate colour. Consecutive seeds differ.
QPixmap _wash_pixmap(long long seed, int size);

// A small strip standing for one duplicate set: up to three tiles and the
// set's copy count. Each tile waits, by exact path, for its thumbnail.
class KitSetMini : public QFrame {
public:
    static constexpr int TILE = 24;
    static constexpr int MAX_TILES = 3;
    // The corner of a delivered thumbnail: half the theme's thumbnail radius.
    static int thumb_radius();

    explicit KitSetMini(long long seed, int count, const QStringList& paths = {}, QWidget* parent = nullptr);

    // Every tile waiting for `path` shows the pixmap with rounded corners; a
    // null pixmap, or a path no tile waits for, changes nothing.
    void set_thumb(const QString& path, const QPixmap& pixmap);

    const std::vector<QLabel*>& tiles() const { return tiles_; }
    QLabel* count_label() const { return count_; }

private:
    std::vector<QLabel*> tiles_;
    QLabel* count_;
};

}  // namespace plx_ui
