// The result-view choices as a user makes and meets them again: picked on
// the side panel's chips, kept by the close, shown by the top bar's lists,
// the chips and the view switch of the next window, and still in force after
// the scan setup's Reset.

#include "removal_window_support.h"
#include "shell_fixture.h"

#include "ui/kit/kit_rows.h"
#include "ui/kit/pick_tabs.h"
#include "ui/scan/setup_dialog.h"
#include "ui/services/settings_file.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/ui_state.h"
#include "ui/shell/panel/side_panel.h"

#include <QComboBox>

using plx_test::ShellTest;

namespace {

struct Choice {
    const char* combo;   // the hidden combo the chips mirror
    const char* key;     // its settings key
    int index;           // the user's pick
};
// Newest first, at least 1 MB, photos only, last 30 days, extra large tiles.
constexpr Choice CHOICES[] = {
    {"sort_combo", "sort", 2},        {"showsize_combo", "showsize", 3}, {"type_combo", "ftype", 1},
    {"date_combo", "date_filter", 2}, {"thumb_combo", "thumb", 3},
};

// The chip of `combo` that is on, -1 when none; the filter pane is built first.
int checked_chip(plx_ui::MainWindow& w, const char* combo) {
    plx_ui::SidePanel& panel = w.side_panel();
    panel._ensure_pane(QStringLiteral("filter"));
    panel._ensure_pane(QStringLiteral("choices"));
    int on = -1;
    for (const auto& host : panel.chip_hosts) {
        if (host->combo != QLatin1String(combo) || !host->widget) continue;
        for (std::size_t i = 0; i < host->chips.size(); ++i)
            if (host->chips[i] && host->chips[i]->isChecked()) on = int(i);
    }
    return on;
}

void expect_choices_shown(plx_ui::MainWindow& w, const char* when) {
    for (const Choice& c : CHOICES) {
        QComboBox* combo = w.side_panel().combo_named(QString::fromLatin1(c.combo));
        ASSERT_NE(combo, nullptr) << c.combo;
        EXPECT_EQ(combo->currentIndex(), c.index) << c.combo << " " << when;
        if (QLatin1String(c.combo) != QLatin1String("thumb_combo"))
            EXPECT_EQ(checked_chip(w, c.combo), c.index) << c.combo << " chip " << when;
    }
    EXPECT_FALSE(plx_ui::ui_state().list_view) << when;
    EXPECT_EQ(plx_ui::cur_thumb().width, 300) << "extra large tiles " << when;
    EXPECT_EQ(w.top.view_seg->index(), 2) << "the view switch on its large segment " << when;
}

}  // namespace

TEST_F(ShellTest, SavedViewChoicesComeBackOnTheTopBarsLists) {
    {
        const auto first = window();
        plx_ui::SidePanel& panel = first->side_panel();
        for (const Choice& c : CHOICES) panel._pn_pick_combo(QString::fromLatin1(c.combo), c.index);
        first->close();   // the close saves the settings
    }
    const plx_json::Object saved = plx_ui::load_config();
    for (const Choice& c : CHOICES) {
        const plx_json::Value* v = saved.find(QString::fromLatin1(c.key));
        ASSERT_NE(v, nullptr) << c.key;
        EXPECT_EQ(v->to_int64(), std::optional<std::int64_t>(c.index)) << c.key;
    }
    plx_ui::set_cur_thumb({182, 138});   // a new process starts at medium tiles
    plx_ui::ui_state().list_view = false;

    plx_ui::MainWindowSeams s = seams();
    bool reset_ran = false;
    s.folders.run_dialog = [&](QDialog* dialog) {
        if (auto* setup = qobject_cast<plx_ui::ScanSetupDialog*>(dialog)) {
            setup->_reset_setup();
            reset_ran = true;
        }
        return int(QDialog::Rejected);
    };
    const auto second = window(std::move(s));
    expect_choices_shown(*second, "at start");

    second->open_scan_setup();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(reset_ran);
    expect_choices_shown(*second, "after the setup's reset");
    const plx_json::Object after = plx_ui::load_config();
    EXPECT_EQ(after.find(u"sort")->to_int64(), std::optional<std::int64_t>(2));
    EXPECT_EQ(after.find(u"thumb")->to_int64(), std::optional<std::int64_t>(3));
}

// The restored choices on screen: extra large tiles, newest first.
TEST_F(ShellTest, RestoredViewChoicesOnScreenInEachTheme) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::TempTree tree;
        write_settings(theme == plx_test::Theme::light
                           ? R"({"theme": "light", "sort": 2, "thumb": 3, "thumb_steps": 4})"
                           : R"({"theme": "dark", "sort": 2, "thumb": 3, "thumb_steps": 4})");
        const auto w = window();
        plx_test::use_theme(theme);
        const plx_models::ScanResult sets = plx_test::real_sets(*w, tree, 3, nullptr);
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("view_choices_restored"), theme,
                                                    plx_test::SNAPSHOT_SIZE, [&] {
                                                        w->_apply_scan_result(sets);
                                                        plx_test::settle(w->render_controller());
                                                    });
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(w->top.thumb_combo->currentIndex(), 3);
        EXPECT_EQ(w->top.sort_combo->currentIndex(), 2);
        w->close();
        clean();
    }
}
