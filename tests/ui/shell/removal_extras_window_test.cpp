// "Select all extras", then Remove, in the real window over real files with
// more sets than one page builds: every set's extra copy goes, also those of
// sets whose cards were never built, after the keep-one question for a set
// whose every shown copy was marked by hand.

#include "removal_window_support.h"
#include "shell_fixture.h"

#include "ui/kit/host/set_card_view.h"
#include "ui/review/render.h"
#include "ui/services/removal_test_support.h"

#include <QDir>
#include <QFileInfo>

using plx_test::real_sets;
using plx_test::settle;
using plx_test::ShellTest;

namespace {

// Yes to "Keep at least one?", nothing to any other box.
class KeepOneYes final : public plx_ui::Asker {
public:
    QStringList titles;
    QMessageBox::StandardButton ask(QWidget*, const plx_ui::AskRequest& request) override {
        titles << request.title;
        return request.title == plx_i18n::tr("keep_one_title") ? QMessageBox::Yes : QMessageBox::NoButton;
    }
};

}  // namespace

TEST_F(ShellTest, SelectAllExtrasThenRemoveTakesTheExtrasOfEverySet) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    plx_test::TempTree tree;
    plx_ui::REDUCE_MOTION().set(true);
    KeepOneYes asker;
    plx_ui::MainWindowSeams s = seams();
    s.asker = &asker;
    const auto w = window(std::move(s));
    w->show();
    constexpr int SETS = 30;
    QStringList paths;
    const plx_models::ScanResult sets = real_sets(*w, tree, SETS, &paths);
    w->_apply_scan_result(sets);
    plx_ui::RenderController& r = w->render_controller();
    settle(r);
    ASSERT_LT(r.live_cards().size(), std::size_t(SETS)) << "more sets than one page builds";

    w->select_all_extras();
    QCoreApplication::processEvents();
    // Both copies of the first shown set marked by hand: the keep-one
    // question comes, and its answer keeps one of them.
    for (plx_ui::FileCardView* f : r.live_cards()[0]->file_card_views()) f->set_selected(true);
    QCoreApplication::processEvents();
    w->_settings_attrs()._confirm_delete = false;
    w->delete_selected();
    settle(r);

    EXPECT_TRUE(asker.titles.contains(plx_i18n::tr("keep_one_title")));
    for (int set = 0; set < SETS; ++set) {
        const bool a = QFileInfo::exists(paths[2 * set]), b = QFileInfo::exists(paths[2 * set + 1]);
        EXPECT_TRUE(a != b) << "set " << set + 1 << " keeps exactly one copy";
    }
    EXPECT_EQ(QDir(sandbox.trash() + "/files").entryList(QDir::Files).size(), SETS);
    EXPECT_TRUE(w->results.current_groups->empty());
    w->close();
}
