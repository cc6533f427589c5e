#include "app/roads.h"

#include "app/qt_messages.h"
#include "core/data_home.h"
#include "core/log.h"
#include "core/log_identity.h"
#include "pipeline/pool_serve.h"

#include <QGuiApplication>
#include <QSet>

#include <cstdio>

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

// The window arrives with its own module; until then the road logs its
// start as the window will, and says plainly that it cannot run rather than
// pretending to succeed.
int run_window(int&, char**) {
    PLX_INFO("%1", QString(60, u'='));
    PLX_INFO("App starting — debug log: %1", plx_const::DEBUG_LOG_PATH());
    try {
        PLX_INFO("%1", plx_log::build_identity());
    } catch (...) {
    }
    // Fractional scale factors unrounded; must precede the application object.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    install_qt_message_handler();
    std::fputs("plovex: the window is not built yet; nothing to show\n", stderr);
    return 1;
}

}  // namespace plovex
