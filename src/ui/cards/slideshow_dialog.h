#pragma once
// The slideshow: the copies of one set, one large picture at a time, with
// its controls floating over the picture (the KEEP badge on the copy the
// keep rule keeps, the position, a close glyph and a caption bar with the
// arrows) and a bar below for zoom, opening the copy in the system's viewer,
// protecting its folder and removing it through the window's removal road.
// After a removal the copies that left the disk leave the slideshow (never
// the window's set) and it goes on with the rest.
//
// Modal, GUI thread: pictures are decoded here, through load_thumbnail; a
// copy that cannot be decoded shows "Preview unavailable" and no failure
// leaves the dialog (each is logged).

#include "core/models.h"
#include "ui/cards/zoom_view.h"

#include <QDialog>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace plx_ui {

class CardsHost;
class KeepRuleHost;
class ProtectionHost;
class RemovalRequestHost;

class SlideshowDialog : public QDialog, public ZoomHooks {
    Q_OBJECT
public:
    // The primary screen's available area and the decoder (tests put their own).
    static std::function<QRect()> screen_area;
    static ZoomModel::Decoder decoder;

    static constexpr int MIN_W = 720;
    static constexpr int MIN_H = 560;
    static constexpr int REFIT_MS = 150;
    static constexpr double FIT_EPSILON = 0.000001;
    static constexpr int PEEK_MAX_EDGE = 6000;
    static constexpr int CAPTION_MIN_H = 46;

    SlideshowDialog(const plx_models::PhotoSet& set, QWidget* parent = nullptr);

    // ---- State tests and the window read --------------------------------------------
    const plx_models::PhotoList& copies() const { return copies_; }
    int index() const { return idx_; }
    plx_models::PhotoPtr current() const;
    ZoomModel& zoom() { return zoom_; }
    // The copy the rule keeps; null when there is none or it cannot be worked out.
    plx_models::PhotoPtr _keeper() const;
    bool offers_removal() const { return removal_ != nullptr; }

    // ---- Parts -------------------------------------------------------------------------
    QScrollArea* picture_area() const { return area_; }
    QLabel* picture_label() const { return picture_; }
    QLabel* keep_badge() const { return badge_; }
    QLabel* pill() const { return pill_; }
    QPushButton* close_glyph() const { return close_; }
    QWidget* caption_bar() const { return foot_; }
    QLabel* caption() const { return meta_; }
    QPushButton* prev_glyph() const { return prev_; }
    QPushButton* next_glyph() const { return next_; }
    const std::vector<QPushButton*>& zoom_buttons() const { return zoom_btns_; }
    QPushButton* open_button() const { return open_btn_; }
    QPushButton* protect_button() const { return protect_btn_; }
    QPushButton* remove_button() const { return remove_btn_; }
    // The refit timer, once a resize at the fitted size made it.
    QTimer* refit_timer() const { return refit_; }
    // What the refit timer does when it fires.
    void refit_now();

    // ---- Steps (keys and buttons call these) -------------------------------------------
    void _step(int by);
    void _load_current();
    void _place_chrome();
    void _open_external();
    void _protect_current();
    void _remove_current();
    void _after_removal();

    // ---- Zoom hooks --------------------------------------------------------------------
    QString _zoom_path() const override;
    QLabel* _zoom_label() const override { return picture_; }
    ZoomFocus _zoom_focus() const override;
    void _zoom_refocus(const ZoomFocus& focus) override;
    bool _zoom_reset_own() override;
    // No readout follows the zoom here.
    void _zoom_announce(double) override {}
    // Each copy is loaded fitted to the view.
    double _fit_zoom() const override { return 1.0; }
    bool _zoom_draw(const QPixmap&, QSize) override { return false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void _build_chrome();
    void _say(const QString& text);

    plx_models::PhotoList copies_;
    int idx_ = 0;
    ZoomModel zoom_;
    QPointer<QWidget> parent_;
    RemovalRequestHost* removal_ = nullptr;
    ProtectionHost* protection_ = nullptr;
    CardsHost* cards_ = nullptr;
    KeepRuleHost* rules_ = nullptr;

    QScrollArea* area_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* pill_ = nullptr;
    QPushButton* close_ = nullptr;
    QWidget* foot_ = nullptr;
    QLabel* meta_ = nullptr;
    QPushButton* prev_ = nullptr;
    QPushButton* next_ = nullptr;
    std::vector<QPushButton*> zoom_btns_;
    QPushButton* open_btn_ = nullptr;
    QPushButton* protect_btn_ = nullptr;
    QPushButton* remove_btn_ = nullptr;
    QTimer* refit_ = nullptr;
};

}  // namespace plx_ui
