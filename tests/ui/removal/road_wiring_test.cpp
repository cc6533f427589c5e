// What the removal road takes from the window after its confirmation: each
// log line names its file's set (so the history counts the sets of a batch),
// a move places files by the switches as the confirmation left them, and an
// erase offers no Undo.

#include "core/data_home.h"
#include "ui/removal/removal_test_support.h"
#include "ui/removal/road_test_support.h"
#include "ui/services/deletion_batches.h"
#include "ui/services/removal_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::present;

namespace {

// A window whose confirmation turns the keep-tree switch on, as a user
// would in the window, before it answers.
class SwitchingHost final : public plx_test::FakeRoadHost {
public:
    using FakeRoadHost::FakeRoadHost;
    // The switch changes before the base class answers, so settings copied ahead of the
    // confirmation are out of date once it returns. A road that placed files by such a copy would
    // miss the switch.
    ConfirmAnswer _confirm_removal(const ConfirmRequest& r) override {
        if (keep_tree_in_window) settings.keep_tree = true;
        return FakeRoadHost::_confirm_removal(r);
    }
    bool keep_tree_in_window = false;
};

// Runs the real road on real files in a temp tree, with the host faked and the road's questions
// about the system answered by fixed seams.
class RoadWiring : public ::testing::Test {
public:
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    ResultModel model;
    SwitchingHost host{model};
    // Declared last so that it is destroyed first, while the model and host it was built with
    // still exist. The host in turn needs the model declared before it.
    std::unique_ptr<RemovalRoad> road;

    void SetUp() override {
        QDir().mkpath(sandbox.data_home());
        RoadSeams s;
        s.bin_available = [] { return true; };
        // A function that returns the check: the outer call makes the predicate, which then
        // answers false for any path.
        s.permanence_check = [] { return [](const QString&) { return false; }; };
        // 1LL << 40 bytes is 1 TiB, far more than these tiny files need, so lack of room cannot
        // stop a removal.
        s.free_bytes = [](const QString&) { return std::optional<std::int64_t>(1LL << 40); };
        s.same_volume = [](const QString&, const QString&) { return true; };
        s.repoint_ignored_pairs = [](const QHash<QString, QString>&) {};
        s.keep_awake = [](bool) { return true; };
        road = std::make_unique<RemovalRoad>(model, host, s);
        // The kept folders are counted from this root: album/trip/x.jpg below it arrives as
        // album/trip/x.jpg below the destination.
        host.folder_list = {tree.root()};
    }

    void make_sets(const std::vector<QStringList>& sets) { plx_test::show_real_sets(host, tree, sets); }
    QString path(int s, int f) const { return (*model.current_groups)[std::size_t(s)]->members[std::size_t(f)]->path; }
};

TEST_F(RoadWiring, EveryLogLineNamesItsSetAndTheHistoryCountsTheSets) {
    make_sets({{"a/1.jpg", "b/1.jpg"}, {"a/2.jpg", "b/2.jpg", "c/2.jpg"}, {"a/3.jpg", "b/3.jpg"}});
    // The paths are copied out before the removal, because the indices into the model's sets may
    // no longer fit after it.
    const QString first = path(0, 1), second = path(1, 1), third = path(1, 2);
    host.cards[0]->file(1)->selected = true;
    host.cards[1]->file(1)->selected = true;
    host.cards[1]->file(2)->selected = true;

    road->delete_selected();
    ASSERT_FALSE(present(first));

    // Keyed by path, so several lines for one file would fold into one entry; a size of 3 means
    // three different files were logged.
    QHash<QString, QString> set_of;
    for (const LogRecord& r : plx_test::log_records()) set_of.insert(r.path, r.group);
    ASSERT_EQ(set_of.size(), 3);
    EXPECT_EQ(set_of.value(first), "0");
    EXPECT_EQ(set_of.value(second), "1");
    EXPECT_EQ(set_of.value(third), "1");

    const DeletionBatches read = read_deletion_batches();
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].files, 3);
    // Three files went, one from set 0 and two from set 1. The untouched third set must not be
    // counted, which gives 2.
    EXPECT_EQ(read.records[0].sets, 2);
}

TEST_F(RoadWiring, AMovePlacesFilesByTheSwitchesAsTheConfirmationLeftThem) {
    make_sets({{"album/trip/x.jpg", "keep/x.jpg"}});
    const QString dest = tree.mkdir("moved");
    // Route 1 together with a destination folder makes this removal a move.
    host.settings.del_target = 1;
    host.settings.move_dest = dest;
    host.keep_tree_in_window = true;
    const QString going = path(0, 0);
    host.cards[0]->file(0)->selected = true;

    road->delete_selected();
    EXPECT_FALSE(present(going));
    EXPECT_TRUE(QFileInfo::exists(dest + "/album/trip/x.jpg")) << "the folders came along";
    // This is where the file would land with the folders dropped, so the two checks together tell
    // a kept tree from a flat move.
    EXPECT_FALSE(QFileInfo::exists(dest + "/x.jpg"));
}

TEST_F(RoadWiring, TheToastOfAnEraseOffersNoUndoThatCouldPutNothingBack) {
    make_sets({{"a/1.jpg", "b/1.jpg"}});
    host.settings.secure_delete = true;
    const QString going = path(0, 1);
    host.cards[0]->file(1)->selected = true;

    road->delete_selected();
    EXPECT_FALSE(present(going));
    // An erase that went through the bin instead would leave the file under this name.
    EXPECT_FALSE(QFile::exists(sandbox.trash() + "/files/1.jpg"));
    ASSERT_EQ(host.toasts.size(), 1u);
    EXPECT_EQ(host.toasts[0].kind, QStringLiteral("success"));
    EXPECT_FALSE(host.toasts[0].fire) << host.toasts[0].action.toStdString();
}

}  // namespace
