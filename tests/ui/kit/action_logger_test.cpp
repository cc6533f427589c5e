/*
 * Checks the log lines written for clicks on controls, and how a list item's folder is read.
 * Events are handed straight to the logger's filter and the captured info lines compared, so no
 * window is shown and no event loop runs.
 */
#include "ui/kit/action_logger.h"
#include "ui/kit/folder_item.h"
#include "ui/log_capture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidgetItem>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

// Each call has its own capture and logger, so the returned lines stem from this one event and
// nothing carries over between checks.
QStringList logged_release_on(QObject* target, QEvent::Type type = QEvent::MouseButtonRelease) {
    plx_test::LogCapture log;
    UIActionLogger logger;
    QMouseEvent event(type, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_FALSE(logger.eventFilter(target, &event));   // never consumed
    return log->at(plx_log::Level::Info);
}

}  // namespace

TEST(UIActionLogger, FindsTheButtonUpToThreeLevelsAbove) {
    // Runs of spaces and line breaks in the text must come out as single spaces, with the ends
    // trimmed.
    QPushButton button(QStringLiteral("  Remove\n   marked   files  "));
    button.setObjectName("removeBtn");
    QLabel label(&button);
    // Each widget is the child of the one before: three reaches the button in three parent steps,
    // four would need a fourth and logs nothing.
    QWidget one(&button), two(&one), three(&two), four(&three);
    const QStringList click = {"UI click: [removeBtn] 'Remove marked files'"};
    EXPECT_EQ(logged_release_on(&button), click);
    EXPECT_EQ(logged_release_on(&label), click);
    EXPECT_EQ(logged_release_on(&three), click);
    EXPECT_TRUE(logged_release_on(&four).isEmpty());
    // Only releases are looked at.
    EXPECT_TRUE(logged_release_on(&button, QEvent::MouseButtonPress).isEmpty());
}

TEST(UIActionLogger, CheckStatesNamesAndCombos) {
    // The text of 60 letters is cut to 44 in the log; without an object name the class name stands
    // in the brackets.
    QCheckBox box(QString(60, QLatin1Char('w')));
    box.setChecked(true);
    EXPECT_EQ(logged_release_on(&box), QStringList({QString("UI click: [QCheckBox] '%1' -> ON").arg(QString(44, 'w'))}));
    box.setChecked(false);
    EXPECT_TRUE(logged_release_on(&box).front().endsWith("' -> OFF"));

    QToolButton tool;
    tool.setText("Grid");
    EXPECT_EQ(logged_release_on(&tool), QStringList({"UI click: [QToolButton] 'Grid'"}));

    // An unnamed combo is logged as "combo", not by its class name.
    QComboBox combo;
    combo.addItems({"Largest first", "Newest first"});
    combo.setCurrentIndex(1);
    EXPECT_EQ(logged_release_on(&combo), QStringList({"UI combo: [combo] = 'Newest first'"}));
    combo.setObjectName("sortCombo");
    EXPECT_EQ(logged_release_on(&combo), QStringList({"UI combo: [sortCombo] = 'Newest first'"}));

    QLabel plain("not a control");
    EXPECT_TRUE(logged_release_on(&plain).isEmpty());
}

TEST(FolderOf, UserDataThenTooltip) {
    QListWidgetItem item;
    EXPECT_EQ(_folder_of(&item), "");
    item.setToolTip("/home/ann/Tip");
    EXPECT_EQ(_folder_of(&item), "/home/ann/Tip");
    item.setData(Qt::UserRole, QStringLiteral("/home/ann/Pictures"));
    EXPECT_EQ(_folder_of(&item), "/home/ann/Pictures");
    // Empty user data counts as none, so the tooltip is used again.
    item.setData(Qt::UserRole, QString());
    EXPECT_EQ(_folder_of(&item), "/home/ann/Tip");
    EXPECT_EQ(_folder_of(nullptr), "");
}
