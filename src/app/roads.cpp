/*
 * Decides from the arguments whether a run is a command-line one, and passes the worker questions
 * on to plx_workers.
 */
#include "app/roads.h"

#include "pipeline/pool_serve.h"

#include <QSet>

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
    // "--style=fusion" was cut to "--style" above and is looked up as "style", so it does not
    // count. "-style" is looked up as "tyle", misses the set and fails the "--" test instead.
    if (QT_LONG_OPTIONS.contains(taken.mid(2))) return false;
    // A bare "--" has size 2 and does not count.
    return taken.startsWith(QLatin1String("--")) && taken.size() > 2;
}

bool wants_cli(const QStringList& arguments) {
    for (const auto& a : arguments)
        if (is_cli_option(a)) return true;
    return false;
}

int run_pool_worker() { return plx_workers::run_pool_worker(); }

}  // namespace plovex
