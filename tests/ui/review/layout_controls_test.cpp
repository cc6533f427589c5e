// Layout controls over a real combo: the view switch's mappings, grid and
// list round trips, leaving the ungrouped list, the list relayout only when
// its dropped columns change, and the folder breakdown without a scan.

#include "render_fakes.h"

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/review/layout_controls.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/ui_state.h"

#include <QComboBox>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoPtr;

namespace {

// Drops the "created" column below 600 px and also "res" below 400.
class WidthCards final : public SetCardFactory {
public:
    // Keeps a reference, so the wrapped factory must outlive this one; the fixture gets that by
    // declaring the rig before the cards.
    explicit WidthCards(FakeCardFactory& inner) : inner_(inner) {}
    SetCardView* make_set_card(int n, plx_models::SetPtr set, SetCardCallbacks cb, QWidget* parent) override {
        return inner_.make_set_card(n, std::move(set), std::move(cb), parent);
    }
    // Uses the given width, or the list width on record when none is given. A width of 0 or less
    // means not measured yet and drops nothing. A width of 586 drops "created" and 300 drops both.
    std::vector<QStringView> dropped_columns(std::optional<int> width) override {
        const int w = width.value_or(ui_state().list_avail);
        std::vector<QStringView> out;
        if (w > 0 && w < 600) out.push_back(u"created");
        if (w > 0 && w < 400) out.push_back(u"res");
        return out;
    }

private:
    FakeCardFactory& inner_;
};

class FakeLayoutHost final : public LayoutHost {
public:
    FakeLayoutHost() {
        for (const char* t : {"Small", "Medium", "Large", "Extra large", "List View"}) combo.addItem(QString::fromLatin1(t));
    }
    QComboBox* _thumb_combo() override { return &combo; }
    int _view_seg_index() const override { return seg; }
    // Stores the segment without telling the controller, so setting it cannot start another view
    // change.
    void _set_view_seg_quiet(int s) override { seg = s; }
    void _untick_ungrouped_action() override { ++unticked; }
    bool _scan_run_open() const override { return false; }
    void _retake_scan_scrim() override {}
    void _run_folder_breakdown(const Breakdown&) override { ++breakdowns; }
    QComboBox combo;
    int seg = 2, unticked = 0, breakdowns = 0;
};

PhotoPtr rec(const QString& path) {
    return plx_models::make_photo({.path = path, .size = 100, .width = 10, .height = 10, .mtime = 1.0});
}

class Layout : public ::testing::Test {
protected:
    Layout() {
        plx_i18n::set_language(QStringLiteral("en"));
        // The view state is shared by the whole process, so it is put into a known state before a
        // test and reset again after it.
        ui_state().list_view = false;
        ui_state().ungrouped = false;
        ui_state().list_avail = 0;
        // Set before the signal is connected, so that choosing the start size does not call the
        // controller, which does not exist yet.
        host.combo.setCurrentIndex(1);
        LayoutHosts h;
        h.model = &rig.model;
        h.render = rig.render.get();
        h.window = &rig.window;
        h.cards = &cards;
        h.toasts = &rig.toasts;
        h.host = &host;
        layout = std::make_unique<LayoutController>(h);
        // As the window wires the combo.
        QObject::connect(&host.combo, &QComboBox::currentIndexChanged, [this](int i) {
            layout->_on_thumb_size(i);
            layout->_sync_view_controls(i);
        });
        rig.model.current_groups = make_set_list(std::vector<plx_models::PhotoSet>{
            plx_models::PhotoSet::plain({rec(QStringLiteral("/a/1.jpg")), rec(QStringLiteral("/a/2.jpg"))})});
    }
    ~Layout() override {
        ui_state().list_view = false;
        ui_state().ungrouped = false;
        set_cur_thumb({});
    }
    // The tests take one "detect_bar" entry in the rig's log as one full render and compare the
    // count before and after a step.
    int renders() const { return int(rig.log.calls.count(QStringLiteral("detect_bar"))); }
    RenderRig rig;
    WidthCards cards{rig.cards};
    FakeLayoutHost host;
    std::unique_ptr<LayoutController> layout;
};

TEST(ViewSegMapping, SegmentsAndComboEntriesMatch) {
    EXPECT_EQ(_seg_to_combo(0), 4);
    EXPECT_EQ(_seg_to_combo(1), 0);
    EXPECT_EQ(_seg_to_combo(2), 2);
    // Three sizes share segment 2, so the two mappings are not inverses: combo entry 3 gives
    // segment 2, which leads back to entry 2.
    const int seg_of[] = {1, 2, 2, 2, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(_combo_to_seg(i), seg_of[i]) << i;
}

TEST_F(Layout, GridSegmentsPickTheirSizeWhateverWasUsedBefore) {
    host.combo.setCurrentIndex(3);   // XL
    layout->_on_view_seg(0);
    EXPECT_TRUE(ui_state().list_view);
    EXPECT_EQ(host.seg, 0);
    layout->_on_view_seg(1);
    EXPECT_EQ(host.combo.currentIndex(), 0);
    EXPECT_EQ(cur_thumb(), (CardSize{146, 110}));
    layout->_on_view_seg(2);
    EXPECT_EQ(host.combo.currentIndex(), 2);
    EXPECT_EQ(cur_thumb(), (CardSize{240, 182}));
    EXPECT_FALSE(ui_state().list_view);
}

TEST_F(Layout, ListAndGridShortcutsReturnToTheLastGridSize) {
    host.combo.setCurrentIndex(3);
    layout->_view_list();
    EXPECT_EQ(host.combo.currentIndex(), 4);
    layout->_view_grid();
    EXPECT_EQ(host.combo.currentIndex(), 3);

    // This controller is not connected to the combo, whose signal still goes to `layout`. It
    // therefore never hears of the XL choice above and has to fall back.
    LayoutHosts h;
    h.model = &rig.model;
    h.render = rig.render.get();
    h.window = &rig.window;
    h.host = &host;
    LayoutController fresh(h);
    host.combo.setCurrentIndex(4);
    fresh._view_grid();
    EXPECT_EQ(host.combo.currentIndex(), 1);   // M before any grid size was chosen
}

TEST_F(Layout, GridShortcutLeavesTheUngroupedListAndRendersOnce) {
    ui_state().ungrouped = true;
    const int before = renders();
    // The combo's index stays at 1, so it emits no change signal and the render has to come from
    // the shortcut itself.
    layout->_view_grid();   // already on M
    EXPECT_FALSE(ui_state().ungrouped);
    EXPECT_EQ(host.unticked, 1);
    EXPECT_EQ(renders() - before, 1);
    layout->_view_list();   // the list leaves it alone
    ui_state().ungrouped = true;
    layout->_on_view_seg(0);
    EXPECT_TRUE(ui_state().ungrouped);
}

TEST_F(Layout, ListRelayoutOnlyWhenTheDroppedColumnsChange) {
    host.combo.setCurrentIndex(4);
    ui_state().list_avail = 700;
    rig.window.area.show();
    struct Step {
        int viewport;    // scroll area width; the list gets 34 less
        bool relayout;
    };
    // Less 34, the list widths are 646, 586, 466 and 266. They drop nothing, "created", still just
    // "created", and then both columns, so the second and fourth steps differ from the layout
    // before them.
    const Step steps[] = {{680, false}, {620, true}, {500, false}, {300, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.viewport);
        // Stopped first, so that an active timer below was started by this step.
        layout->relayout_timer()->stop();
        // Adds what the frame and scroll bar take, so that the viewport itself ends up at the
        // wanted width.
        rig.window.area.resize(s.viewport + (rig.window.area.width() - rig.window.area.viewport()->width()), 400);
        layout->_maybe_relayout_list();
        EXPECT_EQ(layout->relayout_timer()->isActive(), s.relayout);
        if (s.relayout) EXPECT_EQ(layout->relayout_timer()->interval(), LIST_RELAYOUT_MS);
        // Plays the part of the finished relayout by recording the new width. Without a relayout
        // the old one stays, so the 466 step is compared with 586.
        ui_state().list_avail = s.relayout ? layout->_list_avail_now() : ui_state().list_avail;
    }
    const int before = renders();
    // Called directly instead of waiting for the timer to fire.
    layout->_relayout_list_columns();
    EXPECT_EQ(renders() - before, 1);
}

TEST_F(Layout, FolderBreakdownWithoutAScanOnlyToasts) {
    rig.model.current_groups = empty_set_list();
    layout->_open_folder_breakdown();
    EXPECT_EQ(rig.toasts.shown, QStringList{QStringLiteral("info:Run a scan first")});
    EXPECT_EQ(host.breakdowns, 0);
}

}  // namespace
