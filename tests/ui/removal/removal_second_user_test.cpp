// Another local user against the removal, for real: a second user id (the
// suite must run as root to take one on; skipped otherwise) swaps a folder
// of a shared sticky folder for a link between the scan and the removal, or
// lays out a trash folder on a volume before the user's file is sent there.
// Each scenario runs in a child of its own; the volumes are small memory
// file systems mounted in the child's private mount namespace, so nothing
// outside the test sees them (skipped, saying why, where the machine allows
// no such namespace).

#include "core/data_home.h"
#include "core/file_identity.h"
#include "core/file_ops.h"
#include "i18n/i18n.h"
#include "platform/recycle_bin.h"
#include "support/child_process.h"
#include "ui/removal/removal_checks.h"
#include "ui/removal/removal_test_support.h"
#include "ui/removal/second_user_support.h"
#include "ui/services/restore.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

using plx_test::as_other_user;
using plx_test::files_under;
using plx_test::make_dir;
using plx_test::PrivateVolume;
using plx_test::write_file;

// ---- A folder swapped for a link between the scan and the removal ---------------------------------

// args: the route ("bin", "erase", "link" or "quarantine").
PLX_CHILD_BODY(swap_in_shared_folder) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    // A tree the other user can reach: /tmp itself, not this suite's private sandbox.
    QTemporaryDir base(QStringLiteral("/tmp/plx_two_users_XXXXXX"));
    CHECK(base.isValid() && ::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    const QString home = base.path() + "/home", shared = base.path() + "/srv/shared";
    CHECK(make_dir(home, 0700) && make_dir(home + "/Pictures", 0700));
    CHECK(make_dir(base.path() + "/srv", 0755) && make_dir(shared, 01777));
    const QByteArray bytes = plx_test::patterned_bytes(70'000);
    const QString keeper = home + "/Pictures/IMG_1.jpg";
    CHECK(write_file(keeper, bytes));
    const QString photos = shared + "/photos", copy = photos + "/sub/IMG_1.jpg";
    CHECK(as_other_user([&] { return make_dir(photos, 0755) && make_dir(photos + "/sub", 0755) && write_file(copy, bytes); }));

    // The scan: both copies, the user's own the keeper.
    RemovalRequest req;
    req.cards = {plx_test::card_of(copy)};
    req.dup_groups = {plx_models::PhotoSet::plain({plx_test::photo_of(keeper), plx_test::photo_of(copy)})};
    // The digest of the marked copy only: the scan need not know the
    // keeper's, and the checks must not lean on it.
    req.scanned_md5.insert(copy, *plx_const::file_md5(copy));
    const QString route = args.value(0);
    if (route == "erase") req.secure_delete = true;
    if (route == "quarantine") req.force_quarantine = true;
    if (route == "link") {
        req.action = "linked";
        req.link_targets = _link_targets_for(req.cards, req.dup_groups);
        CHECK(req.link_targets->size() == 1);
    }

    // The results are on show; the other user swaps the folder for a link.
    CHECK(as_other_user([&] {
        return ::rename(QFile::encodeName(photos + "/sub").constData(), QFile::encodeName(photos + "/old").constData()) ==
                   0 &&
               ::symlink(QFile::encodeName(home + "/Pictures").constData(),
                         QFile::encodeName(photos + "/sub").constData()) == 0;
    }));

    plx_test::FaultyActions actions;
    RemovalEnvironment env;
    env.actions = &actions;
    const RemovalOutcome out = _perform_removals(req, env);
    CHECK(out.removed.isEmpty());
    CHECK(out.changed == QStringList{"IMG_1.jpg"});
    CHECK(plx_test::bytes_of(keeper) == bytes);
    CHECK(plx_test::identity_of(keeper) == req.dup_groups[0].members[0]->identity);
    CHECK(plx_test::bytes_of(photos + "/old/IMG_1.jpg") == bytes);
    CHECK(files_under(sandbox.trash()).isEmpty());
    CHECK(QDir(plx_const::QUARANTINE_DIR()).entryList({"*.jpg"}, QDir::Files).isEmpty());
    return 0;
}

class SecondUser : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "a second user needs a suite run as root";
    }
};

TEST_P(SecondUser, ALinkSwappedInAfterTheScanNeverLeadsTheRemovalToTheKeptCopy) {
    const plx_test::ChildResult r = plx_test::run_child("swap_in_shared_folder", {GetParam()});
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Routes, SecondUser, ::testing::Values("bin", "erase", "link", "quarantine"),
                         [](const auto& info) { return std::string(info.param); });

// ---- A folder on the way swapped for a link in the middle of a batch -------------------------------

// args: the route ("bin", "erase" or "quarantine"). The batch holds a copy
// in the other user's `shared/photos/a`, and a file recorded under
// `shared/photos/Pictures` with the identity of the user's own
// ~/Pictures/mine.jpg (what a walk led into the home would have recorded).
// As the first file leaves, the other user swaps `photos` for a link to the
// home: the folders from the scanned root down stay the ones held, so the
// second file is looked for in the folder `photos` was, never in the home.
PLX_CHILD_BODY(swap_on_the_way_mid_batch) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    QTemporaryDir base(QStringLiteral("/tmp/plx_two_users_XXXXXX"));
    CHECK(base.isValid() && ::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    const QString home = base.path() + "/home", shared = base.path() + "/shared", photos = shared + "/photos";
    CHECK(make_dir(home, 0700) && make_dir(home + "/Pictures", 0700) && make_dir(home + "/Backup", 0700));
    CHECK(make_dir(shared, 01777));
    const QByteArray bytes = plx_test::patterned_bytes(40'000);
    const QString mine = home + "/Pictures/mine.jpg", keeper = home + "/Backup/mine.jpg";
    CHECK(write_file(mine, bytes) && write_file(keeper, bytes));
    const QString copy = photos + "/a/x.jpg", recorded = photos + "/Pictures/mine.jpg";
    CHECK(as_other_user([&] {
        return make_dir(photos, 0755) && make_dir(photos + "/a", 0755) && make_dir(photos + "/Pictures", 0755) &&
               write_file(copy, bytes);
    }));

    RemovalRequest req;
    RemovalCard of_mine = plx_test::card_of(mine);
    of_mine.path = recorded;
    req.cards = {plx_test::card_of(copy), of_mine};
    plx_models::PhotoPtr recorded_photo = plx_test::photo_of(mine);
    recorded_photo->path = recorded;
    req.dup_groups = {plx_models::PhotoSet::plain({plx_test::photo_of(keeper), plx_test::photo_of(copy), recorded_photo})};
    req.scanned_md5.insert(copy, *plx_const::file_md5(copy));
    req.scanned_md5.insert(recorded, *plx_const::file_md5(mine));
    req.naming.folders = {shared, home + "/Backup"};
    const QString route = args.value(0);
    if (route == "erase") req.secure_delete = true;
    if (route == "quarantine") req.force_quarantine = true;

    plx_test::FaultyActions actions;
    bool swapped = false;
    actions.before = [&](plx_test::Act act, const QString& path, int) {
        if (act != plx_test::Act::Log || path != copy || swapped) return;
        swapped = as_other_user([&] {
            return ::rename(QFile::encodeName(photos).constData(), QFile::encodeName(photos + ".old").constData()) == 0 &&
                   ::symlink(QFile::encodeName(home).constData(), QFile::encodeName(photos).constData()) == 0;
        });
    };
    RemovalEnvironment env;
    env.actions = &actions;
    const RemovalOutcome out = _perform_removals(req, env);
    CHECK(swapped);
    CHECK(out.removed == QStringList{copy});
    CHECK(plx_test::bytes_of(mine) == bytes);
    CHECK(plx_test::identity_of(mine) == of_mine.identity);
    CHECK(plx_test::bytes_of(keeper) == bytes);
    return 0;
}

class SecondUserMidBatch : public SecondUser {};

TEST_P(SecondUserMidBatch, AFolderOnTheWaySwappedForALinkNeverLeadsTheRemovalIntoTheHome) {
    const plx_test::ChildResult r = plx_test::run_child("swap_on_the_way_mid_batch", {GetParam()});
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Routes, SecondUserMidBatch, ::testing::Values("bin", "erase", "quarantine"),
                         [](const auto& info) { return std::string(info.param); });

// ---- The link route and a kept copy another user owns ------------------------------------------------

// args: "theirs_only" (the other user's older copy is the only kept copy) or
// "also_mine" (the user keeps a copy of their own too, after theirs in the
// set). Linked to the other user's copy, ~/Pictures/sea.png would be their
// file, theirs to rewrite: the route takes the user's own copy, or leaves
// the file where it is with the reason.
PLX_CHILD_BODY(link_to_a_keeper_of_another_user) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    plx_i18n::set_language("en");
    QTemporaryDir base(QStringLiteral("/tmp/plx_two_users_XXXXXX"));
    CHECK(base.isValid() && ::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    const QString home = base.path() + "/home", shared = base.path() + "/shared";
    CHECK(make_dir(home, 0700) && make_dir(home + "/Pictures", 0700) && make_dir(home + "/Backup", 0700));
    CHECK(make_dir(shared, 01777));
    const QByteArray bytes = plx_test::patterned_bytes(30'000);
    const QString mine = home + "/Pictures/sea.png", theirs = shared + "/sea.png", backup = home + "/Backup/sea.png";
    CHECK(as_other_user([&] { return write_file(theirs, bytes); }));
    CHECK(write_file(mine, bytes));
    const bool also_mine = args.value(0) == "also_mine";
    if (also_mine) CHECK(write_file(backup, bytes));

    RemovalRequest req;
    req.cards = {plx_test::card_of(mine)};
    plx_models::PhotoList members{plx_test::photo_of(theirs), plx_test::photo_of(mine)};
    if (also_mine) members.push_back(plx_test::photo_of(backup));
    req.dup_groups = {plx_models::PhotoSet::plain(members)};
    req.scanned_md5.insert(mine, *plx_const::file_md5(mine));
    req.naming.folders = {home, shared};
    req.action = "linked";
    req.link_targets = _link_targets_for(req.cards, req.dup_groups);
    CHECK(req.link_targets->size() == 1);
    const plx_models::FileKey before = plx_test::identity_of(mine);

    const RemovalOutcome out = _perform_removals(req);
    CHECK(plx_test::bytes_of(mine) == bytes);
    CHECK(plx_test::identity_of(mine) != plx_test::identity_of(theirs));
    if (also_mine) {
        CHECK(out.removed == QStringList{mine});
        CHECK(plx_test::identity_of(mine) == plx_test::identity_of(backup));
        return 0;
    }
    CHECK(out.removed.isEmpty());
    CHECK(plx_test::identity_of(mine) == before);
    CHECK(out.failures == QStringList{"sea.png: " + plx_i18n::tr("link_keeper_not_yours_reason")});
    // The act itself refuses it too, whoever asks.
    CHECK(!plx_const::make_hard_link(theirs, mine));
    CHECK(plx_test::identity_of(mine) == before);
    return 0;
}

class LinkToAnotherUsersCopy : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "a second user needs a suite run as root";
    }
};

TEST_P(LinkToAnotherUsersCopy, NeverTiesTheUsersFileToIt) {
    const plx_test::ChildResult r = plx_test::run_child("link_to_a_keeper_of_another_user", {GetParam()});
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Keepers, LinkToAnotherUsersCopy, ::testing::Values("theirs_only", "also_mine"),
                         [](const auto& info) { return std::string(info.param); });

// ---- A trash folder on another volume ---------------------------------------------------------------

struct TrashLayout {
    const char* name;
    // Lays out the volume's trash folders before the removal (the volume's
    // top folder given); false when a step failed.
    bool (*arrange)(const QString& top);
    // Where the file must end: "quarantine", ".Trash-0" or ".Trash/0".
    const char* lands;
};

bool trash_of_the_other_user(const QString& top) {
    return as_other_user([&] {
        return make_dir(top + "/.Trash-0", 0777) && make_dir(top + "/.Trash-0/files", 0777) &&
               make_dir(top + "/.Trash-0/info", 0777);
    });
}
bool nothing(const QString&) { return true; }
bool shared_trash(const QString& top) { return make_dir(top + "/.Trash", 01777); }
// Sticky, but the other user's: its owner may swap "$uid" in it at will.
bool shared_trash_of_another_user(const QString& top) {
    return as_other_user([&] { return make_dir(top + "/.Trash", 01777); });
}
bool shared_trash_without_sticky_bit(const QString& top) {
    return make_dir(top + "/.Trash", 0777) && trash_of_the_other_user(top);
}
bool own_trash_open_to_others(const QString& top) {
    return make_dir(top + "/.Trash-0", 0777) && make_dir(top + "/.Trash-0/files", 0700) &&
           make_dir(top + "/.Trash-0/info", 0700);
}
bool trash_linked_elsewhere(const QString& top) {
    return as_other_user([&] {
        return make_dir(top + "/elsewhere", 0777) && make_dir(top + "/elsewhere/files", 0777) &&
               make_dir(top + "/elsewhere/info", 0777) &&
               ::symlink("elsewhere", QFile::encodeName(top + "/.Trash-0").constData()) == 0;
    });
}

const TrashLayout LAYOUTS[] = {
    {"laid_out_by_another_user", trash_of_the_other_user, "quarantine"},
    {"none_yet", nothing, ".Trash-0"},
    {"shared_sticky_folder", shared_trash, ".Trash/0"},
    {"shared_folder_without_sticky_bit", shared_trash_without_sticky_bit, "quarantine"},
    {"shared_folder_of_another_user", shared_trash_of_another_user, ".Trash-0"},
    {"own_but_writable_by_others", own_trash_open_to_others, "quarantine"},
    {"a_link_to_another_folder", trash_linked_elsewhere, "quarantine"},
};

const TrashLayout* layout_named(const QString& name) {
    for (const TrashLayout& l : LAYOUTS)
        if (name == QLatin1String(l.name)) return &l;
    return nullptr;
}

// args: the layout's name.
PLX_CHILD_BODY(trash_on_another_volume) {
    const TrashLayout* layout = layout_named(args.value(0));
    CHECK(layout);
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    const PrivateVolume volume;
    if (!volume.refused().isEmpty()) {
        std::printf("no private volume here: %s\n", qPrintable(volume.refused()));
        return plx_test::NO_PRIVATE_VOLUME;
    }
    CHECK(volume.mounted());
    const QString top = volume.top();
    CHECK(layout->arrange(top));
    const QByteArray bytes = plx_test::patterned_bytes(5000);
    CHECK(make_dir(top + "/photos", 0755) && write_file(top + "/photos/a b%25.jpg", bytes));
    const QString file = top + "/photos/a b%25.jpg";

    // The confirmation says beforehand where the file will go.
    const std::vector<BinShortfall> rows = _bin_shortfalls({plx_test::photo_of(file)});
    const bool to_quarantine = QLatin1String(layout->lands) == QLatin1String("quarantine");
    CHECK(plx_platform::recycle_bin().keeps_safely(file) == !to_quarantine);
    CHECK(to_quarantine ? rows.size() == 1 && rows[0].unsafe && rows[0].wanted == 5000 : rows.empty());

    const TrashResult sent = move_to_trash(file);
    CHECK(sent.ok());
    CHECK(!plx_test::present(file));
    if (to_quarantine) {
        CHECK(sent.quarantine_path && plx_test::bytes_of(*sent.quarantine_path) == bytes);
        for (const QString& left : files_under(top)) CHECK(!left.contains("a b"));
        return 0;
    }
    CHECK(!sent.quarantine_path);
    const QString trash = top + "/" + layout->lands;
    const auto st = plx_platform::entry_status(trash, false);
    CHECK(st && st->type == plx_platform::EntryType::Directory && st->owned_by_current_user && (st->mode & 0777) == 0700);
    CHECK(plx_test::bytes_of(trash + "/files/a b%25.jpg") == bytes);
    // A record relative to the volume's top, escaped as the format wants.
    const QByteArray record = plx_test::bytes_of(trash + "/info/a b%25.jpg.trashinfo");
    CHECK(record.startsWith("[Trash Info]\nPath=photos/a%20b%2525.jpg\nDeletionDate="));
    // And the program's own restore brings it back from there.
    CHECK(restore_from_trash({file}) == QStringList{file});
    CHECK(plx_test::bytes_of(file) == bytes);
    return 0;
}

class TrashOnAnotherVolume : public ::testing::TestWithParam<TrashLayout> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "a second user and a private volume need a suite run as root";
    }
};

TEST_P(TrashOnAnotherVolume, OnlyATrashNoOtherUserControlsTakesTheFile) {
    const plx_test::ChildResult r = plx_test::run_child("trash_on_another_volume", {GetParam().name});
    if (r.exited_with(plx_test::NO_PRIVATE_VOLUME)) GTEST_SKIP() << r.output.trimmed().toStdString();
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Layouts, TrashOnAnotherVolume, ::testing::ValuesIn(LAYOUTS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
