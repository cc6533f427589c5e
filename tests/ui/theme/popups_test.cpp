/*
 * Installs the popup filter on the running application, opens a tooltip, a combo popup and a
 * dialog, and checks that the first two turn translucent while the dialog and the host window do
 * not. The filter acts on the whole application, so it is removed and deleted at the end to leave
 * later tests unaffected.
 */
#include "theme_test_support.h"
#include "ui/theme/popups.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QToolTip>

namespace {

TEST(Popups, TooltipAndComboPopupWindowsTurnTranslucent) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    plx_theme::RoundPopups* filter = plx_theme::round_the_popups(*app);
    EXPECT_EQ(filter->parent(), app);

    QWidget host;
    host.resize(200, 100);
    host.show();
    // Looked at before another window opens: a tooltip hides when the
    // active window changes.
    const auto windows_of_class = [](const char* name) {
        // Both popup classes are private to Qt and can't be named as types here, so windows are
        // matched by their class name text.
        QList<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qstrcmp(w->metaObject()->className(), name) == 0) found << w;
        return found;
    };
    QToolTip::showText(QPoint(10, 10), QStringLiteral("tip"), &host);
    const QList<QWidget*> tips = windows_of_class("QTipLabel");
    ASSERT_EQ(tips.size(), 1);
    EXPECT_TRUE(tips[0]->testAttribute(Qt::WA_TranslucentBackground));
    QToolTip::hideText();

    QComboBox combo(&host);
    combo.addItems({QStringLiteral("a"), QStringLiteral("b")});
    combo.showPopup();
    const QList<QWidget*> popups = windows_of_class("QComboBoxPrivateContainer");
    ASSERT_EQ(popups.size(), 1);
    EXPECT_TRUE(popups[0]->testAttribute(Qt::WA_TranslucentBackground));

    QDialog dialog;
    dialog.show();
    EXPECT_FALSE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(host.testAttribute(Qt::WA_TranslucentBackground));
    combo.hidePopup();
    app->removeEventFilter(filter);
    delete filter;
}

}  // namespace
