#include "app/roads.h"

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

bool is_pool_worker() { return qEnvironmentVariableIsSet(POOL_WORKER_MARKER); }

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

// The roads themselves arrive with their own modules; until then each says
// plainly that it cannot run rather than pretending to succeed.
int run_pool_worker() {
    std::fputs("plovex: the worker-process mode is not built yet\n", stderr);
    return 1;
}

int run_cli(const QStringList&) {
    std::fputs("error: the command-line scan is not built yet\n", stderr);
    return 2;
}

int run_window(int&, char**) {
    std::fputs("plovex: the window is not built yet; nothing to show\n", stderr);
    return 1;
}

}  // namespace plovex
