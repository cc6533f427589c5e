#pragma once
// Controls of the scan setup dialog: the section rail at its left edge, the
// editor of text patterns as removable pills, and the captioned box that
// frames one entry (and its unit) and lights up while it has focus. Styled
// by object name and state properties only. GUI thread only.

#include "ui/kit/picks.h"
#include "ui/services/path_keys.h"

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace plx_ui {

class FlowLayout;

// The vertical list of a dialog's sections: per entry an icon, a name and a
// summary that takes a second line when it does not fit. One Tab stop (the
// current entry); arrow keys wrap through the entries, Home and End jump to
// the ends.
class KitRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int ICON = 14;
    // Room beside the widest name: margins, icon and spacing.
    static constexpr int NAME_ROOM = 50;

    struct Entry {
        KitPick* pick;
        QLabel* icon;
        QLabel* name;
        QLabel* summary;   // wraps onto a second line rather than cut a word
        QString icon_name;
    };

    explicit KitRail(QWidget* parent = nullptr);

    // Appends an entry; the current index is kept and re-applied silently.
    KitPick* add(const QString& icon, const QString& name, const QString& summary = {});
    // Fixes the width at the larger of `minimum` and the widest name plus
    // NAME_ROOM.
    KitRail* lock_width(int minimum);
    // Out-of-range indexes change nothing.
    KitRail* set_summary(int index, const QString& text);
    int index() const { return index_; }
    // Clamped into the entries (nothing without entries); `changed` when
    // asked, also for the index already current.
    KitRail* set_index(int index, bool notify = true);

    const std::vector<Entry>& entries() const { return entries_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void changed(int index);

private:
    QVBoxLayout* column_;
    std::vector<Entry> entries_;
    int index_ = 0;
};

// An editor of a list of text patterns: one pill per pattern with a remove
// button, then an add button that opens an inline entry. Patterns are kept
// trimmed, in order, without two that are the same under the path case
// rule (under Windows "A/b" and "a\B" are one pattern).
class KitTags : public QWidget {
    Q_OBJECT
public:
    explicit KitTags(const QString& placeholder = {}, QWidget* parent = nullptr, PathRule rule = host_path_rule());

    QStringList values() const { return values_; }
    // Replaces the patterns (trimmed; empty ones and later equals dropped);
    // emits nothing.
    KitTags* set_values(const QStringList& values);
    // False, changing nothing, for an empty text or one already listed;
    // otherwise appends it as typed, trimmed, and emits `changed`.
    bool add(const QString& value);
    // Drops every pattern the same as `value` (not trimmed); `changed` when
    // any went.
    KitTags* remove(const QString& value);

    QPushButton* add_button() const { return add_button_; }
    // The open entry field, or null.
    QLineEdit* entry() const { return entry_; }

signals:
    void changed();

private:
    QString normal(const QString& pattern) const;
    bool listed(const QString& pattern) const;
    void open_entry();
    void commit_entry();
    void rebuild();

    PathRule rule_;
    QString placeholder_;
    QStringList values_;
    FlowLayout* flow_;
    QPushButton* add_button_;
    QPointer<QLineEdit> entry_;
};

// A caption over a framed box holding one control and an optional unit (a
// text, or a second control such as a unit chooser). The box's `focused`
// is "true" while the control or the unit control has focus.
class KitField : public QWidget {
public:
    KitField(const QString& caption, QWidget* control, const QString& unit = {}, QWidget* parent = nullptr);
    KitField(const QString& caption, QWidget* control, QWidget* unit, QWidget* parent = nullptr);

    QLabel* caption() const { return caption_; }
    QFrame* box() const { return box_; }
    QWidget* widget() const { return control_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Frame {};
    KitField(Frame, const QString& caption, QWidget* control, QWidget* parent);
    void watch(QWidget* target);

    QLabel* caption_;
    QFrame* box_;
    QWidget* control_;
    std::vector<QPointer<QWidget>> targets_;
};

}  // namespace plx_ui
