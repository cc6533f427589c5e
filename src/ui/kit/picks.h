#pragma once
// The kit's one-of-n choosers, all made of one block: the pick, a focusable
// frame with a selected look (`sel` = "true"/"false" on it and its tracked
// labels) that reports activation. A group owns a row or column of picks and
// keeps one selected: the segmented control, the option cards and the
// destination list. Beside them the match-variant indicator and the label
// whose height follows its width. Every look comes from the application
// sheet. GUI thread only.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QRadioButton;

namespace plx_ui {

// A focusable frame that is selected or not; a left press or Space, Return or
// Enter emits `clicked`. Arrow keys pass on to the parent: each pick is its
// own Tab stop. Picks are named by their group.
class KitPick : public QFrame {
    Q_OBJECT
public:
    explicit KitPick(QWidget* parent = nullptr);

    // Makes the labels let presses through to the pick and carry its `sel`.
    template <class... Labels>
    KitPick* track(Labels*... labels) {
        (track_one(labels), ...);
        return this;
    }
    bool is_selected() const;
    KitPick* set_selected(bool on);
    const std::vector<QWidget*>& tracked() const { return tracked_; }

    // The accessible role the pick reports (a group may set it); none means
    // a radio button.
    std::optional<QAccessible::Role> a11y_role() const { return role_; }
    void set_a11y_role(QAccessible::Role role) { role_ = role; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void track_one(QWidget* label);
    std::vector<QWidget*> tracked_;
    std::optional<QAccessible::Role> role_;
};

// A pick as one accessible leaf: its role, its name from its own accessible
// name or its labels' texts joined by " — ", checked and selected as `sel`.
class PickAccessible final : public QAccessibleWidget {
public:
    explicit PickAccessible(KitPick* pick);
    QAccessible::Role role() const override;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;
};

// The factory Qt asks for the interface of an object: a PickAccessible for a
// KitPick (or a subclass), else null. Installed once, before the first pick
// exists; a failure there leaves Qt's default interface.
QAccessibleInterface* _pick_accessible_factory(const QString& key, QObject* object);

// A row or column of adopted picks with one selected (read back from the
// picks). A click on a pick selects it and emits `changed`, also when it was
// selected already.
class KitPickGroup : public QWidget {
    Q_OBJECT
public:
    explicit KitPickGroup(QWidget* parent = nullptr);

    // The first selected pick's position; 0 when none is.
    int index() const;
    // Selects pick i alone (none when i is outside the list); emits
    // `changed(i)` when asked. A pick's click comes through here too, so a
    // group that redraws on a change overrides it.
    virtual KitPickGroup* set_index(int i, bool notify = true);
    const std::vector<KitPick*>& picks() const { return picks_; }

signals:
    void changed(int index);

protected:
    // Connects the pick's click to its position and appends it.
    KitPick* _adopt(KitPick* pick);
    // Radio dots the group ticks with the selection, by position.
    std::vector<QRadioButton*> dots_;

private:
    std::vector<KitPick*> picks_;
};

// A radio dot a group ticks itself: not exclusive, no focus, no mouse.
QRadioButton* _kit_dot(QWidget* parent = nullptr);

// The segmented control: one pick per (title, subtitle), ends rounded.
class KitSeg final : public KitPickGroup {
public:
    using Option = std::pair<QString, QString>;
    explicit KitSeg(const std::vector<Option>& options, QWidget* parent = nullptr);
    // Replaces the subtitles pairwise; surplus texts or picks stay as they are.
    KitSeg* set_subs(const QStringList& texts);
    const std::vector<QLabel*>& subtitles() const { return subs_; }

private:
    std::vector<QLabel*> subs_;
};

// Option cards: a dot, a name, an optional cost tag, a description and an
// optional extra widget that stays interactive.
class KitOptCards final : public KitPickGroup {
public:
    struct Option {
        QString title;
        QString tag;
        QString description;
        QWidget* extra = nullptr;
    };
    explicit KitOptCards(const std::vector<Option>& options, QWidget* parent = nullptr);
    std::vector<QWidget*> extras;   // per card the extra widget or null
    const std::vector<QRadioButton*>& dots() const { return dots_; }
};

// The destination list: cards with a wrapped description, or, given groups
// of (caption, count), compact rows under their captions with the
// description as the tooltip.
class DestList final : public KitPickGroup {
public:
    struct Option {
        QString key;
        QString title;
        QString description;
    };
    using Group = std::pair<QString, int>;
    explicit DestList(const std::vector<Option>& options, const std::optional<std::vector<Group>>& groups = std::nullopt,
                      QWidget* parent = nullptr);

    // The selected option's key; none in an empty list.
    std::optional<QString> key() const;
    // Selects the first option with the key; an unknown key changes nothing.
    DestList* set_key(const QString& key, bool notify = false);
    QStringList keys() const { return keys_; }
    const std::vector<QRadioButton*>& dots() const { return dots_; }

private:
    KitPick* add_card(const Option& option);
    KitPick* add_row(const Option& option);
    QStringList keys_;
};

// A dot and a name with `state` ("on", "off", "dim"; "on" at first) on all
// three. It takes no input.
class KitVariant final : public QFrame {
public:
    explicit KitVariant(const QString& text, QWidget* parent = nullptr);
    KitVariant* set_state(const QString& state);
    QLabel* dot() const { return dot_; }
    QLabel* name() const { return name_; }

private:
    QLabel* dot_;
    QLabel* name_;
};

// A wrapped label whose height follows its width, for narrow cards; it
// assumes FALLBACK_W until it is first laid out.
class WrapNote final : public QLabel {
public:
    static constexpr int FALLBACK_W = 260;
    explicit WrapNote(const QString& text, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace plx_ui
