// What the real window answers its features over real files: the file
// cards' questions (set number, keeper, re-marking after Show all), the
// headline of the list on show, the edited-copies cost hint, the clear-cache
// button and the glows of the main buttons, and the header's figures after a
// removal and its undo.

#include "removal_window_support.h"
#include "shell_fixture.h"

#include "core/display_format.h"
#include "ui/cards/group_card.h"
#include "ui/cards/kept_reason_dialog.h"
#include "ui/cards/slideshow_dialog.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/kit/clear_cache_dialog.h"
#include "ui/kit/glows.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/small_controls.h"
#include "ui/review/footer_bar.h"
#include "ui/review/render.h"
#include "ui/services/keep_rules.h"
#include "ui/services/removal_test_support.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/undo_bridge.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QSet>

using plx_test::real_sets;
using plx_test::settle;
using plx_test::ShellTest;
using plx_test::spin_until;

namespace {

// Real files of one set, each `bytes_of(i)` long; the records go to the
// window's worker as its scan found them.
plx_models::PhotoSet real_set(plx_ui::MainWindow& w, plx_test::TempTree& tree, const QString& folder, int n,
                              const std::function<int(int)>& bytes_of, const QString& label = {}) {
    auto* worker = qobject_cast<plx_workers::ScanWorker*>(w.scan.worker.data());
    if (!worker) {
        worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
        w.scan.worker = worker;
    }
    plx_models::PhotoList members;
    for (int i = 1; i <= n; ++i) {
        const QString p = tree.write(QStringLiteral("lib/%1/f%2.jpg").arg(folder).arg(i, 3, 10, QLatin1Char('0')),
                                     QByteArray(bytes_of(i), 'x'));
        const QFileInfo fi(p);
        members.push_back(plx_models::make_photo(
            {.path = p, .size = fi.size(), .mtime = double(fi.lastModified().toMSecsSinceEpoch()) / 1000.0}));
        worker->scan_infos.push_back(members.back());
    }
    w.scan_control().live._scan_walked = qint64(worker->scan_infos.size());
    w.lists.folders = {tree.path("lib")};
    return label.isEmpty() ? plx_models::PhotoSet::plain(std::move(members))
                           : plx_models::PhotoSet::related(std::move(members), label);
}

class WindowAnswers : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        plx_ui::REDUCE_MOTION().set(true);
        w = window();
        w->show();
    }
    void TearDown() override {
        w->close();
        w.reset();
        ShellTest::TearDown();
    }
    plx_ui::RenderController& r() { return w->render_controller(); }
    plx_ui::GroupCard* card(int i) { return dynamic_cast<plx_ui::GroupCard*>(r().live_cards().at(std::size_t(i))); }
    void use_rule(QStringView rule) { w->scan_model.rule_combo->setCurrentIndex(plx_ui::rule_position(rule)); }

    plx_test::TempTree tree;
    std::unique_ptr<plx_ui::MainWindow> w;
};

}  // namespace

// The kept-reason dialog opened from a file card names the set by the number
// its card shows; the slideshow badges the copy the window keeps (protection
// first, then the rule); the last scan's digest of a file is told.
TEST_F(WindowAnswers, FileCardsLearnTheSetNumberTheKeeperAndTheDigestFromTheWindow) {
    plx_models::ScanResult sets;
    sets.push_back(real_set(*w, tree, "one", 2, [](int i) { return 10 * i; }));
    sets.push_back(real_set(*w, tree, "two", 3, [](int i) { return 10 * i; }));
    const QString small = sets[1].members[0]->path;
    qobject_cast<plx_workers::ScanWorker*>(w->scan.worker.data())->md5_cache = {{small, QStringLiteral("0f1e2d")}};
    w->_apply_scan_result(sets);
    settle(r());
    use_rule(u"largest");
    ASSERT_EQ(r().live_cards().size(), 2u);

    std::vector<QString> subs;
    const auto run_was = plx_ui::ThumbnailCard::run_dialog;
    plx_ui::ThumbnailCard::run_dialog = [&](QDialog* dialog) {
        if (auto* why = qobject_cast<plx_ui::KeptReasonDialog*>(dialog)) subs.push_back(why->sub_text());
        delete dialog;
        return 0;
    };
    card(1)->cards.back()->show_keep_reason();
    plx_ui::ThumbnailCard::run_dialog = run_was;
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_TRUE(subs[0].startsWith(QStringLiteral("#2  \u00B7  "))) << subs[0].toStdString();
    EXPECT_EQ(w->set_number_of(new QWidget(w.get())), std::nullopt) << "a widget that is no set card";

    const auto area_was = plx_ui::SlideshowDialog::screen_area;
    plx_ui::SlideshowDialog::screen_area = [] { return QRect(0, 0, 1600, 1000); };
    {
        plx_ui::SlideshowDialog show(sets[1], w.get());
        ASSERT_NE(show._keeper(), nullptr);
        EXPECT_EQ(show._keeper()->path, sets[1].members[2]->path) << "the largest copy";
    }
    w->lists.protected_files = {small};
    w->lists._prot_file_keys.reset();
    {
        plx_ui::SlideshowDialog show(sets[1], w.get());
        ASSERT_NE(show._keeper(), nullptr);
        EXPECT_EQ(show._keeper()->path, small) << "the protected copy stays, whatever the rule";
    }
    plx_ui::SlideshowDialog::screen_area = area_was;

    EXPECT_EQ(w->scanned_md5_of(small), QStringLiteral("0f1e2d"));
    EXPECT_EQ(w->scanned_md5_of(sets[0].members[0]->path), std::nullopt);
}

// A set of 121 files builds 120 cards; Show all builds the last one and, in
// automatic mode, the keep rule then keeps it (the largest) and marks the 120
// others, as if the whole set had been built at once.
TEST_F(WindowAnswers, ShowAllOnALargeSetAppliesTheModeToTheCardsItBuilds) {
    const plx_models::PhotoSet big = real_set(*w, tree, "big", 121, [](int i) { return 100 + i; });
    w->_apply_scan_result({big});
    settle(r());
    use_rule(u"largest");
    w->scan_model.auto_btn->click();
    ASSERT_TRUE(w->_marking_is_automatic());
    plx_ui::GroupCard* set = card(0);
    ASSERT_EQ(set->cards.size(), 120u);
    EXPECT_TRUE(set->keeper_hidden()) << "the keeper has no card yet, so nothing is marked";

    set->show_all_btn->click();
    ASSERT_TRUE(spin_until([&] { return set->cards.size() == 121u && set->show_all_timer == nullptr; }));
    QCoreApplication::processEvents();
    const std::vector<plx_ui::FileCardView*> files = set->file_card_views();
    ASSERT_EQ(files.size(), 121u);
    EXPECT_TRUE(files.back()->is_keeper());
    EXPECT_FALSE(files.back()->is_selected());
    const auto marked = std::count_if(files.begin(), files.end(), [](plx_ui::FileCardView* f) { return f->is_selected(); });
    EXPECT_EQ(marked, 120);
    EXPECT_EQ(std::get<0>(w->_marked_now()), 120);
}

// The headline counts the list on show: each duplicates tab, and the
// edited-copies view on and off.
TEST_F(WindowAnswers, TheHeadlineFollowsTheTabAndTheEditedCopiesView) {
    plx_models::ScanResult sets;
    for (const char* folder : {"a", "b", "c"}) sets.push_back(real_set(*w, tree, folder, 2, [](int i) { return 10 * i; }));
    sets.push_back(real_set(*w, tree, "d", 2, [](int i) { return 10 * i; }, QStringLiteral("same-moment")));
    w->_apply_scan_result(sets);
    settle(r());
    ASSERT_EQ(r().live_cards().size(), 3u);

    ASSERT_TRUE(w->_show_unsure_tab());
    settle(r());
    EXPECT_EQ(w->top.hero->text(), "1 set");
    ASSERT_TRUE(w->_show_confirmed_tab());
    settle(r());
    EXPECT_EQ(w->top.hero->text(), "3 sets");

    // The edited-copies pass found the first set's copies.
    w->results._ai_extra_groups = plx_ui::make_set_list(std::vector{w->results.current_groups->front()});
    ASSERT_TRUE(w->_toggle_ai_only());
    settle(r());
    EXPECT_EQ(r().live_cards().size(), 1u);
    EXPECT_EQ(w->top.hero->text(), "1 set");
    ASSERT_TRUE(w->_toggle_ai_only());
    settle(r());
    EXPECT_EQ(w->top.hero->text(), "3 sets");
}

// The find button's cost hint reads the records' embeddings: only photos
// without one count as work.
TEST_F(WindowAnswers, TheEditedCopiesHintCountsOnlyPhotosWithoutAnEmbedding) {
    const QString cached = QStringLiteral("Already analysed \u2014 this runs instantly");
    struct Row {
        const char* name;
        bool photo_lacks;   // one photo has no embedding
        bool video_lacks;   // one video has no embedding
        bool cached;
    };
    const Row rows[] = {
        {"every_photo_embedded", false, false, true},
        {"a_video_without_one", false, true, true},
        {"a_photo_without_one", true, false, false},
    };
    for (const Row& row : rows) {
        plx_test::TempTree files;
        plx_models::PhotoList infos;
        for (const char* name : {"a.jpg", "b.jpg", "c.mp4"}) {
            const QString p = files.write(QString::fromLatin1(name), "bytes");
            infos.push_back(plx_models::make_photo({.path = p, .size = 5}));
            const bool video = p.endsWith(QLatin1String(".mp4"));
            const bool lacks = video ? row.video_lacks : (row.photo_lacks && p.endsWith(QLatin1String("b.jpg")));
            if (!lacks) infos.back()->set_cnn_emb(plx_models::FloatVec{1.0f, 0.0f});
        }
        w->results.scanned_infos = std::make_shared<const plx_models::PhotoList>(infos);
        // As when the model and its libraries are there.
        w->top._ai_find_btn->setEnabled(true);
        w->_update_stat_pills(plx_ui::make_set_list(std::vector{plx_models::PhotoSet::plain({infos[0], infos[1]})}));
        EXPECT_EQ(w->top._ai_cost_text == cached, row.cached) << row.name << ": " << w->top._ai_cost_text.toStdString();
        EXPECT_EQ(w->top._ai_find_btn->toolTip().endsWith(cached), row.cached) << row.name;
    }
}

TEST_F(WindowAnswers, TheClearCacheButtonOfTheScanOptionsOpensTheDialog) {
    int runs = 0;
    plx_ui::ScopedClearPrompts prompts({.run = [&](plx_ui::ClearCacheDialog*) {
        ++runs;
        return int(QDialog::Rejected);
    }});
    ASSERT_NE(w->scan_model.clear_cache_btn, nullptr);
    w->scan_model.clear_cache_btn->click();
    EXPECT_EQ(runs, 1);
}

// Six main buttons glow under the pointer and the Scan button breathes;
// with reduced motion nothing breathes.
TEST_F(WindowAnswers, TheSixMainButtonsGlowAndTheScanButtonBreathes) {
    for (const bool reduced : {false, true}) {
        plx_ui::REDUCE_MOTION().set(reduced);
        const auto fresh = window();
        auto* footer = qobject_cast<plx_ui::FooterBar*>(fresh->central.footer_bar.data());
        ASSERT_NE(footer, nullptr);
        const QSet<QObject*> want = {fresh->scan_model.choose_btn, fresh->scan_model.recent_btn,
                                     fresh->scan_model.protect_btn, fresh->top.undo_btn.data(),
                                     footer->selectx_btn,           footer->clear_btn};
        QSet<QObject*> glowing;
        for (const auto& glow : fresh->_hover_glows)
            if (glow) glowing.insert(glow->parent());
        EXPECT_EQ(glowing, want) << "reduced " << reduced;
        QWidget* scan = fresh->side_panel().scan_btn;
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(qobject_cast<QGraphicsDropShadowEffect*>(scan->graphicsEffect()) != nullptr, !reduced);
        fresh->close();
    }
}

// The Scan button breathing and the glow of a hovered footer button, with
// close-ups of both written beside the screen.
TEST_F(ShellTest, TheGlowsOnScreenInEachTheme) {
    plx_ui::REDUCE_MOTION().set(false);
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::TempTree tree;
        write_settings(theme == plx_test::Theme::light ? R"({"theme": "light", "photos": true})"
                                                       : R"({"theme": "dark", "photos": true})");
        const auto w = window();
        plx_test::use_theme(theme);
        const plx_models::ScanResult sets = real_sets(*w, tree, 2, nullptr);
        QWidget* hovered = nullptr;
        const QImage shot = plx_test::render_screen(
            *w, QStringLiteral("main_button_glows"), theme, plx_test::SNAPSHOT_SIZE, [&] {
                w->_apply_scan_result(sets);
                settle(w->render_controller());
                auto* footer = qobject_cast<plx_ui::FooterBar*>(w->central.footer_bar.data());
                ASSERT_TRUE(footer && footer->selectx_btn->isVisible());
                hovered = footer->selectx_btn;
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QCoreApplication::sendEvent(hovered, &enter);
                spin_until([] { return false; }, 400);
            });
        ASSERT_FALSE(shot.isNull());
        const QString dir = qEnvironmentVariable("PLX_SNAPSHOT_DIR");
        const auto close_up = [&](QWidget* target, const QString& name) {
            if (dir.isEmpty() || !target || !target->parentWidget()) return;
            const QRect around = target->geometry().adjusted(-30, -30, 30, 30);
            target->parentWidget()->grab(around).scaled(around.size() * 2).save(
                QDir(dir).filePath(name + "-" + plx_test::theme_name(theme) + ".png"));
        };
        close_up(w->side_panel().scan_btn, QStringLiteral("main_button_glows_scan"));
        close_up(hovered, QStringLiteral("main_button_glows_hover"));
        w->close();
        clean();
    }
}

namespace {

// The value the header's number column shows under `key`; empty when none.
QString figure(plx_ui::MainWindow& w, const QString& key) {
    for (int i = 0; i < plx_ui::NumberColumn::NUM_CELLS; ++i)
        if (plx_ui::NumberCell* c = w.top.num_box->cell(i); c && c->key_label()->text() == key)
            return c->value_label()->text();
    return {};
}

}  // namespace

// After a removal the header counts the duplicates and the space left to
// free; after its undo, what came back. Shot after the removal in each theme.
TEST_F(ShellTest, TheHeaderFiguresFollowARemovalAndItsUndo) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    plx_ui::REDUCE_MOTION().set(true);
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::TempTree tree;
        write_settings(theme == plx_test::Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        QStringList paths;   // set1/a, set1/b, set2/a, set2/b, 10 bytes each
        const plx_models::ScanResult sets = real_sets(*w, tree, 2, &paths);
        plx_ui::RenderController& r = w->render_controller();
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("header_after_removal"), theme,
                                                    plx_test::SNAPSHOT_SIZE, [&] {
                                                        w->_apply_scan_result(sets);
                                                        settle(r);
                                                        EXPECT_EQ(figure(*w, "Duplicates"), "2");
                                                        EXPECT_EQ(figure(*w, "Reclaimable"), plx_const::human_size(20));
                                                        w->_settings_attrs()._confirm_delete = false;
                                                        r.live_cards()[0]->file_card_views()[1]->set_selected(true);
                                                        w->delete_selected();
                                                        settle(r);
                                                    });
        ASSERT_FALSE(shot.isNull());
        ASSERT_FALSE(QFileInfo::exists(paths[1]));
        EXPECT_EQ(figure(*w, "Duplicates"), "1");
        EXPECT_EQ(figure(*w, "Reclaimable"), plx_const::human_size(10));

        w->undo_last();
        ASSERT_TRUE(QFileInfo::exists(paths[1]));
        ASSERT_TRUE(spin_until([&] {
            return !w->removal_bridge().undo().regroup_running() && w->results.current_groups->size() == 2u;
        }));
        settle(r);
        EXPECT_EQ(figure(*w, "Duplicates"), "2");
        EXPECT_EQ(figure(*w, "Reclaimable"), plx_const::human_size(20));
        w->close();
        clean();
    }
}
