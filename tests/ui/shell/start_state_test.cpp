// A window started again with a folder listed greets with the state that
// fits it, whatever file-type filter was saved: the results area says to
// press Scan (its button named as the panel names it) and offers the scan
// saved last, the header and the side panel say the same, and the saved
// filter is in force. Without folders it is the first-run state. Drawn with
// "Photos only" saved in English, German and Arabic, in each theme.

#include "shell_fixture.h"

#include "support/temp_tree.h"
#include "ui/automation/settings_dialog.h"
#include "ui/review/result_chrome.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/topbar/top_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

QString with_scan(const char* key) { return plx_i18n::tr(key).replace(QStringLiteral("{scan}"), plx_i18n::tr("pn_scan")); }

QByteArray settings_of(const QString& folder, int ftype, const QString& saved, const char* language, const char* theme) {
    const QString folders = folder.isEmpty() ? QString() : QStringLiteral("\"%1\"").arg(folder);
    const QString scans = saved.isEmpty() ? QString() : QStringLiteral("\"%1\"").arg(saved);
    return QStringLiteral(R"({"folders": [%1], "ftype": %2, "saved_scans": [%3], "language": "%4", "theme": "%5"})")
        .arg(folders)
        .arg(ftype)
        .arg(scans, QLatin1String(language), QLatin1String(theme))
        .toUtf8();
}

}  // namespace

TEST_F(ShellTest, ARestartWithAFolderListedGreetsWithScanWhateverFilterIsSaved) {
    plx_ui::REDUCE_MOTION().set(true);
    plx_test::TempTree tree;
    const QString folder = tree.mkdir(QStringLiteral("photos"));
    const QString saved = tree.write(QStringLiteral("scans/last.plxscan"), "{}");
    struct Row {
        const char* name;
        int ftype;   // all types, photos only, videos only
        bool folder, saved;
    };
    const Row rows[] = {
        {"photos_only_with_a_saved_scan", 1, true, true},
        {"videos_only", 2, true, false},
        {"all_types", 0, true, false},
        {"no_folder_photos_only", 1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_settings(settings_of(row.folder ? folder : QString(), row.ftype, row.saved ? saved : QString(), "en", "dark"));
        const auto w = window();
        w->resize(1320, 980);
        w->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(w->top.type_combo);
        EXPECT_EQ(w->top.type_combo->currentIndex(), row.ftype) << "the saved filter is in force";
        auto* block = dynamic_cast<plx_ui::EmptyStateBlock*>(w->central.empty_wrap.data());
        ASSERT_TRUE(block);
        EXPECT_TRUE(block->isVisibleTo(w.get())) << "the results area is not blank";
        auto* says = w->side_panel().pn_peek_as<QLabel>(QStringLiteral("pn_empty_d"));
        ASSERT_TRUE(says);
        QStringList buttons;
        for (QPushButton* b : block->buttons()) buttons << b->text();
        if (!row.folder) {
            EXPECT_TRUE(block->text().startsWith(plx_i18n::tr("empty_no_scan"))) << block->text().toStdString();
            EXPECT_EQ(w->top.hero_label->text(), plx_i18n::tr("add_folder_then_scan"));
            EXPECT_EQ(says->text(), plx_i18n::tr("pn_empty_d"));
        } else {
            EXPECT_EQ(block->text(), with_scan("empty_folders_listed"));
            QStringList want{plx_i18n::tr("pn_scan")};
            if (row.saved) want << plx_i18n::tr("empty_open_last");
            EXPECT_EQ(buttons, want);
            EXPECT_EQ(w->top.hero_label->text(), with_scan("hero_press_scan"));
            EXPECT_EQ(says->text(), with_scan("pn_empty_ready"));
        }
        w->close();
        clean();
    }

    // As the user sees it with "Photos only" saved, in each language and theme.
    for (const char* language : {"en", "de", "ar"})
        for (const Theme theme : {Theme::dark, Theme::light}) {
            write_settings(settings_of(folder, 1, saved, language, theme == Theme::light ? "light" : "dark"));
            const auto w = window();
            plx_test::use_theme(theme);
            const QImage shot = plx_test::render_screen(
                *w, QStringLiteral("start_state_photos_only_%1").arg(QLatin1String(language)), theme, QSize(1320, 980));
            EXPECT_FALSE(shot.isNull());
            EXPECT_TRUE(w->central.empty_wrap->isVisibleTo(w.get())) << language;
            w->close();
            clean();
        }
}

// A language switch before any scan keeps the greeting that fits the listed
// folder, in the new language.
TEST_F(ShellTest, ALanguageSwitchBeforeAScanKeepsTheGreetingOfTheListedFolder) {
    plx_ui::REDUCE_MOTION().set(true);
    plx_test::TempTree tree;
    const QString folder = tree.mkdir(QStringLiteral("photos"));
    write_settings(settings_of(folder, 1, QString(), "en", "dark"));
    QString picked = QStringLiteral("de");
    plx_ui::MainWindowSeams s = seams();
    s.run_settings = [&picked](plx_ui::SettingsDialog* dialog) {
        plx_json::Object cfg = dialog->_collect_dialog_cfg();
        cfg.insert(QStringLiteral("language"), picked);
        emit dialog->applied(cfg);
        return int(QDialog::Accepted);
    };
    const auto w = window(std::move(s));
    w->resize(1320, 980);
    w->show();
    QCoreApplication::processEvents();
    w->_show_settings();
    // The old tree goes on a later turn.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(plx_i18n::current_language(), QStringLiteral("de"));
    auto* block = dynamic_cast<plx_ui::EmptyStateBlock*>(w->central.empty_wrap.data());
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->isVisibleTo(w.get()));
    EXPECT_EQ(block->text(), with_scan("empty_folders_listed"));
    EXPECT_EQ(w->top.hero_label->text(), with_scan("hero_press_scan"));
    auto* says = w->side_panel().pn_peek_as<QLabel>(QStringLiteral("pn_empty_d"));
    ASSERT_TRUE(says);
    EXPECT_EQ(says->text(), with_scan("pn_empty_ready"));
    w->close();
}
