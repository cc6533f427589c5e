#pragma once
// Rendering a screen as a user would see it, for window tests: put a theme in
// force (its palette live, its style sheet on the application), lay a screen
// out offscreen at 1600 × 1000 and grab it; with PLX_SNAPSHOT_DIR set the
// picture is also written there as <screen>-<theme>.png to be looked at.
// Qt's warnings are caught while a WarningCatcher lives. GUI thread.

#include "ui/theme/live_palette.h"
#include "ui/theme/stylesheet.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <mutex>

namespace plx_test {

enum class Theme { dark, light, high_contrast };
inline constexpr Theme ALL_THEMES[] = {Theme::dark, Theme::light, Theme::high_contrast};

inline QString theme_name(Theme theme) {
    switch (theme) {
    case Theme::dark: return QStringLiteral("dark");
    case Theme::light: return QStringLiteral("light");
    case Theme::high_contrast: return QStringLiteral("contrast");
    }
    return {};
}

// A fresh palette of the theme; high contrast over the dark accents.
inline plx_theme::Palette theme_palette(Theme theme) {
    switch (theme) {
    case Theme::dark: return plx_theme::make_dark();
    case Theme::light: return plx_theme::make_light();
    case Theme::high_contrast: plx_theme::apply_palette(plx_theme::make_dark()); return plx_theme::make_high_contrast();
    }
    return plx_theme::make_dark();
}

inline QApplication& widget_app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

// Makes the theme live and applies its sheet; answers the sheet.
inline QString use_theme(Theme theme) {
    plx_theme::Palette palette = theme_palette(theme);
    plx_theme::apply_palette(palette);
    const QString sheet = plx_theme::build_stylesheet(palette);
    plx_theme::apply_stylesheet(widget_app(), sheet);
    return sheet;
}

// Back to the dark palette and no sheet, for the next test.
inline void drop_theme() {
    plx_theme::apply_palette(plx_theme::make_dark());
    plx_theme::apply_stylesheet(widget_app(), QString());
}

// Qt's warnings (and worse) while alive, apart from the offscreen
// platform's notes on what it cannot do.
class WarningCatcher {
public:
    WarningCatcher() {
        std::lock_guard g(lock());
        sink() = &caught_;
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtDebugMsg || type == QtInfoMsg) return;
            // The offscreen platform's note on every shown main window.
            if (message.startsWith(QLatin1String("This plugin does not support"))) return;
            std::lock_guard g(lock());
            if (sink()) *sink() << message;
        });
    }
    ~WarningCatcher() {
        qInstallMessageHandler(previous_);
        std::lock_guard g(lock());
        sink() = nullptr;
    }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;
    QStringList caught() const {
        std::lock_guard g(lock());
        return caught_;
    }

private:
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static QStringList*& sink() {
        static QStringList* s = nullptr;
        return s;
    }
    QStringList caught_;
    QtMessageHandler previous_ = nullptr;
};

// Puts the widget under a pretended pointer: the under-mouse state, and the
// move that push buttons wait for before they draw their hover look. Give a
// button its hover before disabling it, as a disabled one takes no move.
inline void pretend_hover(QWidget* widget) {
    widget->setAttribute(Qt::WA_UnderMouse, true);
    const QPointF centre = QRectF(widget->rect()).center();
    QMouseEvent move(QEvent::MouseMove, centre, widget->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
    widget->update();
}

inline constexpr QSize SNAPSHOT_SIZE(1600, 1000);

// Shows the screen offscreen at `size`, lets it lay out, runs `settle` (to
// hover, press or focus what is laid out now) and grabs it: a null image when
// nothing could be drawn. Written to PLX_SNAPSHOT_DIR as
// <screen>-<theme>.png when that is set.
inline QImage render_screen(QWidget& screen, const QString& screen_name, Theme theme, QSize size = SNAPSHOT_SIZE,
                            const std::function<void()>& settle = {}) {
    // The pointer far away, so that no widget takes a hover it was not given.
    QCursor::setPos(size.width() * 4, size.height() * 4);
    screen.resize(size);
    screen.show();
    screen.activateWindow();
    QCoreApplication::processEvents();
    if (settle) {
        settle();
        QCoreApplication::processEvents();
    }
    const QImage shot = screen.grab().toImage();
    const QString dir = qEnvironmentVariable("PLX_SNAPSHOT_DIR");
    if (!dir.isEmpty() && !shot.isNull() && QDir().mkpath(dir))
        shot.save(QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(screen_name, theme_name(theme))));
    return shot;
}

}  // namespace plx_test
