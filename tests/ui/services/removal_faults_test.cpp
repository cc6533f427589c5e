// Nothing is lost whichever step fails, and no move ever overwrites: every
// route through which a file leaves or comes back, with a failure injected at
// each of its steps, or with another file taking the name at the last moment.

#include "core/file_ops.h"
#include "core/file_test_support.h"
#include "i18n/i18n.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/quarantine_intents.h"
#include "ui/services/removal.h"
#include "ui/services/removal_test_support.h"
#include "ui/services/restore.h"
#include "ui/services/ui_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace plx_ui;
using plx_test::bytes_of;
using plx_test::FakeBin;
using plx_test::FaultySystem;
using plx_test::present;
using plx_test::Step;

namespace {

// The four routes share one table of faults, but they touch different state: the two quarantine
// routes work with the index, MoveToFolder calls _move_file directly, and RestoreFromTrash finds
// the origin in a .trashinfo file.
enum class Route { Quarantine, MoveToFolder, RestoreQuarantined, RestoreFromTrash };

const char* route_name(Route r) {
    switch (r) {
    case Route::Quarantine: return "quarantine";
    case Route::MoveToFolder: return "move to folder";
    case Route::RestoreQuarantined: return "restore from quarantine";
    case Route::RestoreFromTrash: return "restore from trash";
    }
    return "";
}

// One entry for an unrelated file, so an index that was emptied or rewritten by a failed step
// differs from one left alone.
const QByteArray OLD_INDEX = R"({"old.jpg": "/elsewhere/old.jpg"})";

// One route made ready: the file at `source`, bound for `destination`.
struct Prepared {
    QString source;
    QString destination;
    std::function<bool()> run;   // true when the route reports the file moved
};

class RemovalFaults : public ::testing::Test {
protected:
    // Declared first and so destroyed last: HOME and XDG_DATA_HOME are put back after the other
    // members are gone.
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    plx_test::LogCapture log;
    FakeBin bin;   // a freedesktop trash in the test's folder; never sent to
    // Larger than one copy piece, so a copy can fail half-way.
    const QByteArray payload = plx_test::patterned_bytes(detail::MOVE_COPY_CHUNK + detail::MOVE_COPY_CHUNK / 2);

    static QString qdir() { return plx_const::QUARANTINE_DIR(); }

    // Also creates the quarantine folder, which the RestoreQuarantined case relies on when it
    // writes its file there. A failed ASSERT leaves this helper alone, not the caller, so prepare
    // would go on with the test already marked as failed.
    void write_index(const QByteArray& bytes) {
        QDir().mkpath(qdir());
        QFile f(_quarantine_index_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Each case in its own folder of the tree, with the quarantine emptied.
    Prepared prepare(Route route) {
        // Every case uses the name photo.jpg, so a file left by the case before would push a
        // quarantined one to photo_1.jpg and make the expected destination wrong.
        QDir(qdir()).removeRecursively();
        const QString base = QString::number(++cases_) + u'/';
        auto path = [&](const char* rel) { return tree.path(base + QString::fromUtf8(rel)); };
        auto write = [&](const char* rel, const QByteArray& bytes) { return tree.write(base + QString::fromUtf8(rel), bytes); };
        bin.bin_layout = plx_platform::BinLayout::FreedesktopTrash;
        bin.folders = {{path("trash"), {}}};
        // The album folder is made for the restore routes too, so the place a file goes back to
        // exists and the injected fault is the sole obstacle.
        const QString home = tree.mkdir(base + "album") + QStringLiteral("/photo.jpg");
        switch (route) {
        case Route::Quarantine: {
            // With no bin, move_to_trash has to take the quarantine way. The other routes keep the
            // freedesktop layout set above.
            bin.bin_layout = plx_platform::BinLayout::None;
            write_index(OLD_INDEX);
            write("album/photo.jpg", payload);
            // The lambdas capture by value because they run after prepare has returned and its
            // locals are gone.
            return {home, qdir() + QStringLiteral("/photo.jpg"), [=] { return move_to_trash(home).ok(); }};
        }
        case Route::MoveToFolder: {
            write("album/photo.jpg", payload);
            const QString dst = tree.mkdir(base + "kept") + QStringLiteral("/photo.jpg");
            return {home, dst, [=] { return _move_file(home, dst).ok(); }};
        }
        case Route::RestoreQuarantined: {
            // The raw literal stops just after the opening quote of photo.jpg's origin; the last
            // piece closes that quote and the object.
            write_index(R"({"old.jpg": "/elsewhere/old.jpg", "photo.jpg": ")" + home.toUtf8() + "\"}");
            const QString q = qdir() + QStringLiteral("/photo.jpg");
            QFile f(q);
            f.open(QIODevice::WriteOnly);
            f.write(payload);
            // Closed here so that the whole payload is on the disk before the route moves the
            // file.
            f.close();
            return {q, home, [=] { return restore_quarantined({{q, home}}).restored == QStringList{home}; }};
        }
        case Route::RestoreFromTrash: {
            const QString data = write("trash/files/photo.jpg", payload);
            // The freedesktop layout pairs files/photo.jpg with info/photo.jpg.trashinfo by name,
            // and the Path line holds the origin that restore_from_trash is asked for.
            write("trash/info/photo.jpg.trashinfo", "[Trash Info]\nPath=" + home.toUtf8() + "\n");
            return {data, home, [=] { return restore_from_trash({home}) == QStringList{home}; }};
        }
        }
        return {};
    }
    // Raised before use, so the first case lives under "1/". The test with a fallback folder also
    // reads it to number that folder.
    int cases_ = 0;
};

}  // namespace

// Runs 16 cases, four routes by four faults. In each the route must report failure, the source
// must keep its full bytes, the destination must be absent and the index must be unchanged.
TEST_F(RemovalFaults, AFailedStepLeavesTheFileWholeAtItsSource) {
    struct Row {
        Step step;
        const char* name;
        // Makes each rename fail with EXDEV, which sends the move into copy, sync and removal of
        // the source. The last three rows need it, as a plain rename never reaches those steps.
        bool across_volumes;
        // The payload is one and a half pieces long, so for the copy row write 1 succeeds with a
        // full piece and write 2 fails, leaving a partial copy to clear away.
        int fail_from_call;
        int error;
    };
    const Row rows[] = {
        {Step::Rename, "rename", false, 1, EIO},
        {Step::CopyWrite, "copy half-way, disk full", true, 2, ENOSPC},
        {Step::CopySync, "sync of the copy", true, 1, EIO},
        {Step::SourceRemove, "removal of the source", true, 1, EACCES},
    };
    for (const Route route : {Route::Quarantine, Route::MoveToFolder, Route::RestoreQuarantined, Route::RestoreFromTrash}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(route_name(route)) + ", " + row.name);
            const Prepared p = prepare(route);
            // Read after prepare, which writes the index, and before the run, which must not
            // change it.
            const QByteArray index_before = bytes_of(_quarantine_index_path());
            // It takes the place of the real system on construction and gives it back at the end
            // of each pass, so the call counts start at zero for every row.
            FaultySystem system;
            system.fail_step = row.step;
            system.fail_from_call = row.fail_from_call;
            system.fail_errno = row.error;
            system.cross_volume = row.across_volumes;

            EXPECT_FALSE(p.run());
            EXPECT_TRUE(bytes_of(p.source) == payload);
            EXPECT_FALSE(present(p.destination)) << "a partial copy was left";
            EXPECT_EQ(bytes_of(_quarantine_index_path()), index_before);
            // Guards against a pass for the wrong reason: a route that gave up earlier would meet
            // the checks above as well. For the copy row the count has to reach 2.
            EXPECT_GE(system.calls[row.step], row.fail_from_call) << "the step was never reached";
        }
    }
}

// The index is written after the file has moved, so a failure there must still be reported as a
// success with the file at its destination. Only the two routes that write the index are run.
TEST_F(RemovalFaults, AFailedIndexWriteNeverUndoesACompletedMove) {
    for (const Route route : {Route::Quarantine, Route::RestoreQuarantined}) {
        SCOPED_TRACE(route_name(route));
        const Prepared p = prepare(route);
        const QByteArray index_before = bytes_of(_quarantine_index_path());
        {
            FaultySystem system;
            // With the default call range, every index write fails while this object lives. The
            // block ends before the checks on the intents, so that the index can be written again.
            system.fail_step = Step::IndexWrite;

            EXPECT_TRUE(p.run());
            EXPECT_TRUE(bytes_of(p.destination) == payload);
            EXPECT_FALSE(present(p.source));
            // Every origin it held is still named; a restored file's is stale (pruned later).
            EXPECT_EQ(bytes_of(_quarantine_index_path()), index_before);
        }
        if (route == Route::Quarantine) {
            // The new origin stays on the disk in the intents, read with the
            // index, and the index takes it once it can be written.
            const QString* origin = _read_quarantine_index().origin("photo.jpg");
            ASSERT_TRUE(origin);
            EXPECT_EQ(*origin, p.source);
            ASSERT_EQ(quarantined_files(), (std::vector<QuarantineItem>{{p.destination, p.source}}));
            // Inside the block the file still held old.jpg alone; the reads above have since
            // folded the intent into it.
            EXPECT_TRUE(bytes_of(_quarantine_index_path()).contains("photo.jpg"));
        }
    }
    // The first message comes from the quarantine pass and the second from the restore pass. The
    // word "injected" is the reason that FaultySystem::write_index hands back.
    EXPECT_TRUE(log.has("could not record the quarantine origin for photo.jpg"));
    EXPECT_TRUE(log.has("restored 1 file(s) but could not update the quarantine index: injected"));
}

// The intent, which records where the file came from, is written before the move. If it cannot be
// written the file must not move at all, since nothing would then say where it belongs.
TEST_F(RemovalFaults, AWayHomeThatCannotBeWrittenKeepsTheFileWhereItIs) {
    struct Row {
        const char* name;
        bool across_volumes;
        int error;
    };
    const Row rows[] = {
        {"full disk", false, ENOSPC}, {"full disk, across volumes", true, ENOSPC}, {"read-only", false, EROFS}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Prepared p = prepare(Route::Quarantine);
        const QByteArray index_before = bytes_of(_quarantine_index_path());
        FaultySystem system;
        system.fail_step = Step::IntentWrite;
        system.fail_errno = row.error;
        system.cross_volume = row.across_volumes;

        const TrashResult r = move_to_trash(p.source);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, row.error);
        // The injected error carries the path of the intents file; the caller must get it back
        // against the file that the user asked to remove.
        EXPECT_EQ(r.error().path, p.source);
        EXPECT_TRUE(bytes_of(p.source) == payload);
        EXPECT_EQ(plx_test::entries(qdir()), QStringList{QUARANTINE_INDEX.toString()})
            << "something entered the quarantine";
        EXPECT_EQ(bytes_of(_quarantine_index_path()), index_before);
        // Proves the order of steps: the intent failed before a rename was tried. A step that was
        // never called reads as 0 from the map.
        EXPECT_EQ(system.calls[Step::Rename], 0) << "the file was moved";
    }
}

// Here the write itself fails under a file size limit, and only the change of volume is injected.
TEST_F(RemovalFaults, DiskFullHalfWayThroughACopyLeavesNoPartialFile) {
    const Prepared p = prepare(Route::MoveToFolder);
    FaultySystem system;
    system.cross_volume = true;
    FileResult r;
    {
        // The limit lies 4096 bytes past the first piece, so that piece fits and the second runs
        // into EFBIG. The inner block lifts the limit again before the checks.
        plx_test::WriteLimit limit(rlim_t(detail::MOVE_COPY_CHUNK + 4096));
        r = _move_file(p.source, p.destination);
    }
    EXPECT_EQ(r.error().code, EFBIG);
    EXPECT_EQ(r.error().path, p.destination);
    EXPECT_TRUE(bytes_of(p.source) == payload);
    EXPECT_FALSE(present(p.destination));
    // The whole folder is listed, so a leftover under a temporary name would show up too.
    EXPECT_EQ(plx_test::entries(QFileInfo(p.destination).path()), QStringList{});
}

TEST_F(RemovalFaults, ACopyAcrossVolumesKeepsTimesAndPermissions) {
    const Prepared p = prepare(Route::MoveToFolder);
    // The quarter and half seconds are exact in binary, so they can be compared without rounding.
    // The two times differ, so a swap would be seen in mtime.
    ASSERT_TRUE(plx_platform::set_times(p.source, 1'000'000'000.25, 1'200'000'000.5));
    ASSERT_TRUE(plx_platform::set_mode(p.source, 0640));
    FaultySystem system;
    system.cross_volume = true;
    ASSERT_TRUE(_move_file(p.source, p.destination));
    EXPECT_FALSE(present(p.source));
    EXPECT_TRUE(bytes_of(p.destination) == payload);
    const auto st = plx_platform::entry_status(p.destination, false);
    ASSERT_TRUE(st);
    EXPECT_DOUBLE_EQ(st->mtime, 1'200'000'000.5);
    EXPECT_EQ(st->mode, 0640u);
}

// The intruder appears after the route has settled on a free name. Quarantine then moves on to the
// next name, a restore uses the fallback folder if it has one, and the other routes fail with the
// source intact.
TEST_F(RemovalFaults, ANameTakenAtTheLastMomentIsNeverWrittenOver) {
    struct Row {
        Route route;
        bool across_volumes;
        bool with_fallback;
        bool moved;   // the file still reaches a place of its own
    };
    const Row rows[] = {
        {Route::Quarantine, false, false, true},    // the next free quarantine name
        {Route::Quarantine, true, false, true},
        {Route::MoveToFolder, false, false, false},
        {Route::MoveToFolder, true, false, false},
        {Route::RestoreQuarantined, false, false, false},
        {Route::RestoreQuarantined, false, true, true},   // into the chosen folder
        {Route::RestoreFromTrash, false, false, false},
        {Route::RestoreFromTrash, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(route_name(row.route)) + (row.across_volumes ? ", across volumes" : "") +
                     (row.with_fallback ? ", with a fallback folder" : ""));
        Prepared p = prepare(row.route);
        const QString fallback = tree.mkdir(QStringLiteral("chosen%1").arg(cases_));
        // Replaces the prepared call, which passes no fallback and expects the file at its old
        // home. Capturing by reference is fine because p and fallback outlive the call.
        if (row.with_fallback)
            p.run = [&] { return restore_quarantined({{p.source, p.destination}}, fallback).restored.size() == 1; };
        FaultySystem system;
        system.cross_volume = row.across_volumes;
        // Written once, just before the first rename or creation aimed at this path. Across
        // volumes that is the rename: the intruder lands, the rename gives EXDEV, and the
        // exclusive creation then finds the name taken.
        system.intrude_at = p.destination;

        EXPECT_EQ(p.run(), row.moved);
        // Shows both that the intruder was really written and that nothing replaced it.
        EXPECT_EQ(bytes_of(p.destination), system.intruder);
        if (row.moved) {
            EXPECT_FALSE(present(p.source));
        } else {
            EXPECT_TRUE(bytes_of(p.source) == payload);
        }
        if (row.route == Route::Quarantine) {
            // photo.jpg went to the intruder, so the file lands under the next name in the
            // numbering.
            EXPECT_TRUE(bytes_of(qdir() + "/photo_1.jpg") == payload);
        }
        if (row.with_fallback) {
            EXPECT_TRUE(bytes_of(fallback + "/photo.jpg") == payload);
        }
    }
}

TEST_F(RemovalFaults, AFileInUseIsTriedAgainThenLeftWhole) {
    plx_test::ScopedFakeRules rules;
    rules.rules.lock_errno = EACCES;   // as Windows reports a file held open
    struct Row {
        const char* name;
        // Passed on as the last failing call: with 1, the first rename fails and the second
        // succeeds; 99 outlasts all the tries.
        int locked_calls;
        bool moved;
    };
    const Row rows[] = {{"released after one wait", 1, true}, {"held throughout", 99, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The budget is shared between moves, so the waits of one row must not count against the
        // next.
        plx_const::reset_lock_retry_budget();
        rules.rules.pauses = 0;
        const Prepared p = prepare(Route::MoveToFolder);
        FaultySystem system;
        system.fail_step = Step::Rename;
        system.fail_until_call = row.locked_calls;
        system.fail_errno = EACCES;
        system.fail_win_error = 32;
        const FileResult r = _move_file(p.source, p.destination);
        EXPECT_EQ(r.ok(), row.moved);
        EXPECT_TRUE(bytes_of(row.moved ? p.destination : p.source) == payload);
        EXPECT_EQ(present(p.source), !row.moved);
        // One failed try costs one pause before the rename works. A file held throughout is given
        // up after two pauses.
        EXPECT_EQ(rules.rules.pauses, row.moved ? 1 : 2);
        if (!row.moved) {
            // Windows error 32 decides the wording; EACCES by itself would read as a missing
            // permission.
            EXPECT_EQ(_removal_reason(r.error()), plx_i18n::tr("err_in_use"));
        }
    }
}
