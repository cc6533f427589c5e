#include "app/roads.h"

#include "app/qt_messages.h"
#include "core/data_home.h"
#include "core/log.h"
#include "core/log_identity.h"
#include "platform/frames.h"
#include "platform/worker_process.h"

#include <QGuiApplication>
#include <QSet>

#include <csignal>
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

bool is_pool_worker() { return qEnvironmentVariableIsSet(plx_platform::POOL_WORKER_MARKER); }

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

int run_pool_worker() {
    QString problem;
    const auto role = plx_platform::claim_worker_role(&problem);
    if (!role) {
        std::fprintf(stderr,
                     "plovex: not starting as a pool worker: %s.\n"
                     "%s is set only by plovex for its own worker processes; unset it to run plovex.\n",
                     problem.toLocal8Bit().constData(), plx_platform::POOL_WORKER_MARKER);
        return 2;
    }
    // Ctrl+C in a terminal reaches the whole process group; the parent
    // decides what its workers do then (it ends them).
    std::signal(SIGINT, SIG_IGN);
    // Until the analysis tasks exist a worker echoes every frame, which lets
    // the round trip be tested and measured.
    using plx_platform::FrameStatus;
    plx_platform::FrameReader reader(*role->transport);
    for (;;) {
        const auto task = reader.next(plx_platform::NO_TIMEOUT);
        if (task.status == FrameStatus::Closed) return 0;
        if (task.status != FrameStatus::Frame) return 1;
        if (plx_platform::write_frame(*role->transport, task.payload, plx_platform::NO_TIMEOUT).status !=
            plx_platform::IoStatus::Ok)
            return 1;
    }
}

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
