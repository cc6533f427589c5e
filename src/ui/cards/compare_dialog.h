#pragma once
// The compare window: two copies of one set side by side, each in a
// ComparePane (a picker of the set's copies, a zoomable picture, fact chips
// and the path), zooming and scrolling together; a fade between the two or
// their pixel difference in one view; a strip of every copy for larger sets;
// the folded "What differs" table with its verdict; and three ways to end:
// keep one copy, keep the two shown, or go on to the next set. The window
// reads the outcome and applies it; the dialog changes no marks or files.
//
// GUI thread for the widgets. Every picture (a pane's working picture, its
// one-to-one picture, the strip's thumbnails) and the pixel difference is
// worked out through ComparePane::background, off the GUI thread, and
// handed back while its widget exists, so a large file never holds the
// window still. A copy that cannot be decoded shows "Preview unavailable";
// no decoding failure leaves the dialog (each is logged).

#include "core/models.h"
#include "ui/cards/zoom_view.h"

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

namespace plx_ui {

class ElideLabel;
class OneView;

// The content digest of a path from the last scan; nothing when unknown.
using Md5Lookup = std::function<std::optional<QString>(const QString& path)>;

class ComparePane : public QWidget, public ZoomHooks {
    Q_OBJECT
public:
    // A viewport narrower or lower than this is not laid out yet.
    static constexpr int LAID_OUT_MIN = 80;
    static constexpr int PICTURE_MIN_H = 240;

    // Decodes a file within edge × edge (any thread); nothing when it cannot.
    using ImageDecoder = std::function<std::optional<QImage>(const QString& path, int edge, bool use_cache)>;
    // decode_thumbnail_qimage unless a test put its own.
    static ImageDecoder decoder;
    // Runs a job off the GUI thread (the application's thread pool); tests
    // may run it in place. Its answer always comes back through the event loop.
    static std::function<void(std::function<void()>)> background;

    ComparePane(plx_models::PhotoList infos, int index, QWidget* parent = nullptr);

    // The record at the picker's index; null for an empty set.
    plx_models::PhotoPtr current_info() const;
    // The loaded picture; nothing while there is none (not yet decoded,
    // undecodable) or it is empty.
    std::optional<QPixmap> original_pixmap() const;
    // Marks the chips whose keys ("mp", "size", "sharp", "type") are in
    // `winners`; re-polishes only the chips that changed.
    void mark_chips(const QStringList& winners);
    // Whether the picture of the copy shown is still being decoded.
    bool loading() const { return loading_; }
    // Whether the one-to-one picture is there (or not needed); when it is
    // neither, asks for it and answers false: peek_ready follows.
    bool ensure_peek();
    // Decodes the copy shown again and rebuilds chips and path.
    void _refresh();

    // The EXIF pair of the copy shown: camera, taken (each possibly empty).
    const QString& exif_camera() const { return exif_.first; }
    const QString& exif_taken() const { return exif_.second; }

    ZoomModel& zoom() { return zoom_; }
    QLabel* picture_label() const { return label_; }
    ElideLabel* path_label() const { return path_; }
    // The chips shown, in display order, with their keys.
    const std::vector<std::pair<QString, QLabel*>>& chips() const { return chips_; }

    QComboBox* picker = nullptr;
    QScrollArea* scroll_area = nullptr;

    // ---- Zoom hooks --------------------------------------------------------------
    QString _zoom_path() const override;
    QLabel* _zoom_label() const override { return label_; }
    void _zoom_announce(double z) override { emit zoom_changed(z); }
    ZoomFocus _zoom_focus() const override;
    void _zoom_refocus(const ZoomFocus& focus) override;
    double _fit_zoom() const override;
    bool _zoom_draw(const QPixmap& source, QSize size) override;
    bool _zoom_reset_own() override { return false; }

signals:
    void zoom_changed(double z);
    // At the end of every refresh (the copy shown changed).
    void photo_changed();
    // The copy's picture arrived (or could not be decoded).
    void picture_ready();
    // The one-to-one picture that ensure_peek asked for arrived.
    void peek_ready();

private:
    void rebuild_chips();
    void take_picture(unsigned generation, std::optional<QImage> image);

    plx_models::PhotoList infos_;
    ZoomModel zoom_;
    std::pair<QString, QString> exif_;
    unsigned generation_ = 0;
    bool loading_ = false;
    enum class Peek { none, pending, ready } peek_ = Peek::none;
    QLabel* label_ = nullptr;
    QWidget* chip_host_ = nullptr;
    QHBoxLayout* chip_row_ = nullptr;
    std::vector<std::pair<QString, QLabel*>> chips_;
    ElideLabel* path_ = nullptr;
};

class CompareDialog : public QDialog {
    Q_OBJECT
public:
    // The primary screen's available area (tests put their own).
    static std::function<QRect()> screen_area;

    static constexpr int STRIP_MAX = 24;
    static constexpr int STRIP_W = 54;
    static constexpr int STRIP_H = 34;
    static constexpr int STRIP_EDGE = 64;
    static constexpr int STRIP_SCROLL_MARGIN = 60;
    static constexpr int PANE_MIN_OPEN = 200;
    static constexpr int DIFF_ROWS = 11;
    // The modes, in the order of their tabs.
    static const QStringList MODES;

    CompareDialog(plx_models::PhotoSet group, QWidget* parent = nullptr, Md5Lookup md5_map = {},
                  std::optional<int> set_no = std::nullopt, std::optional<int> unresolved = std::nullopt,
                  std::optional<int> set_total = std::nullopt);

    void set_mode(const QString& key);
    void set_zoom_step(const QString& key);
    void swap_sides();
    void _toggle_fold();

    // ---- Outcomes, read after the dialog closed -----------------------------------
    plx_models::PhotoPtr chosen;
    std::optional<std::pair<plx_models::PhotoPtr, plx_models::PhotoPtr>> keep_both;
    bool want_next = false;

    // ---- State and parts (tests read them) ------------------------------------------
    const QString& mode() const { return mode_; }
    const std::optional<QString>& zoom_step() const { return zoom_step_; }
    bool table_open() const { return open_; }
    ComparePane* left() const { return left_; }
    ComparePane* right() const { return right_; }
    OneView* one_view() const { return one_; }
    QStackedWidget* stack() const { return stack_; }
    QLabel* note() const { return note_; }
    QSlider* fade_slider() const { return fade_; }
    const std::vector<QPushButton*>& mode_tabs() const { return tabs_; }
    ZoomSlider* zoom_slider() const { return zoom_seg_; }
    QPushButton* swap_button() const { return swap_btn_; }
    QLabel* set_label() const { return set_lbl_; }
    QLabel* unresolved_badge() const { return unresolved_lbl_; }
    QScrollArea* strip() const { return strip_; }
    const std::vector<QPushButton*>& strip_frames() const { return frames_; }
    QLabel* strip_more() const { return strip_more_; }
    QPushButton* keep_left_button() const { return keep_left_; }
    QPushButton* keep_right_button() const { return keep_right_; }
    QPushButton* keep_both_button() const { return keep_both_btn_; }
    QPushButton* next_button() const { return next_btn_; }
    QPushButton* close_button() const { return close_btn_; }
    QCheckBox* go_next_box() const { return go_next_; }
    QFrame* diff_table() const { return table_; }
    QPushButton* fold_button() const { return fold_btn_; }
    QLabel* verdict_badge() const { return verdict_; }
    QLabel* scored_label() const { return scored_; }
    QLabel* count_label() const { return count_; }
    QLabel* match_badge() const { return match_; }
    // The two value cells of row `row` (0 to DIFF_ROWS - 1).
    std::pair<QLabel*, QLabel*> diff_cells(int row) const;
    QLabel* diff_label(int row) const;

    // ---- Routines the controls and tests call ------------------------------------------
    void _refresh_diff();
    void _refresh_one();
    void _sync_strip();
    void _sync_zoom_seg();
    void _on_frame(int index);
    ComparePane* _keyed_pane() const;
    // The match wording of two records; empty when there is none.
    QString _match_reason(const plx_models::PhotoPtr& l, const plx_models::PhotoPtr& r) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Tally {
        int rows = 0, differ = 0, scored = 0, left = 0, right = 0;
    };
    QHBoxLayout* _build_title_row();
    QHBoxLayout* _build_mode_bar();
    QWidget* _build_strip();
    QFrame* _build_diff_table();
    QHBoxLayout* _build_buttons();
    void _link_panes();
    void _mirror(const std::function<void()>& follow_up);
    static void _follow(const QScrollBar* source, QScrollBar* target);
    double common_fit() const;
    void apply_step_to(ComparePane* pane);
    void _on_manual_zoom();
    void _reset_zoom_step();
    void _apply_fold();
    void _set_verdict(const Tally& tally, const plx_models::PhotoPtr& l, const plx_models::PhotoPtr& r);
    void _choose(ComparePane* pane);
    void _keep_both();
    void _next_set();
    void take_strip_thumbs(const std::vector<std::optional<QImage>>& thumbs);

    plx_models::PhotoSet group_;
    Md5Lookup md5_map_;
    std::optional<int> set_no_;
    std::optional<int> unresolved_;
    std::optional<int> set_total_;
    QString mode_ = QStringLiteral("side");
    std::optional<QString> zoom_step_ = QStringLiteral("fit");
    bool fitted_ = false;
    bool syncing_ = false;
    bool open_ = false;
    unsigned diff_generation_ = 0;
    QPointer<ComparePane> strip_moved_;

    QVBoxLayout* column_ = nullptr;
    ComparePane* left_ = nullptr;
    ComparePane* right_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    OneView* one_ = nullptr;
    QLabel* set_lbl_ = nullptr;
    QLabel* unresolved_lbl_ = nullptr;
    std::vector<QPushButton*> tabs_;
    QSlider* fade_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* swap_btn_ = nullptr;
    ZoomSlider* zoom_seg_ = nullptr;
    QScrollArea* strip_ = nullptr;
    std::vector<QPushButton*> frames_;
    QLabel* strip_more_ = nullptr;
    QPushButton* keep_left_ = nullptr;
    QPushButton* keep_right_ = nullptr;
    QPushButton* keep_both_btn_ = nullptr;
    QCheckBox* go_next_ = nullptr;
    QPushButton* next_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;
    QFrame* table_ = nullptr;
    QPushButton* fold_btn_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* scored_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* match_ = nullptr;
    std::vector<QLabel*> row_labels_;
    std::vector<std::pair<QLabel*, QLabel*>> row_cells_;
};

}  // namespace plx_ui
