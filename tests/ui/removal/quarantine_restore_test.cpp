// Putting quarantined files back through the window's restore, against the
// real quarantine folder and index of the sandbox's data home (HOME and
// XDG_DATA_HOME in temporary folders): the dialog's origin states, the
// fallback question, Stop, parked results and a parked close, and faults
// injected into the moves. After every run each file is at its origin, in
// the fallback folder, or still in the quarantine with its index entry, and
// nothing that was at an origin is overwritten.

#include "core/data_home.h"
#include "core/path_text.h"
#include "i18n/i18n.h"
#include "support/child_process.h"
#include "support/temp_tree.h"
#include "support/widget_application.h"
#include "ui/removal/quarantine_restore.h"
#include "ui/removal/removal_road.h"
#include "ui/removal/road_test_support.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/removal_test_support.h"
#include "ui/support/removal_fakes.h"

#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace plx_ui;
using plx_test::bytes_of;
using plx_test::present;
using plx_test::Step;

namespace {

using FakeBar = plx_test::RecordingBulkBar;

// Parked results are applied through the model, as the window does.
class ReplayingHost final : public plx_test::FakeRoadHost {
public:
    using FakeRoadHost::FakeRoadHost;
    // Noted in the call list before the replay itself, so expect_cleared can count it; the parked
    // callbacks then really run, through the model.
    void _replay_parked_results() override {
        calls << "replay";
        model._replay_parked_results();
    }
};

// Copied out by the run_dialog seam, because the checks run after the restore has returned. The
// counts start at -1, so a dialog that was not run can't pass for one that counted zero.
struct Seen {   // what the dialog showed
    int unknown = -1, occupied = -1, unreachable = -1;
    std::vector<OriginState> states;
    QStringList rows;
    int decoded = -1;
    bool uniform = false;
    QString restore_text;
};

// Runs the real restore over a real quarantine and replaces only its edges: the dialog's answer,
// the event pump, the thumbnail decoder and keep-awake. Tests step into a run through two hooks:
// after_dialog, once the origins are judged, and on_pump, while the files are moving.
class QuarantineRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        plx_i18n::set_language("en");
        QDir().mkpath(sandbox.data_home());
        RoadSeams s;
        // Counts the switches on and off separately. The comparison after the increment is only
        // there to answer true, meaning the request was granted.
        s.keep_awake = [this](bool on) { return ++(on ? awake_on : awake_off) > 0; };
        road = std::make_unique<RemovalRoad>(model, host, s);
        RestoreSeams rs;
        // Takes the place of showing the dialog: it reads what the finished dialog holds and
        // answers from `accept`. The cast relies on the restore passing no other kind of dialog
        // through this seam.
        rs.run_dialog = [this](QDialog* dialog) {
            auto* d = static_cast<RestoreQuarantineDialog*>(dialog);
            // Only the first four fields are given, so the others fall back to their defaults. A
            // second restore in the same test therefore starts with empty rows instead of adding
            // to the old ones.
            seen = {d->unknown_origin, d->occupied_origin, d->unreachable_origin, d->states()};
            for (int i = 0; i < d->list()->count(); ++i) seen.rows << d->list()->item(i)->text();
            seen.decoded = d->thumbs_decoded();
            seen.uniform = d->list()->uniformItemSizes();
            seen.restore_text = d->restore_button()->text();
            ++dialogs;
            // At this point the dialog has already judged the origins, so whatever the hook
            // changes on disk is news to the moves that follow.
            if (after_dialog) after_dialog();
            return accept ? QDialog::Accepted : QDialog::Rejected;
        };
        // The hook gets the running number of the pump, from 1. The restore pumps before it moves
        // a file, so in a plain run pump 2 comes when one file is home and the second has not gone
        // yet.
        rs.pump = [this] {
            ++pumps;
            if (on_pump) on_pump(pumps);
        };
        // A plain picture of the asked size, as the files in these tests hold patterned bytes and
        // not images.
        rs.decode = [](const QString&, int w, int h) -> CardThumbResult {
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            return image;
        };
        restore = std::make_unique<QuarantineRestore>(model, *road, host, bar, rs);
    }

    // A file written at `relative` and sent to the quarantine; answers (origin, quarantine path).
    std::pair<QString, QString> quarantine(const QString& relative, const QByteArray& bytes) {
        const QString origin = tree.write(relative, bytes);
        // Goes through the real removal, so the file and its index entry come about as they do in
        // use. A failure is an EXPECT because ASSERT can't be used in a function that returns a
        // value; the path is then empty.
        const TrashResult r = move_to_trash(origin, true);
        EXPECT_TRUE(r.ok());
        return {origin, r.quarantine_path.value_or(QString())};
    }
    static bool indexed(const QString& quarantined) {
        // The index is keyed by the file's name inside the quarantine, not by its full path.
        return _read_quarantine_index().origin(plx_const::base_name(quarantined)) != nullptr;
    }
    // Still waiting in the quarantine with its bytes and its origin recorded.
    static void expect_waiting(const QString& quarantined, const QByteArray& bytes) {
        EXPECT_EQ(bytes_of(quarantined), bytes) << quarantined.toStdString();
        EXPECT_TRUE(indexed(quarantined)) << quarantined.toStdString();
    }
    // The nth toast of a kind, counted from 0, or null when there are not that many. The pointer
    // goes into host.toasts, so it must not be kept across a clear or another restore.
    const plx_test::RoadToast* toast(const QString& kind, int nth = 0) const {
        // nth drops only when the kind matches, since && stops before it otherwise. With nth = 1,
        // the first warning compares 1 and leaves 0, and the second warning is the one returned.
        for (const auto& t : host.toasts)
            if (t.kind == kind && nth-- == 0) return &t;
        return nullptr;
    }
    // The state after exactly one run that got past the dialog: flags down, keep-awake released,
    // the bar given back and parked results replayed. The counters are totals for the whole test,
    // so this fails after two such runs.
    void expect_cleared() {
        EXPECT_FALSE(model._deleting);
        EXPECT_FALSE(model._removing);
        EXPECT_EQ(awake_on, 1);
        EXPECT_EQ(awake_off, 1);
        EXPECT_FALSE(bar.lent);
        EXPECT_EQ(bar.end_key, "bulk_restored");
        EXPECT_EQ(host.count("replay"), 1);
    }

    // Members are built in this order and destroyed in reverse. The sandbox comes first so that it
    // outlives everything that touches the data home, and restore and road go before the model,
    // host and bar they were made from.
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    ResultModel model;
    ReplayingHost host{model};
    FakeBar bar;
    int awake_on = 0, awake_off = 0;
    std::unique_ptr<RemovalRoad> road;
    std::unique_ptr<QuarantineRestore> restore;
    bool accept = true;
    int dialogs = 0;
    int pumps = 0;
    Seen seen;
    std::function<void()> after_dialog;
    std::function<void(int)> on_pump;
    // Three different contents, so that a file put back under another's name fails the comparison.
    const QByteArray A = plx_test::patterned_bytes(4000, 1), B = plx_test::patterned_bytes(5000, 2),
                     C = plx_test::patterned_bytes(6000, 3);
};

}  // namespace

TEST_F(QuarantineRestoreTest, EveryOriginFreeGoesHomeWithoutAQuestion) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    const auto [b, qb] = quarantine("album/b.jpg", B);
    const auto [c, qc] = quarantine("gone/deeper/c.jpg", C);
    QDir(tree.path("gone")).removeRecursively();   // a missing folder is made again
    // An answer is ready in case the folder question is asked. The folder still being empty at the
    // end shows that no file was sent there.
    host.picked = tree.mkdir("never-asked");

    restore->_restore_quarantined();
    ASSERT_EQ(dialogs, 1);
    EXPECT_EQ(seen.unknown + seen.occupied + seen.unreachable, 0);
    EXPECT_EQ(seen.restore_text, "Restore 3 files");
    EXPECT_EQ(seen.rows[0], "a.jpg\n→ " + tree.path("album"));
    EXPECT_EQ(seen.decoded, 3);
    EXPECT_EQ(bytes_of(a), A);
    EXPECT_EQ(bytes_of(b), B);
    EXPECT_EQ(bytes_of(c), C);
    EXPECT_TRUE(quarantined_files().empty());
    EXPECT_TRUE(QDir(host.picked).isEmpty());
    ASSERT_NE(toast("success"), nullptr);
    EXPECT_EQ(toast("success")->text,
              "Put back 3 of 3.  ·  re-scan to see them in the results");
    EXPECT_EQ(toast("warning"), nullptr);
    EXPECT_EQ(bar.total, 3);
    // Each step is the number of files finished before the next one goes, so three files give 0,
    // 1, 2. The full 3 arrives only with the end of the run.
    EXPECT_EQ(bar.steps, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(bar.end_n, 3);
    expect_cleared();
}

TEST_F(QuarantineRestoreTest, ATakenOriginWithTheQuestionCancelledStaysInQuarantine) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    const auto [b, qb] = quarantine("album/b.jpg", B);
    const auto [c, qc] = quarantine("album/c.jpg", C);
    // The quarantine has just emptied this path, so another file can now take it.
    tree.write("album/b.jpg", "someone else's b");
    host.picked.clear();   // the folder question cancelled

    restore->_restore_quarantined();
    EXPECT_EQ(seen.occupied, 1);
    // The states stand in the order of the rows, which is why the taken one is found at index 1 in
    // both.
    EXPECT_EQ(seen.states, (std::vector<OriginState>{OriginState::Free, OriginState::Taken, OriginState::Free}));
    // A row has a third line only when something stands in the way of its origin; a free origin
    // shows just the name and the folder.
    EXPECT_EQ(seen.rows[1], "b.jpg\n→ " + tree.path("album") + "\n" + plx_i18n::tr("quarantine_origin_taken"));
    EXPECT_EQ(bytes_of(a), A);
    EXPECT_EQ(bytes_of(c), C);
    EXPECT_EQ(bytes_of(b), "someone else's b");
    expect_waiting(qb, B);
    ASSERT_NE(toast("warning"), nullptr);
    EXPECT_EQ(toast("warning")->text,
              "Put back 2 of 3. The rest are still in quarantine.  ·  re-scan to see them in the results");
    EXPECT_EQ(toast("warning", 1), nullptr);   // skipped is not failed
    expect_cleared();
}

TEST_F(QuarantineRestoreTest, AnUnreachableOriginFailsWithoutAFallbackAndGoesThereWithOne) {
    const auto [a, qa] = quarantine("drive/photos/a.jpg", A);
    const auto [b, qb] = quarantine("album/b.jpg", B);
    // The drive's folder is now something that is not a folder.
    QDir(tree.path("drive")).removeRecursively();
    // A plain file now has the name of the parent folder, so drive/photos can't be made again.
    // That is what sets this case apart from a folder that is merely missing, which the restore
    // recreates.
    tree.write("drive", "not a folder");

    restore->_restore_quarantined();
    EXPECT_EQ(seen.unreachable, 1);
    EXPECT_EQ(seen.rows[0], "a.jpg\n→ " + tree.path("drive/photos") + "\n" +
                                plx_i18n::tr("quarantine_origin_unreachable"));
    EXPECT_EQ(bytes_of(b), B);
    expect_waiting(qa, A);
    // The first warning is the summary of the run; the second, at index 1, lists the files that
    // failed.
    ASSERT_NE(toast("warning", 1), nullptr);
    EXPECT_EQ(toast("warning", 1)->text, "1 file could not be put back and is still in quarantine:\na.jpg");

    // Again with a fallback folder that already holds an a.jpg: a free name, nothing overwritten.
    host.toasts.clear();
    const QString fallback = tree.mkdir("fallback");
    tree.write("fallback/a.jpg", "already here");
    host.picked = fallback;
    restore->_restore_quarantined();
    EXPECT_EQ(bytes_of(tree.path("fallback/a.jpg")), "already here");
    // The name a.jpg is taken in the fallback folder, so the file gets the next free one, a_1.jpg.
    EXPECT_EQ(bytes_of(tree.path("fallback/a_1.jpg")), A);
    EXPECT_TRUE(quarantined_files().empty());
    ASSERT_NE(toast("success"), nullptr);
    // The total counts only what was still waiting: b.jpg went home in the first run, which leaves
    // one file.
    EXPECT_EQ(toast("success")->text,
              "Put back 1 of 1.  ·  re-scan to see them in the results");
}

TEST_F(QuarantineRestoreTest, UnknownOriginsAskForAFolderAndCancellingTheDialogMovesNothing) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    // The index forgets a's origin.
    _forget_quarantine_origin(qa);
    accept = false;
    restore->_restore_quarantined();
    EXPECT_EQ(seen.unknown, 1);
    EXPECT_EQ(seen.rows[0], "a.jpg\n" + plx_i18n::tr("quarantine_origin_unknown"));
    EXPECT_EQ(bytes_of(qa), A);
    EXPECT_TRUE(host.toasts.empty());
    // A cancelled dialog ends the restore before the run begins, so neither the bar nor keep-awake
    // has been touched.
    EXPECT_EQ(bar.total, -1);
    EXPECT_EQ(awake_on, 0);

    accept = true;
    host.picked = tree.mkdir("chosen");
    restore->_restore_quarantined();
    // With no origin on record, the file lands directly in the chosen folder under its own name;
    // its old album folder plays no part.
    EXPECT_EQ(bytes_of(tree.path("chosen/a.jpg")), A);
    EXPECT_FALSE(present(qa));
}

TEST_F(QuarantineRestoreTest, StopPartWayLeavesTheRestInQuarantineWithTheirOrigins) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    const auto [b, qb] = quarantine("album/b.jpg", B);
    const auto [c, qc] = quarantine("album/c.jpg", C);
    on_pump = [this](int n) {
        if (n == 2) bar._bulk_bar_cancel();   // Stop while the second file is about to go
    };
    restore->_restore_quarantined();
    EXPECT_EQ(bytes_of(a), A);
    EXPECT_FALSE(present(b));
    expect_waiting(qb, B);
    expect_waiting(qc, C);
    ASSERT_NE(toast("warning"), nullptr);
    EXPECT_TRUE(toast("warning")->text.startsWith("Put back 1 of 3."));
    // The bar ends on the number of files really put back, not on the three it started with.
    EXPECT_EQ(bar.end_n, 1);
    expect_cleared();
}

TEST_F(QuarantineRestoreTest, ThumbnailsOnlyUpToTheLimit) {
    // Both sides of the limit. At the limit each item is decoded; with one more, none is, rather
    // than the first RESTORE_MAX_THUMBS of them. The list then also switches to uniform row
    // heights.
    for (int n : {RESTORE_MAX_THUMBS, RESTORE_MAX_THUMBS + 1}) {
        std::vector<QuarantineItem> items;
        // These paths are only names and no files are written: the decoder is replaced, and a
        // missing origin folder does not stop the dialog from listing the item.
        for (int i = 0; i < n; ++i) items.push_back({tree.path(QString("q/%1.jpg").arg(i)), tree.path(QString("o/%1.jpg").arg(i))});
        int decodes = 0;
        RestoreQuarantineDialog d(items, nullptr, [&](const QString&, int w, int h) -> CardThumbResult {
            ++decodes;
            EXPECT_EQ(QSize(w, h), QSize(40, 30));
            return QImage(w, h, QImage::Format_RGB32);
        });
        EXPECT_EQ(decodes, n <= RESTORE_MAX_THUMBS ? n : 0) << n;
        EXPECT_EQ(d.list()->uniformItemSizes(), n > RESTORE_MAX_THUMBS) << n;
        EXPECT_EQ(d.list()->count(), n);
    }
    // A file another program holds locked, or one that does not decode, has no icon.
    RestoreQuarantineDialog d({{"/q/locked.jpg", "/o/locked.jpg"}, {"/q/bad.jpg", ""}}, nullptr,
                              [](const QString& p, int, int) -> CardThumbResult {
                                  // The two ways to have no picture: the marker for a file in use,
                                  // and an empty result for one that can't be decoded.
                                  if (p.contains("locked")) return THUMB_IN_USE;
                                  return std::monostate{};
                              });
    EXPECT_TRUE(d.list()->item(0)->icon().isNull());
    EXPECT_TRUE(d.list()->item(1)->icon().isNull());
    // The tooltip gives the origin where one is known. This item has an empty origin, so it falls
    // back to the path in the quarantine.
    EXPECT_EQ(d.list()->item(1)->toolTip(), "/q/bad.jpg");
    EXPECT_EQ(d.list()->item(0)->toolTip(), "/o/locked.jpg");
}

TEST_F(QuarantineRestoreTest, OriginStatesAreJudgedOncePerFolderWithinTheListingCap) {
    // Folders past the cap are judged by single existence tests.
    std::vector<QuarantineItem> items;
    const QString root = tree.mkdir("many");
    // Three folders more than the cap, each with two files, so that both the sharing of one
    // folder's listing and the tests past the cap are used.
    for (int i = 0; i < RESTORE_LISTED_FOLDERS_CAP + 3; ++i) {
        const QString folder = QString("%1/f%2").arg(root).arg(i);
        items.push_back({"/q/x.jpg", folder + "/x.jpg"});
        items.push_back({"/q/y.jpg", folder + "/y.jpg"});
    }
    // Folder number cap + 1 lies past the listed ones, which are 0 to cap - 1, so only a single
    // existence test can find this file.
    tree.write(QString("many/f%1/y.jpg").arg(RESTORE_LISTED_FOLDERS_CAP + 1), "taken past the cap");
    tree.write("many/f0/x.jpg", "taken in a listed folder");
    // A relative origin names no place.
    items.push_back({"/q/z.jpg", "relative/z.jpg"});
    RestoreQuarantineDialog d(items, nullptr, [](const QString&, int, int) -> CardThumbResult { return {}; });
    EXPECT_EQ(d.folders_listed(), RESTORE_LISTED_FOLDERS_CAP);
    EXPECT_EQ(d.occupied_origin, 2);
    // The relative origin is counted as unknown, just like an item without any origin.
    EXPECT_EQ(d.unknown_origin, 1);
    EXPECT_EQ(d.states()[0], OriginState::Taken);
    // Folder i fills the places 2i (x.jpg) and 2i + 1 (y.jpg). If the cap were 10, the taken file
    // would be y.jpg of folder 11, at index 23.
    EXPECT_EQ(d.states()[std::size_t(2 * (RESTORE_LISTED_FOLDERS_CAP + 1) + 1)], OriginState::Taken);
}

TEST_F(QuarantineRestoreTest, AScanFinishingMeanwhileIsAppliedRightAfterTheRestore) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    const auto [b, qb] = quarantine("album/b.jpg", B);
    std::vector<std::pair<bool, bool>> applied;   // (a removal ran, a was back) when the result applied
    on_pump = [&](int n) {
        if (n != 1) return;
        // The path is copied into the capture because a C++17 lambda can't capture a structured
        // binding by its name. Parking answers true here because a removal is running; the
        // callback is then held back instead of being run at once.
        const bool parked = model._park_worker_result("done", [&, a = a] {
            applied.push_back({model._removal_in_progress(), present(a)});
        });
        EXPECT_TRUE(parked);
    };
    restore->_restore_quarantined();
    ASSERT_EQ(applied.size(), 1u);
    // The order matters: the removal flags come down and the files are home before the parked
    // result is applied, so the result sees the finished state.
    EXPECT_FALSE(applied[0].first);
    EXPECT_TRUE(applied[0].second);
    EXPECT_TRUE(model._parked_keys().empty());
}

TEST_F(QuarantineRestoreTest, ACloseAskedForMeanwhileHappensAfterTheRestore) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    on_pump = [this](int) {
        host.parked_close = QStringLiteral("close");
        bar._bulk_bar_cancel();   // the window's close also presses Stop
    };
    restore->_restore_quarantined();
    expect_waiting(qa, A);
    // The close is not carried out inside the restore itself. It is put off to a delayed call,
    // which the fake host holds until run_delayed.
    EXPECT_EQ(host.count("close"), 0);
    host.run_delayed();
    EXPECT_EQ(host.count("close"), 1);
}

TEST_F(QuarantineRestoreTest, WhileARemovalRunsOnlyTheWaitToastIsShown) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    // Set by hand to stand for a removal under way, and taken back before the second half, which
    // needs the restore to get past this check.
    model._deleting = true;
    restore->_restore_quarantined();
    model._deleting = false;
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(host.toasts.size(), 1u);
    EXPECT_EQ(host.toasts[0].text, plx_i18n::tr("toast_wait_pass"));
    expect_waiting(qa, A);

    host.toasts.clear();
    // Deleted behind the index's back, so an entry without a file is left. It must not count as
    // waiting.
    QFile::remove(qa);
    restore->_restore_quarantined();   // nothing waits
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(host.toasts.size(), 1u);
    EXPECT_EQ(host.toasts[0].text, "Nothing is waiting in quarantine.");
}

TEST_F(QuarantineRestoreTest, AnErrorInsideTheMoveStillClearsEverythingAndSaysNothing) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    // Thrown from the pump, so it strikes when the bar is lent and keep-awake is on. The restore
    // has to catch it and still undo both; if it got out, the test would fail here.
    on_pump = [](int) { throw std::runtime_error("injected"); };
    restore->_restore_quarantined();
    expect_cleared();
    EXPECT_TRUE(host.toasts.empty());
    expect_waiting(qa, A);
}

// ---- Faults injected into the moves ------------------------------------------------------------

TEST_F(QuarantineRestoreTest, AnOriginTakenAfterTheDialogIsNeverOverwritten) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    const auto [b, qb] = quarantine("album/b.jpg", B);
    // Taken while the dialog was open: the move passes over it.
    after_dialog = [a = a] {
        // NewOnly refuses a path that already exists, so opening it also proves that the origin
        // was still free when the dialog closed.
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::NewOnly));
        f.write("arrived meanwhile");
    };
    // Taken between the move's own check and its rename.
    plx_test::FaultySystem sys;
    // The intruding file appears at b only during the move, too late for any check made
    // beforehand. Only a rename that refuses to replace can keep its bytes.
    sys.intrude_at = b;
    restore->_restore_quarantined();
    EXPECT_EQ(bytes_of(a), "arrived meanwhile");
    EXPECT_EQ(bytes_of(b), sys.intruder);
    expect_waiting(qa, A);
    expect_waiting(qb, B);
    ASSERT_NE(toast("warning"), nullptr);
    EXPECT_TRUE(toast("warning")->text.startsWith("Put back 0 of 2."));
    // Both count as taken, not as failures: no failure warning.
    EXPECT_EQ(toast("warning", 1), nullptr);
}

TEST_F(QuarantineRestoreTest, ARaceLostAtTheOriginSendsTheFileToTheFallback) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    const auto [u, qu] = quarantine("album/u.jpg", B);
    _forget_quarantine_origin(qu);   // asks for a fallback
    host.picked = tree.mkdir("fallback");
    plx_test::FaultySystem sys;
    sys.intrude_at = a;
    restore->_restore_quarantined();
    EXPECT_EQ(bytes_of(a), sys.intruder);
    // The fallback was asked for because of u alone, yet it also serves a, whose own origin was
    // lost during the move.
    EXPECT_EQ(bytes_of(tree.path("fallback/a.jpg")), A);
    EXPECT_EQ(bytes_of(tree.path("fallback/u.jpg")), B);
    EXPECT_TRUE(quarantined_files().empty());
}

// One way for a move to fail: the step that breaks, the error it gives, and whether origin and
// quarantine count as separate volumes. The copy steps come into play only across volumes, where a
// rename can't do the move.
struct MoveFault {
    const char* name;
    Step step;
    int err;
    bool cross_volume;
};
const MoveFault MOVE_FAULTS[] = {
    {"permission_denied_at_origin", Step::Rename, EACCES, false},
    {"disk_full_across_volumes", Step::CopyWrite, ENOSPC, true},
    {"sync_fails_across_volumes", Step::CopySync, EIO, true},
};
// The fixture already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class MoveFaults : public QuarantineRestoreTest, public ::testing::WithParamInterface<MoveFault> {};

TEST_P(MoveFaults, AFailedMoveLeavesTheFileInQuarantineAndNamesIt) {
    const MoveFault& f = GetParam();
    const auto [a, qa] = quarantine("album/a.jpg", A);
    const auto [b, qb] = quarantine("album/b.jpg", B);
    // Made only after both files are in the quarantine. The faults apply from here on, and any
    // earlier they would hit the moves that set the test up.
    plx_test::FaultySystem sys;
    sys.fail_step = f.step;
    sys.fail_errno = f.err;
    sys.cross_volume = f.cross_volume;
    restore->_restore_quarantined();
    for (const auto& [origin, q, bytes] : {std::tuple{a, qa, A}, std::tuple{b, qb, B}}) {
        EXPECT_FALSE(present(origin)) << origin.toStdString();   // no partial copy left
        expect_waiting(q, bytes);
    }
    ASSERT_NE(toast("warning", 1), nullptr);
    // One message names both files, by their names in the quarantine, as that is where they still
    // are.
    EXPECT_EQ(toast("warning", 1)->text, "2 files could not be put back and are still in quarantine:\n" +
                                             plx_const::base_name(qa) + "\n" + plx_const::base_name(qb));
    expect_cleared();
}

TEST_P(MoveFaults, WithAFallbackTheFileGoesThereWhenOnlyTheOriginFails) {
    const MoveFault& f = GetParam();
    const auto [a, qa] = quarantine("album/a.jpg", A);
    const auto [u, qu] = quarantine("album/u.jpg", B);
    _forget_quarantine_origin(qu);
    host.picked = tree.mkdir("fallback");
    plx_test::FaultySystem sys;
    sys.fail_step = f.step;
    sys.fail_errno = f.err;
    sys.cross_volume = f.cross_volume;
    // Only the first attempt (a's move home) fails.
    sys.fail_until_call = 1;
    restore->_restore_quarantined();
    EXPECT_FALSE(present(a));
    // The error at the origin is not final while a fallback is there: a gets a second attempt,
    // which is past the one failing call, and so is u's move.
    EXPECT_EQ(bytes_of(tree.path("fallback/a.jpg")), A);
    EXPECT_EQ(bytes_of(tree.path("fallback/u.jpg")), B);
    EXPECT_TRUE(quarantined_files().empty());
}
// The names from the table become part of the test names, so they may hold only letters, digits
// and underscores, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Faults, MoveFaults, ::testing::ValuesIn(MOVE_FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuarantineRestoreTest, AQuarantinedFileGoneMeanwhileIsPassedOver) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    const auto [b, qb] = quarantine("album/b.jpg", B);
    // Removes the file but not its index entry, after the dialog has already listed it.
    after_dialog = [qa = qa] { QFile::remove(qa); };
    restore->_restore_quarantined();
    EXPECT_FALSE(present(a));
    EXPECT_EQ(bytes_of(b), B);
    ASSERT_NE(toast("warning"), nullptr);
    // The total stays at the two files the dialog offered, so the one passed over shows as not put
    // back.
    EXPECT_TRUE(toast("warning")->text.startsWith("Put back 1 of 2."));
    EXPECT_EQ(toast("warning", 1), nullptr);   // nothing failed
    EXPECT_TRUE(quarantined_files().empty());  // the dangling origin is pruned
}

namespace {

// The system, except that the process dies right after the first move home.
class DiesAfterFirstMove final : public RemovalSystem {
public:
    // Does the real rename first, so the file is home when the process ends and the code that
    // would update the index is not reached.
    FileResult rename_no_replace(const QString& from, const QString& to) override {
        const FileResult r = RemovalSystem::rename_no_replace(from, to);
        // _exit skips destructors and exit handlers, so nothing gets a chance to tidy up, as in a
        // crash. The code 7 differs from the 0 and 2 the child's body returns.
        if (r) ::_exit(7);
        return r;
    }
    // Puts this object in place of the real system for as long as it lives, so declaring one is
    // enough to arm it.
    plx_platform::Seam<RemovalSystem>::ScopedOverride scope{this};
};

}  // namespace

// args: the parent's data home.
PLX_CHILD_BODY(crash_between_move_home_and_index) {
    // The child is a process of its own and must be pointed at the parent's data home before it
    // reads the quarantine.
    qputenv("PLX_HOME", args[0].toUtf8());
    const std::vector<QuarantineItem> items = quarantined_files();
    // Two files are needed: one to be moved home and one to be left behind. Code 2 tells a wrong
    // setup from a crash that did not happen.
    if (items.size() != 2) return 2;
    DiesAfterFirstMove dies;
    restore_quarantined(items);
    // Reached only if no move succeeded, since the first success ends the process; the parent then
    // sees 0 instead of 7.
    return 0;
}

TEST_F(QuarantineRestoreTest, ACrashBetweenAMoveHomeAndTheIndexUpdateLosesNothing) {
    const auto [a, qa] = quarantine("album/a.jpg", A);
    const auto [b, qb] = quarantine("album/b.jpg", B);
    // The crash has to happen in a child, because _exit would take the whole test program with it.
    const plx_test::ChildResult r =
        plx_test::run_child("crash_between_move_home_and_index", {qEnvironmentVariable("PLX_HOME")});
    ASSERT_TRUE(r.exited_with(7)) << r.output.toStdString();
    EXPECT_EQ(bytes_of(a), A);
    EXPECT_TRUE(indexed(qa));   // the index was never updated
    expect_waiting(qb, B);
    // The next listing drops the origin of the file that is home already, and the rest still goes back.
    const auto album = plx_platform::entry_status(plx_const::folder_part(b), true);
    ASSERT_TRUE(album);
    // Listing is what repairs the index, so it must come before the check that a's entry is gone.
    // The item for b also carries the id of its origin folder, which is why the album's status is
    // read first.
    EXPECT_EQ(quarantined_files(), (std::vector<QuarantineItem>{{qb, b, plx_platform::folder_id(*album)}}));
    EXPECT_FALSE(indexed(qa));
    restore->_restore_quarantined();
    // A normal restore afterwards finishes the interrupted one, with no special recovery step.
    EXPECT_EQ(bytes_of(b), B);
}
