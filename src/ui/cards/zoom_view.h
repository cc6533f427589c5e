#pragma once
// The zoom model the file viewers share (the preview, each compare pane and
// the slideshow): a viewer owns a ZoomModel and implements ZoomHooks, which
// tell the model where the picture is shown, which file it is, how the
// viewer's scroll position is read and put back and what "fit" means for it.
// The model zooms in and out, to fit and to actual size, always scaling from
// the source picture, and decodes a bounded one-to-one picture only when a
// zoom needs more pixels than the viewer loaded. Two controls drive it: the
// ZoomSlider with one notch per step of a step table, and the row of zoom
// buttons (add_zoom_buttons).
//
// GUI thread only: decoding runs here, through load_thumbnail, and every
// decoding failure is caught and logged, never passed on.

#include <QPixmap>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace plx_ui {

// (horizontal, vertical) fractions that locate the visible part of a picture.
using ZoomFocus = std::optional<std::pair<double, double>>;

// What a viewer provides to its zoom model.
class ZoomHooks {
public:
    virtual ~ZoomHooks() = default;
    // The file shown.
    virtual QString _zoom_path() const = 0;
    // The label inside the viewer's scroll area that shows the picture.
    virtual QLabel* _zoom_label() const = 0;
    // A zoom factor set with announcing (by the user's zoom operations).
    virtual void _zoom_announce(double z) = 0;
    // Where the visible part of the picture is, before its size changes.
    virtual ZoomFocus _zoom_focus() const = 0;
    // Puts the visible part back after the picture changed size.
    virtual void _zoom_refocus(const ZoomFocus& focus) = 0;
    // The factor at which the working picture fits the viewer.
    virtual double _fit_zoom() const = 0;
    // A viewer that resets the zoom its own way does it and answers true;
    // false leaves the reset to the model (set_zoom with the fit factor).
    virtual bool _zoom_reset_own() = 0;
    // A viewer that draws `source` at `size` itself (only the part in view,
    // when it is painted) does so and answers true; false: the model puts a
    // scaled copy on _zoom_label, whose cost grows with the zoom.
    virtual bool _zoom_draw(const QPixmap& source, QSize size) = 0;

protected:
    ZoomHooks() = default;
};

// One notch of a zoom slider: a key and a multiplier of the one-to-one
// factor; nothing for "fit", which uses the viewer's fit factor.
struct ZoomStep {
    QStringView key;
    std::optional<double> multiplier;
};
// The steps the preview and the compare window offer, left to right.
inline constexpr std::array<ZoomStep, 5> ZOOM_STEPS = {
    {{u"fit", std::nullopt}, {u"25%", 0.25}, {u"50%", 0.5}, {u"100%", 1.0}, {u"200%", 2.0}}};
// The step with that key in `steps`, or null.
const ZoomStep* find_zoom_step(QStringView key, std::span<const ZoomStep> steps = ZOOM_STEPS);


class ZoomModel {
public:
    static constexpr double ZOOM_MAX = 8.0;
    static constexpr double ZOOM_MIN_OUT = 0.1;   // zooming out stops here; set_zoom has no floor
    static constexpr double ZOOM_STEP = 1.3;

    // Decodes a file with a longest edge of at most `edge` pixels, without
    // the thumbnail disk cache; nothing when it cannot. May throw: the model
    // catches it.
    using Decoder = std::function<std::optional<QPixmap>(const QString& path, int edge)>;

    // The state of _zoom_init. `decoder` defaults to load_thumbnail.
    explicit ZoomModel(ZoomHooks& hooks, Decoder decoder = {});

    // Zoom 1.0, no working picture, no one-to-one picture.
    void _zoom_init();
    // The smaller of z and ZOOM_MAX, applied; then announced when asked.
    void set_zoom(double z, bool announce = true);
    // Redraws the picture at the current factor from the source picture.
    void _apply_zoom();
    void _zoom_in();
    void _zoom_out();
    void _zoom_reset();
    void _zoom_actual();
    // One picture pixel per screen pixel, relative to the working picture.
    double _actual_zoom();
    // The one-to-one picture, decoded on first use (the working picture
    // stands in when decoding fails); nothing without either.
    std::optional<QPixmap> _peek_pix();

    // Sets the zoom for a step without announcing: fit gives the fit
    // factor, a numeric step the one-to-one factor times its multiplier.
    void apply_step(const ZoomStep& step);

    // A viewer loading another file: forgets the one-to-one picture and
    // takes the new working picture (nothing when it could not be decoded).
    void load_picture(std::optional<QPixmap> working);

    double _zoom = 1.0;
    std::optional<QPixmap> _orig_pix;   // the working picture
    std::optional<QPixmap> _peek;       // the one-to-one picture, once decoded
    // Whether _peek was asked for since the last load (a failed decode is
    // not tried again until then).
    bool peek_tried() const { return peek_tried_; }

private:
    ZoomHooks& hooks_;
    Decoder decoder_;
    bool peek_tried_ = false;
};

// What a slider shows for a zoom that no step chose: the zoom as a
// percentage of the one-to-one factor and the numeric step nearest to it.
struct ZoomReadout {
    QString text;   // "137%"
    int nearest;    // the notch (index into the steps)
};
ZoomReadout zoom_readout(double zoom, double actual_zoom, std::span<const ZoomStep> steps = ZOOM_STEPS);

// A slider with one notch per zoom step and a read-out beside it. The user's
// moves show the notch's label at once and settle into `picked` after
// SETTLE_MS without a further move, or on release; moves made by code are
// quiet. The wheel passes through to the widgets behind.
class ZoomSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int SETTLE_MS = 80;
    static constexpr int SLIDER_W = 96;
    static constexpr int READOUT_MIN_W = 44;

    explicit ZoomSlider(std::vector<ZoomStep> steps, QWidget* parent = nullptr);

    // "Fit" for fit, else the key itself.
    static QString label_for(QStringView key);
    // Moves the handle quietly to that key's notch; an unknown key changes nothing.
    void set_key(QStringView key);
    // Moves the handle quietly to `nearest` (held to the notches) when given,
    // then shows `text`.
    void set_free(const QString& text, std::optional<int> nearest = std::nullopt);
    // The key under the handle; empty outside the steps.
    QString key() const;
    QString readout_text() const;

    QSlider* slider() const { return slider_; }
    QLabel* readout() const { return readout_; }
    QTimer* settle_timer() const { return settle_; }
    // What the settle timer does when it fires (tests call it instead of waiting).
    void settle_now();

signals:
    void picked(const QString& key);

private:
    void on_moved(int position);
    void emit_settled();

    std::vector<ZoomStep> steps_;
    QSlider* slider_ = nullptr;
    QLabel* readout_ = nullptr;
    QTimer* settle_ = nullptr;
    bool quiet_ = false;
};

// Adds the four zoom buttons (out, in, fit, 1:1) to `row`, wired to `model`;
// answers them in that order.
std::vector<QPushButton*> _add_zoom_buttons(QBoxLayout* row, ZoomModel& model);

}  // namespace plx_ui
