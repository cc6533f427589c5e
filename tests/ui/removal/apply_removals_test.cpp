// Applying a removal to the results: pruning the set lists (notes following
// a set's first member), the ruled-out and junk stores kept for undo, the
// review state over a re-render, and the empty-folder clean-up's walks.

#include "core/models.h"
#include "i18n/i18n.h"
#include "support/temp_tree.h"
#include "ui/removal/road_test_support.h"
#include "ui/services/notes_store.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_i18n::tr;
using plx_models::PhotoList;
using plx_models::PhotoSet;

namespace {

plx_models::PhotoPtr rec(const QString& name) { return plx_models::make_photo({.path = "/r/" + name, .size = 10}); }

plx_models::SetPtr set_of(const QStringList& names, bool related = false) {
    PhotoList m;
    for (const QString& n : names) m.push_back(rec(n));
    return std::make_shared<const PhotoSet>(related ? PhotoSet::related(m, "burst", "Burst 1") : PhotoSet::plain(m));
}

QStringList names_of(const PhotoSet& s) {
    QStringList out;
    for (const auto& m : s.members) out << m->path.mid(3);
    return out;
}

QSet<QString> gone_of(const QStringList& names) {
    QSet<QString> out;
    for (const QString& n : names) out.insert("/r/" + n);
    return out;
}

TEST(ApplyRemovals, PruningKeepsSurvivorsInOrderAndMovesNotesToTheNewFirstMember) {
    struct Case {
        const char* name;
        QStringList set;
        QStringList gone;
        std::optional<QStringList> left;                 // nothing: the set is dropped
        std::optional<std::pair<QString, QString>> repoint;
    };
    const std::vector<Case> cases = {
        {"two of three go", {"a", "b", "c"}, {"b", "c"}, std::nullopt, std::nullopt},
        {"one of three goes", {"a", "b", "c"}, {"b"}, QStringList{"a", "c"}, std::nullopt},
        {"the first goes", {"a", "b", "c"}, {"a"}, QStringList{"b", "c"}, std::pair<QString, QString>{"a", "b"}},
        {"dropped yet repointed", {"a", "b", "c"}, {"a", "b"}, std::nullopt, std::pair<QString, QString>{"a", "c"}},
        {"a one-file set stays", {"a"}, {"x"}, QStringList{"a"}, std::nullopt},
        {"a one-file set goes", {"a"}, {"a"}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::pair<QString, QString>> moved;
        const SetListPtr out = prune_sets(make_set_list(std::vector<plx_models::SetPtr>{set_of(c.set)}), gone_of(c.gone),
                                          [&](const QString& f, const QString& t) { moved = {f.mid(3), t.mid(3)}; });
        if (c.left) {
            ASSERT_EQ(out->size(), 1u);
            EXPECT_EQ(names_of(*(*out)[0]), *c.left);
        } else {
            EXPECT_TRUE(out->empty());
        }
        EXPECT_EQ(moved, c.repoint);
    }
    // A related group stays one, with its label and title; an untouched list is the same list.
    const SetListPtr groups = make_set_list(std::vector<plx_models::SetPtr>{set_of({"a", "b", "c"}, true)});
    const SetListPtr out = prune_sets(groups, gone_of({"c"}));
    ASSERT_EQ(out->size(), 1u);
    EXPECT_TRUE((*out)[0]->is_related);
    EXPECT_EQ((*out)[0]->label, "burst");
    EXPECT_EQ((*out)[0]->title, "Burst 1");
    EXPECT_EQ(prune_sets(groups, gone_of({"zzz"})), groups);
}

class Apply : public ::testing::Test {
public:
    plx_test::TempTree tree;
    ResultModel model;
    plx_test::FakeRoadHost host{model};
    QMap<QString, QString> saved;
    SavedNotes notes{{[this] { return saved; }, [](const QMap<QString, QString>&) { return true; }, [] { return false; }}};
    std::unique_ptr<RemovalRoad> road;

    void SetUp() override {
        host.notes_store = &notes;
        road = std::make_unique<RemovalRoad>(model, host);
    }
};

TEST_F(Apply, TheStoresArePrunedAndWhatUndoNeedsIsKept) {
    saved = {{"/r/a", "set note"}, {"/r/b", "b's own"}, {"/r/d", "moves on"}};
    model.current_groups = make_set_list(std::vector<plx_models::SetPtr>{set_of({"a", "b", "c"}), set_of({"d", "e", "f"})});
    model._dup_groups = model.current_groups;
    model._false_positive_sets = make_set_list(std::vector<plx_models::SetPtr>{set_of({"q", "p"}), set_of({"s", "t"})});
    model._false_positive_infos = {rec("p"), rec("q"), rec("s"), rec("t")};
    model.cleanup_junk = {{"/r/junk1", 1, "junk", {}}, {"/r/junk2", 2, "zero", {}}};
    model.scanned_infos = std::make_shared<const PhotoList>(PhotoList{rec("a"), rec("b"), rec("p")});
    model.scanned_md5 = std::make_shared<const ResultModel::DigestList>(
        ResultModel::DigestList{{"/r/a", "00"}, {"/r/b", "11"}});
    road->_apply_removals({"/r/a", "/r/d", "/r/p", "/r/junk1"});

    ASSERT_EQ(model.current_groups->size(), 2u);
    EXPECT_EQ(names_of(*(*model.current_groups)[0]), QStringList({"b", "c"}));
    EXPECT_EQ(model._dup_groups, model.current_groups) << "one list shown as both is pruned once";
    EXPECT_EQ(notes._notes_store().value("/r/b"), "b's own") << "the survivor's own note wins";
    EXPECT_FALSE(notes._notes_store().contains("/r/a"));
    EXPECT_EQ(notes._notes_store().value("/r/e"), "moves on");
    // The ruled-out set that lost a member is kept whole for undo and leaves the view.
    ASSERT_EQ(road->pruned().fp_pruned.size(), 1u);
    EXPECT_EQ(road->pruned().fp_pruned.begin()->first, QStringList({"/r/p", "/r/q"}));
    EXPECT_EQ(names_of(PhotoSet::plain(road->pruned().fp_pruned.begin()->second)), QStringList({"q", "p"}));
    ASSERT_EQ(model._false_positive_sets->size(), 1u);
    EXPECT_EQ(model._false_positive_infos.size(), 3u);
    ASSERT_EQ(model.cleanup_junk.size(), 1u);
    EXPECT_EQ(model.cleanup_junk[0].path, "/r/junk2");
    EXPECT_TRUE(road->pruned().junk_pruned.contains("/r/junk1"));
    EXPECT_EQ(model.scanned_infos->size(), 1u);
    EXPECT_EQ(model.scanned_md5->size(), 1u);
    EXPECT_TRUE(model._removed_paths.contains("/r/d"));
    EXPECT_EQ(host.count("watch"), 1);
    EXPECT_EQ(host.count("detect"), 1);

    const auto before = model.current_groups;
    road->_apply_removals({});
    EXPECT_EQ(model.current_groups, before);
}

TEST_F(Apply, TheReviewStateAndScrollComeBackAfterARerender) {
    model.current_groups = make_set_list(std::vector<plx_models::SetPtr>{set_of({"a", "b"}), set_of({"c", "d"})});
    host.show_sets();
    host.cards[0]->reviewed = true;
    host.cards[1]->collapsed = true;
    host.scroll = 240;
    host.chip = "reviewed";
    const ReviewSnapshot snap = road->_snapshot_review_state();
    host.show_sets();   // a fresh render
    road->_restore_review_state(snap);
    EXPECT_TRUE(host.cards[0]->reviewed);
    EXPECT_FALSE(host.cards[0]->collapsed);
    EXPECT_TRUE(host.cards[1]->collapsed);
    EXPECT_EQ(host.suppress_log, QList<bool>({true, false}));
    EXPECT_EQ(host.count("filters"), 1);
    EXPECT_FALSE(host.scroll_set.has_value()) << "the scroll waits for the next turn";
    host.run_delayed();
    EXPECT_EQ(host.scroll_set, 240);

    road->_retick_paths({"/r/d"});
    EXPECT_TRUE(host.cards[1]->file(1)->selected);
    EXPECT_FALSE(host.cards[1]->file(0)->selected);
}

struct WalkCase {
    const char* name;
    std::function<QStringList(plx_test::TempTree&, plx_test::FakeRoadHost&)> arrange;   // the folders given
    QStringList offered;   // relative to the tree
    QStringList removed;   // relative to the tree, after Yes
};

TEST_F(Apply, EmptyFolderWalksStopAtRootsLinksProtectionAndContent) {
    const std::vector<WalkCase> cases = {
        {"two levels below a root", [](plx_test::TempTree& t, plx_test::FakeRoadHost&) {
             t.mkdir("root/x/y");
             return QStringList{t.path("root/x/y")};
         }, {"root/x/y"}, {"root/x/y", "root/x"}},
        {"only an empty sub-folder", [](plx_test::TempTree& t, plx_test::FakeRoadHost&) {
             t.mkdir("root/x/sub");
             return QStringList{t.path("root/x")};
         }, {}, {}},
        {"the root itself", [](plx_test::TempTree& t, plx_test::FakeRoadHost&) {
             t.mkdir("root");
             return QStringList{t.path("root")};
         }, {}, {}},
        {"a link to an empty folder", [](plx_test::TempTree& t, plx_test::FakeRoadHost&) {
             t.mkdir("root");
             t.mkdir("outside/empty");
             QFile::link(t.path("outside/empty"), t.path("root/link"));
             return QStringList{t.path("root/link")};
         }, {}, {}},
        {"a protected folder", [](plx_test::TempTree& t, plx_test::FakeRoadHost& h) {
             t.mkdir("root/kept/e");
             h.protected_folders = {t.path("root/kept")};
             return QStringList{t.path("root/kept/e")};
         }, {}, {}},
        {"a file keeps its folder", [](plx_test::TempTree& t, plx_test::FakeRoadHost&) {
             t.write("root/x/y/stay.jpg", "s");
             return QStringList{t.path("root/x/y")};
         }, {}, {}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        plx_test::TempTree t;
        host.asked.clear();
        host.toasts.clear();
        host.protected_folders.clear();
        const QStringList given = c.arrange(t, host);
        host.folder_list = {t.path("root")};
        host.answers[tr("remove_empty_title")] = QMessageBox::Yes;
        road->_cleanup_empty_dirs(given);
        const AskRequest* box = host.box(tr("remove_empty_title"));
        EXPECT_EQ(box != nullptr, !c.offered.isEmpty());
        for (const QString& o : c.offered) {
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->text.contains("• " + t.path(o))) << box->text.toStdString();
        }
        for (const QString& r : c.removed) EXPECT_FALSE(QFileInfo::exists(t.path(r))) << r.toStdString();
        EXPECT_TRUE(QFileInfo(t.path("root")).isDir()) << "a scanned folder is never removed";
        if (!c.removed.isEmpty()) {
            ASSERT_FALSE(host.toasts.empty());
            EXPECT_TRUE(host.toasts.back().text.contains(QString::number(c.removed.size())));
        }
    }
    // No: nothing is removed.
    plx_test::TempTree t;
    t.mkdir("root/x/y");
    host.folder_list = {t.path("root")};
    host.answers[tr("remove_empty_title")] = QMessageBox::No;
    road->_cleanup_empty_dirs({t.path("root/x/y")});
    EXPECT_TRUE(QFileInfo(t.path("root/x/y")).isDir());
}

}  // namespace
