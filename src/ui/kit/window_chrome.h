#pragma once
// The chrome of windows that draw their own frame (the main window and the
// scan setup, scan run and settings dialogs on Windows): the window
// manager's dark title bar and round corners, the main window's title bar,
// the kit dialogs' drag-by-bar behaviour with a resize grip in the corner,
// their title bar, and the grip by which the user sets the side panel's
// width. Windows here keep the system's frame: frameless_chrome() is false
// and the window-manager calls do nothing, unless a test says otherwise.
// GUI thread only.

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QSizeGrip>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QPushButton;

namespace plx_ui {

inline constexpr int QWIDGETSIZE_MAX_W = 16777215;   // _QWIDGETSIZE_MAX: no width limit
inline constexpr int PANEL_GAP = 10;                  // _PANEL_GAP: the sidebar grip's width
inline constexpr int PANEL_W_DEFAULT = 300;           // _PANEL_W_DEFAULT: restored by a double-click

// ---- Window manager ---------------------------------------------------------------

// Asks for a dark (or light) title bar on the widget's native window, which
// this creates when it has none: attribute 20, and 19 when 20 is refused.
// Nothing where the system has no such window manager; failures are silent.
void _apply_dark_titlebar(QWidget* widget, bool dark = true);
// Asks for round corners on the widget's native window; the answer is not
// examined. Nothing where the system has no such window manager.
void _round_window_corners(QWidget* widget);

// Whether windows draw their own frame: where the window manager offers the
// calls above (Windows); elsewhere only while a test asks for it.
bool frameless_chrome();
// Makes the window frameless and, once its native window exists (a
// zero-delay timer), rounds its corners. Nothing unless frameless_chrome().
void _go_frameless(QWidget* window);

// ---- Main window title bar ---------------------------------------------------------------

// The 32 px bar of the frameless main window: the brand mark, the product
// name, the window's theme button (when its window is a TitleBarHost that
// gives one) and the minimise, maximise and close buttons. Dragging it moves
// the window unless maximised; a double-click toggles maximised.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* window);

    QPushButton* min_btn = nullptr;
    QPushButton* max_btn = nullptr;
    QPushButton* cls_btn = nullptr;

    // The pointer's offset from the window's frame while a drag runs.
    std::optional<QPoint> drag_offset() const { return drag_offset_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void toggle_maximized();
    QPointer<QWidget> window_;
    std::optional<QPoint> drag_offset_;
};

// ---- Kit dialogs ---------------------------------------------------------------------

// The 16 px grip in a kit dialog's bottom-right corner: three diagonal
// strokes in the dim ink; resizing is Qt's own.
class ResizeGrip : public QSizeGrip {
    Q_OBJECT
public:
    static constexpr int SIZE = 16;
    explicit ResizeGrip(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What a frameless kit dialog shares: it can be dragged by its title bar
// (a press on the bar itself, not on the bar's buttons) and keeps its grip
// in the corner through every resize and show. A child of the dialog that
// filters the dialog's events; it lives as long as the dialog.
class DragByTitleBar : public QObject {
    Q_OBJECT
public:
    static constexpr int GRIP_INSET = 3;

    explicit DragByTitleBar(QDialog* dialog);

    QDialog* dialog() const { return dialog_; }
    // The bar a drag starts from (_title_bar); set by whoever builds it.
    QWidget* title_bar() const { return title_bar_; }
    void set_title_bar(QWidget* bar) { title_bar_ = bar; }
    ResizeGrip* grip() const { return grip_; }
    void set_grip(ResizeGrip* grip) { grip_ = grip; }
    std::optional<QPoint> drag_from() const { return drag_from_; }

    // Moves the grip to the bottom-right corner, 3 px in, above its siblings.
    void _place_grip();
    // Lifts a width fixed for the first layout: the dialog keeps its size
    // and can be resized horizontally down to `min_w`.
    void _allow_resize(int min_w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* dialog_;
    QPointer<QWidget> title_bar_;
    QPointer<ResizeGrip> grip_;
    std::optional<QPoint> drag_from_;
};

// A new grip, a child of the dialog, stored in `chrome` and placed.
ResizeGrip* _add_resize_grip(DragByTitleBar& chrome);

// The title bar of the scan setup and scan run dialogs ("SetupBar"): the
// product name and a close button that calls `on_close`. Stored as the
// chrome's title bar; the caller puts it in the dialog's layout.
QFrame* _build_kit_titlebar(DragByTitleBar& chrome, std::function<void()> on_close);

// ---- Side panel grip -------------------------------------------------------------------

// The handle between the main window's side panel and its content. Dragging
// it sets the panel's width live (260..680, mirrored in a right-to-left
// window) as the user's own width, and saves the settings once at the
// release; a double-click forgets the user's width and fits the panel to its
// content. The window must be a SidebarHost; with another window the grip
// does nothing.
class SidebarGrip : public QFrame {
    Q_OBJECT
public:
    static constexpr int MIN_W = 260;
    static constexpr int MAX_W = 680;

    explicit SidebarGrip(QWidget* window, QWidget* parent = nullptr);
    bool dragging() const { return start_x_.has_value(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void save_settings();
    QPointer<QWidget> window_;
    std::optional<int> start_x_;
    int start_w_ = PANEL_W_DEFAULT;
};

namespace detail {
// Tests only: frameless_chrome() answers `on` from now on (nullopt: the
// system's answer again).
void set_frameless_for_tests(std::optional<bool> on);
}  // namespace detail

}  // namespace plx_ui
