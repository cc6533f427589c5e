/*
 * Follows toasts from construction to deletion, along with the text measuring behind their dwell
 * time and line breaks. A toast is built hidden, pop() places and shows it and asks the supplied
 * clock for a dwell timer, and firing that timer starts the fade-out that ends in a deferred
 * delete. ManualTimers replaces the clock and run_deletions() the event loop, so no test waits for
 * real time. MotionScope chooses whether fades are animated or skipped. The last test goes through
 * a host window that keeps one live toast.
 */
#include "kit_events.h"
#include "kit_motion.h"
#include "support/widget_application.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/toast.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

using namespace plx_ui;
using plx_test::MotionScope;

namespace {

// The dwell timers a toast asks for, fired when the test says.
struct ManualTimers {
    struct Pending {
        int ms;
        std::function<void()> fire;
    };
    // Requests in the order they were made; firing one does not remove it from the list.
    std::vector<Pending> pending;
    // The closure holds this, so the ManualTimers must stay in place for as long as a toast may
    // ask for a timer. The QObject argument is dropped on purpose of the signature only: a
    // callback can still be fired after its toast is gone, which
    // ADwellTimerThatOutlivesItsToastDoesNothing relies on.
    Toast::Later later() {
        return [this](int ms, QObject*, std::function<void()> fire) { pending.push_back({ms, std::move(fire)}); };
    }
};

// deleteLater() waits for an event loop, which these tests never run. This delivers the pending
// deletions of all objects at once.
void run_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Joined by single spaces, so the result counts as exactly n reading units.
QString words(int n) {
    QStringList w;
    for (int i = 0; i < n; ++i) w << QStringLiteral("word");
    return w.join(u' ');
}

// A shown parent of the given size.
struct Parent {
    // The window is shown first because a child only becomes visible inside a visible parent.
    // Toasts created on it are its children and go with it.
    explicit Parent(QSize size) {
        window.resize(size);
        window.show();
    }
    QWidget window;
};

}  // namespace

TEST(ToastText, DwellGrowsWithReadingUnitsWithinItsBounds) {
    struct Case {
        const char* name;
        QString text;
        int units;
        int dwell_ms;
    };
    // Each word counts as one unit and CJK characters as half a unit each, with an odd half
    // dropped: "a写b" is two words plus a lone character, which gives 2. The dwell time stays
    // within 2400 and 7000 ms.
    const Case cases[] = {
        {"three words: the minimum", QStringLiteral("Theme color updated"), 3, 2400},
        {"twenty words", words(20), 20, 5700},
        {"twenty-six words: the maximum", words(26), 26, 7000},
        {"far beyond the maximum", words(60), 60, 7000},
        {"ten CJK characters count half", QStringLiteral("重复照片已经全部删除了"), 5, 2400},
        {"a word and two CJK characters", QStringLiteral("Quobrix 写真"), 2, 2400},
        {"CJK between words splits them", QStringLiteral("a写b"), 2, 2400},
        {"white space only", QStringLiteral(" \t\n "), 0, 2400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Toast::_reading_units(c.text), c.units) << c.name;
        EXPECT_EQ(Toast::_dwell_ms(c.text), c.dwell_ms) << c.name;
    }
    EXPECT_TRUE(_is_cjk(U'\u4E00'));
    EXPECT_TRUE(_is_cjk(U'\U00020000'));   // beyond the basic plane
    // U+2E7F lies one below the CJK radicals block and U+2FA20 one past the supplementary
    // compatibility ideographs, so these pin the outer edges of the range.
    EXPECT_FALSE(_is_cjk(U'\u2E7F') || _is_cjk(U'a') || _is_cjk(U'\U0002FA20'));
}

TEST(ToastText, FitTextCutsOnlyTheRunsWiderThanTheBudget) {
    const QFontMetrics fm(QApplication::font());
    const QString path = QStringLiteral("/home/ana/Pictures/2024/Holiday/Lisbon/edited/IMG_20240611_181512_HDR.jpg");
    const QString text = QStringLiteral("Moved ") + path + QStringLiteral(" to quarantine");
    const int width = 120;
    // A precondition that depends on the font: if the path fitted into 120 px, there would be
    // nothing to cut and the checks below would fail for the wrong reason.
    ASSERT_GT(fm.horizontalAdvance(path), width);

    const QString fitted = Toast::_fit_text(text, width, fm);
    const QStringList pieces = fitted.split(u' ');
    ASSERT_EQ(pieces.size(), 4);
    EXPECT_EQ(pieces[0], QStringLiteral("Moved"));
    EXPECT_EQ(pieces[2], QStringLiteral("to"));
    EXPECT_EQ(pieces[3], QStringLiteral("quarantine"));
    // The cuts are zero-width spaces, where a label may wrap although nothing is seen. Taking them
    // out must give back the path unchanged.
    EXPECT_TRUE(pieces[1].contains(QChar(0x200B)));
    EXPECT_EQ(QString(pieces[1]).remove(QChar(0x200B)), path);
    // The runs are cut by the piece's average letter width, for a label whose
    // budget is a ninth wider than the width asked for.
    for (const QString& run : pieces[1].split(QChar(0x200B))) EXPECT_LE(fm.horizontalAdvance(run), width / 0.9) << run.toStdString();

    // Word joiners of a cut piece go; no width leaves the text as it is.
    const QString joined = QStringLiteral("a\u2060") + path;
    // A word joiner forbids a line break at its place, which would work against the cuts.
    EXPECT_FALSE(Toast::_fit_text(joined, width, fm).contains(QChar(0x2060)));
    EXPECT_EQ(Toast::_fit_text(text, 0, fm), text);
    // A run of characters beyond the basic plane is never cut inside a pair.
    QString emoji;
    for (int i = 0; i < 40; ++i) emoji += QStringLiteral("\U0001F600");
    // Each of these emoji takes two QChars, so a cut at an odd position would leave half a
    // character. The test for an empty run comes first because front() and back() need at least
    // one character.
    for (const QString& run : Toast::_fit_text(emoji, 60, fm).split(QChar(0x200B)))
        EXPECT_FALSE(run.isEmpty() || run.front().isLowSurrogate() || run.back().isHighSurrogate());
}

TEST(Toast, CardWidthFollowsTheParentAndTheCardSitsInTheCorner) {
    MotionScope still(true);
    ManualTimers timers;   // outlives the toasts that hold its clock
    struct Case {
        const char* name;
        QSize parent;
        bool action;
        int card_w;
    };
    // A plain card is 340 px wide and one with an action 400 px. In a window of 250 px both shrink
    // to 240 px.
    const Case cases[] = {
        {"wide parent", {1000, 800}, false, 340},
        {"wide parent, action", {1000, 800}, true, 400},
        {"narrow parent", {250, 600}, false, 240},
        {"narrow parent, action", {250, 600}, true, 240},
    };
    for (const Case& c : cases) {
        Parent p(c.parent);
        auto* toast = new Toast(&p.window, QStringLiteral("Saved 12 files"), QStringLiteral("success"),
                                QString(), c.action ? std::function<void()>([] {}) : nullptr, timers.later());
        EXPECT_EQ(toast->card()->width(), c.card_w) << c.name;
        toast->pop(0);
        // The card sits inside the toast, which is larger by the margin for its shadow. Adding the
        // toast's position gives the card in window coordinates.
        const QRect card = toast->card()->geometry().translated(toast->pos());
        if (c.parent.width() >= 1000) {
            // QRect::right() and bottom() name the last pixel inside, hence the + 1. In the 1000 x
            // 800 window the card's edges are at 980 and 724.
            EXPECT_EQ(card.right() + 1, c.parent.width() - 20) << c.name;
            EXPECT_EQ(card.bottom() + 1, c.parent.height() - 76) << c.name;
        } else {
            // Card and shadow margin together are wider than this parent. The position stops at 0
            // instead of going negative, so the surplus runs out on the right.
            EXPECT_EQ(toast->x(), 0) << c.name;
            EXPECT_GT(toast->geometry().right(), c.parent.width()) << c.name;
        }
    }
    // No parent: the card is as wide as in a 1200 px window.
    Toast orphan(nullptr, QStringLiteral("x"));
    EXPECT_EQ(orphan.card()->width(), 340);
    // A parent smaller than the toast on both axes: placed at 0 on both.
    Parent tiny({100, 60});
    auto* toast = new Toast(&tiny.window, QStringLiteral("Saved"), QStringLiteral("info"), {}, {}, timers.later());
    toast->pop(0);
    EXPECT_EQ(toast->pos(), QPoint(0, 0));
    // offset_y lifts the card.
    Parent wide({1000, 800});
    auto* lifted = new Toast(&wide.window, QStringLiteral("Saved"), QStringLiteral("info"), {}, {}, timers.later());
    lifted->pop(40);
    // The offset comes on top of the usual gap: 800 - 76 - 40 puts the lower edge at 684.
    EXPECT_EQ(lifted->card()->geometry().translated(lifted->pos()).bottom() + 1, 800 - 76 - 40);
}

TEST(Toast, CardAndIconCarryTheKindAndTheTextIsPlain) {
    struct Case {
        const char* kind;
        const char* glyph;
    };
    // An unknown kind gets the info glyph but keeps its own name in the property.
    for (const Case& c : {Case{"success", "\u2713"}, Case{"error", "\u2715"}, Case{"info", "i"}, Case{"odd", "i"}}) {
        Toast toast(nullptr, QStringLiteral("<b>not bold</b>"), QString::fromUtf8(c.kind));
        EXPECT_EQ(toast.card()->objectName(), QStringLiteral("Toast"));
        EXPECT_EQ(toast.card()->property("kind").toString(), QString::fromUtf8(c.kind));
        auto* icon = toast.card()->findChild<QLabel*>(QStringLiteral("ToastIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->text(), QString::fromUtf8(c.glyph)) << c.kind;
        EXPECT_EQ(icon->property("kind").toString(), QString::fromUtf8(c.kind));
        EXPECT_EQ(toast.text_label()->textFormat(), Qt::PlainText);
        // Construction alone shows nothing; visibility and opacity wait for pop().
        EXPECT_FALSE(toast.isVisible());
        EXPECT_EQ(toast.opacity(), 0.0);
    }
    Toast undo(nullptr, QStringLiteral("Removed 3 files"), QStringLiteral("success"), QString(), [] {});
    // An empty action label falls back to "Undo" when there is a callback.
    EXPECT_EQ(undo.action_button()->text(), QStringLiteral("Undo"));
    EXPECT_EQ(undo.action_button()->objectName(), QStringLiteral("ToastAction"));
    EXPECT_EQ(undo.dwell_ms(), 7000);   // at least 7 s with an action, whatever the text
    Toast named(nullptr, QStringLiteral("Changes seen"), QStringLiteral("info"), QStringLiteral("Scan for duplicates"), [] {});
    EXPECT_EQ(named.action_button()->text(), QStringLiteral("Scan for duplicates"));
    Toast plain(nullptr, QStringLiteral("x"), QStringLiteral("info"), QStringLiteral("Ignored label"));
    EXPECT_EQ(plain.action_button(), nullptr);   // a label without a callback makes no button
}

TEST(Toast, FadesInThenOutAndIsGoneAfterTheFadeOut) {
    MotionScope moving(false);
    Parent p({1000, 800});
    ManualTimers timers;
    // QPointer turns null when the toast is deleted, which lets the test see the deletion without
    // touching freed memory.
    QPointer<Toast> toast = new Toast(&p.window, QStringLiteral("Theme color updated"), QStringLiteral("info"), {}, {},
                                      timers.later());
    toast->pop(0);
    EXPECT_TRUE(toast->isVisible());
    auto* fade_in = toast->findChild<QPropertyAnimation*>();
    ASSERT_NE(fade_in, nullptr);
    EXPECT_EQ(fade_in->duration(), Toast::FADE_MS);
    EXPECT_EQ(fade_in->easingCurve().type(), QEasingCurve::InOutQuad);
    // Jumps to the end of the fade, so the animation finishes at once.
    fade_in->setCurrentTime(Toast::FADE_MS);
    EXPECT_DOUBLE_EQ(toast->opacity(), 1.0);
    // Without this the finished fade-in could still be a child of the toast, and the search for
    // the fade-out below might find it instead.
    run_deletions();   // the finished fade-in
    ASSERT_EQ(timers.pending.size(), 1u);
    EXPECT_EQ(timers.pending[0].ms, 2400);   // the dwell counts from the pop, fade-in included

    timers.pending[0].fire();
    EXPECT_TRUE(toast->_dying());
    auto* fade_out = toast->findChild<QPropertyAnimation*>();
    ASSERT_NE(fade_out, nullptr);
    toast->_fade_out();   // the window's replacement meets a toast already dying
    // A second animation would restart the fade or delete the toast twice over; the call has to
    // leave the running one alone.
    EXPECT_EQ(toast->findChildren<QPropertyAnimation*>().size(), 1);
    fade_out->setCurrentTime(Toast::FADE_MS / 2);
    EXPECT_GT(toast->opacity(), 0.0);
    EXPECT_LT(toast->opacity(), 1.0);
    // Run in the middle of the fade to prove that no deletion has been posted yet.
    run_deletions();
    ASSERT_FALSE(toast.isNull());   // still fading
    fade_out->setCurrentTime(Toast::FADE_MS);
    run_deletions();
    EXPECT_TRUE(toast.isNull());
}

TEST(Toast, UnderReduceMotionShowsAtOnceAndGoesAtOnce) {
    MotionScope still(true);
    Parent p({1000, 800});
    ManualTimers timers;
    QPointer<Toast> toast = new Toast(&p.window, QStringLiteral("Saved"), QStringLiteral("success"), {}, {}, timers.later());
    toast->pop(0);
    EXPECT_DOUBLE_EQ(toast->opacity(), 1.0);
    // No animation is created at all, rather than one with zero duration.
    EXPECT_EQ(toast->findChild<QPropertyAnimation*>(), nullptr);
    // at() throws if no timer was requested, so a toast that forgot its dwell fails the test here.
    timers.pending.at(0).fire();
    EXPECT_TRUE(toast->_dying());
    run_deletions();
    EXPECT_TRUE(toast.isNull());
}

TEST(Toast, ADwellTimerThatOutlivesItsToastDoesNothing) {
    MotionScope still(true);
    Parent p({1000, 800});
    ManualTimers timers;
    auto* toast = new Toast(&p.window, QStringLiteral("Saved"), QStringLiteral("info"), {}, {}, timers.later());
    toast->pop(0);
    // Deleted directly, before its timer fires. The callback kept in pending now has to notice by
    // itself that its toast is gone.
    delete toast;
    ASSERT_EQ(timers.pending.size(), 1u);
    timers.pending[0].fire();   // must neither crash nor touch anything
    run_deletions();
    EXPECT_TRUE(p.window.findChildren<Toast*>().isEmpty());
}

TEST(Toast, TheActionRunsOnceAndAToastWithoutOneLetsClicksThrough) {
    MotionScope still(true);
    ManualTimers timers;
    Parent p({1000, 800});
    int runs = 0;
    auto* toast = new Toast(&p.window, QStringLiteral("Removed 3 files"), QStringLiteral("success"), QString(),
                            [&runs] { ++runs; }, timers.later());
    toast->pop(0);
    // A toast with an action must receive the mouse, or its button could not be clicked.
    EXPECT_FALSE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    QPushButton* action = toast->action_button();
    action->click();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(action->isEnabled());
    EXPECT_TRUE(toast->_dying());
    // click() does nothing on a disabled button, so the signal is emitted directly. The button
    // still exists because the toast's deletion is only posted and has not been run.
    emit action->clicked();   // a second click that still reaches the handler
    EXPECT_EQ(runs, 1);

    // Without an action the widget beneath takes the click.
    Parent q({1000, 800});
    auto* beneath = new QPushButton(QStringLiteral("Beneath"), &q.window);
    beneath->setGeometry(q.window.rect());
    beneath->show();
    auto* notice = new Toast(&q.window, QStringLiteral("Saved"), QStringLiteral("info"), {}, {}, timers.later());
    notice->pop(0);
    const QPoint over_card = notice->mapTo(&q.window, notice->card()->geometry().center());
    // childAt() skips widgets that are transparent for mouse events, so it finds the button
    // although the toast lies above it.
    EXPECT_EQ(q.window.childAt(over_card), beneath);
    // A throwing action is logged, never passed on.
    auto* thrower = new Toast(&q.window, QStringLiteral("x"), QStringLiteral("info"), QString(),
                              [] { throw std::runtime_error("undo failed"); }, timers.later());
    EXPECT_NO_THROW(thrower->action_button()->click());
}

TEST(Toast, PaintsItsShadowBelowTheCardOnly) {
    MotionScope still(true);
    ManualTimers timers;
    Parent p({1000, 800});
    auto* toast = new Toast(&p.window, QStringLiteral("Saved"), QStringLiteral("info"), {}, {}, timers.later());
    toast->pop(0);
    QImage shot(toast->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    // Only the toast's own painting is drawn. Without DrawChildren the card is left out, and any
    // alpha in the image belongs to the shadow.
    toast->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QRect card = toast->card()->geometry();
    const int below = card.bottom() + 4;
    EXPECT_GT(qAlpha(shot.pixel(card.center().x(), below)), 0);       // the first layers hug the card, shifted down
    EXPECT_EQ(qAlpha(shot.pixel(1, 1)), 0);                             // the margin's far corner stays clear
    // The shadow is shifted down, so it is stronger 4 px below the card than 10 px above it.
    EXPECT_GT(qAlpha(shot.pixel(card.center().x(), below)), qAlpha(shot.pixel(card.center().x(), card.top() - 10)));
}

TEST(LoggingToastHost, TheStandInPopsRealToastsWhileShown) {
    MotionScope still(true);
    LoggingToastHost window;
    window.toast("Hidden window", "info");
    EXPECT_EQ(window.live_toast(), nullptr);   // only logged
    window.resize(900, 700);
    window.show();
    window.toast("Saved", "success");
    QPointer<Toast> first = window.live_toast();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    window.toast("Removed 3 files", "info", "Undo", [] {});
    // The old toast may already be deleted or still be waiting for it; either way it no longer
    // counts as live.
    EXPECT_TRUE(first.isNull() || first->_dying());   // replaced
    ASSERT_NE(window.live_toast(), nullptr);
    EXPECT_TRUE(window.live_toast()->_has_action());
    Toast* live = window.live_toast();
    window.toast("Disk full", "error");   // the warnings strip's kinds are not toasts
    EXPECT_EQ(window.live_toast(), live);
}
