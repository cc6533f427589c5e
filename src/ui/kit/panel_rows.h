#pragma once
// The one row shape of the side panel's Filter, Choices and Toolbox panes:
// an optional status dot, a label, a value and a tail glyph that says what a
// press does, over a body that opens beneath. The row draws nothing itself
// and has no timer: the sheet shows every state through the properties it
// mirrors (`on`, `off`, `clear`, `inert`, `open`, `hover`). The owner decides
// what a press does and animates the body's maximum height. GUI thread only.

#include <QEvent>
#include <QPushButton>
#include <QString>
#include <QStringView>
#include <QWidget>

class QFrame;
class QVBoxLayout;

namespace plx_ui {

class ElideLabel;

// A push button whose content is a layout of child widgets installed on the
// button itself. Its minimum height follows the layout's, also after a font
// or style change, so a row of labels needs no fixed height.
class LayoutFitButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The event types on which the minimum height is refitted.
    static bool refits_on(QEvent::Type type);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
};

// The height the body of a folding row or band needs at its width (the
// owner's width while the body has none yet): its layout's height for that
// width, else its size hint's height; never below 0.
int folding_body_height(QWidget* body, const QWidget* owner);

// Sets the body's maximum height to the largest size when open, 0 when
// closed (the unanimated form of opening and closing).
void set_body_unlimited(QWidget* body, bool open);

class PanelRow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { stat, action, toggle, opens };

    static constexpr QStringView TAIL_OPEN = u"\u25BE";    // ▾ while the body is open
    static constexpr QStringView TAIL_CLEAR = u"\u2715";   // ✕ of a clearable row that is on
    static constexpr int W_DOT = 5;
    static constexpr int W_TAIL = 16;
    // The tail glyph of a kind: none, →, ◉, ›.
    static QString tail_of(Kind kind);

    explicit PanelRow(const QString& label = {}, Kind kind = Kind::opens, bool mark = false, bool clearable = false,
                      QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    QString label() const;
    QString value() const;
    PanelRow* set_label(const QString& text);
    PanelRow* set_value(const QString& text);   // a null text shows nothing
    PanelRow* set_on(bool on);
    bool is_on() const;
    PanelRow* set_clear_tip(const QString& text);
    // A non-empty reason makes the row inert (and closes it, dropping the
    // wish to be open); an empty one makes it live again, still closed.
    PanelRow* set_reason(const QString& reason);
    const QString& reason() const { return reason_; }   // empty while live
    bool is_live() const { return reason_.isEmpty() && kind_ != Kind::stat; }

    QWidget* content() const { return body_; }
    QVBoxLayout* content_layout() const { return body_layout_; }
    // Empties the body: its widgets are detached and deleted later.
    void clear_content();

    bool is_open() const { return open_; }
    bool wants_open() const { return want_open_; }
    // Opens only a live row of kind opens; the wish is kept either way. With
    // animate the body's maximum height is left to the owner.
    PanelRow* set_open(bool on, bool animate = true);
    int body_height() const;

    QPushButton* main_area() const { return main_; }
    QPushButton* tail() const { return tail_; }
    ElideLabel* key_label() const { return key_; }
    ElideLabel* value_label() const { return val_; }
    QFrame* dot() const { return dot_; }

signals:
    void activated();
    void cleared();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool is_clear() const { return clearable_ && on_; }
    void press_main();
    void press_tail();
    void refresh_tail();
    void refresh_tips();

    Kind kind_;
    bool mark_;
    bool clearable_;
    bool on_ = false;
    bool open_ = false;
    bool want_open_ = false;
    QString reason_;
    QString clear_tip_;
    LayoutFitButton* main_ = nullptr;
    QFrame* dot_ = nullptr;
    ElideLabel* key_ = nullptr;
    ElideLabel* val_ = nullptr;
    QPushButton* tail_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* body_layout_ = nullptr;
};

// "label — value" when both are given, else whichever is, else empty.
QString joined_tip(const QString& label, const QString& value);

}  // namespace plx_ui
