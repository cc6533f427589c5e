/*
 * Turns a mouse release into a log line by climbing from the object that received it to the
 * nearest button or combo box. The filter sits on the application object, so it sees events before
 * their receivers do. Installation happens at most once and needs an existing QApplication.
 */
#include "ui/kit/action_logger.h"

#include "core/log.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace plx_ui {

namespace {

QString name_or(const QObject* object, const QString& fallback) {
    return object->objectName().isEmpty() ? fallback : object->objectName();
}

}  // namespace

bool UIActionLogger::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (!event || event->type() != QEvent::MouseButtonRelease) return false;
        QObject* object = watched;
        // Starting at depth 0 and including the limit, the loop looks at four objects at most. The
        // climb is needed because a release may arrive at a child of the control.
        for (int depth = 0; object && depth <= ACTION_LOG_DEPTH; ++depth, object = object->parent()) {
            if (auto* button = qobject_cast<QAbstractButton*>(object)) {
                const QString text = button->text().simplified().left(ACTION_LOG_TEXT_MAX);
                const QString state = button->isCheckable()
                                          ? (button->isChecked() ? QStringLiteral(" -> ON") : QStringLiteral(" -> OFF"))
                                          : QString();
                PLX_INFO("UI click: [%1] '%2'%3",
                         name_or(button, QString::fromLatin1(button->metaObject()->className())), text, state);
                return false;
            }
            if (auto* combo = qobject_cast<QComboBox*>(object)) {
                // This is the choice at the moment of the release, before the combo box has
                // handled it.
                PLX_INFO("UI combo: [%1] = '%2'", name_or(combo, QStringLiteral("combo")),
                         combo->currentText().left(ACTION_LOG_TEXT_MAX));
                return false;
            }
        }
    } catch (...) {
        // A diagnostic log never gets in the user's way.
    }
    return false;
}

UIActionLogger* install_ui_action_logger_if_asked() {
    static UIActionLogger* installed = nullptr;
    if (installed || qEnvironmentVariableIsEmpty("PLX_UI_LOG")) return installed;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Nothing is remembered here, so a later call, once the application exists, can still install
    // the logger.
    if (!app) return nullptr;
    // The application is the parent and deletes the logger with itself.
    installed = new UIActionLogger(app);
    app->installEventFilter(installed);
    return installed;
}

}  // namespace plx_ui
