/*
 * Checks that a widget's state is stored as a text property and repolished only when that text
 * changes, and that a locked control swallows its input and tells the user why. The first two
 * tests count polishes through a recording style and read the properties back. The last two put a
 * LockedGate as event filter on a child of a recording window and send it input while locked and
 * again once unlocked. The filter stays installed throughout, so the _set_locked call alone
 * decides whether input gets through.
 */
#include "i18n/i18n.h"
#include "kit_events.h"
#include "recording_host.h"
#include "support/widget_application.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/widget_state.h"
#include "ui/log_capture.h"

#include <QLabel>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <map>

using namespace plx_ui;

namespace {

// Counts the polishes of each widget that uses it.
class CountingStyle final : public QProxyStyle {
public:
    CountingStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
    using QProxyStyle::polish;
    // Overrides the widget overload alone; the using line keeps the palette and application
    // overloads from being hidden by it. The call is forwarded so that the widget still gets its
    // normal look.
    void polish(QWidget* w) override {
        ++polished[w];
        QProxyStyle::polish(w);
    }
    // Read with operator[], which adds a zero entry, so a widget not polished since the last clear
    // gives 0.
    std::map<QWidget*, int> polished;
};

using plx_test::RecordingHost;

// Being Lockable, it is told of the lock through set_locked and gets no "locked" property; the
// list keeps the order of the calls.
class SelfLocking final : public QLabel, public Lockable {
public:
    void set_locked(bool locked) override { calls << locked; }
    QList<bool> calls;
};

}  // namespace

TEST(MirrorState, WritesAndPolishesOnlyWhatChanges) {
    // setStyle() does not take ownership, so the style comes first and outlives the labels that
    // use it.
    CountingStyle style;
    QLabel a, b;
    a.setStyle(&style);
    b.setStyle(&style);
    // As a shown widget is; one never polished is below.
    a.ensurePolished();
    b.ensurePolished();
    style.polished.clear();
    QWidget owner;

    // Never set: even the empty text is a change, once.
    EXPECT_EQ(_mirror_state(&owner, "on", QString(), &a, &b), &owner);
    EXPECT_EQ(style.polished[&a], 1);
    EXPECT_EQ(style.polished[&b], 1);
    // An unset property would give an invalid QVariant, so this tells empty text from no value.
    EXPECT_EQ(a.property("on"), QVariant(QString()));
    _mirror_state(&owner, "on", QString(), &a, &b);
    EXPECT_EQ(style.polished[&a], 1);

    // Only the widget whose value differs; a null one is skipped.
    b.setProperty("on", QStringLiteral("true"));
    QPointer<QLabel> gone;
    EXPECT_EQ(_mirror_state(&owner, "on", QStringLiteral("true"), &a, gone, nullptr, &b), &owner);
    // a went from empty text to "true", its second change; b already held "true", so its count
    // stays at 1.
    EXPECT_EQ(style.polished[&a], 2);
    EXPECT_EQ(style.polished[&b], 1);
    EXPECT_EQ(a.property("on").toString(), "true");

    // The same word as another type is a change: the sheet reads texts.
    a.setProperty("rowhover", true);
    _mirror_state(&owner, "rowhover", QStringLiteral("true"), &a);
    EXPECT_EQ(a.property("rowhover").metaType().id(), QMetaType::QString);
    EXPECT_EQ(_mirror_state(&owner, "sel", QStringLiteral("true")), &owner);   // no widgets at all

    // A widget not polished yet only takes the value; its first polish
    // (when it is shown or measured) reads it.
    QLabel fresh;
    fresh.setStyle(&style);
    fresh.setStyleSheet(QStringLiteral("QLabel[on=\"true\"] { color: #ff0000; }"));
    style.polished.clear();
    _mirror_state(&owner, "on", QStringLiteral("true"), &fresh);
    EXPECT_EQ(style.polished[&fresh], 0);
    EXPECT_EQ(fresh.property("on").toString(), "true");
    // The first polish matches the [on="true"] selector against the value stored before it, which
    // turns the text red.
    fresh.ensurePolished();
    EXPECT_EQ(fresh.palette().color(QPalette::WindowText), QColor(0xff, 0, 0));
    // Now that the label has been polished, a change must polish it again, or the red of the old
    // match would stay.
    _mirror_state(&owner, "on", QStringLiteral("false"), &fresh);
    EXPECT_NE(fresh.palette().color(QPalette::WindowText), QColor(0xff, 0, 0));
}

TEST(SetLocked, WritesTheTextOrLetsTheControlLockItself) {
    CountingStyle style;
    QPushButton plain;
    plain.setStyle(&style);
    plain.ensurePolished();
    style.polished.clear();
    _set_locked(&plain, true);
    _set_locked(&plain, true);
    EXPECT_EQ(plain.property("locked").toString(), "true");
    EXPECT_EQ(style.polished[&plain], 1);
    _set_locked(&plain, false);
    EXPECT_EQ(plain.property("locked").toString(), "false");
    // A lock is a property and not Qt's disabled state, so the button stays enabled.
    EXPECT_TRUE(plain.isEnabled());

    SelfLocking own;
    _set_locked(&own, true);
    _set_locked(&own, false);
    EXPECT_EQ(own.calls, QList<bool>({true, false}));
    EXPECT_FALSE(own.property("locked").isValid());
}

TEST(LockedGate, ALockedControlToastsOncePerPressAndDoesNothing) {
    plx_i18n::set_language("en");
    RecordingHost window;
    auto* gate = new LockedGate(&window);
    EXPECT_EQ(gate->parent(), &window);
    // Declared after its parent so that it is destroyed first; otherwise the window would delete a
    // child that lives on the stack.
    QPushButton button(&window);
    button.resize(120, 30);
    button.installEventFilter(gate);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    const QString why = "info: " + plx_i18n::tr("pn_why_no_scan");

    _set_locked(&button, true);
    plx_test::click(&button);
    plx_test::click(&button, Qt::RightButton);
    plx_test::send_mouse(&button, QEvent::MouseButtonDblClick);
    plx_test::press_key(&button, Qt::Key_Space);
    plx_test::press_key(&button, Qt::Key_Return);
    EXPECT_EQ(clicks, 0);
    // Five inputs give two toasts: the left and the right click. The double click and both keys
    // are swallowed silently.
    EXPECT_EQ(window.shown, QStringList({why, why}));   // one per press, whatever the button

    _set_locked(&button, false);
    plx_test::click(&button);
    plx_test::press_key(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(window.shown.size(), 2);

    // A failing toast is logged, and the press is still swallowed.
    _set_locked(&button, true);
    window.fails = true;
    plx_test::LogCapture log;
    plx_test::click(&button);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(log->at(plx_log::Level::Debug).filter("locked-control toast failed").size(), 1);
}

TEST(LockedGate, ALockedSliderIgnoresTheWheelAndKeepsItsHover) {
    RecordingHost window;
    auto* gate = new LockedGate(&window);
    QSlider slider(Qt::Horizontal, &window);
    slider.setRange(0, 100);
    // The middle of the range leaves room both ways, so a wheel step in either direction would
    // show.
    slider.setValue(50);
    slider.resize(200, 24);
    slider.installEventFilter(gate);

    _set_locked(&slider, true);
    plx_test::turn_wheel(&slider, 2);
    EXPECT_EQ(slider.value(), 50);
    QEvent enter(QEvent::Enter);
    // False lets the event go on to the slider; the filter is called directly here to see that
    // answer.
    EXPECT_FALSE(gate->eventFilter(&slider, &enter));   // hover, focus and tooltips pass
    EXPECT_TRUE(window.shown.isEmpty());

    _set_locked(&slider, false);
    plx_test::turn_wheel(&slider, 2);
    EXPECT_NE(slider.value(), 50);
}
