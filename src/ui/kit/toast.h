#pragma once
// The short-lived notice card over the bottom-right corner of the main
// window: a kind icon, a few wrapped lines of plain text and at most one
// action button. It fades in, stays for a time that grows with the length of
// its text (at least 7 s with an action), fades out and deletes itself. The
// card's look comes from the style sheet (Toast, ToastIcon, ToastText,
// ToastAction and the "kind" property); the toast paints only its soft
// shadow, in the transparent margin around the card.
//
// The window builds one with itself as the parent and calls pop(0); it
// treats a toast whose _dying() is set as gone, and marks a toast that
// carries an action with _set_has_action. GUI thread only.

#include "ui/theme/fonts.h"

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class QFontMetrics;
class QFrame;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace plx_ui {

// A character counted as CJK for the reading time: U+2E80–U+9FFF,
// U+AC00–U+D7AF, U+F900–U+FAFF, U+FF00–U+FFEF and U+20000–U+2FA1F.
bool _is_cjk(char32_t ch);

class Toast : public QWidget {
    Q_OBJECT
public:
    static constexpr int PAD = 26;   // the shadow's transparent margin on every side
    static constexpr int CARD_RADIUS = plx_theme::UI_CARD;
    static constexpr int FADE_MS = 180;
    static constexpr int DWELL_NOTICE_MS = 900;
    static constexpr int DWELL_PER_WORD_MS = 240;
    static constexpr int DWELL_MIN_MS = 2400;
    static constexpr int DWELL_MAX_MS = 7000;

    // Runs `fire` once after `ms` milliseconds, bound to `context`: by
    // default a single-shot timer of the toast. Tests hand in their own
    // clock; what they fire after the toast is gone must do nothing.
    using Later = std::function<void(int ms, QObject* context, std::function<void()> fire)>;

    // Built hidden and transparent. With `on_action` the card has a button
    // labelled `action` (or "Undo" when that is empty) that runs it at most
    // once; without it the toast lets clicks through to what lies beneath.
    Toast(QWidget* parent, const QString& text, const QString& kind = QStringLiteral("info"),
          const QString& action = {}, std::function<void()> on_action = {}, Later later = {});

    // Places the toast (its card 20 px inside the parent's right edge and
    // 76 + offset_y px above its bottom), shows it, fades it in and starts
    // the dwell, which counts the fade-in.
    void pop(int offset_y = 0);
    // Marks the toast dying, fades it out and deletes it. A second call while
    // it is dying changes nothing.
    void _fade_out();

    bool _dying() const { return dying_; }
    bool _has_action() const { return has_action_; }
    void _set_has_action(bool on) { has_action_ = on; }

    // 900 + 240 ms per reading unit, held to 2400..7000 ms.
    static int _dwell_ms(const QString& text);
    // The words (runs of non-space once CJK characters count as spaces) plus
    // half the CJK characters, rounded down.
    static int _reading_units(const QString& text);
    // The text with every space-separated piece wider than `width` cut into
    // runs joined by zero-width spaces, so that a word-wrapping label can
    // break it. Word joiners of such a piece are dropped. Unchanged for a
    // width of 0 or less.
    static QString _fit_text(const QString& text, int width, const QFontMetrics& metrics);

    int dwell_ms() const { return dwell_ms_; }
    QFrame* card() const { return card_; }
    QLabel* text_label() const { return text_; }
    QPushButton* action_button() const { return action_btn_; }
    double opacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fire_action();
    void fade_to(double end, const std::function<void()>& then);

    int dwell_ms_ = DWELL_MIN_MS;
    std::function<void()> on_action_;
    Later later_;
    QFrame* card_ = nullptr;
    QLabel* text_ = nullptr;
    QPointer<QPushButton> action_btn_;
    QGraphicsOpacityEffect* effect_ = nullptr;
    QPointer<QPropertyAnimation> fade_;
    bool dying_ = false;
    bool has_action_ = false;
};

}  // namespace plx_ui
