/*
 * Pins down how a panel row behaves for each kind and state: what its tail shows, what a press on
 * either part emits, and when it may open. Presses only emit signals, and the state changes
 * through setters, so a test sets a state, clicks and reads the recorder. A table covers the
 * combinations of kind, clearable, on, open and inert. Separate tests follow the wish to open,
 * reasons that disable a row, tooltips and body height. The last one checks a button that takes
 * its minimum height from its layout.
 */
#include "support/widget_application.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_rows.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace plx_ui;
using Kind = PanelRow::Kind;

namespace {

// An empty result may mean unset or cleared. Tests that must tell these apart look at the QVariant
// itself.
QString prop(const QWidget* w, const char* name) {
    return w->property(name).toString();
}

// What the row's signals said since the recorder was made.
struct Signals {
    // The handlers keep a pointer to this recorder and are never disconnected, so the row must
    // emit nothing once the recorder is gone.
    explicit Signals(PanelRow& row) {
        QObject::connect(&row, &PanelRow::activated, [this] { said << QStringLiteral("activated"); });
        QObject::connect(&row, &PanelRow::cleared, [this] { said << QStringLiteral("cleared"); });
    }
    // Empties the list as it reads it, so each check sees only the signals since the last one. Two
    // signals from one press would show as "activated,activated" and fail.
    QString take() { return std::exchange(said, {}).join(u','); }
    QStringList said;
};

// Sends the event straight to the widget, so the result does not depend on where the real pointer
// is.
void hover(QWidget* w, bool in) {
    if (in) {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

// One row state with the tail and signals it must give. An empty press string means that the press
// emits nothing.
struct Situation {
    const char* name;
    Kind kind;
    bool clearable, on, open, inert;
    const char* tail;
    bool tail_enabled;
    Qt::CursorShape tail_cursor;
    const char* main_press;
    const char* tail_press;
};

// Clearing goes before everything else on the tail: a clearable row that is on shows the cross and
// emits `cleared`, even when it is open or is a stat row. With `on` false the same row shows the
// mark of its kind again. Being inert keeps the mark but silences both parts.
const Situation SITUATIONS[] = {
    {"stat", Kind::stat, false, false, false, false, "", true, Qt::ArrowCursor, "", ""},
    {"stat_clear", Kind::stat, true, true, false, false, "\u2715", true, Qt::PointingHandCursor, "", "cleared"},
    {"action", Kind::action, false, false, false, false, "\u2192", true, Qt::PointingHandCursor, "activated",
     "activated"},
    {"toggle", Kind::toggle, false, false, false, false, "\u25C9", true, Qt::PointingHandCursor, "activated",
     "activated"},
    {"opens_closed", Kind::opens, false, false, false, false, "\u203A", true, Qt::PointingHandCursor, "activated",
     "activated"},
    {"opens_open", Kind::opens, false, false, true, false, "\u25BE", true, Qt::PointingHandCursor, "activated",
     "activated"},
    {"clearable_off", Kind::toggle, true, false, false, false, "\u25C9", true, Qt::PointingHandCursor, "activated",
     "activated"},
    {"clearable_on_open", Kind::opens, true, true, true, false, "\u2715", true, Qt::PointingHandCursor, "activated",
     "cleared"},
    {"inert", Kind::action, false, false, false, true, "\u2192", false, Qt::PointingHandCursor, "", ""},
    {"inert_clear", Kind::opens, true, true, false, true, "\u2715", false, Qt::PointingHandCursor, "", ""},
};

// GoogleTest finds this through the argument's namespace, so it must stay beside Situation;
// failures then print the case name, not raw bytes.
void PrintTo(const Situation& s, std::ostream* os) {
    *os << s.name;
}

class RowSituation : public ::testing::TestWithParam<Situation> {};

}  // namespace

TEST_P(RowSituation, TailAndPresses) {
    const Situation& s = GetParam();
    PanelRow row(QStringLiteral("Smallest file"), s.kind, false, s.clearable);
    // Opened without animation, so the state is final at once.
    row.set_on(s.on)->set_open(s.open, false);
    // The reason comes last, so an inert case with `open` set would also have to close here.
    if (s.inert) row.set_reason(QStringLiteral("Nothing is marked yet"));
    Signals said(row);

    EXPECT_EQ(row.tail()->text(), QString::fromUtf8(s.tail));
    EXPECT_EQ(prop(row.tail(), "clear"), s.clearable && s.on ? QStringLiteral("true") : QString());
    EXPECT_EQ(row.tail()->isEnabled(), s.tail_enabled);
    // The cursor column is not compared for inert rows, whose tail is disabled.
    if (!s.inert) EXPECT_EQ(row.tail()->cursor().shape(), s.tail_cursor);
    // Being open takes three things: the request, the `opens` kind and no reason against it.
    EXPECT_EQ(row.is_open(), s.open && s.kind == Kind::opens && !s.inert);

    row.main_area()->click();
    EXPECT_EQ(said.take(), QString::fromUtf8(s.main_press));
    // click() does nothing on a disabled button, so the tail of an inert row stays silent.
    row.tail()->click();
    EXPECT_EQ(said.take(), QString::fromUtf8(s.tail_press));
    // The row moves itself on no press.
    EXPECT_EQ(row.is_on(), s.on);
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Situations, RowSituation, ::testing::ValuesIn(SITUATIONS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PanelRow, NewRowIsOffClosedAndLive) {
    PanelRow dotted(QStringLiteral("Exact"), Kind::opens, true);
    EXPECT_EQ(dotted.tail()->text(), QStringLiteral("\u203A"));
    ASSERT_NE(dotted.dot(), nullptr);
    EXPECT_EQ(dotted.dot()->size(), QSize(PanelRow::W_DOT, PanelRow::W_DOT));
    for (QWidget* w : {static_cast<QWidget*>(&dotted), static_cast<QWidget*>(dotted.key_label()),
                       static_cast<QWidget*>(dotted.value_label())}) {
        // Compares the variant, not its text: the property must exist and hold an empty string,
        // and an unset one would fail.
        EXPECT_EQ(w->property("on"), QVariant(QString()));
        EXPECT_EQ(prop(w, "off"), QStringLiteral("true"));
    }
    EXPECT_TRUE(dotted.content()->isHidden());
    EXPECT_EQ(dotted.content()->maximumHeight(), 0);
    EXPECT_FALSE(dotted.is_on());

    dotted.set_on(true);
    EXPECT_TRUE(dotted.is_on());
    EXPECT_EQ(prop(dotted.key_label(), "on"), QStringLiteral("true"));
    EXPECT_EQ(dotted.key_label()->property("off"), QVariant(QString()));

    PanelRow plain(QStringLiteral("Exact"));
    // Without a dot the accessor gives null, so callers must check before using it.
    EXPECT_EQ(plain.dot(), nullptr);
    EXPECT_FALSE(plain.property("off").isValid());   // only rows with a dot carry it
}

TEST(PanelRow, StatRowNeverActsOpensOrHovers) {
    PanelRow row(QStringLiteral("Files"), Kind::stat);
    EXPECT_FALSE(row.is_live());
    EXPECT_EQ(row.main_area()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(row.tail()->cursor().shape(), Qt::ArrowCursor);
    row.set_open(true, false);
    EXPECT_FALSE(row.is_open());
    // The wish is remembered even though a row of this kind does not open.
    EXPECT_TRUE(row.wants_open());
    EXPECT_TRUE(row.content()->isHidden());
    hover(&row, true);
    EXPECT_NE(prop(&row, "hover"), QStringLiteral("true"));
}

TEST(PanelRow, ReasonClosesDropsTheWishAndNamesItself) {
    PanelRow row(QStringLiteral("Remove marked"), Kind::opens, true);
    row.set_value(QStringLiteral("3"));
    row.set_open(true, false);
    ASSERT_TRUE(row.is_open());
    // The hover is set while the row is live, to see below what a reason does to one already
    // shown.
    hover(&row, true);
    EXPECT_EQ(prop(row.tail(), "hover"), QStringLiteral("true"));

    const QString why = QStringLiteral("Nothing is marked yet");
    row.set_reason(why);
    // A reason closes the row at once, with no animation, and also forgets the wish to be open.
    EXPECT_FALSE(row.is_open());
    EXPECT_FALSE(row.wants_open());
    EXPECT_TRUE(row.content()->isHidden());
    EXPECT_EQ(row.content()->maximumHeight(), 0);
    for (QWidget* w : {static_cast<QWidget*>(&row), static_cast<QWidget*>(row.key_label()),
                       static_cast<QWidget*>(row.value_label()), static_cast<QWidget*>(row.tail())})
        EXPECT_EQ(prop(w, "inert"), QStringLiteral("true"));
    EXPECT_FALSE(row.tail()->isEnabled());
    EXPECT_EQ(row.main_area()->cursor().shape(), Qt::ArrowCursor);
    for (QWidget* w : {static_cast<QWidget*>(row.main_area()), static_cast<QWidget*>(row.tail())}) {
        // The reason replaces the label and value in the tooltip and the accessible name of both
        // parts.
        EXPECT_EQ(w->toolTip(), why);
        EXPECT_EQ(w->accessibleName(), why);
    }
    // A hover already shown stays until the pointer leaves; none comes back.
    EXPECT_EQ(prop(&row, "hover"), QStringLiteral("true"));
    // Leaving still clears the hover of an inert row, but entering again must not set it.
    hover(&row, false);
    hover(&row, true);
    EXPECT_EQ(prop(&row, "hover"), QString());

    row.set_reason(QString());   // empty is no reason
    EXPECT_TRUE(row.is_live());
    // The wish was dropped with the reason, so being live again does not reopen the row.
    EXPECT_FALSE(row.is_open());
    EXPECT_EQ(prop(&row, "inert"), QString());
    EXPECT_TRUE(row.tail()->isEnabled());
    EXPECT_EQ(row.main_area()->toolTip(), QStringLiteral("Remove marked \u2014 3"));
}

TEST(PanelRow, OpeningWithoutAnimationSetsTheBodyHeight) {
    // No kind is given: the default is one that can open, as the checks below rely on.
    PanelRow row(QStringLiteral("More"));
    row.set_open(true, false);
    EXPECT_FALSE(row.content()->isHidden());
    EXPECT_EQ(row.content()->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_EQ(row.tail()->text(), QStringLiteral("\u25BE"));
    for (QWidget* w : {static_cast<QWidget*>(&row), static_cast<QWidget*>(row.key_label()),
                       static_cast<QWidget*>(row.tail())})
        EXPECT_EQ(prop(w, "open"), QStringLiteral("true"));
    row.set_open(false, false);
    EXPECT_TRUE(row.content()->isHidden());
    EXPECT_EQ(row.content()->maximumHeight(), 0);
    EXPECT_EQ(row.tail()->text(), QStringLiteral("\u203A"));

    // Animated: shown at once, the height left to the owner.
    row.set_open(true);
    EXPECT_FALSE(row.content()->isHidden());
    // The limit is still 0, so the body takes no height until the owner raises it.
    EXPECT_EQ(row.content()->maximumHeight(), 0);
}

TEST(PanelRow, TooltipsJoinLabelAndValue) {
    struct Case {
        const char* label;
        const char* value;
        const char* tip;
    };
    // The dash appears only between two texts, so a missing label or value leaves no stray
    // separator.
    const Case cases[] = {{"Set size", "≥ 5 MB", "Set size \u2014 ≥ 5 MB"},
                          {"Set size", "", "Set size"},
                          {"", "≥ 5 MB", "≥ 5 MB"},
                          {"", "", ""}};
    for (const Case& c : cases) {
        PanelRow row;
        row.set_label(QString::fromUtf8(c.label))->set_value(QString::fromUtf8(c.value));
        EXPECT_EQ(row.main_area()->toolTip(), QString::fromUtf8(c.tip)) << c.label << "|" << c.value;
        EXPECT_EQ(row.main_area()->accessibleName(), QString::fromUtf8(c.tip));
        EXPECT_EQ(row.tail()->toolTip(), QString::fromUtf8(c.tip));
    }

    PanelRow clearable(QStringLiteral("Ticked sets"), Kind::action, false, true);
    clearable.set_value(QStringLiteral("4"))->set_clear_tip(QStringLiteral("Untick all"));
    // The clear tip applies to the tail only while the row is on and the tail clears; the main
    // area keeps label and value. Turning the row off below gives the tail the joined text again.
    clearable.set_on(true);
    EXPECT_EQ(clearable.tail()->toolTip(), QStringLiteral("Untick all"));
    EXPECT_EQ(clearable.tail()->accessibleName(), QStringLiteral("Untick all"));
    EXPECT_EQ(clearable.main_area()->toolTip(), QStringLiteral("Ticked sets \u2014 4"));
    clearable.set_on(false);
    EXPECT_EQ(clearable.tail()->toolTip(), QStringLiteral("Ticked sets \u2014 4"));
}

TEST(PanelRow, BodyHeightOfARowNeverShown) {
    PanelRow row;
    auto* filler = new QFrame;
    filler->setFixedHeight(40);
    row.content_layout()->addWidget(filler);
    // With no width to lay the body out in, the height comes from the content's size hint.
    row.resize(0, 0);
    EXPECT_EQ(row.body_height(), row.content()->sizeHint().height());
    EXPECT_GE(row.body_height(), 40);

    PanelRow empty;
    empty.resize(0, 0);
    EXPECT_GE(empty.body_height(), 0);

    row.resize(220, 30);
    // At a real width the result is exact: 40 for the filler plus 5 and 3 make 48.
    EXPECT_EQ(row.body_height(), 40 + 5 + 3);   // the body's top and bottom insets

    row.clear_content();
    EXPECT_EQ(row.content_layout()->count(), 0);
    // The filler is still read here, so clear_content() must detach it and not delete it on the
    // spot.
    EXPECT_EQ(filler->parent(), nullptr);
}

TEST(LayoutFitButton, MinimumHeightFollowsTheLayoutAfterAFontChange) {
    LayoutFitButton button;
    auto* box = new QHBoxLayout(&button);
    // The insets are part of the minimum: the button needs the label's height plus 3 above and 3
    // below.
    box->setContentsMargins(0, 3, 0, 3);
    auto* text = new QLabel(QStringLiteral("Where it looked"));
    box->addWidget(text);
    button.show();
    QApplication::processEvents();
    const int before = button.minimumHeight();
    // Layout changes arrive as posted events, so the height is read only after they have been
    // processed.
    EXPECT_EQ(before, box->minimumSize().height());

    QFont big = button.font();
    big.setPixelSize(40);
    button.setFont(big);   // the label inherits it
    QApplication::processEvents();
    EXPECT_GT(button.minimumHeight(), before);
    // Growing is not enough: the height must match the layout's new minimum exactly, or the larger
    // text could be cut.
    EXPECT_EQ(button.minimumHeight(), box->minimumSize().height());
    EXPECT_GE(button.sizeHint().height(), button.minimumHeight());
}
