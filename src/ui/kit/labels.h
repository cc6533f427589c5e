#pragma once
// Labels and tooltips nearly every window uses: a one-line label that elides
// what does not fit and then shows the whole text as its tooltip, a label
// that reports clicks, and the shortcut, wrapped and warning tooltips.
// Names of files, folders and drives reach all of them, so none lets such a
// name turn into markup. GUI thread only.

#include <QLabel>
#include <QString>
#include <QStringView>

namespace plx_ui {

// The widest tooltip line _wrap_tip makes, in pixels.
inline constexpr int TIP_WRAP_PX = 520;
// The glyph before the text of a warning tooltip.
inline constexpr QStringView WARN_TIP_GLYPH = u"\u26A0";

// A single-line plain-text label. When narrower than its text it paints the
// text elided at its side (right unless told; a label elided at the left is
// laid out left to right even in a right-to-left interface, so a cut path
// reads "…/folder/name.jpg") and shows the full text as its tooltip. A
// tooltip the caller set is never replaced or cleared by that automatic one.
class ElideLabel : public QLabel {
public:
    // Characters of the width floor: "…" and this many letters "n".
    static constexpr int MIN_CHARS = 6;

    explicit ElideLabel(QWidget* parent = nullptr, Qt::TextElideMode elide = Qt::ElideRight);
    explicit ElideLabel(const QString& text, QWidget* parent = nullptr, Qt::TextElideMode elide = Qt::ElideRight);

    // As QLabel's (which it hides), then the automatic tooltip is brought up
    // to date. Call it through this class.
    void setText(const QString& text);

    Qt::TextElideMode elide_mode() const { return elide_; }
    // The width of "…" and MIN_CHARS letters "n" in the label's font.
    int width_floor() const;

    // Width: the smaller of QLabel's own minimum and the width floor.
    QSize minimumSizeHint() const override;
    // Lets a layout narrow the label down to its width floor: preferred size
    // policy and that minimum width. Answers the label, for chaining.
    ElideLabel* allow_shrink();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh_tip();

    Qt::TextElideMode elide_;
    QString auto_tip_;   // the tooltip the label set itself last
};

// A plain-text label that reports clicks: `clicked` when the left button is
// released inside the label after going down on it, `doubleClicked` on a
// left double click (which, as Qt hands it on as a press, is followed by one
// more `clicked` on its release). The label handles the mouse as a QLabel
// too. Rich text only when the caller sets that format.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    explicit ClickableLabel(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

signals:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool left_down_ = false;
};

// The text with the action's shortcut in round brackets after a space
// ("Compare (Ctrl + D)"); the text alone for an action without one.
QString _key_hint(const QString& text, QStringView action);

// A one-line tooltip wider than TIP_WRAP_PX broken at spaces into lines no
// wider (a longer word keeps a line of its own), as rich text. Unchanged when
// empty, holding "<" (rich text already) or a line break, when it fits, or
// when there is no application font to measure with.
QString _wrap_tip(const QString& text);

// A warning tooltip: a strip in the delete ink beside the glyph and the text
// on a ground tinted toward that ink. The text is shown as written (escaped,
// line breaks kept); empty for a blank text.
QString _warn_tip(const QString& text);
// The same around ready-made rich text, put in as it is.
QString _warn_tip_rich(const QString& html);

}  // namespace plx_ui
