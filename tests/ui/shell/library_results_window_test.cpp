// A library of photos scanned in the real window at its default options
// (rotations and crops matched, the deep check on): its originals, their
// exact copies in three folders, re-encodes, resizes, crops, turns and other
// formats, several shots of each scene, so that byte-identical copies and
// large similar sets meet. Every file stands in at most one set of what the
// window shows, and an undo of a removal gives the sets, their order and
// their keepers back as they were.

#include "photo_library.h"
#include "removal_window_support.h"
#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/regroup.h"
#include "ui/review/render.h"
#include "ui/review/view.h"
#include "ui/services/removal_test_support.h"
#include "ui/shell/refine_bridge.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/undo_bridge.h"

using plx_test::ShellTest;

namespace {

// The files that stand in more than one set of `sets`.
QStringList in_two_sets(const std::vector<plx_models::SetPtr>& sets) {
    QHash<QString, int> seen;
    for (const auto& set : sets)
        for (const auto& p : *set) ++seen[p->path];
    QStringList out;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > 1) out << it.key();
    out.sort();
    return out;
}

// What the window shows: the sets in the model's order (label and members)
// and the cards in the render order (number, members, the keepers starred).
struct Shown {
    QStringList sets, cards;
};

class LibraryWindow : public ShellTest {
protected:
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree lib;
    std::unique_ptr<plx_ui::MainWindow> w;
    QPointer<plx_workers::ScanWorker> made;
    plx_workers::ScanOptions options;

    void SetUp() override {
        ShellTest::SetUp();
        QDir().mkpath(sandbox.data_home());
        // 4 scenes of 8 shots, 14 files a shot: 448 files.
        plx_test::write_photo_library(lib, 4, 1, 8);
        plx_ui::MainWindowSeams s = seams();
        s.scan_deps = [this](plx_ui::ScanControllerDeps& d) {
            d.make_worker = [this](const plx_workers::ScanOptions& given) {
                options = given;
                plx_workers::ScanHooks hooks;
                hooks.pool_probes.ram_workers = [] { return 2; };
                hooks.pool_probes.logical_cpus = [] { return 2; };
                made = new plx_workers::ScanWorker(given, {}, hooks);
                return made.data();
            };
        };
        w = window(std::move(s));
        w->show();
        w->lists.folders = {lib.root()};
        w->start_scan(true);   // silent: no boxes, no run window
        ASSERT_TRUE(made);
        ASSERT_TRUE(plx_test::spin_until([&] { return !w->scan._scanning && !(made && made->isRunning()); }, 240'000));
        plx_test::settle(r());
        ASSERT_TRUE(options.detect_rotation && options.detect_crop && options.deep_refine);
        ASSERT_GT(w->results.current_groups->size(), 10u);
    }
    void TearDown() override {
        w->close();
        w.reset();
        ShellTest::TearDown();
    }

    plx_ui::RenderController& r() { return w->render_controller(); }
    QString name(const QString& path) const { return path.mid(lib.root().size() + 1); }

    Shown shown() {
        Shown v;
        for (const auto& set : *w->results.current_groups) {
            QStringList names;
            for (const auto& p : *set) names << name(p->path);
            v.sets << set->label + u':' + names.join(u' ');
        }
        for (plx_ui::SetCardView* card : r().live_cards()) {
            QStringList names;
            for (plx_ui::FileCardView* f : card->file_card_views())
                names << name(f->record()->path) + (f->is_keeper() ? QStringLiteral("*") : QString());
            v.cards << QString::number(card->set_number()) + u':' + names.join(u' ');
        }
        return v;
    }
};

TEST_F(LibraryWindow, EveryFileStandsInOneSetOfEachView) {
    const plx_ui::ResultModel& m = w->results;
    EXPECT_EQ(in_two_sets(*m.current_groups), QStringList());
    EXPECT_EQ(in_two_sets(*m._dup_groups), QStringList());
    // Each tab renders a list of its own; the cards built show the same files once.
    for (const char* tab : {"confirmed", "unsure"}) {
        w->view_controller()._pick_dup_tab(QString::fromLatin1(tab));
        plx_test::settle(r());
        EXPECT_EQ(in_two_sets(*r()._sorted_all), QStringList()) << tab;
        std::vector<plx_models::SetPtr> carded;
        for (plx_ui::SetCardView* card : r().live_cards())
            carded.push_back(std::make_shared<const plx_models::PhotoSet>(*card->group()));
        EXPECT_EQ(in_two_sets(carded), QStringList()) << tab;
    }
    // The library's confirmed sets as pictures, dark and light.
    w->view_controller()._pick_dup_tab(QStringLiteral("confirmed"));
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::use_theme(theme);
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("library-results"), theme,
                                                    plx_test::SNAPSHOT_SIZE, [&] { plx_test::settle(r()); });
        EXPECT_FALSE(shot.isNull());
    }
}

TEST_F(LibraryWindow, UndoGivesBackTheSetsTheirOrderAndTheirKeepers) {
    w->_settings_attrs()._confirm_delete = false;
    const Shown before = shown();
    // One copy that is not the keeper, in each of the first three cards of three or more.
    int marked = 0;
    for (plx_ui::SetCardView* card : r().live_cards()) {
        const auto files = card->file_card_views();
        if (files.size() < 3 || marked == 3) continue;
        for (plx_ui::FileCardView* f : files)
            if (!f->is_keeper()) {
                f->set_selected(true);
                ++marked;
                break;
            }
    }
    ASSERT_EQ(marked, 3);
    w->delete_selected();
    plx_test::settle(r());
    ASSERT_NE(shown().sets, before.sets);

    w->undo_last();
    ASSERT_TRUE(plx_test::spin_until(
        [&] { return !w->removal_bridge().undo().regroup_running() && !w->refine_bridge().regroup().sets_pending(); },
        120'000));
    plx_test::settle(r());
    const Shown after = shown();
    EXPECT_EQ(after.sets, before.sets);
    EXPECT_EQ(after.cards, before.cards);
    EXPECT_EQ(in_two_sets(*w->results.current_groups), QStringList());
}

}  // namespace
