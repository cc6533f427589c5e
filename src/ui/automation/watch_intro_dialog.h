#pragma once
// The explainer shown the first time the folder watch is switched on: what
// watching does, in paragraphs, a choice of how folders are watched, and a
// "Don't show this again" box. Read after it closes; it emits nothing.

#include <QDialog>
#include <QStringList>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;

namespace plx_ui {

class WatchIntroDialog : public QDialog {
    Q_OBJECT

public:
    // `body`: the paragraphs (blank ones are skipped). `current_mode`: one of
    // WATCH_MODES; an unknown one, and "realtime" without real-time notices,
    // check the first. `realtime_available`: none asks the build.
    WatchIntroDialog(const QStringList& body, const QString& current_mode, QWidget* parent = nullptr,
                     std::optional<bool> realtime_available = std::nullopt);

    // The mode of the checked button; the first when none is checked.
    QString chosen_mode() const;
    bool dont_show_again() const;

    QAbstractButton* mode_button(int index) const;
    QCheckBox* dont_show_box() const { return dont_show_; }

private:
    QButtonGroup* modes_ = nullptr;
    QCheckBox* dont_show_ = nullptr;
};

}  // namespace plx_ui
