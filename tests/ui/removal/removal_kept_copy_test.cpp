// A removal acts only on the file the scan saw, and never on the last copy
// of its content: a folder swapped for a link after the scan, a kept copy
// that became the going file, a kept copy rewritten since the scan, and a
// going file rewritten where a quick look does not reach.

#include "core/file_identity.h"
#include "core/md5.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/removal_test_support.h"
#include "ui/services/path_keys.h"

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::bytes_of;
using plx_test::card_of;
using plx_test::FaultyActions;
using plx_test::photo_of;
using plx_test::present;

namespace {

using plx_test::Route;

class KeptCopy : public ::testing::Test {
protected:
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    plx_test::LogCapture log;
    FaultyActions actions;
    RemovalEnvironment env;
    QString dest;

    void SetUp() override {
        QDir().mkpath(sandbox.data_home());
        env.actions = &actions;
        dest = tree.mkdir("dest");
    }

    // A request for `going` in one set with `kept`, with the scan's digests
    // of both when `digests`; the link route's targets are taken now, as the
    // road takes them before the loop.
    RemovalRequest request(Route route, const std::vector<QString>& going, const std::vector<QString>& kept,
                           bool digests = true) {
        RemovalRequest req;
        plx_models::PhotoList members;
        for (const QString& k : kept) members.push_back(photo_of(k));
        for (const QString& g : going) {
            req.cards.push_back(card_of(g));
            members.push_back(photo_of(g));
        }
        req.dup_groups = {plx_models::PhotoSet::plain(members)};
        if (digests)
            for (const auto& m : members) req.scanned_md5.insert(m->path, *plx_const::file_md5(m->path));
        plx_test::take_route(req, route, dest, req.dup_groups);
        return req;
    }

    bool anything_sent_away() const {
        return !QDir(sandbox.trash() + "/files").isEmpty() ||
               !QDir(plx_const::QUARANTINE_DIR()).entryList(QDir::Files).filter(".jpg").isEmpty() ||
               !QDir(dest).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
};

// ---- The file the scan saw --------------------------------------------------------------------

struct SwapCase {
    const char* name;
    Route route;
};
const SwapCase SWAP_CASES[] = {
    {"bin", Route::Bin}, {"quarantine", Route::Quarantine}, {"move", Route::Move},
    {"link", Route::Link}, {"erase", Route::Erase},
};

class FolderSwappedForALink : public KeptCopy, public ::testing::WithParamInterface<SwapCase> {};

// The scanned copy's folder is replaced by a link to the kept copy's folder
// between the scan and the removal: by its path the going file is now the
// kept one, and no route may touch it, whatever digests the scan knew.
TEST_P(FolderSwappedForALink, NoRouteReachesTheKeptCopy) {
    const QByteArray bytes = plx_test::patterned_bytes(9000);
    const QString keeper = tree.write("Pictures/IMG_1.jpg", bytes);
    const QString going = tree.write("shared/sub/IMG_1.jpg", bytes);
    RemovalRequest req = request(GetParam().route, {going}, {keeper}, false);

    ASSERT_TRUE(QDir().rename(tree.path("shared/sub"), tree.path("shared/sub.old")));
    ASSERT_TRUE(QFile::link(tree.path("Pictures"), tree.path("shared/sub")));

    const RemovalOutcome out = _perform_removals(req, env);
    EXPECT_TRUE(out.removed.isEmpty());
    EXPECT_EQ(out.changed, QStringList{"IMG_1.jpg"});
    EXPECT_EQ(bytes_of(keeper), bytes);
    EXPECT_EQ(plx_test::identity_of(keeper), photo_of(keeper)->identity);
    EXPECT_FALSE(plx_const::same_physical_file(keeper, tree.path("shared/sub.old/IMG_1.jpg")));
    EXPECT_EQ(bytes_of(tree.path("shared/sub.old/IMG_1.jpg")), bytes);
    EXPECT_FALSE(anything_sent_away());
}

INSTANTIATE_TEST_SUITE_P(Routes, FolderSwappedForALink, ::testing::ValuesIn(SWAP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The kept copy's folder is replaced by a link to the going file's folder:
// the copy that "stays" is the going file itself, and removing it would
// leave none, also in a set the scan matched by likeness (no digests).
TEST_F(KeptCopy, AKeptCopyThatIsNowTheGoingFileKeepsIt) {
    const QString keeper = tree.write("a/IMG_1.jpg", plx_test::patterned_bytes(4000, 1));
    const QString going = tree.write("b/IMG_1.jpg", plx_test::patterned_bytes(4000, 2));
    RemovalRequest req = request(Route::Bin, {going}, {keeper}, false);
    ASSERT_TRUE(QDir().rename(tree.path("a"), tree.path("a.old")));
    ASSERT_TRUE(QFile::link(tree.path("b"), tree.path("a")));

    const RemovalOutcome out = _perform_removals(req, env);
    EXPECT_TRUE(out.removed.isEmpty());
    EXPECT_EQ(out.changed, QStringList{"IMG_1.jpg"});
    EXPECT_TRUE(present(going));
}

// A record from a saved result without the file's identity: a path that
// leads through a link now is refused, a plain one still goes.
TEST_F(KeptCopy, WithoutTheScansIdentityNoLinkOnTheWayIsTaken) {
    const QByteArray bytes = plx_test::patterned_bytes(3000);
    const QString keeper = tree.write("keep/IMG_1.jpg", bytes);
    tree.write("real/IMG_1.jpg", bytes);
    tree.write("plain/IMG_2.jpg", bytes);
    ASSERT_TRUE(QFile::link(tree.path("real"), tree.path("linked")));
    const QString through_link = tree.path("linked/IMG_1.jpg");
    const QString plain = tree.path("plain/IMG_2.jpg");
    RemovalRequest req = request(Route::Bin, {through_link, plain}, {keeper});
    for (RemovalCard& c : req.cards) c.identity = {};

    const RemovalOutcome out = _perform_removals(req, env);
    EXPECT_EQ(out.removed, QStringList{plain});
    EXPECT_EQ(out.changed, QStringList{"IMG_1.jpg"});
    EXPECT_TRUE(present(tree.path("real/IMG_1.jpg")));
}

// Another file under the scanned name (saved over with a new file, same
// size and time put back) is not the one the scan saw.
TEST_F(KeptCopy, AFileSavedOverUnderTheNameIsNotTheScannedOne) {
    const QByteArray bytes = plx_test::patterned_bytes(3000);
    const QString keeper = tree.write("keep/IMG_1.jpg", bytes);
    const QString going = tree.write("album/IMG_1.jpg", bytes);
    RemovalRequest req = request(Route::Erase, {going}, {keeper}, false);
    const double when = plx_test::mtime_of(going);
    tree.write("album/IMG_1.new", plx_test::patterned_bytes(3000, 7));
    ASSERT_TRUE(QFile::remove(going));
    ASSERT_TRUE(QFile::rename(tree.path("album/IMG_1.new"), going));
    plx_test::set_mtime(going, when);

    const RemovalOutcome out = _perform_removals(req, env);
    EXPECT_TRUE(out.removed.isEmpty());
    EXPECT_EQ(out.changed, QStringList{"IMG_1.jpg"});
    EXPECT_EQ(bytes_of(going), plx_test::patterned_bytes(3000, 7));
}

// ---- The last copy of a content ----------------------------------------------------------------

// Three identical files, two marked: both go, the kept one witnessing each.
TEST_F(KeptCopy, TwoOfThreeIdenticalCopiesGoWhileTheThirdStays) {
    const QByteArray bytes = plx_test::patterned_bytes(200'000);
    const QString keeper = tree.write("a/IMG_1.jpg", bytes);
    const QString b = tree.write("b/IMG_1.jpg", bytes);
    const QString c = tree.write("c/IMG_1.jpg", bytes);
    const RemovalOutcome out = _perform_removals(request(Route::Bin, {b, c}, {keeper}), env);
    EXPECT_EQ(out.removed, (QStringList{b, c}));
    EXPECT_TRUE(out.changed.isEmpty());
    EXPECT_TRUE(out.no_twin.isEmpty());
    EXPECT_EQ(bytes_of(keeper), bytes);
}

struct KeeperCase {
    const char* name;
    std::function<void(const QString& keeper)> change;
    bool goes;   // the marked copy still goes
};

const KeeperCase KEEPER_CASES[] = {
    {"unchanged", [](const QString&) {}, true},
    // Its time moved but its bytes are the scan's: read again, it still witnesses.
    {"only_touched", [](const QString& k) { plx_test::set_mtime(k, plx_test::mtime_of(k) + 3600); }, true},
    {"rewritten", [](const QString& k) { QFile::resize(k, 100); }, false},
    {"rewritten_same_size",
     [](const QString& k) {
         QFile f(k);
         f.open(QIODevice::ReadWrite);
         f.seek(100'000);
         f.write(QByteArray(4096, 'x'));
         f.close();
         plx_test::set_mtime(k, plx_test::mtime_of(k) + 60);
     },
     false},
    {"gone", [](const QString& k) { QFile::remove(k); }, false},
};

class KeeperSinceTheScan : public KeptCopy, public ::testing::WithParamInterface<KeeperCase> {};

TEST_P(KeeperSinceTheScan, TheMarkedCopyGoesOnlyWhileAKeptOneHoldsItsContent) {
    const QByteArray bytes = plx_test::patterned_bytes(200'000);
    const QString keeper = tree.write("a/IMG_1.jpg", bytes);
    const QString going = tree.write("b/IMG_1.jpg", bytes);
    RemovalRequest req = request(Route::Bin, {going}, {keeper});
    GetParam().change(keeper);

    const RemovalOutcome out = _perform_removals(req, env);
    EXPECT_EQ(out.removed.size(), GetParam().goes ? 1 : 0);
    EXPECT_EQ(out.no_twin, GetParam().goes ? QStringList{} : QStringList{"IMG_1.jpg"});
    EXPECT_EQ(present(going), !GetParam().goes);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeeperSinceTheScan, ::testing::ValuesIn(KEEPER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// 4 KiB rewritten in the middle of the going copy, its time put back: size,
// time and both ends still agree. What can be undone goes (the bytes are
// kept in the bin); an erase or a link first compares the whole content.
struct MiddleCase {
    const char* name;
    Route route;
    bool goes;
};
const MiddleCase MIDDLE_CASES[] = {
    {"bin", Route::Bin, true},
    {"erase", Route::Erase, false},
    {"link", Route::Link, false},
};

class RewrittenInTheMiddle : public KeptCopy, public ::testing::WithParamInterface<MiddleCase> {};

TEST_P(RewrittenInTheMiddle, OnlyAnActThatCanBeUndoneTakesIt) {
    const QByteArray bytes = plx_test::patterned_bytes(512 * 1024);
    const QString keeper = tree.write("a/IMG_1.jpg", bytes);
    const QString going = tree.write("b/IMG_1.jpg", bytes);
    const double when = plx_test::mtime_of(going);
    // The scan saw both identical; the link route compares digests only now.
    RemovalRequest req = request(GetParam().route == Route::Link ? Route::Bin : GetParam().route, {going}, {keeper});
    QByteArray changed = bytes;
    changed.replace(256 * 1024, 4096, QByteArray(4096, 'z'));
    {
        QFile f(going);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(256 * 1024);
        f.write(QByteArray(4096, 'z'));
    }
    plx_test::set_mtime(going, when);
    if (GetParam().route == Route::Link) {
        req.action = "linked";
        // Targets as the road takes them, but say the digests matched: the
        // scan's digest is what the link must still agree with.
        LinkTargets targets = _link_targets_for(req.cards, req.dup_groups);
        ASSERT_TRUE(targets.isEmpty());   // the digests differ now
        const auto st = plx_platform::entry_status(going, true);
        const auto kst = plx_platform::entry_status(keeper, true);
        targets.insert(plx_const::normpath_key(going),
                       LinkTarget{keeper, stamp_of(*kst), stamp_of(*st), *plx_const::file_md5(going)});
        req.link_targets = targets;
    }

    const RemovalOutcome out = _perform_removals(req, env);
    EXPECT_EQ(out.removed.size(), GetParam().goes ? 1 : 0) << out.failures.join('\n').toStdString();
    if (!GetParam().goes) {
        EXPECT_EQ(out.changed, QStringList{"IMG_1.jpg"});
        EXPECT_EQ(bytes_of(going), changed);
        EXPECT_FALSE(plx_const::same_physical_file(going, keeper));
    }
    EXPECT_EQ(bytes_of(keeper), bytes);
}

INSTANTIATE_TEST_SUITE_P(Routes, RewrittenInTheMiddle, ::testing::ValuesIn(MIDDLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
