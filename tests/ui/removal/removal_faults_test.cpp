// No file is ever lost: a fault at every act of every route (permission
// denied, a full disk or quota), a file or its kept copy changed or gone
// between the check and the act, and a crash between a move and its log
// line. Afterwards each file is where it was, in the trash with its record,
// in the quarantine with its index entry, or at its recorded destination;
// moving every batch entry back restores each removed file.

#include "core/data_home.h"
#include "support/child_process.h"
#include "ui/removal/removal_test_support.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/restore.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace plx_ui;
using plx_test::Act;
using plx_test::bytes_of;
using plx_test::card_of;
using plx_test::FaultyActions;
using plx_test::photo_of;
using plx_test::present;

namespace {

using plx_test::Route;

// The name goes into the failure labels, so a failed expectation in a loop over routes says which
// route it came from.
const char* route_name(Route r) {
    switch (r) {
    case Route::Bin: return "bin";
    case Route::Quarantine: return "quarantine";
    case Route::Move: return "move";
    case Route::Link: return "link";
    case Route::Erase: return "erase";
    }
    return "";
}

// Gives the act whose calls a test fails or counts for a route. Bin and quarantine share
// Act::Trash, so a fault set on that act hits either one; the route in the request decides which
// is taken.
Act act_of(Route r) {
    switch (r) {
    case Route::Bin:
    case Route::Quarantine: return Act::Trash;
    case Route::Move: return Act::Move;
    case Route::Link: return Act::Link;
    case Route::Erase: return Act::Erase;
    }
    return Act::Trash;
}

// A test calls prepare() for a batch, runs the removal with a fault or a hook in its
// FaultyActions, then has expect_nothing_lost() undo the batch and compare bytes.
class RemovalFaults : public ::testing::Test {
protected:
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    plx_test::LogCapture log;
    // Counts the batches made within one test. It names each batch's top folder and feeds its byte
    // patterns, so batches of a looping test share no path.
    int round_ = 0;

    void SetUp() override { QDir().mkpath(sandbox.data_home()); }

    // bytes[i] is the content cards[i] had before the removal, so the two lists must keep the same
    // order. keeper is the kept copy of the first file alone, for tests that cut the batch to one
    // card.
    struct Prepared {
        RemovalRequest req;
        std::vector<QByteArray> bytes;
        QString keeper;
    };
    // Three files of one album, with a kept copy of each for the link route.
    Prepared prepare(Route route) {
        const QString base = QString::number(++round_) + '/';
        Prepared p;
        std::vector<plx_models::PhotoSet> sets;
        for (int i = 0; i < 3; ++i) {
            // Size and seed both vary with i, so a file restored under another's name would show.
            // Round 2 uses seeds 20, 21 and 22, clear of round 1's 10, 11 and 12.
            const QByteArray b = plx_test::patterned_bytes(3000 + i, quint32(round_ * 10 + i));
            const QString file = tree.write(base + QString("album/p%1.jpg").arg(i), b);
            const QString keeper = tree.write(base + QString("keep/p%1.jpg").arg(i), b);
            p.req.cards.push_back(card_of(file));
            p.bytes.push_back(b);
            sets.push_back(plx_models::PhotoSet::plain({photo_of(keeper), photo_of(file)}));
        }
        p.keeper = tree.path(base + "keep/p0.jpg");
        // The move route alone gets a destination folder; the others pass an empty one.
        plx_test::take_route(p.req, route, route == Route::Move ? tree.mkdir(base + "dest") : QString(), sets);
        return p;
    }

    // Every removed file is recoverable where its entry says, and putting
    // every entry back gives each file its bytes again.
    void expect_nothing_lost(const Prepared& p, const RemovalOutcome& out, Route route, const std::string& label) {
        // Undoes the batch by its own entries and then compares the disk with the bytes from
        // prepare(). It changes the disk, so checks on the state right after a removal must come
        // before it.
        const QuarantineIndex index = _read_quarantine_index();
        QStringList from_trash;
        for (const BatchEntry& e : out.batch) {
            if (!e.source) continue;
            const QString key = plx_const::normpath_key(*e.source);
            // Neither kind has a file to move back: an erased one is gone, and a linked one still
            // has its path, which the byte comparison below covers.
            if (out.batch.erased.contains(key) || out.batch.linked.contains(key)) continue;
            // An entry without a destination went to the system trash. These are gathered and
            // restored in one call after the loop.
            if (!e.destination) {
                from_trash << *e.source;
                continue;
            }
            // A quarantined file needs its index entry to be traced to its origin, so the entry
            // must exist under the file's name there.
            if (e.destination->startsWith(plx_const::QUARANTINE_DIR())) {
                EXPECT_TRUE(index.origin(plx_const::base_name(*e.destination))) << label;
            }
            // A failed ASSERT returns from this helper only; the calling test goes on with its
            // next round.
            ASSERT_TRUE(_move_file(*e.destination, *e.source)) << label;
        }
        if (!from_trash.isEmpty()) {
            EXPECT_EQ(restore_from_trash(from_trash).size(), from_trash.size()) << label;
        }
        for (std::size_t i = 0; i < p.req.cards.size(); ++i) {
            const QString& path = p.req.cards[i].path;
            // Being on the erase route is not enough for the exemption: a file whose erase failed
            // must still hold its bytes.
            const bool gone_for_good = route == Route::Erase && out.removed.contains(path);
            if (gone_for_good) continue;
            EXPECT_EQ(bytes_of(path), p.bytes[i]) << label << " file " << i;
        }
    }
};

// Five routes, three faults and three positions give 45 batches, each with fresh files.
TEST_F(RemovalFaults, AFaultAtEveryActLeavesEveryFileSafe) {
    struct Fault {
        const char* name;
        int err;
        bool stops;
    };
    const Fault faults[] = {{"permission denied", EACCES, false}, {"no space", ENOSPC, true}, {"quota", EDQUOT, true}};
    for (Route route : {Route::Bin, Route::Quarantine, Route::Move, Route::Link, Route::Erase}) {
        for (const Fault& f : faults) {
            for (int at = 1; at <= 3; ++at) {
                const std::string label = std::string(route_name(route)) + ", " + f.name + " at file " + std::to_string(at);
                Prepared p = prepare(route);
                FaultyActions actions;
                actions.fail_act = act_of(route);
                // Each call from this one on fails, not just one. With at = 2 the first file goes
                // and the second and third stay, so removed holds at - 1 = 1 even for a fault that
                // does not stop the batch.
                actions.fail_from = at;
                actions.fail_errno = f.err;
                RemovalEnvironment env;
                env.actions = &actions;
                const RemovalOutcome out = _perform_removals(p.req, env);
                EXPECT_EQ(out.removed.size(), at - 1) << label;
                // Link and erase report by their own words and never stop.
                const bool reports_errno = route != Route::Link && route != Route::Erase;
                EXPECT_EQ(out.stop == RemovalStop::DiskFull, reports_errno && f.stops) << label;
                EXPECT_FALSE(out.failures.isEmpty()) << label;
                // Checked before anything is put back, since the restore below could hide a file
                // that had wrongly left its place.
                for (std::size_t i = std::size_t(at - 1); i < p.req.cards.size(); ++i)
                    EXPECT_EQ(bytes_of(p.req.cards[i].path), p.bytes[i]) << label;
                expect_nothing_lost(p, out, route, label);
            }
        }
    }
}

// The log line follows the act, so its failure cannot keep the file in place: all three count as
// removed, and each adds one to unlogged_removals. The batch entries must still suffice to bring
// them back.
TEST_F(RemovalFaults, AFullDiskAtTheLogWriteIsCountedNotLost) {
    for (Route route : {Route::Bin, Route::Quarantine, Route::Move}) {
        Prepared p = prepare(route);
        FaultyActions actions;
        actions.fail_act = Act::Log;
        actions.fail_errno = ENOSPC;
        RemovalEnvironment env;
        env.actions = &actions;
        const RemovalOutcome out = _perform_removals(p.req, env);
        EXPECT_EQ(out.removed.size(), 3) << route_name(route);
        EXPECT_EQ(out.counters.unlogged_removals, 3) << route_name(route);
        expect_nothing_lost(p, out, route, route_name(route));
    }
}

TEST_F(RemovalFaults, AFileChangedOrGoneAfterItsCheckIsNotActedOn) {
    struct Case {
        const char* name;
        Route route;
        // Counted over the Status calls of a one-card batch: on the link route the second call is
        // where the going file is changed, the third where its keeper is.
        int status_call;   // the fresh look before the act
        std::function<void(const QString& file, const QString& keeper)> change;
        // Whether the file is to be listed in out.changed. A file that vanishes right before a bin
        // or move act is neither removed nor listed there.
        bool counted_changed;
    };
    // Flips one bit of byte 10, so the size stays equal and the time differs by half a second. The
    // file is closed before its time is set, as a later flush would move the time again. It
    // changes its first argument, so the keeper case passes the keeper twice.
    auto same_size_new_content = [](const QString& file, const QString&) {
        const double t = plx_test::mtime_of(file);
        QByteArray b = bytes_of(file);
        b[10] = char(b[10] ^ 1);
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(b);
        f.close();
        plx_test::set_mtime(file, t + 0.5);   // within the scan's tolerance
    };
    const Case cases[] = {
        {"erase: grown", Route::Erase, 2,
         [](const QString& f, const QString&) {
             QFile g(f);
             ASSERT_TRUE(g.open(QIODevice::Append));
             g.write("+");
         },
         true},
        {"erase: touched", Route::Erase, 2,
         [](const QString& f, const QString&) { plx_test::set_mtime(f, plx_test::mtime_of(f) + 1.0); }, true},
        {"link: content at equal size", Route::Link, 2, same_size_new_content, true},
        {"link: keeper changed", Route::Link, 3,
         [&](const QString&, const QString& k) { same_size_new_content(k, k); }, true},
        {"link: keeper gone", Route::Link, 3, [](const QString&, const QString& k) { QFile::remove(k); }, true},
        {"bin: vanished", Route::Bin, 2, [](const QString& f, const QString&) { QFile::remove(f); }, false},
        {"move: vanished", Route::Move, 2, [](const QString& f, const QString&) { QFile::remove(f); }, false},
    };
    for (const Case& c : cases) {
        Prepared p = prepare(c.route);
        // One card keeps the call numbers simple: each counted call belongs to this file or its
        // keeper.
        p.req.cards.resize(1);
        const QString file = p.req.cards[0].path;
        FaultyActions actions;
        // Bin and move take no fresh look: their hook runs before the act itself.
        const Act at = (c.route == Route::Bin || c.route == Route::Move) ? act_of(c.route) : Act::Status;
        const int call = at == Act::Status ? c.status_call : 1;
        // The hook runs before the call it is told of, so the change lands between the earlier
        // check and this call. It holds references to locals, which outlive the removal below.
        actions.before = [&](Act a, const QString&, int n) {
            if (a == at && n == call) c.change(file, p.keeper);
        };
        RemovalEnvironment env;
        env.actions = &actions;
        const RemovalOutcome out = _perform_removals(p.req, env);
        EXPECT_TRUE(out.removed.isEmpty()) << c.name;
        EXPECT_EQ(out.changed.size(), c.counted_changed ? 1 : 0) << c.name;
        // Where a fresh look finds the change, the act must not be tried at all. For bin and move
        // it is tried once, on a file that has just vanished, and must fail.
        EXPECT_EQ(actions.calls[act_of(c.route)], at == Act::Status ? 0 : 1) << c.name;
        if (QFileInfo::exists(file)) {
            EXPECT_FALSE(plx_const::same_physical_file(file, p.keeper)) << c.name;
        }
    }
}

// Runs in a child process, with args the file, the destination folder and the data folder, in that
// order.
PLX_CHILD_BODY(crash_between_move_and_log) {
    QDir().mkpath(args[2]);
    qputenv("XDG_DATA_HOME", QFile::encodeName(args[2]));
    RemovalRequest req{.cards = {card_of(args[0])}, .move_route = true, .action = "moved", .move_dest = args[1]};
    FaultyActions actions;
    actions.before = [](Act a, const QString&, int) {
        // _exit ends the process at once, without destructors or buffer flushes, much as a crash
        // would. Code 7 tells the parent that the log act was reached; a run that got past it
        // would return 0.
        if (a == Act::Log) ::_exit(7);
    };
    RemovalEnvironment env;
    env.actions = &actions;
    _perform_removals(req, env);
    return 0;
}

TEST_F(RemovalFaults, ACrashBetweenAMoveAndItsLogLineLeavesTheFileWholeAtItsDestination) {
    // 2 << 20 is 2,097,152 bytes, or 2 MiB, enough for a partly written destination to show in the
    // comparison.
    const QByteArray b = plx_test::patterned_bytes(2 << 20);
    const QString file = tree.write("src/big.jpg", b);
    const QString dest = tree.mkdir("dest");
    const plx_test::ChildResult r =
        plx_test::run_child("crash_between_move_and_log", {file, dest, sandbox.data_home()});
    ASSERT_TRUE(r.exited_with(7)) << r.output.toStdString();
    EXPECT_FALSE(present(file));
    EXPECT_EQ(bytes_of(dest + "/big.jpg"), b);
}

}  // namespace
