#pragma once
// Rounded popups: tooltips and combo-box popups are top-level windows that
// Qt paints square; made translucent, only the style sheet's rounded frame
// is painted and the corners outside it stay clear.

#include <QObject>

class QApplication;

namespace plx_theme {

// Qt's class names of the tooltip window and of the combo-box popup frame.
inline constexpr const char* ROUNDED_POPUP_CLASSES[] = {"QTipLabel", "QComboBoxPrivateContainer"};

// Sets the translucent-background attribute on each such window when it is
// polished. Never consumes an event.
class RoundPopups final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs the filter on the application; the filter is a child of the
// application and lives as long as it.
RoundPopups* round_the_popups(QApplication& application);

}  // namespace plx_theme
