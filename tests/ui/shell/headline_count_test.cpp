// The headline over the results counts the sets the tab on show lists, as
// the tab does, after each thing that changes them: the automatic
// double-check, a search, a removal and its undo. With every confirmed set
// removed the tab is empty, the headline says none, and the results say the
// tab is empty (no filter is on) under a drawn magnifier, with no glyph the
// fonts cannot draw.

#include "removal_window_support.h"
#include "shell_fixture.h"

#include "ui/kit/host/set_card_view.h"
#include "ui/support/glyph_check.h"
#include "ui/review/deep_refine.h"
#include "ui/review/filters.h"
#include "ui/services/removal_test_support.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/refine_bridge.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/topbar/top_bar.h"
#include "ui/shell/undo_bridge.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using plx_test::settle;
using plx_test::spin_until;
using plx_test::ShellTest;

namespace {

// Sets of two real copies each, the last `unsure` of them left unsure by the
// double-check; `extras` gets the second copy of each set, in order.
plx_models::ScanResult sets_of(plx_ui::MainWindow& w, plx_test::TempTree& tree, int confirmed, int unsure,
                               QStringList* extras) {
    plx_models::ScanResult sets;
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    for (int s = 1; s <= confirmed + unsure; ++s) {
        plx_models::PhotoList m;
        for (const char* name : {"a.jpg", "b.jpg"}) {
            const QString p = tree.write(QStringLiteral("lib/set%1/%2").arg(s).arg(QLatin1String(name)),
                                         QStringLiteral("photo %1").arg(s, 4).toUtf8());
            const QFileInfo fi(p);
            m.push_back(plx_models::make_photo(
                {.path = p, .size = fi.size(), .mtime = double(fi.lastModified().toMSecsSinceEpoch()) / 1000.0}));
            worker->scan_infos.push_back(m.back());
        }
        extras->append(m.back()->path);
        sets.push_back(s > confirmed ? plx_models::PhotoSet::related(std::move(m), QStringLiteral("unverified"))
                                     : plx_models::PhotoSet::plain(std::move(m)));
    }
    w.scan.worker = worker;
    w.scan_control().live._scan_walked = 2 * (confirmed + unsure);
    w.lists.folders = {tree.path("lib")};
    return sets;
}

long long number_in(const QString& text) {
    long long n = -1;
    for (const QChar c : text) {
        if (c.digitValue() >= 0) n = (n < 0 ? 0 : n * 10) + c.digitValue();
        else if (n >= 0) break;
    }
    return n;
}

}  // namespace

TEST_F(ShellTest, TheHeadlineCountsTheSetsTheTabShows) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    plx_ui::REDUCE_MOTION().set(true);
    plx_test::TempTree tree;
    plx_ui::MainWindowSeams s = seams();
    s.toast_later = [](int, QObject*, std::function<void()>) {};
    const auto w = window(std::move(s));
    w->show();
    plx_ui::RenderController& r = w->render_controller();
    QStringList extras;
    const plx_models::ScanResult sets = sets_of(*w, tree, 4, 2, &extras);
    w->_apply_scan_result(sets);
    settle(r);
    w->_settings_attrs()._confirm_delete = false;

    const auto headline = [&] { return number_in(w->top.hero->text()); };
    const auto confirmed = [&] {
        return (long long)plx_ui::SidePanel::_split_confirmed_unsure(w->results._dup_groups).first->size();
    };
    const auto remove = [&](const QStringList& paths) {
        for (plx_ui::SetCardView* card : r.live_cards())
            for (plx_ui::FileCardView* f : card->file_card_views())
                if (paths.contains(f->record()->path)) f->set_selected(true);
        w->delete_selected();
        settle(r);
    };
    ASSERT_EQ(confirmed(), 4);
    EXPECT_EQ(headline(), 4) << "after the scan";

    w->refine_bridge().deep()._on_auto_deep_done(sets);
    settle(r);
    EXPECT_EQ(headline(), confirmed()) << "after the double-check";

    auto* search = qobject_cast<QLineEdit*>(w->central.search_box.data());
    ASSERT_TRUE(search);
    search->setText(QStringLiteral("set2"));
    w->filters()._apply_content_filter();
    settle(r);
    ASSERT_EQ(r._sorted_all->size(), 1u);
    EXPECT_EQ(headline(), 1) << "while a search shows one set";
    search->clear();
    w->filters()._apply_content_filter();
    settle(r);
    EXPECT_EQ(headline(), 4) << "with the search cleared";

    remove({extras[0]});
    ASSERT_FALSE(QFileInfo::exists(extras[0]));
    ASSERT_EQ(confirmed(), 3);
    EXPECT_EQ(headline(), 3) << "after a removal";

    w->top.undo_btn->click();
    ASSERT_TRUE(spin_until([&] {
        return !w->removal_bridge().undo().regroup_running() && w->results.current_groups->size() == 6u;
    }, 60'000));   // a loaded machine takes its time
    settle(r);
    ASSERT_EQ(confirmed(), 4);
    EXPECT_EQ(headline(), confirmed()) << "after the undo";

    // Every confirmed set removed: the tab is empty, and no filter is on.
    remove(extras.mid(0, 4));
    settle(r);
    ASSERT_EQ(confirmed(), 0);
    ASSERT_EQ(w->results.current_groups->size(), 2u);
    EXPECT_EQ(headline(), 0) << w->top.hero->text().toStdString();
    const QPointer<QWidget> box = w->filters().no_match_box();
    const QPointer<QLabel> note = w->filters().no_match_label();
    ASSERT_TRUE(box && note);
    EXPECT_TRUE(box->isVisibleTo(w.get()));
    EXPECT_EQ(note->text(), plx_i18n::tr("no_sets_on_tab"));
    EXPECT_EQ(plx_test::undrawn_characters(note->text(), note->font()), QStringList());
    const auto* icon = box->findChild<QLabel*>(QStringLiteral("EmptyIcon"));
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->pixmap().isNull()) << "the magnifier is drawn";
    // The magnifier takes the ink of each theme (a picture left in the last
    // one's ink all but vanishes on the new ground).
    QImage inked;
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        w->_set_theme_mode(theme == plx_test::Theme::light ? QStringLiteral("light") : QStringLiteral("dark"));
        EXPECT_NE(icon->pixmap().toImage(), inked);
        inked = icon->pixmap().toImage();
        EXPECT_FALSE(plx_test::render_screen(*w, QStringLiteral("headline_empty_tab"), theme).isNull());
    }

    // A search that leaves nothing says so as before.
    search->setText(QStringLiteral("no such name"));
    w->filters()._apply_content_filter();
    settle(r);
    EXPECT_EQ(note->text(), plx_i18n::tr("no_match_filters"));
    w->close();
}
