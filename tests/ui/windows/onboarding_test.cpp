// The welcome tour: its navigation and chrome, the feature chips, the
// folder picker of page 1, and page 3's title in languages whose texts hold
// an ampersand.

#include "i18n/i18n.h"
#include "ui/windows/onboarding_dialog.h"
#include "windows_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace plx_ui;

TEST(Onboarding, NavigatesThreePagesAndFinishesOnTheLast) {
    plx_i18n::set_language("en");
    OnboardingDialog tour;
    EXPECT_EQ(tour.windowTitle(), QStringLiteral("Welcome \U0001F44B"));
    EXPECT_EQ(tour.page(), 0);
    EXPECT_FALSE(tour.back_button()->isEnabled());
    EXPECT_EQ(tour.dots()->text(), QStringLiteral("\u25CF   \u25CB   \u25CB"));
    EXPECT_EQ(tour.next_button()->text(), QStringLiteral("Next \u2192"));

    tour.next_button()->click();
    tour.next_button()->click();
    EXPECT_EQ(tour.stack()->currentIndex(), 2);
    EXPECT_EQ(tour.dots()->text(), QStringLiteral("\u25CB   \u25CB   \u25CF"));
    EXPECT_EQ(tour.next_button()->text(), "Get started");
    EXPECT_TRUE(tour.back_button()->isEnabled());

    tour.back_button()->click();
    EXPECT_EQ(tour.page(), 1);
    EXPECT_EQ(tour.next_button()->text(), QStringLiteral("Next \u2192"));
    tour.back_button()->click();
    tour.back_button()->click();   // held at the first page
    EXPECT_EQ(tour.page(), 0);

    tour.next_button()->click();
    tour.next_button()->click();
    tour.next_button()->click();   // on the last page: done
    EXPECT_EQ(tour.result(), QDialog::Accepted);
}

TEST(Onboarding, SkipClosesAtOnce) {
    OnboardingDialog tour;
    tour.skip_button()->click();
    EXPECT_EQ(tour.result(), QDialog::Accepted);
    EXPECT_EQ(tour.page(), 0);
}

TEST(Onboarding, TheFeatureGridHoldsEightCheckedChipsInRowsOfThree) {
    plx_i18n::set_language("en");
    OnboardingDialog tour;
    ASSERT_EQ(tour.chips().size(), 8u);
    QStringList texts;
    for (QLabel* chip : tour.chips()) texts << chip->text();
    EXPECT_EQ(texts, QStringList({QStringLiteral("\u2713 Photos"),
                                  QStringLiteral("\u2713 Videos"), QStringLiteral("\u2713 Audio"),
                                  QStringLiteral("\u2713 Documents"), QStringLiteral("\u2713 Removing duplicates"),
                                  QStringLiteral("\u2713 Moving, copying and zipping"),
                                  QStringLiteral("\u2713 Export reports"), QStringLiteral("\u2713 Saving a scan")}));
    // Laid out in rows of three, the last row holding two.
    tour.go_next();
    tour.go_next();
    tour.show();
    QCoreApplication::processEvents();
    std::map<int, int> per_row;
    for (QLabel* chip : tour.chips()) ++per_row[chip->mapTo(&tour, QPoint(0, chip->height() / 2)).y()];
    std::vector<int> counts;
    for (const auto& [y, n] : per_row) counts.push_back(n);
    EXPECT_EQ(counts, std::vector<int>({3, 3, 2}));
}

TEST(Onboarding, TheFeatureChipsFollowTheLanguage) {
    plx_i18n::set_language("de");
    OnboardingDialog tour;
    ASSERT_EQ(tour.chips().size(), 8u);
    EXPECT_EQ(tour.chips()[4]->text(), QStringLiteral("\u2713 Duplikate entfernen"));
    EXPECT_EQ(tour.chips()[7]->text(), QStringLiteral("\u2713 Scan speichern"));
    plx_i18n::set_language("en");
}

// The tour grows to fit its last page: no language's feature names may make
// it wider than the English layout, which fills the tour's width.
TEST(Onboarding, NoLanguageWidensTheLastPageBeyondEnglish) {
    const auto last_page_width = [](const QString& code) {
        plx_i18n::set_language(code);
        OnboardingDialog tour;
        tour.go_next();
        tour.go_next();
        return tour.stack()->currentWidget()->minimumSizeHint().width();
    };
    const int english = last_page_width(QStringLiteral("en"));
    EXPECT_LE(english, OnboardingDialog().width() + 8);
    for (const auto& language : plx_i18n::LANGUAGES())
        EXPECT_LE(last_page_width(language.code), english) << language.code.toStdString();
    plx_i18n::set_language("en");
}

TEST(Onboarding, PageOneChoosesAFolderThroughTheWindow) {
    plx_test::FakeWindow window;
    OnboardingDialog tour(&window);
    tour.choose_button()->click();
    EXPECT_EQ(window.folder_picks, 1);
    EXPECT_EQ(tour.result(), 0);   // the tour stays open
}

TEST(Onboarding, PageThreeTitlesShowTheirAmpersand) {
    for (const char* code : {"en", "de", "ko", "it", "id", "tr"}) {
        plx_i18n::set_language(code);
        OnboardingDialog tour;
        const QString raw = tour.titles()[2]->text();
        if (!raw.contains(QLatin1Char('&'))) continue;   // this language words it without one
        QTextDocument shown;
        shown.setHtml(raw);
        EXPECT_TRUE(shown.toPlainText().contains(QLatin1Char('&'))) << code;
        EXPECT_FALSE(shown.toPlainText().contains(QStringLiteral("&amp;"))) << code;
    }
    plx_i18n::set_language("en");
}

// The tour names the window's controls only through the labels the window
// shows on them: in every language each bold name is a field filled from
// those labels, save the match range and, on the last page, the bin.
TEST(Onboarding, TheTourNamesControlsByTheWindowsOwnLabels) {
    QStringList fields;
    for (const auto& [field, label] : tour_control_labels()) fields << QStringLiteral("{%1}").arg(field);
    const QRegularExpression bold(QStringLiteral("<b>(.*?)</b>"));
    const QRegularExpression digit(QStringLiteral("\\d"));
    for (const auto& language : plx_i18n::LANGUAGES()) {
        plx_i18n::set_language(language.code);
        for (const char* key : {"ob_b1", "ob_b2", "ob_b3"}) {
            SCOPED_TRACE(language.code.toStdString() + " " + key);
            QStringList others;
            for (auto it = bold.globalMatch(plx_i18n::tr(key)); it.hasNext();) {
                const QString name = it.next().captured(1);
                if (!fields.contains(name) && !name.contains(digit)) others << name;
            }
            EXPECT_LE(others.size(), QByteArrayView(key) == "ob_b3" ? 1 : 0) << others.join(u'|').toStdString();
            EXPECT_FALSE(tour_body(key).contains(u'{')) << tour_body(key).toStdString();
        }
    }
    plx_i18n::set_language("de");
    const QString last = tour_body("ob_b3");
    for (const char* label : {"Alle überzähligen auswählen", "Aktion für doppelte Dateien", "Rückgängig", "Geschützte Ordner"})
        EXPECT_TRUE(last.contains(QString::fromUtf8(label))) << label;
    // A label's ellipsis and the sentence's full stop never meet ("files….").
    const QRegularExpression doubled(QStringLiteral("\u2026(</b>)?[.\u3002\u0964\u06D4]"));
    for (const auto& language : plx_i18n::LANGUAGES()) {
        plx_i18n::set_language(language.code);
        for (const char* key : {"ob_b1", "ob_b2", "ob_b3"})
            EXPECT_FALSE(doubled.match(tour_body(key)).hasMatch()) << language.code.toStdString() << " " << key;
    }
    plx_i18n::set_language("en");
}

// In a mirrored window the pages turn leftwards: the first page's dot is on
// the right, Next points left and Back points right.
TEST(Onboarding, AMirroredTourTurnsItsArrowsAndDots) {
    plx_i18n::set_language("ar");
    QApplication::setLayoutDirection(Qt::RightToLeft);
    {
        OnboardingDialog tour;
        EXPECT_TRUE(tour.dots()->text().endsWith(QStringLiteral("\u25CF"))) << tour.dots()->text().toStdString();
        EXPECT_TRUE(tour.next_button()->text().endsWith(QStringLiteral("\u2190")));
        EXPECT_TRUE(tour.back_button()->text().startsWith(QStringLiteral("\u2192")));
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
    plx_i18n::set_language("en");
}
