/*
 * Turns each message Qt emits into one line of the program's log, through one of two handlers that
 * differ in how they pick the level. Both build the line from the same helpers for the source
 * location and the file being read, and both catch everything, since an exception must not unwind
 * into Qt. Qt keeps one handler for the whole process, so the install made last is the one in
 * force.
 */
#include "app/qt_messages.h"

#include "core/crash_report.h"
#include "core/log_reading.h"

#include <QMessageLogContext>

namespace plovex {

plx_log::Level qt_message_level(QtMsgType type, const QString& message) {
    using plx_log::Level;
    // Serves a type outside the five cases, as the switch has no default.
    Level level = Level::Warning;
    switch (type) {
    case QtDebugMsg: level = Level::Debug; break;
    case QtInfoMsg: level = Level::Info; break;
    case QtWarningMsg: level = Level::Warning; break;
    case QtCriticalMsg: level = Level::Error; break;
    case QtFatalMsg: level = Level::Critical; break;
    }
    // A critical message holding "Point size <= 0" stays at Error; the same text as a warning
    // drops to Debug.
    if (level == Level::Info || level == Level::Warning)
        for (const QString& noise : BENIGN_FONT_NOISE)
            if (message.contains(noise)) return Level::Debug;
    return level;
}

QString qt_message_location(const QMessageLogContext& context) {
    if (!context.file || !*context.file) return QStringLiteral("Qt");
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(context.file)).arg(context.line);
}

QString with_reading_file(const QString& message) {
    const QString file = plx_log::reading_file();
    // Both values go in through one arg() call, so a "%2" inside the message stays plain text.
    return file.isEmpty() ? message : QStringLiteral("%1 (reading %2)").arg(message, file);
}

void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt calls this from its own code, on whichever thread spoke: nothing may
    // leave it.
    try {
        PLX_LOG_AT(qt_message_level(type, message), "Qt [%1] %2", qt_message_location(context),
                   with_reading_file(message));
    } catch (...) {
        plx_log::report_unraisable(QStringLiteral("the Qt message handler"));
    }
}

void cli_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    try {
        PLX_LOG_AT(type == QtFatalMsg ? plx_log::Level::Critical : plx_log::Level::Debug, "Qt [%1] %2",
                   qt_message_location(context), with_reading_file(message));
    } catch (...) {
        plx_log::report_unraisable(QStringLiteral("the Qt message handler"));
    }
}

void install_qt_message_handler() { qInstallMessageHandler(&qt_message_handler); }

void install_cli_message_handler() { qInstallMessageHandler(&cli_message_handler); }

}  // namespace plovex
