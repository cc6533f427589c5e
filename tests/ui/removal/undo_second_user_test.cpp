// Another local user against what the removal takes along and what undo and
// restore put back, for real: a second user id (the suite must run as root
// to take one on; skipped otherwise) owns a writable folder in a shared
// sticky folder, or the trash folder at a volume's top, and swaps a folder
// for a link to one of the user's own (or for another folder) the moment
// the attack needs it: as the first file leaves (an inotify watch), after
// the removal, or between the trash's checks and its reading. Each scenario
// runs in a child of its own, through the real removal loop, undo
// controller and restore.

#include "core/data_home.h"
#include "platform/recycle_bin.h"
#include "platform/seam.h"
#include "support/child_process.h"
#include "ui/removal/removal_test_support.h"
#include "ui/removal/second_user_support.h"
#include "ui/removal/undo_controller.h"
#include "ui/removal/undo_host.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/restore.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

using namespace plx_ui;

namespace {

using plx_test::as_other_user;
using plx_test::bytes_of;
using plx_test::files_under;
using plx_test::make_dir;
using plx_test::make_link;
using plx_test::present;
using plx_test::rename_path;
using plx_test::write_file;

bool set_mode(const QString& path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }

// The files under `folder` whose names hold `part`.
QStringList named(const QString& folder, const QString& part) {
    QStringList out;
    for (const QString& f : files_under(folder))
        if (plx_const::base_name(f).contains(part)) out << f;
    return out;
}

// A shared tree in /tmp: the victim's home with its private folders, and
// "srv/shared", a sticky folder anyone may write in.
struct SharedTree {
    QTemporaryDir base{QStringLiteral("/tmp/plx_two_users_XXXXXX")};
    QString home, shared;
    bool ok = false;
    SharedTree() {
        home = base.path() + "/home";
        shared = base.path() + "/srv/shared";
        ok = base.isValid() && set_mode(base.path(), 0755) && make_dir(home, 0700) &&
             make_dir(base.path() + "/srv", 0755) && make_dir(shared, 01777);
    }
};

class SecondUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "a second user needs a suite run as root";
    }
};

// ---- Sidecars: found and taken in the folder their file was acted on in ------------------------

// args: the route ("bin" or "quarantine").
PLX_CHILD_BODY(sidecars_after_a_swap) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    SharedTree t;
    CHECK(t.ok);
    // The victim's own notes, beside nothing of the other user's.
    const QString pictures = t.home + "/Pictures";
    CHECK(make_dir(pictures, 0700));
    for (int i = 2; i <= 6; ++i) CHECK(write_file(pictures + QStringLiteral("/a0%1.xmp").arg(i), "the victim's notes"));
    // The other user's folder of copies the victim removes, one with its sidecar.
    const QString photos = t.shared + "/photos";
    const QByteArray bytes = plx_test::patterned_bytes(20'000);
    CHECK(as_other_user([&] {
        bool ok = make_dir(photos, 0777) && write_file(photos + "/a01.xmp", "theirs");
        for (int i = 1; i <= 6; ++i) ok = ok && write_file(photos + QStringLiteral("/a0%1.jpg").arg(i), bytes);
        return ok;
    }));
    RemovalRequest req;
    for (int i = 1; i <= 6; ++i) req.cards.push_back(plx_test::card_of(photos + QStringLiteral("/a0%1.jpg").arg(i)));
    if (args.value(0) == "quarantine") plx_test::take_route(req, plx_test::Route::Quarantine);

    // As the first copy leaves, the other user swaps their folder for a link
    // to the victim's pictures; the removal goes on only once that is done.
    plx_test::ActWhenLeaving swap(photos, "a01.jpg", [&] {
        return rename_path(photos, photos + ".old") && make_link(pictures, photos);
    });
    CHECK(swap.watching());
    plx_test::FaultyActions actions;
    bool swapped = false;
    actions.before = [&](plx_test::Act act, const QString& path, int) {
        if (act == plx_test::Act::Log && path.endsWith("a01.jpg")) swapped = swap.wait_done();
    };
    RemovalEnvironment env;
    env.actions = &actions;
    const RemovalOutcome out = _perform_removals(req, env);
    CHECK(swapped);
    CHECK(out.removed.size() == 6);
    for (int i = 2; i <= 6; ++i)
        CHECK(bytes_of(pictures + QStringLiteral("/a0%1.xmp").arg(i)) == "the victim's notes");
    // Only the sidecar the first copy had went along.
    CHECK(named(sandbox.trash() + "/files", ".xmp").size() + named(plx_const::QUARANTINE_DIR(), ".xmp").size() == 1);

    // The other user puts a real folder back; the victim undoes.
    CHECK(as_other_user([&] { return ::unlink(QFile::encodeName(photos).constData()) == 0 && make_dir(photos, 0777); }));
    UndoStacks stacks;
    PlainUndoHost host;
    UndoController undo(stacks, host, &actions, [] { return 1.0; });
    stacks._push_undo(std::make_shared<DeleteBatch>(out.batch), 1.0);
    undo.undo_last();
    // Nothing lands in the other user's new folder; all of it waits, undoable.
    CHECK(files_under(photos).isEmpty());
    CHECK(undo.last_outcome().done == 0);
    CHECK(undo.last_outcome().put_off == 7);
    CHECK(stacks.can_undo());
    CHECK(files_under(pictures).size() == 5);
    return 0;
}

class SidecarsOfAnotherUsersFolder : public SecondUser, public ::testing::WithParamInterface<const char*> {};

TEST_P(SidecarsOfAnotherUsersFolder, AreTakenOnlyFromTheFolderTheirFileLeft) {
    const plx_test::ChildResult r = plx_test::run_child("sidecars_after_a_swap", {GetParam()});
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Routes, SidecarsOfAnotherUsersFolder, ::testing::Values("bin", "quarantine"),
                         [](const auto& info) { return std::string(info.param); });

// ---- Undo and restore: only into the folder the file left ---------------------------------------

// How the file comes back: "bin" and "quarantine" by undo, "restore" by the
// quarantine restore (in a later run: the index read from the disk), and
// "restore_old_index" from an index an older version wrote, without the
// folder's identity.
struct ComeBack {
    const char* name;
    const char* route;
    const char* attack;   // "link", "other_folder" or "removed"
    bool back;            // the file comes back (into a folder the victim made again)
};

const ComeBack COME_BACK[] = {
    {"bin_through_a_link", "bin", "link", false},
    {"bin_into_another_folder", "bin", "other_folder", false},
    {"bin_into_a_folder_made_again", "bin", "removed", true},
    {"quarantine_through_a_link", "quarantine", "link", false},
    {"quarantine_into_another_folder", "quarantine", "other_folder", false},
    {"quarantine_into_a_folder_made_again", "quarantine", "removed", true},
    {"restore_through_a_link", "restore", "link", false},
    {"restore_into_another_folder", "restore", "other_folder", false},
    {"restore_into_a_folder_made_again", "restore", "removed", true},
    {"older_index_through_a_link", "restore_old_index", "link", false},
    {"older_index_into_a_folder_made_again", "restore_old_index", "removed", true},
};

const ComeBack* come_back_named(const QString& name) {
    for (const ComeBack& c : COME_BACK)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

// args: the case's name.
PLX_CHILD_BODY(come_back_into_a_swapped_folder) {
    const ComeBack* c = come_back_named(args.value(0));
    CHECK(c);
    const QString route = c->route, attack = c->attack;
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    SharedTree t;
    CHECK(t.ok);
    const QString autostart = t.home + "/.config/autostart";
    CHECK(make_dir(t.home + "/.config", 0700) && make_dir(autostart, 0700));
    // The other user's drop folder, with a file anyone may write.
    const QString drop = t.shared + "/drop", evil = drop + "/evil2.desktop";
    CHECK(as_other_user([&] {
        return make_dir(drop, 0777) && write_file(evil, "[Desktop Entry]\nExec=theirs\n") && set_mode(evil, 0666);
    }));

    RemovalRequest req;
    req.cards = {plx_test::card_of(evil)};
    if (route != "bin") plx_test::take_route(req, plx_test::Route::Quarantine);
    const RemovalOutcome out = _perform_removals(req);
    CHECK(out.removed == QStringList{evil});

    // The other user swaps their folder meanwhile.
    CHECK(as_other_user([&] {
        if (attack == "removed") return ::rmdir(QFile::encodeName(drop).constData()) == 0;
        if (!rename_path(drop, drop + ".old")) return false;
        return attack == "link" ? make_link(autostart, drop) : make_dir(drop, 0777);
    }));

    UndoStacks stacks;
    PlainUndoHost host;
    UndoController undo(stacks, host, nullptr, [] { return 1.0; });
    if (route == "bin" || route == "quarantine") {
        stacks._push_undo(std::make_shared<DeleteBatch>(out.batch), 1.0);
        undo.undo_last();
        CHECK(undo.last_outcome().done == (c->back ? 1 : 0));
        // Not put back: it waits where it is, and Undo stays.
        CHECK(stacks.can_undo() == !c->back);
    } else {
        if (route == "restore_old_index") {
            // An index as older versions wrote it: the origin's text only.
            QuarantineIndex index = _read_quarantine_index();
            CHECK(index.size() == 1);
            QuarantineIndex plain;
            for (const QuarantineIndex::Member& m : index.members()) plain.set(m.name, m.origin);
            CHECK(detail::write_quarantine_index(plain));
        }
        const std::vector<QuarantineItem> items = quarantined_files();
        CHECK(items.size() == 1 && items[0].origin == evil);
        CHECK(items[0].origin_folder.known() == (route == "restore"));
        const RestoreOutcome back = restore_quarantined(items);
        CHECK(back.restored.size() == (c->back ? 1 : 0));
        CHECK(back.failed.size() == (c->back ? 0 : 1));
    }
    CHECK(files_under(autostart).isEmpty());
    const QString at = drop + "/evil2.desktop";
    if (c->back) {
        CHECK(bytes_of(at) == "[Desktop Entry]\nExec=theirs\n");
        // In a folder made again by the victim, no link.
        const auto st = plx_platform::entry_status(drop, false);
        CHECK(st && st->type == plx_platform::EntryType::Directory && st->owned_by_current_user);
    } else {
        CHECK(!present(at));
        const QString kept = route == "bin" ? sandbox.trash() + "/files" : plx_const::QUARANTINE_DIR();
        CHECK(present(kept + "/evil2.desktop"));
    }
    return 0;
}

class ComeBackIntoASwappedFolder : public SecondUser, public ::testing::WithParamInterface<ComeBack> {};

TEST_P(ComeBackIntoASwappedFolder, OnlyTheFolderTheFileLeftTakesItBack) {
    const plx_test::ChildResult r = plx_test::run_child("come_back_into_a_swapped_folder", {GetParam().name});
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ComeBackIntoASwappedFolder, ::testing::ValuesIn(COME_BACK),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The trash at a volume's top: read only through folders that pass ---------------------------

// The real bin, except that right after it has named (or opened) the trash
// folders of a path, `after` runs: the moment between a trash folder's
// checks and the reading of its records.
class BinThatLetsASwapIn final : public plx_platform::RecycleBin {
public:
    explicit BinThatLetsASwapIn(std::function<void()> after) : real_(plx_platform::recycle_bin()), after_(std::move(after)) {}
    bool available() override { return real_.available(); }
    plx_platform::BinLayout layout() override { return real_.layout(); }
    plx_ui::FileResult send(const QString& path, QString* landed) override { return real_.send(path, landed); }
    std::vector<plx_platform::TrashFolder> trash_folders_for(const QString& path) override {
        auto out = real_.trash_folders_for(path);
        after_();
        return out;
    }
    std::vector<plx_platform::OpenTrash> open_trash_folders_for(const QString& path) override {
        auto out = real_.open_trash_folders_for(path);
        after_();
        return out;
    }
    QString recycle_bin_folder(const QString& mount) override { return real_.recycle_bin_folder(mount); }

private:
    plx_platform::RecycleBin& real_;
    std::function<void()> after_;
};

PLX_CHILD_BODY(restore_from_a_trash_another_user_owns) {
    plx_test::RemovalSandbox sandbox;
    QDir().mkpath(sandbox.data_home());
    const plx_test::PrivateVolume volume;
    if (!volume.refused().isEmpty()) {
        std::printf("no private volume here: %s\n", qPrintable(volume.refused()));
        return plx_test::NO_PRIVATE_VOLUME;
    }
    CHECK(volume.mounted());
    const QString top = volume.top();
    // The shared ".Trash" is the other user's, sticky, as it would pass a
    // check of the sticky bit alone; the victim's own folder in it, private,
    // holds a file of theirs from an earlier removal.
    CHECK(as_other_user([&] { return make_dir(top + "/.Trash", 01777); }));
    const QString mine = top + "/.Trash/0";
    CHECK(make_dir(mine, 0700) && make_dir(mine + "/files", 0700) && make_dir(mine + "/info", 0700));
    CHECK(write_file(mine + "/files/a.jpg", "the victim's") &&
          write_file(mine + "/info/a.jpg.trashinfo", "[Trash Info]\nPath=photos/a.jpg\nDeletionDate=2026-01-01T00:00:00\n"));
    CHECK(make_dir(top + "/photos", 0755));
    // The other user's own trash of the same shape, ready to be swapped in.
    const QString theirs = top + "/.Trash/evil";
    CHECK(as_other_user([&] {
        return make_dir(theirs, 0777) && make_dir(theirs + "/files", 0777) && make_dir(theirs + "/info", 0777) &&
               write_file(theirs + "/files/a.jpg", "the other user's") &&
               write_file(theirs + "/info/a.jpg.trashinfo", "[Trash Info]\nPath=photos/a.jpg\n");
    }));
    bool swapped = false;
    BinThatLetsASwapIn bin([&] {
        if (swapped) return;
        swapped = as_other_user([&] { return rename_path(mine, mine + ".real") && rename_path(theirs, mine); });
    });
    plx_platform::Seam<plx_platform::RecycleBin>::ScopedOverride scope(&bin);

    restore_from_trash({top + "/photos/a.jpg"});
    CHECK(swapped);
    CHECK(bytes_of(top + "/photos/a.jpg") != "the other user's");
    return 0;
}

TEST_F(SecondUser, ATrashFolderAnotherUserOwnsIsNeverReadByTheRestore) {
    const plx_test::ChildResult r = plx_test::run_child("restore_from_a_trash_another_user_owns");
    if (r.exited_with(plx_test::NO_PRIVATE_VOLUME)) GTEST_SKIP() << r.output.trimmed().toStdString();
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
}

}  // namespace
