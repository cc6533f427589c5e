#pragma once
// The small controls the dialogs and the side panel build their option lists
// from: the toggle chip, the switch row and the tinted notice. Their state
// lives in text-valued properties the application sheet keys on; a user's
// flip emits `toggled`, a setter called by code emits nothing. GUI thread only.

#include "ui/kit/widget_state.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace plx_ui {

class ToggleSwitch;

// How a KitChip is made, beside its name.
struct KitChipOptions {
    QString count;
    bool read_only = false;
    bool tick = true;
    QString icon;   // a stroke icon's name; empty for none
    bool compact = false;
};

// A chip toggled as a whole by a left press or Space, Return or Enter: an
// optional icon, a tick box, a name and a count. The checked state lives in
// the tick box, hidden or not. Read-only only changes the look (a read-only
// chip still flips); a disabled chip takes no input.
class KitChip final : public QFrame, public Lockable {
    Q_OBJECT
public:
    static constexpr int ICON_PX = 14;
    using Options = KitChipOptions;

    explicit KitChip(const QString& text, const Options& options = {}, QWidget* parent = nullptr);

    // Draws the icon afresh in the live palette's panel ink; a drawing that
    // fails leaves the label as it was.
    KitChip* retheme();
    // The look of a lock on the chip and its labels; input is stopped by the
    // window's LockedGate, not here.
    void set_locked(bool locked) override;
    void setText(const QString& text);
    // Shows the count label only for a non-empty text.
    KitChip* set_count(const QString& text);
    bool isChecked() const;
    // Emits nothing.
    void setChecked(bool on);

    QLabel* icon_label() const { return icon_; }
    QCheckBox* tick_box() const { return box_; }
    QLabel* name_label() const { return name_; }
    QLabel* count_label() const { return count_; }

signals:
    void toggled(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void flip();
    void mirror_on();

    QString icon_name_;
    QLabel* icon_;
    QCheckBox* box_;
    QLabel* name_;
    QLabel* count_;
};

// An option row toggled as a whole: a name with an optional cost tag, a
// wrapped description and a switch that never takes focus itself.
class KitSwitchRow final : public QWidget {
    Q_OBJECT
public:
    explicit KitSwitchRow(const QString& name, const QString& description = {}, const QString& cost = {},
                          QWidget* parent = nullptr);

    bool isChecked() const;
    // Emits nothing from the row.
    KitSwitchRow* setChecked(bool on);
    // A text left out stays; a given description shows its label only when
    // it is not empty.
    KitSwitchRow* set_text(const std::optional<QString>& name, const std::optional<QString>& description = std::nullopt);

    ToggleSwitch* sw;
    QLabel* name_label() const { return name_; }
    QLabel* cost_label() const { return cost_; }
    QLabel* description_label() const { return why_; }

signals:
    void toggled(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void flip();

    QLabel* name_;
    QLabel* cost_;
    QLabel* why_;
};

// A tinted box with a tone ("info", "warn", "ok"), its icon, a rich text and
// an optional row of action buttons (hidden until the first is added).
class KitNotice final : public QFrame {
public:
    static constexpr int ICON_PX = 14;

    explicit KitNotice(const QString& text = {}, const QString& tone = QStringLiteral("info"), QWidget* parent = nullptr);

    // Keeps the tone (also one outside the map) and draws its icon in its
    // ink; a text glyph when no icon can be drawn.
    KitNotice* set_tone(const QString& tone);
    KitNotice* set_text(const QString& text);
    // A button after those added before; its click calls the slot. Shows
    // the action row.
    QPushButton* add_action(const QString& label, std::function<void()> slot, bool primary = false);
    KitNotice* set_actions_visible(bool on);

    const QString& tone() const { return tone_; }
    QLabel* icon_label() const { return icon_; }
    QLabel* text_label() const { return text_; }
    QWidget* actions_host() const { return host_; }

private:
    QString tone_;
    QLabel* icon_;
    QLabel* text_;
    QWidget* host_;
    QHBoxLayout* actions_;
};

}  // namespace plx_ui
