#pragma once
// Qt's own messages routed into the program's log, with the file the thread
// was reading (plx_log::ReadingFile) when there is one. The window road
// installs qt_message_handler just before it makes the Qt application; the
// command line installs cli_message_handler as it prepares, so that what Qt
// and its image and SVG plug-ins say about a file reaches the debug log and
// the user's terminal carries only the program's own lines.

#include "core/log.h"

#include <QStringList>
#include <QtGlobal>

class QMessageLogContext;

namespace plovex {

// Font messages that say nothing about the program's health; at INFO and
// WARNING they are lowered to DEBUG.
inline const QStringList BENIGN_FONT_NOISE = {QStringLiteral("OpenType support missing"),
                                              QStringLiteral("QFont::setPointSize"),
                                              QStringLiteral("Point size <= 0")};

// debug → DEBUG, info → INFO, warning → WARNING, critical → ERROR, fatal →
// CRITICAL, anything else → WARNING; benign font noise at INFO or WARNING →
// DEBUG.
plx_log::Level qt_message_level(QtMsgType type, const QString& message);
// "file:line" when Qt gave the source file, else "Qt".
QString qt_message_location(const QMessageLogContext& context);
// Logs "Qt [<location>] <message>" at qt_message_level. Never throws.
void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
// Installs qt_message_handler; a failure leaves Qt's own output in place.
void install_qt_message_handler();
// Logs "Qt [<location>] <message>" at DEBUG (a fatal message at CRITICAL).
// Never throws.
void cli_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
void install_cli_message_handler();

}  // namespace plovex
