#pragma once
// The tray icon: a picture per state (a scan runs, results wait unseen, the
// watch is off, or all is quiet), a menu that starts a scan or a watch check,
// switches the watch, says when the last scan was and when the next check
// comes, and quits; and the balloon that announces the end of a scan.
//
//     auto* tray = new TrayController(host, window);
//     tray->_build_tray();             // once, after the window's state exists
//     tray->_refresh_tray_icon();      // whenever a flag the icon reads changes
//
// Every balloon, alert and icon update swallows its own failure. GUI thread.

#include "ui/automation/background_host.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <array>
#include <memory>

class QAction;
class QMenu;

namespace plx_ui {

inline constexpr std::array<QStringView, 4> TRAY_STATES = {u"idle", u"busy", u"found", u"off"};
inline constexpr int SCAN_DONE_BALLOON_MS = 4000;
inline constexpr int TRAY_ICON_PT = 16;

// One state's picture over the brand mark: the mark (idle); the mark dimmed
// on a dark rounded square (off); a three-quarter ring in `ring` from the
// top, clockwise (busy); a dot in `dot` at the lower right (found). Drawn at
// double resolution, device pixel ratio 2. An unknown state draws idle.
QPixmap _tray_pixmap(QStringView state, const QColor& ring, const QColor& dot);

// "{h} h {m} min" from an hour up, else "{m} min {s} s"; whole seconds,
// never below 0.
QString _tray_duration_text(long long ms);

// True when `main` is the active window, or the active window's top-level
// window is `main` or has it among its parents; false without an active
// window.
bool _app_is_in_front(const QWidget* main);

class TrayController : public QObject {
    Q_OBJECT

public:
    explicit TrayController(BackgroundHost& host, QObject* parent = nullptr);
    ~TrayController() override;

    // Shows the icon in the "idle" state and gives it its menu. False when
    // the window has no tray: no icon, menu or balloons then.
    bool _build_tray();

    // The state's picture in the palette of its first drawing.
    QPixmap _tray_pixmap(QStringView state);
    void _set_tray_state(QStringView state);
    // busy while a scan runs; else found while new results wait unseen;
    // else off while the watch switch is off or missing; else idle.
    QString _tray_state_now() const;
    void _refresh_tray_icon();
    // The state last shown; empty before the first.
    const QString& shown_state() const { return state_; }

    void _tray_toggle_watch(bool on);
    void _tray_message_clicked();
    // The icon was activated; a double click shows the window.
    void _on_activated(bool double_click);
    void _sync_tray_menu();
    QString _tray_last_scan_text() const;
    QString _tray_next_check_text() const;
    bool _app_is_in_front() const;

    // The end of a scan, once per scan: `partial` the warning when nothing
    // could be read or nothing was found while files were skipped; else the
    // copies and bytes reclaimable and the number of sets.
    void _notify_scan_done(long long total_dupes, long long reclaim, long long sets = 0, const QString& partial = {});
    bool _last_scan_was_scheduled() const { return last_scan_was_scheduled_; }

    QMenu* menu() const { return menu_.get(); }
    struct Actions {
        QAction* show = nullptr;
        QAction* scan = nullptr;
        QAction* check = nullptr;
        QAction* watch = nullptr;
        QAction* last = nullptr;
        QAction* next = nullptr;
        QAction* exit = nullptr;
    };
    const Actions& actions() const { return actions_; }

private:
    void build_menu();

    BackgroundHost& host_;
    std::unique_ptr<QMenu> menu_;
    Actions actions_;
    QHash<QString, QPixmap> pixmaps_;
    QString state_;
    bool has_tray_ = false;
    bool last_scan_was_scheduled_ = false;
};

}  // namespace plx_ui
