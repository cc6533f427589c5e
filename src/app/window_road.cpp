// The window road: from the Qt application to the event loop, in its fixed
// order. Only the single-instance lock and the main window's construction
// end start-up; every other step guards itself.

#include "app/window_road.h"

#include "app/qt_messages.h"
#include "app/quoted.h"
#include "app/roads.h"
#include "app/single_instance.h"
#include "app/start_up_cleanups.h"
#include "core/capabilities.h"
#include "core/data_home.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/log_identity.h"
#include "core/number_text.h"
#include "i18n/i18n.h"
#include "platform/file_identity.h"
#include "platform/worker_process.h"
#include "ui/kit/host/launch_host.h"
#include "ui/kit/splash.h"
#include "ui/services/hang_watchdog.h"
#include "ui/services/quarantine_intents.h"
#include "ui/services/settings_file.h"
#include "ui/services/thumb_cache.h"
#include "ui/shell/boot_settings.h"
#include "ui/shell/main_window.h"
#include "ui/theme/fonts.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/motion.h"
#include "ui/theme/palette.h"
#include "ui/theme/popups.h"
#include "ui/theme/stylesheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unistd.h>

namespace plovex {

namespace {

constexpr int WINDOW_FADE_IN_MS = 220;
constexpr int LOCK_HELD_ELSEWHERE_STATUS = 3;
constexpr int NO_DISPLAY_STATUS = 1;

bool test_hook(const char* name) {
#ifdef PLX_TEST_HOOKS
    return !qEnvironmentVariableIsEmpty(name);
#else
    Q_UNUSED(name);
    return false;
#endif
}

void say_on_stdout(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A box without a parent; the texts may hold paths, so never rich text.
void show_box(QMessageBox::Icon icon, const QString& title, const QString& text) {
    if (test_hook("PLX_TEST_PRINT_BOXES")) {
        // Test builds: the box is reported instead of waiting for a click.
        say_on_stdout(QStringLiteral("test hook: box %1 | %2").arg(title, QString(text).replace(u'\n', u'|')));
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString platform_asked(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "-platform" || a == "--platform") return QString::fromLocal8Bit(argv[i + 1]);
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

void apply_window_icon(QApplication& app) {
    const QString icon = window_icon_path(plx_theme::_font_roots());
    if (icon.isEmpty()) {
        PLX_DEBUG("no app.png beside the program: Qt's default window icon stays");
        return;
    }
    app.setWindowIcon(QIcon(icon));
}

// The text of `key` naming the debug log this run writes, or its "_nolog"
// form when it writes none (a data home refused or that cannot be written):
// a box never sends the user to a file that does not exist.
QString with_log(std::string_view key) {
    const QString log = plx_const::DEBUG_LOG_PATH();
    const auto st = plx_platform::entry_status(log, false);
    if (plx_log::log_file_attached(log) && st && st->type == plx_platform::EntryType::Regular)
        return plx_i18n::tr(key).replace(QLatin1String("{log}"), log);
    return plx_i18n::tr(std::string(key) + "_nolog");
}

// Ends start-up when the lock is not taken: the status to end with, or
// nullopt when this copy goes on.
std::optional<int> refuse_second_copy(const InstanceLock& lock, const QStringList& folders) {
    if (lock.taken || lock.no_place) return std::nullopt;
    if (lock.error == QLockFile::LockFailedError && lock.pid != 0) {
        if (plx_const::hand_launch_to_running_copy(folders)) {
            PLX_INFO("[launch] handed over to the running copy (pid %1)", lock.pid);
            return 0;
        }
        show_box(QMessageBox::Information, plx_i18n::tr("startup_already_title"),
                 plx_i18n::tr("startup_already_body").replace(QLatin1String("{pid}"), QString::number(lock.pid)));
        return 0;
    }
    PLX_ERROR("could not acquire the single-instance lock %1: error=%2 lockinfo=(pid=%3, host=%4, app=%5)",
              quoted(lock.path), lock_error_name(lock.error), lock.pid, quoted(lock.host), quoted(lock.app));
    show_box(QMessageBox::Warning, plx_i18n::tr("startup_failed_title"),
             with_log("startup_lock_body").replace(QLatin1String("{path}"), lock.path));
    return LOCK_HELD_ELSEWHERE_STATUS;
}

void pre_apply_saved_theme() {
    try {
        const plx_ui::BootSettings boot = plx_ui::read_boot_settings(plx_ui::load_config());
        if (boot.theme_mode == QLatin1String("light")) plx_theme::apply_palette(plx_theme::make_light());
        if (boot.reduce_motion) plx_ui::REDUCE_MOTION().set(true);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not pre-apply the saved theme");
    }
}

void fade_window_in(QWidget& window) {
    try {
        if (plx_ui::REDUCE_MOTION().get() || !plx_ui::window_opacity_shows()) {
            window.setWindowOpacity(1.0);
            window.show();
            return;
        }
        window.setWindowOpacity(0.0);
        window.show();
        auto* fade = new QPropertyAnimation(&window, "windowOpacity", &window);
        fade->setDuration(WINDOW_FADE_IN_MS);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } catch (...) {
        window.setWindowOpacity(1.0);
        window.show();
    }
}

#ifdef PLX_TEST_HOOKS
// Test builds: report the running mark once the loop runs and close
// (PLX_TEST_CLOSE_AT_START), scan the listed folders and close while the
// scan runs (PLX_TEST_SCAN_THEN_CLOSE), or report "window shown" and close
// when standard input ends (PLX_TEST_CLOSE_ON_EOF).
void install_test_hooks(QWidget* window) {
    if (test_hook("PLX_TEST_CLOSE_AT_START"))
        QTimer::singleShot(0, window, [window] {
            QFile mark(plx_const::RUNNING_MARK_PATH());
            const QByteArray first = mark.open(QIODevice::ReadOnly) ? mark.readLine().trimmed() : QByteArray();
            say_on_stdout(QStringLiteral("test hook: running mark %1")
                              .arg(first.isEmpty() ? QStringLiteral("missing") : QString::fromUtf8(first)));
            window->close();
        });
    // The close comes once the scan's pool processes run (or after 10 s),
    // naming them first.
    if (test_hook("PLX_TEST_SCAN_THEN_CLOSE"))
        if (auto* main = qobject_cast<plx_ui::MainWindow*>(window))
            QTimer::singleShot(0, main, [main] {
                main->start_scan(true);
                auto* poll = new QTimer(main);
                auto since = std::make_shared<QElapsedTimer>();
                since->start();
                QObject::connect(poll, &QTimer::timeout, main, [main, poll, since] {
                    const std::vector<qint64> pids = plx_platform::worker_launcher().live_pids();
                    if (pids.empty() && main->scan._scanning && since->elapsed() < 10'000) return;
                    poll->stop();
                    QStringList named;
                    for (const qint64 pid : pids) named << QString::number(pid);
                    say_on_stdout(QStringLiteral("test hook: scanning %1 pool %2")
                                      .arg(main->scan._scanning ? QStringLiteral("yes") : QStringLiteral("no"),
                                           named.join(u',')));
                    main->close();
                });
                poll->start(20);
            });
    if (test_hook("PLX_TEST_CLOSE_ON_EOF")) {
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, window);
        QObject::connect(input, &QSocketNotifier::activated, window, [window, input] {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) return;
            input->setEnabled(false);
            // A modal window left open (a first start's welcome tour) would
            // keep the program running after its main window closed.
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            window->close();
        });
        QTimer::singleShot(0, window, [] { say_on_stdout(QStringLiteral("test hook: window shown")); });
    }
}
#endif

}  // namespace

QString missing_display(const QString& platform, const QString& display, const QString& wayland_display) {
    const QString why = QStringLiteral("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                                       "QT_QPA_PLATFORM=offscreen starts without one");
    const QStringList candidates = platform.split(u';', Qt::SkipEmptyParts);
    if (candidates.isEmpty()) return display.isEmpty() && wayland_display.isEmpty() ? why : QString();
    for (const QString& raw : candidates) {
        const QString name = raw.section(u':', 0, 0).trimmed();
        if (name == QLatin1String("xcb")) {
            if (!display.isEmpty()) return {};
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (!wayland_display.isEmpty()) return {};
        } else {
            return {};
        }
    }
    return why;
}

QString window_icon_path(const QStringList& roots) {
    for (const QString& root : roots) {
        const QString png = QDir(root).filePath(QStringLiteral("app.png"));
        if (QFileInfo(png).isFile()) return png;
    }
    return {};
}

int run_window(int& argc, char** argv) {
    PLX_INFO("%1", QString(60, u'='));
    PLX_INFO("App starting — debug log: %1", plx_const::DEBUG_LOG_PATH());
    try {
        // The window decodes from its first thumbnail on: its identity names
        // every image decoder (which loads them now).
        plx_const::capabilities();
        PLX_INFO("%1", plx_log::build_identity());
    } catch (...) {
    }
    // Qt aborts inside the application object without its display.
    if (const QString why = missing_display(platform_asked(argc, argv), qEnvironmentVariable("DISPLAY"),
                                            qEnvironmentVariable("WAYLAND_DISPLAY"));
        !why.isEmpty()) {
        PLX_ERROR("%1", why);
        std::fprintf(stderr, "error: %s\n", why.toUtf8().constData());
        return NO_DISPLAY_STATUS;
    }
    // Fractional scale factors unrounded; must precede the application object.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    install_qt_message_handler();
    QApplication app(argc, argv);
    plx_const::pin_numeric_locale();
    // The application object has taken its own options out of argv.
    QStringList folders;
    for (int i = 1; i < argc; ++i) folders << decode_argument(argv[i]);

    apply_window_icon(app);
    try {
        plx_i18n::set_language(plx_ui::read_boot_settings(plx_ui::load_config()).language);
    } catch (...) {
    }

    InstanceLock lock = take_instance_lock(lock_folder());
    if (const std::optional<int> status = refuse_second_copy(lock, folders)) return *status;

    start_startup_cleanups();
    // Quarantine moves a killed run left open are finished or rolled back.
    try {
        plx_ui::settle_quarantine_intents();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not settle the quarantine's open moves");
    }
    plx_theme::setup_fonts(&app);
    pre_apply_saved_theme();
    plx_theme::apply_stylesheet(app, plx_theme::build_stylesheet(*plx_theme::DARK().snapshot()));
    plx_theme::round_the_popups(app);
    try {
        plx_ui::start_hang_watchdog().arm();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not arm the hang watchdog");
    }

    std::unique_ptr<plx_ui::MainWindow> window;
    QPointer<plx_ui::QuobrixSplash> splash;
    try {
        std::tie(window, splash) = plx_ui::startup_with_splash<plx_ui::MainWindow>([] {
            if (test_hook("PLX_TEST_FAIL_WINDOW")) throw std::runtime_error("test hook: the window refuses to build");
            return std::make_unique<plx_ui::MainWindow>();
        });
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Critical, "MainWindow failed to build");
        try {
            show_box(QMessageBox::Critical, plx_i18n::tr("startup_failed_title"),
                     with_log("startup_window_body"));
        } catch (...) {
        }
        throw;   // the entry's hook reports it and ends with status 1
    }
    fade_window_in(*window);
    if (splash) splash->finish();
    static_cast<plx_ui::LaunchHost&>(*window).receive_folders(folders);
#ifdef PLX_TEST_HOOKS
    install_test_hooks(window.get());
#endif

    const int status = app.exec();
    try {
        if (lock.file) lock.file->unlock();
    } catch (...) {
    }
    window.reset();
    // A clean-up still running must not meet the static destructors.
    if (cleanups_running() > 0 || plx_ui::thumb_trims_running() > 0) plx_ui::_hard_exit(status);
    return status;
}

}  // namespace plovex
