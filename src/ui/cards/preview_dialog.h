#pragma once
// The file inspector of the results: a modal dialog that shows one file of a
// duplicate set as a zoomable picture or as a page of facts, steps through
// the set's other copies (arrow keys, buttons, a rail of thumbnails) and,
// with the window's callbacks, marks the current copy or keeps only it.
// Beside it the set rail and _keep_the_advertised_keys, which keeps dialog
// buttons from swallowing the keys a viewer advertises, and the cards'
// implementation of the Viewers host.
//
// GUI thread only: pictures are decoded here, through load_thumbnail; a file
// that cannot be decoded shows "Preview unavailable", and no decoding or
// callback failure leaves the dialog (each is logged).

#include "core/models.h"
#include "ui/cards/zoom_view.h"
#include "ui/kit/host/viewers.h"

#include <QDialog>
#include <QHash>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace plx_ui {

class ElideLabel;
class PreviewFacts;

// Switches off default and auto-default on every push button inside
// `dialog` and lets those that took focus by click take it by tab only, so
// that Enter and Space reach the dialog's own key handling. Answers how many
// buttons it changed.
int _keep_the_advertised_keys(QWidget* dialog);

// The thumbnails of a set down the preview's left side, one tile per file up
// to MAX, the keeper's tile badged, and the position under them.
class SetRail : public QWidget {
public:
    static constexpr int W = 104;
    static constexpr int TILE_W = 84;
    static constexpr int TILE_H = 62;
    static constexpr int MAX = 32;

    SetRail(const QStringList& paths, const std::optional<QString>& keeper, QWidget* parent = nullptr);

    // Called with the index of a clicked tile.
    void set_on_pick(std::function<void(int index)> on_pick) { on_pick_ = std::move(on_pick); }
    // Marks the tile at `index` (none beyond the tiles) and shows the
    // position; `total` defaults to the number of tiles.
    void set_current(int index, std::optional<int> total = std::nullopt);

    const std::vector<QPushButton*>& tiles() const { return tiles_; }
    QLabel* position_label() const { return position_; }
    QLabel* more_label() const { return more_; }

private:
    std::vector<QPushButton*> tiles_;
    QScrollArea* scroll_ = nullptr;
    QLabel* position_ = nullptr;
    QLabel* more_ = nullptr;
    std::function<void(int)> on_pick_;
};

class PreviewDialog : public QDialog, public ZoomHooks {
    Q_OBJECT
public:
    // The primary screen's available area (tests set their own: the
    // offscreen screen is small).
    static std::function<QRect()> screen_area;
    // How the working picture and the one-to-one picture are decoded
    // (load_thumbnail without the disk cache; tests may count or fail).
    static ZoomModel::Decoder decoder;

    static constexpr int FIRST_W_NO_PICTURE = 640;
    static constexpr int FIRST_H = 420;
    static constexpr int PROPERTIES_H = 640;
    // The least height kept for the head row and the bottom bar.
    static constexpr int CHROME_H_MIN = 80;

    PreviewDialog(const PreviewRequest& request, QWidget* parent = nullptr);

    // Switches the info level (0 or 3; other values are clamped); a change
    // the user made is remembered unless the caller fixed the level.
    void set_level(int level, bool remember = true);
    int level() const { return level_; }
    // The facts as "label: value" lines on the clipboard; empty when nothing
    // was copied (the photo level, no rows, no clipboard).
    QString copy_all();

    // ---- State the window and tests read ------------------------------------------
    const QStringList& paths() const { return paths_; }
    int index() const { return idx_; }
    QString current_path() const { return paths_.value(idx_); }
    std::optional<QString> zoom_step() const { return zoom_step_; }
    int max_w() const { return maxw_; }
    int max_h() const { return maxh_; }
    // The area a picture is fitted into: the largest window less the head
    // row, the bottom bar and the rail.
    QSize photo_box() const;
    int chrome_height() const { return chrome_h_; }
    ZoomModel& zoom() { return zoom_; }

    // ---- Parts -------------------------------------------------------------------
    ElideLabel* head_label() const { return head_; }
    QLabel* position_label() const { return position_; }
    QLabel* photo_label() const { return photo_label_; }
    QScrollArea* photo_area() const { return photo_area_; }
    PreviewFacts* facts() const { return facts_; }
    SetRail* rail() const { return rail_; }
    ZoomSlider* zoom_slider() const { return slider_; }
    const std::vector<QPushButton*>& level_buttons() const { return level_btns_; }
    QPushButton* prev_button() const { return prev_btn_; }
    QPushButton* next_button() const { return next_btn_; }
    QPushButton* copy_button() const { return copy_btn_; }
    QPushButton* reveal_button() const { return reveal_btn_; }
    QPushButton* mark_button() const { return mark_btn_; }
    QPushButton* keep_button() const { return keep_btn_; }

    // ---- Steps (the keys and buttons call these) ----------------------------------
    void _step(int by);
    void _go_to(int index);
    void _step_level(int by);
    void _set_zoom_step(const QString& key);
    void _mark_current();
    void _keep_only_current();
    void _reveal_current();

    // ---- Zoom hooks --------------------------------------------------------------
    QString _zoom_path() const override { return current_path(); }
    QLabel* _zoom_label() const override { return photo_label_; }
    void _zoom_announce(double z) override;
    ZoomFocus _zoom_focus() const override;
    void _zoom_refocus(const ZoomFocus& focus) override;
    double _fit_zoom() const override;
    bool _zoom_reset_own() override { return false; }
    bool _zoom_draw(const QPixmap&, QSize) override { return false; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build(const QString& first_path);
    void _load();
    void fit_picture();
    void rebuild_head();
    void refresh_level_words();
    void _sync_zoom_slider();
    void _fill_facts();
    void widen_for_properties();
    plx_models::PhotoPtr current_record() const;
    int rail_width() const;

    QStringList paths_;
    QHash<QString, plx_models::PhotoPtr> infos_;
    std::optional<plx_models::PhotoSet> group_;
    int idx_ = 0;
    int level_ = 0;
    bool level_pinned_ = false;
    std::optional<QString> keeper_;
    std::optional<QString> md5_;
    QString opened_path_;
    std::optional<int> set_no_;
    std::function<void(const plx_models::PhotoPtr&)> on_mark_;
    std::function<bool(const plx_models::PhotoPtr&)> on_keep_only_;
    int maxw_ = 0;
    int maxh_ = 0;
    std::optional<QString> zoom_step_ = QStringLiteral("fit");
    bool sized_ = false;
    int chrome_h_ = CHROME_H_MIN;
    ZoomModel zoom_;

    QHBoxLayout* head_row_ = nullptr;
    QHBoxLayout* bar_row_ = nullptr;
    ElideLabel* head_ = nullptr;
    QLabel* position_ = nullptr;
    std::vector<QPushButton*> level_btns_;
    SetRail* rail_ = nullptr;
    QScrollArea* photo_area_ = nullptr;
    QLabel* photo_label_ = nullptr;
    PreviewFacts* facts_ = nullptr;
    QPushButton* prev_btn_ = nullptr;
    QPushButton* next_btn_ = nullptr;
    ZoomSlider* slider_ = nullptr;
    QPushButton* copy_btn_ = nullptr;
    QPushButton* reveal_btn_ = nullptr;
    QPushButton* mark_btn_ = nullptr;
    QPushButton* keep_btn_ = nullptr;
};

// The viewers the cards offer the review and the window.
class CardViewers final : public Viewers {
public:
    int open_preview(QWidget* parent, const PreviewRequest& request) override;
    void open_slideshow(QWidget* parent, const plx_models::PhotoSet& set) override;
    void open_diff(QWidget* parent, const plx_models::PhotoPtr& a, const plx_models::PhotoPtr& b) override;
    CompareOutcome open_compare(QWidget* parent, const CompareRequest& request) override;
};
Viewers& card_viewers();

}  // namespace plx_ui
