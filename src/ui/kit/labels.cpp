/*
 * Sets labels and tooltips up so that long texts are cut or wrapped instead of widening a window.
 * ElideLabel measures its text against its own width in two places, when painting and in
 * refresh_tip, and both must use the same test or the cut text and the tooltip disagree.
 * ClickableLabel carries one flag from press to release to tell a click from a stray release. The
 * tooltip functions at the end keep no state; they turn one string into another, and the markup
 * they add goes in after the plain text is escaped.
 */
#include "ui/kit/labels.h"

#include "ui/services/safe_text.h"
#include "ui/services/shortcut_hints.h"
#include "ui/theme/colours.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace plx_ui {

// ---- ElideLabel ------------------------------------------------------------------

ElideLabel::ElideLabel(QWidget* parent, Qt::TextElideMode elide) : ElideLabel(QString(), parent, elide) {}

ElideLabel::ElideLabel(const QString& text, QWidget* parent, Qt::TextElideMode elide)
    : QLabel(parent), elide_(elide) {
    setTextFormat(Qt::PlainText);
    // paintEvent hands this direction on to its painter, so the cut text follows it too.
    if (elide_ == Qt::ElideLeft) setLayoutDirection(Qt::LeftToRight);
    setText(text);
}

// QLabel's setText is not virtual: a call through a QLabel pointer changes the text but leaves the
// tooltip as it was until the next resize or show.
void ElideLabel::setText(const QString& text) {
    QLabel::setText(text);
    refresh_tip();
}

int ElideLabel::width_floor() const {
    return fontMetrics().horizontalAdvance(QStringLiteral("\u2026") + QString(MIN_CHARS, QLatin1Char('n')));
}

QSize ElideLabel::minimumSizeHint() const {
    const QSize own = QLabel::minimumSizeHint();
    // A short text keeps its own smaller minimum. With a floor of 50 px, a text needing 30 px
    // answers 30 and one needing 300 px answers 50.
    return {std::min(own.width(), width_floor()), own.height()};
}

ElideLabel* ElideLabel::allow_shrink() {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Measured once, with the text and font of this moment. A later change of either does not move
    // this minimum, so call again after it.
    setMinimumWidth(minimumSizeHint().width());
    return this;
}

void ElideLabel::paintEvent(QPaintEvent* event) {
    const QFontMetrics metrics = fontMetrics();
    // A label set to wrap shows its whole text over more lines instead.
    if (wordWrap() || metrics.horizontalAdvance(text()) <= width()) {
        QLabel::paintEvent(event);
        return;
    }
    // Only the elided text is drawn here, on one line and centred vertically; of the label's
    // alignment just the horizontal part is kept.
    QPainter painter(this);
    painter.setLayoutDirection(layoutDirection());
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (!horizontal) horizontal = Qt::AlignLeft;
    painter.drawText(rect(), int(horizontal | Qt::AlignVCenter), metrics.elidedText(text(), elide_, width()));
}

void ElideLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh_tip();
}

void ElideLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    // The constructor's refresh ran before a layout had given the label its width, so the test is
    // repeated once it is shown.
    refresh_tip();
}

// Works out the tooltip the label needs now, empty when the text fits or wraps, and compares it
// with the one it set last. A 260 px text in a 200 px label gets a tooltip; widened to 300 px, the
// wanted one is empty and the label clears its own.
void ElideLabel::refresh_tip() {
    const QString full = text();
    QString wanted;
    if (!wordWrap() && fontMetrics().horizontalAdvance(full) > width()) wanted = _as_plain(full);
    if (wanted == auto_tip_) return;
    const QString current = toolTip();
    if (!current.isEmpty() && current != auto_tip_) return;   // the caller's own
    setToolTip(wanted);
    auto_tip_ = wanted;
}

// ---- ClickableLabel ---------------------------------------------------------------

ClickableLabel::ClickableLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) {
    setTextFormat(Qt::PlainText);
}

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags)
    : ClickableLabel(parent, flags) {
    setText(text);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) left_down_ = true;
    QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = left_down_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared on the release of any button and before the signal, so a listener that runs its own
    // event loop finds no old press.
    left_down_ = false;
    // A listener may close the window that holds the label.
    const QPointer<ClickableLabel> alive(this);
    if (click) emit clicked();
    if (alive) QLabel::mouseReleaseEvent(event);
}

void ClickableLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPointer<ClickableLabel> alive(this);
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    // The base handler calls mousePressEvent, which sets left_down_ again. A full double click
    // therefore emits clicked, doubleClicked, clicked.
    if (alive) QLabel::mouseDoubleClickEvent(event);
}

// ---- Tooltips --------------------------------------------------------------------

QString _key_hint(const QString& text, QStringView action) {
    const QStringView keys = shortcut_hint(action);
    if (keys.isEmpty()) return text;
    return text + QStringLiteral(" (") + keys.toString() + QLatin1Char(')');
}

// Fills each line with as many words as fit. Words of 300, 200 and 100 px with 5 px spaces give
// 505 px for the first two; the third would make 610, so it starts a new line.
QString _wrap_tip(const QString& text) {
    if (text.isEmpty() || text.contains(QLatin1Char('<')) || text.contains(QLatin1Char('\n')) ||
        text.contains(QLatin1Char('\r')))
        return text;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return text;
    const QFontMetrics metrics(QGuiApplication::font());
    if (metrics.horizontalAdvance(text) <= TIP_WRAP_PX) return text;
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        // Trimming drops the space before a line's first word and makes a run of spaces count as
        // one.
        const QString candidate = (line + QLatin1Char(' ') + word).trimmed();
        // The test for an empty line keeps an overlong first word from pushing out a blank line
        // before it.
        if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > TIP_WRAP_PX) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    // The line is empty here when an overlong word was followed by a space at the end of the text.
    if (!line.isEmpty()) lines << line;
    // The result is rich text: an "&" of the text must show as written.
    for (QString& l : lines) l = l.toHtmlEscaped();
    // The lines are already cut to fit; unwrapped, Qt's tooltip would cut them
    // again at a narrower width of its own choosing.
    return QStringLiteral("<div><p style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p></div>");
}

QString _warn_tip_rich(const QString& html) {
    if (html.trimmed().isEmpty()) return {};
    const QString ink = _pal(plx_theme::Token::delete_);
    const QString fill = plx_theme::_blend(_pal(plx_theme::Token::elevated), ink, plx_theme::is_light() ? 0.09 : 0.12);
    // One arg call with all four values fills the marks in a single pass, so a "%2" inside the
    // text is not taken for a mark.
    return QStringLiteral("<table cellpadding=\"4\" cellspacing=\"0\"><tr>"
                          "<td style=\"background-color:%1\"> </td>"
                          "<td style=\"background-color:%2\"><span style=\"color:%1\">%3 %4</span></td>"
                          "</tr></table>")
        .arg(ink, fill, WARN_TIP_GLYPH, html);
}

QString _warn_tip(const QString& text) {
    QString escaped = text.toHtmlEscaped();
    // Line breaks are replaced after escaping, or the "<br>" would be escaped as well: "a<b" and
    // "c" on two lines become "a&lt;b<br>c".
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return _warn_tip_rich(escaped);
}

}  // namespace plx_ui
