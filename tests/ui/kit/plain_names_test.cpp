// Names of folders, drives and files are shown as written: a chip, a drive
// chip with its tooltip and the "+n more" list, and the asker's box, whose
// labels also open no link.

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/work_controls.h"
#include "ui/support/rich_text_check.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <memory>

using namespace plx_ui;

namespace {

const QString MARKUP = QStringLiteral("<font size=7 color=red>Delete all");

}  // namespace

TEST(PlainNames, ChipsAndDriveChipsShowANameAsWritten) {
    KitChip chip(MARKUP, {.count = QStringLiteral("<b>3")});
    EXPECT_EQ(plx_test::rich_text_holding(&chip, {MARKUP, QStringLiteral("<b>3")}), QStringList());

    QWidget host;
    auto* row = new QHBoxLayout(&host);
    row->setGeometry(QRect(0, 0, 120, 30));   // room for one chip: the others are listed in "+n more"
    DriveChips chips;
    const QString other = QStringLiteral("<img src=x>Backup");
    _fill_drive_chips(row, chips, {{MARKUP, 40.0}, {other, 2.0}, {QStringLiteral("Third"), std::nullopt}},
                      {{MARKUP, 900}, {other, 500}, {QStringLiteral("Third"), 10}});
    ASSERT_FALSE(chips.empty());
    EXPECT_TRUE(chips.front().second->toolTip().contains(QStringLiteral("&lt;font")));
    EXPECT_EQ(plx_test::rich_text_holding(&host, {MARKUP, other}), QStringList());
}

TEST(PlainNames, TheAskersBoxShowsBothTextsAsWrittenAndOpensNoLink) {
    AskRequest request;
    request.title = QStringLiteral("Remove");
    request.text = QStringLiteral("Remove ") + MARKUP + QStringLiteral("?");
    request.informative = QStringLiteral("<a href=\"file:///etc/passwd\">") + MARKUP + QStringLiteral("</a>");
    const std::unique_ptr<QMessageBox> box(BoxAsker::make_box(nullptr, request));
    EXPECT_EQ(plx_test::rich_text_holding(box.get(), {MARKUP}), QStringList());
    int texts = 0;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->text().contains(MARKUP)) continue;
        ++texts;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
        EXPECT_FALSE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse) << label->objectName().toStdString();
    }
    EXPECT_EQ(texts, 2);
}

// Qt's own standard buttons read English in every language: the asker's boxes
// word them from the catalogue, Yes and No (the empty-folders question) too.
TEST(PlainNames, TheAskersStandardButtonsSpeakTheLanguage) {
    plx_i18n::set_language(QStringLiteral("de"));
    AskRequest request;
    request.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    const std::unique_ptr<QMessageBox> box(BoxAsker::make_box(nullptr, request));
    EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QStringLiteral("Ja"));
    EXPECT_EQ(box->button(QMessageBox::No)->text(), QStringLiteral("Nein"));
    EXPECT_EQ(box->button(QMessageBox::Cancel)->text(), plx_i18n::tr("cancel"));
    plx_i18n::set_language(QStringLiteral("en"));
}
