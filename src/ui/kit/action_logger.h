#pragma once
// A log of the user's button clicks and combo box choices, for diagnosing
// reports: installed on the application as an event filter when the
// environment variable PLX_UI_LOG is set. It looks only at mouse button
// releases and never consumes an event.

#include <QObject>

namespace plx_ui {

// How far above the clicked widget a button or combo box is still found:
// the widget and its three nearest ancestors.
inline constexpr int ACTION_LOG_DEPTH = 3;
// The longest text logged of a button or combo box.
inline constexpr int ACTION_LOG_TEXT_MAX = 44;

class UIActionLogger final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Logs "UI click: [name] 'text'" (with " -> ON" or " -> OFF" for a
    // checkable button, as it is before the button handles the release) or
    // "UI combo: [name] = 'text'" at info level. Always false.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs one logger on the application when PLX_UI_LOG is set; the
// logger, or null when none was installed.
UIActionLogger* install_ui_action_logger_if_asked();

}  // namespace plx_ui
