#pragma once
// Qt's own messages routed into the program's log. The window road installs
// the handler just before it makes the Qt application; the command line
// leaves Qt printing its messages its own way.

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

}  // namespace plovex
