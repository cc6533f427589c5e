#include "app/roads.h"

#include "app/qt_messages.h"
#include "core/data_home.h"
#include "core/log.h"
#include "core/log_identity.h"
#include "core/number_text.h"
#include "pipeline/pool_serve.h"
#include "ui/services/hang_watchdog.h"
#include "ui/shell/main_window.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/stylesheet.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace plovex {

namespace {
// Qt's own long options, written without dashes: a --style=fusion keeps the
// window road.
const QSet<QString> QT_LONG_OPTIONS = {
    "platform", "platformpluginpath", "platformtheme", "plugin",       "style",
    "stylesheet", "reverse",          "session",       "display",      "geometry",
    "widgetcount", "qwindowgeometry", "qwindowicon",   "qwindowtitle", "qmljsdebugger",
    "graphicssystem", "dpiawareness", "testability"};
}  // namespace

bool is_pool_worker() { return plx_workers::is_pool_worker(); }

bool is_cli_option(const QString& argument) {
    const QString taken = argument.section(QLatin1Char('='), 0, 0);
    if (taken == QLatin1String("-h") || taken == QLatin1String("--help")) return true;
    if (QT_LONG_OPTIONS.contains(taken.mid(2))) return false;
    return taken.startsWith(QLatin1String("--")) && taken.size() > 2;
}

bool wants_cli(const QStringList& arguments) {
    for (const auto& a : arguments)
        if (is_cli_option(a)) return true;
    return false;
}

int run_pool_worker() { return plx_workers::run_pool_worker(); }

// The plain window road: the application object, the main window shown, the
// event loop. Until the full shut-down exists a close ends the session
// cleanly (the window removes its running mark) and the road answers 0.
int run_window(int& argc, char** argv) {
    PLX_INFO("%1", QString(60, u'='));
    PLX_INFO("App starting — debug log: %1", plx_const::DEBUG_LOG_PATH());
    try {
        PLX_INFO("%1", plx_log::build_identity());
    } catch (...) {
    }
    // Fractional scale factors unrounded; must precede the application object.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    install_qt_message_handler();
    QApplication app(argc, argv);
    plx_const::pin_numeric_locale();
    // The dark look until the window applies the one the settings ask for.
    plx_theme::apply_palette(plx_theme::make_dark());
    plx_theme::apply_stylesheet(app, plx_theme::build_stylesheet(*plx_theme::DARK().snapshot()));
    plx_ui::start_hang_watchdog();

    std::unique_ptr<plx_ui::MainWindow> window;
    try {
        window = std::make_unique<plx_ui::MainWindow>();
    } catch (const std::exception& e) {
        PLX_CRITICAL("the main window could not be built: %1", QString::fromUtf8(e.what()));
        return 1;
    }
    window->show();
#ifdef PLX_TEST_HOOKS
    // Test builds: once the loop runs, report the running mark and close.
    if (!qEnvironmentVariableIsEmpty("PLX_TEST_CLOSE_AT_START"))
        QTimer::singleShot(0, window.get(), [w = window.get()] {
            QFile mark(plx_const::RUNNING_MARK_PATH());
            const QByteArray first = mark.open(QIODevice::ReadOnly) ? mark.readLine().trimmed() : QByteArray();
            std::fprintf(stdout, "test hook: running mark %s\n", first.isEmpty() ? "missing" : first.constData());
            std::fflush(stdout);
            w->close();
        });
#endif
    app.exec();
    return 0;
}

}  // namespace plovex
