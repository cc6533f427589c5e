#pragma once
// The difference dialog: two copies side by side with their pixel
// difference between them (A, difference, B). The difference is worked out
// shortly after the dialog opens, at the pixel
// difference's small working size; a dialog closed before then computes
// nothing. Beside it _qpixmap_oriented, which reads JPEG and TIFF pictures
// upright with Qt's own reader.
//
// Modal, GUI thread; the difference itself is worked out on the
// application's thread pool and handed back to the dialog while it exists.
// No decoding failure leaves the dialog: a copy that
// cannot be read shows "Cannot load", a failed difference "Diff failed: …"
// with the paths cut to their names.

#include "core/models.h"
#include "ui/results/pixel_diff.h"

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QTimer;

namespace plx_ui {

// A JPEG or TIFF file read with Qt's reader turned upright by its EXIF
// orientation; an empty pixmap for other extensions or when reading fails.
// With `max_edge` the reader decodes no more than that on the longer side.
QPixmap _qpixmap_oriented(const QString& path, std::optional<int> max_edge = std::nullopt);

class DiffDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int COMPUTE_DELAY_MS = 100;
    static constexpr int PANEL_W = 300;
    static constexpr int PANEL_H = 400;
    // The copies are read no larger than this on the longer side: twice the panel.
    static constexpr int READ_EDGE = 2 * PANEL_H;

    DiffDialog(plx_models::PhotoPtr a, plx_models::PhotoPtr b, QWidget* parent = nullptr);

    // Runs the difference's work off the GUI thread (the application's
    // thread pool); tests may run it in place.
    static std::function<void(std::function<void()>)> background;

    // The single-shot timer that starts _compute_diff.
    QTimer* compute_timer() const { return timer_; }
    // Starts the difference; its outcome shows once it arrives.
    void _compute_diff();
    // Whether the outcome has arrived.
    bool computed() const { return computed_; }

    QLabel* name_a() const { return name_a_; }
    QLabel* name_b() const { return name_b_; }
    QLabel* picture_a() const { return pic_a_; }
    QLabel* picture_b() const { return pic_b_; }
    QLabel* difference() const { return diff_; }
    QLabel* status() const { return status_; }

private:
    struct Outcome {
        std::optional<PixelDiff> diff;
        bool failed = false;
        QString error;
    };
    void show_outcome(const Outcome& out);
    QPixmap shaped_like_a(const QPixmap& difference) const;
    QLabel* copy_panel(const plx_models::PhotoPtr& info, QLabel*& name, QBoxLayout* row);

    plx_models::PhotoPtr a_;
    plx_models::PhotoPtr b_;
    QTimer* timer_ = nullptr;
    bool computed_ = false;
    QLabel* name_a_ = nullptr;
    QLabel* name_b_ = nullptr;
    QLabel* pic_a_ = nullptr;
    QLabel* pic_b_ = nullptr;
    QLabel* diff_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace plx_ui
