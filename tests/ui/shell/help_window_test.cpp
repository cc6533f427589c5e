// The More menu's help entries in the real window: the user guide and its
// English fallback, the shortcut box's width rule and its evenly filled
// columns, the update and problem-report boxes reaching the desktop only on
// their own buttons, and insights with and without a scan. The desktop is a
// recorder and every box is answered by the test; the shortcut and about
// boxes are also drawn in each theme.

#include "shell_fixture.h"

#include "core/data_home.h"
#include "core/version.h"
#include "support/temp_tree.h"
#include "ui/kit/toast.h"
#include "ui/results/result_model.h"
#include "ui/services/desktop_open.h"
#include "ui/shell/help_boxes.h"
#include "ui/shell/notices.h"
#include "ui/windows/insights.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QTimer>

#include <unistd.h>

using plx_test::ShellTest;
using plx_test::TempTree;
using plx_test::Theme;

namespace {

class RecordingOpener final : public plx_ui::DesktopOpener {
public:
    bool open_url(const QUrl& url) override {
        opened << url;
        return answer;
    }
    QList<QUrl> opened;
    bool answer = true;
};

// What the window's boxes showed, and the button text the test clicks in each.
struct Boxes {
    QString click;   // empty: the box is closed without a button
    QStringList titles, texts;
    std::function<void(QMessageBox*)> look;
    plx_ui::MainWindowSeams seams(plx_ui::MainWindowSeams s) {
        s.run_box = [this](QMessageBox* box) {
            titles << box->windowTitle();
            texts << box->text() + u'\n' + box->informativeText();
            if (look) look(box);
            for (QAbstractButton* b : box->buttons())
                if (!click.isEmpty() && b->text() == click) b->click();
            return box->result();
        };
        return s;
    }
};

int spacer_width(QMessageBox* box) {
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid) return -1;
    QLayoutItem* last = grid->itemAt(grid->count() - 1);
    return last && last->spacerItem() ? last->spacerItem()->sizeHint().width() : -1;
}

QStringList toast_texts(QWidget* window) {
    QStringList out;
    for (auto* toast : window->findChildren<plx_ui::Toast*>())
        for (auto* label : toast->findChildren<QLabel*>())
            if (!label->text().isEmpty()) out << label->text();
    return out;
}

// The keys of the labels of the controls the guide names.
const char* const GUIDE_CONTROLS[] = {
    "pn_empty_add",     "ss_title",        "match_strength",    "pn_scan",          "badge_keep",
    "rt_confirmed",     "rt_unsure",       "find_edited",       "keep_why_title",   "keep_only_this",
    "pn_prot_dirs_row", "select_all_extras", "undo",            "quarantine_restore", "pn_tab_toolbox",
    "ss_erase_h",       "ss_rail_removals", "confirm_zip_first", "history",          "pn_clear_cache"};

// The footer's action as it reads before anything is marked.
QString footer_action_label() {
    return plx_i18n::tr_n("fv_act_0", 2, {{"who", plx_i18n::tr_n("fv_who_dups", 2)}});
}

// Every text a user can read on a window's controls: labels, buttons, tabs
// (by their tooltip, which is their word), actions and combo items.
QStringList texts_of(QWidget* root) {
    QStringList out;
    const auto add = [&out](QString t) {
        t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        t.replace(QStringLiteral("&&"), QStringLiteral("&"));
        t = t.section(u'\t', 0, 0).trimmed();
        if (!t.isEmpty()) out << t;
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w)) add(l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b->text());
        add(w->toolTip().section(QStringLiteral("  "), 0, 0));
        add(w->accessibleName());
        for (QAction* a : w->actions()) add(a->text());
    }
    return out;
}

}  // namespace

TEST_F(ShellTest, TheUserGuideFallsBackToEnglishAndSaysWhereItIsWhenNothingOpensIt) {
    struct Row {
        const char* name;
        QStringList guides;       // relative to the tree
        bool desktop_takes_it;
        QString opened;           // relative to the tree; empty: nothing opened
        QString box_holds;        // empty: no box
    };
    const Row rows[] = {
        {"language_guide_missing_opens_english", {"program/help/en/index.html"}, true, "program/help/en/index.html", {}},
        {"own_language_first", {"program/help/en/index.html", "program/help/de/index.html"}, true,
         "program/help/de/index.html", {}},
        {"data_folder_before_program_folder", {"program/help/de/index.html", "data/help/en/index.html"}, true,
         "data/help/en/index.html", {}},
        {"no_guide_at_all", {}, true, {}, "help/en/index.html"},
        {"desktop_refuses", {"data/help/en/index.html"}, false, "data/help/en/index.html", "index.html"},
    };
    RecordingOpener opener;
    plx_ui::ScopedDesktopOpener scoped(&opener);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempTree guides;
        for (const QString& g : r.guides) guides.write(g, "<html></html>");
        opener.opened.clear();
        opener.answer = r.desktop_takes_it;
        Boxes boxes;
        plx_ui::MainWindowSeams s = boxes.seams(seams());
        s.program_folders = [&] { return QStringList{guides.path("data"), guides.path("program")}; };
        write_settings(R"({"language": "de"})");
        const auto w = window(std::move(s));
        w->_open_help();
        if (r.opened.isEmpty()) EXPECT_TRUE(opener.opened.isEmpty());
        else EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(guides.path(r.opened))});
        if (r.box_holds.isEmpty()) {
            EXPECT_TRUE(boxes.titles.isEmpty());
        } else {
            ASSERT_EQ(boxes.titles, QStringList{plx_i18n::tr("help_guide")});
            EXPECT_TRUE(boxes.texts[0].contains(r.box_holds)) << boxes.texts[0].toStdString();
        }
        w->close();
        clean();
    }
}

// The guide the build puts beside the program: the window opens it in any
// language, it carries the configured web address, and it names the controls
// as the window labels them.
TEST_F(ShellTest, TheWindowOpensTheGuideTheBuildShipsAndItNamesTheWindowsControls) {
    const QString build = QStringLiteral(PLX_BUILD_ROOT);
    RecordingOpener opener;
    plx_ui::ScopedDesktopOpener scoped(&opener);
    Boxes boxes;
    plx_ui::MainWindowSeams s = boxes.seams(seams());
    s.program_folders = [&] { return QStringList{build + QStringLiteral("/data"), build}; };
    write_settings(R"({"language": "ar"})");
    const auto w = window(std::move(s));
    w->_open_help();
    EXPECT_TRUE(boxes.titles.isEmpty());
    ASSERT_EQ(opener.opened.size(), 1);
    QFile page(opener.opened.front().toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(page.fileName().endsWith(QStringLiteral("/help/en/index.html")));
    EXPECT_FALSE(html.contains(QStringLiteral("@PLX_")));
    EXPECT_TRUE(html.contains(plx_const::product_site()));
    w->close();
    clean();
    plx_i18n::set_language(QStringLiteral("en"));
    for (const char* key : {"rule_smart", "rule_quality", "rule_sharp", "rule_res", "rule_largest", "rule_newest",
                            "rule_oldest"})
        EXPECT_TRUE(html.contains(plx_i18n::tr(key))) << key << ": " << plx_i18n::tr(key).toStdString();
    // Every control the guide names in bold is named as the window labels it.
    QStringList labels;
    for (const char* key : GUIDE_CONTROLS) labels << plx_i18n::tr(key);
    labels << footer_action_label();
    const QRegularExpression bold(QStringLiteral("<b>(.*?)</b>"), QRegularExpression::DotMatchesEverythingOption);
    int named = 0;
    for (auto it = bold.globalMatch(html); it.hasNext();) {
        const QString name = it.next().captured(1).simplified().replace(QStringLiteral("&hellip;"), QStringLiteral("…"));
        EXPECT_TRUE(labels.contains(name)) << name.toStdString();
        ++named;
    }
    EXPECT_GE(named, 15);
}

// The labels the guide (and the texts that send the user somewhere) name are
// on the window's own controls: the main window with its panes, and the scan
// setup window.
TEST_F(ShellTest, TheControlsTheGuideNamesAreOnTheWindow) {
    plx_ui::MainWindowSeams s = seams();
    QStringList setup;
    s.folders.run_dialog = [&setup](QDialog* dialog) {
        dialog->resize(1200, 900);
        dialog->show();
        setup << texts_of(dialog) << dialog->windowTitle();
        return int(QDialog::Rejected);
    };
    qputenv("PLX_EAGER_PANES", "1");
    const auto w = window(std::move(s));
    qunsetenv("PLX_EAGER_PANES");
    w->resize(1600, 1000);
    w->show();
    QStringList shown = texts_of(w.get());
    for (const char* key : {"pn_empty_add", "pn_scan", "match_strength", "select_all_extras", "undo", "pn_tab_toolbox",
                            "pn_tab_choices", "pn_ignored_row", "quarantine_restore", "history", "pn_clear_cache",
                            "pn_prot_dirs_row", "rt_confirmed", "rt_unsure", "find_edited"})
        EXPECT_TRUE(shown.contains(plx_i18n::tr(key))) << key << ": " << plx_i18n::tr(key).toStdString();
    EXPECT_TRUE(shown.contains(footer_action_label()));
    w->open_scan_setup();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const char* key : {"ss_title", "ss_rail_removals", "ss_erase_h", "ss_add_folder"})
        EXPECT_TRUE(setup.contains(plx_i18n::tr(key))) << key << ": " << plx_i18n::tr(key).toStdString();
}

TEST_F(ShellTest, TheShortcutTablePairsItsRowsEvenlyInTwoColumns) {
    const plx_ui::ShortcutColumns cols = plx_ui::shortcut_columns();
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].size(), 14u);
    EXPECT_EQ(cols[1].size(), 14u);
    EXPECT_EQ(QString::fromUtf16(cols[0].front().keys), "F5");
    EXPECT_EQ(QString::fromUtf16(cols[1].front().keys), "Ctrl + 1");
    EXPECT_EQ(QString::fromUtf16(cols[0].back().keys), "Ctrl + D");
    EXPECT_EQ(QString::fromUtf16(cols[1].back().keys), "Esc");
    const QString html = plx_ui::shortcut_table_html(cols, "#111111", "#222222");
    EXPECT_EQ(html.count(QStringLiteral("<tr>")), 14);
    EXPECT_FALSE(html.contains(QStringLiteral("<td></td>")));   // no line has an empty cell
    // The first line pairs F5 with Ctrl + 1; the gutter follows only the first column.
    const QString first = html.section(QStringLiteral("</tr>"), 0, 0);
    EXPECT_TRUE(first.contains("F5") && first.contains("Ctrl + 1"));
    EXPECT_EQ(first.count(QStringLiteral("3px 34px 3px 0")), 1);
    // A key made of markup characters stays text.
    const plx_ui::ShortcutColumns odd = {{{u"<b>&", "sc_help"}}, {}};
    EXPECT_TRUE(plx_ui::shortcut_table_html(odd, "#1", "#2").contains(QStringLiteral("&lt;b&gt;&amp;")));
}

TEST_F(ShellTest, TheShortcutBoxIsAsWideAsItsTableWithinTheScreen) {
    // The table's own width in the window's font, with room to spare.
    const int natural = plx_ui::shortcut_table_width(plx_ui::shortcut_columns(), window()->font(), 10'000);
    ASSERT_GT(natural, plx_ui::SC_MIN_W);
    ASSERT_LT(natural, 2000 - plx_ui::SC_SCREEN_MARGIN);
    struct Row {
        const char* name;
        int screen_w;
        int want;
    };
    const Row rows[] = {
        {"wide_screen_takes_the_table", 2000, natural},
        {"narrow_screen_takes_its_width_less_80", natural, natural - 80},
        {"never_below_480", 500, 480},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Boxes boxes;
        int seen = -1;
        boxes.look = [&](QMessageBox* box) { seen = spacer_width(box); };
        const auto w = window(boxes.seams(seams(QSize(r.screen_w, 900))));
        w->_show_shortcuts();
        ASSERT_EQ(boxes.titles, QStringList{plx_i18n::tr("shortcuts")});
        EXPECT_EQ(seen, r.want);
        EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("Ctrl + Shift + R")));
        w->close();
    }
}

TEST_F(ShellTest, TheUpdateAndReportBoxesReachTheDesktopOnlyThroughTheirButtons) {
    RecordingOpener opener;
    plx_ui::ScopedDesktopOpener scoped(&opener);
    const QString site = plx_ui::product_website();
    // The address the guide and the reports name: one build setting for all.
    EXPECT_EQ(site, plx_const::product_site());
    struct Row {
        const char* name;
        bool report;        // else the update box
        const char* click;  // text key of the button; null: closed without one
        QList<QUrl> opened;
    };
    const QUrl log_folder = QUrl::fromLocalFile(QFileInfo(plx_const::APP_LOG_PATH()).absolutePath());
    const Row rows[] = {
        {"update_close_opens_nothing", false, "close", {}},
        {"update_closed_by_its_frame", false, nullptr, {}},
        {"update_open_website", false, "open_website", {QUrl(site)}},
        {"report_close_opens_nothing", true, "close", {}},
        {"report_open_website", true, "open_website", {QUrl(site)}},
        {"report_open_log_folder", true, "open_log_folder", {log_folder}},
    };
    QDir().mkpath(QFileInfo(plx_const::APP_LOG_PATH()).absolutePath());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        opener.opened.clear();
        Boxes boxes;
        if (r.click) boxes.click = plx_i18n::tr(r.click);
        const auto w = window(boxes.seams(seams()));
        if (r.report) w->_report_problem();
        else w->_check_for_updates();
        EXPECT_EQ(opener.opened, r.opened);
        ASSERT_EQ(boxes.texts.size(), 1);
        if (r.report) {
            EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral(".plovex.log\n.plovex_debug.log")));
        } else {
            EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("Quobrix 1.0.0")));
        }
        w->close();
    }
}

TEST_F(ShellTest, ALogFolderThatCannotBeShownIsAWarning) {
    RecordingOpener opener;
    opener.answer = false;
    plx_ui::ScopedDesktopOpener scoped(&opener);
    Boxes boxes;
    boxes.click = plx_i18n::tr("open_log_folder");
    const auto w = window(boxes.seams(seams()));
    w->_report_problem();
    EXPECT_EQ(w->notices().warnings().texts(), QStringList{plx_i18n::tr("toast_open_failed")});
    w->close();
}

TEST_F(ShellTest, InsightsNeedAScanButNotSets) {
    const auto w = window();
    w->show();
    // No scan: only the toast.
    QString opened;
    QObject guard;
    const auto watch_modal = [&] {
        opened.clear();
        QTimer::singleShot(0, &guard, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                opened = QString::fromLatin1(dialog->metaObject()->className());
                dialog->reject();
            }
        });
    };
    watch_modal();
    w->_open_review_insights();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, QString());
    EXPECT_TRUE(toast_texts(w.get()).contains(plx_i18n::tr("run_scan_first")));

    // A scan that found no sets but read files.
    plx_models::PhotoList files{plx_models::make_photo({.path = QStringLiteral("/lib/a.jpg"), .size = 10}),
                                plx_models::make_photo({.path = QStringLiteral("/lib/b.jpg"), .size = 20})};
    w->results.scanned_infos = std::make_shared<const plx_models::PhotoList>(std::move(files));
    watch_modal();
    w->_open_review_insights();
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, QStringLiteral("plx_ui::InsightsDialog"));
    w->close();
}

TEST_F(ShellTest, TheShortcutAndAboutBoxesInEachTheme) {
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        plx_test::WarningCatcher warnings;
        Boxes boxes;
        QStringList drawn;
        QPixmap mark;
        boxes.look = [&](QMessageBox* box) {
            const QString name = box->objectName() == u"AboutBox" ? QStringLiteral("about_box")
                                                                   : QStringLiteral("shortcut_box");
            if (name == u"about_box") mark = box->iconPixmap();
            box->adjustSize();
            const QSize size = box->sizeHint().expandedTo(QSize(420, 160));
            if (!plx_test::render_screen(*box, name, theme, size).isNull()) drawn << name;
        };
        const auto w = window(boxes.seams(seams()));
        w->_show_shortcuts();
        w->_show_about();
        EXPECT_EQ(drawn, (QStringList{"shortcut_box", "about_box"}));
        EXPECT_FALSE(mark.isNull());
        ASSERT_EQ(boxes.texts.size(), 2);
        EXPECT_TRUE(boxes.texts[1].contains(QStringLiteral("Version 1.0.0")));
        EXPECT_EQ(warnings.caught(), QStringList());
        w->close();
    }
}

// Both openers read the window's own member rule: two names of one file are
// one member, so a set of them adds nothing to the breakdown or the calendar,
// while a set of two real copies beside it still counts.
TEST_F(ShellTest, InsightsFromTheWindowCountHardLinksOnce) {
    TempTree tree;
    const QString one = tree.write(QStringLiteral("l/one.jpg"), "same bytes");
    const QString two = tree.path(QStringLiteral("l/two.jpg"));
    ASSERT_EQ(::link(QFile::encodeName(one).constData(), QFile::encodeName(two).constData()), 0);
    const QString a = tree.write(QStringLiteral("c/a.jpg"), "copy"), b = tree.write(QStringLiteral("d/a.jpg"), "copy");
    const auto info = [](const QString& path, std::int64_t size) {
        return plx_models::make_photo({.path = path, .size = size, .mtime = 1.7e9});
    };
    const plx_models::PhotoList files{info(one, 10), info(two, 10), info(a, 4), info(b, 4)};

    const auto w = window();
    w->show();
    w->results._scan_saw_hard_links = true;
    const auto sets = plx_ui::share_sets({plx_models::PhotoSet::plain({files[0], files[1]}),
                                          plx_models::PhotoSet::plain({files[2], files[3]})});
    w->results.current_groups = sets;
    w->results._dup_groups = sets;
    w->results.scanned_infos = std::make_shared<const plx_models::PhotoList>(files);

    // What the modal window showed, read before it is closed.
    QStringList seen;
    QObject guard;
    const auto read_modal = [&] {
        seen.clear();
        QTimer::singleShot(0, &guard, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            auto* breakdown = qobject_cast<plx_ui::FolderBreakdownDialog*>(dialog);
            if (!breakdown) breakdown = dialog->findChild<plx_ui::FolderBreakdownDialog*>();
            if (breakdown)
                for (int row : {1, 2, 3}) seen << breakdown->summary_value(row);
            if (auto* heatmap = dialog->findChild<plx_ui::HeatmapDialog*>()) {
                int copies = 0;
                for (const auto& [day, n] : heatmap->canvas()->counts()) copies += n;
                seen << QString::number(copies);
            }
            dialog->reject();
        });
    };
    read_modal();
    w->_open_review_insights();
    QCoreApplication::processEvents();
    // One set of two files, one extra copy, one day with one copy.
    EXPECT_EQ(seen, QStringList({"1", "2", "1", "1"}));

    read_modal();
    ASSERT_TRUE(w->_open_folder_breakdown());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QStringList({"1", "2", "1"}));
    w->close();
}
