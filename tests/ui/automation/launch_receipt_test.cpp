// The receipt of folders handed over by a second launch or named on the
// command line: what is added, what is reported, when the scan follows; and
// the hand-over written by another process, seen through the real directory
// watch.

#include "ui/automation/launch_receipt.h"

#include "background_fakes.h"
#include "core/data_home.h"
#include "i18n/i18n.h"
#include "support/child_process.h"
#include "support/temp_tree.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdlib>

namespace {

using plx_test::FakeBackground;

// Runs in the separate process that run_child starts under this name. The first argument is the
// data home to share with the running copy, the others are the folders to hand over.
PLX_CHILD_BODY(second_launch) {
    // As a second copy does: its own data home is the running copy's.
    setenv("PLX_HOME", args.at(0).toUtf8().constData(), 1);
    // mid(1) skips the data home, so only folders are handed over. Exit code 3 marks a refused
    // hand-over, and the parent test checks for 0.
    return plx_const::hand_launch_to_running_copy(args.mid(1)) ? 0 : 3;
}

// Members are built in the order they are declared. The receipt stands last because seams() reads
// tree.path() and its lambda works on mark and takes, which must all exist by then.
struct ReceiptRig {
    FakeBackground host;
    plx_test::TempTree tree;
    std::optional<QStringList> mark;   // what the next take answers
    int takes = 0;
    plx_ui::LaunchReceipt receipt{host, seams()};

    plx_ui::LaunchReceiptSeams seams() {
        plx_ui::LaunchReceiptSeams s;
        // The exchange gives the mark out once and leaves nullopt behind, so a second take without
        // a new mark answers as if there were none.
        s.take_mark = [this] {
            ++takes;
            return std::exchange(mark, std::nullopt);
        };
        s.mark_path = tree.path(QStringLiteral(".plovex_running.raise"));
        return s;
    }
    // English is fixed because toasts are compared word for word. The tree holds a folder, a
    // folder with a space in its name, a folder inside the first one, and a plain file.
    ReceiptRig() {
        plx_i18n::set_language(QStringLiteral("en"));
        QDir().mkpath(tree.path(QStringLiteral("a")));
        QDir().mkpath(tree.path(QStringLiteral("b c")));
        QDir().mkpath(tree.path(QStringLiteral("a/inner")));
        tree.write(QStringLiteral("photo.jpg"), "x");
    }
    QString dir(const char* name) { return tree.path(QString::fromUtf8(name)); }
    QStringList toast_texts() const {
        QStringList out;
        for (const auto& t : host.toasts) out << t.kind + u':' + t.text;
        return out;
    }
    // The list is moved out before it is walked, so a callback that queues another one changes
    // host.pending and not the list being iterated.
    void run_pending() {
        auto pending = std::move(host.pending);
        for (auto& fire : pending) fire();
    }
};

TEST(LaunchReceipt, MarksStaleOrEmpty) {
    ReceiptRig rig;
    rig.receipt._on_raise_mark();   // no mark, or a stale one
    EXPECT_TRUE(rig.host.calls.isEmpty());
    rig.mark = QStringList{};
    rig.receipt._on_raise_mark();   // a launch without folders
    // The whole call list is compared: an empty mark brings the window to the front and causes
    // neither a refresh nor a delayed scan.
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("front")});
    EXPECT_TRUE(rig.host.toasts.empty());
    EXPECT_TRUE(rig.host.pending.empty());
}

TEST(LaunchReceipt, AFolderAndAFileAddTheFolderWarnOnceAndScanLater) {
    ReceiptRig rig;
    // One real folder, one file and one path that was never created. The last two are both counted
    // as not being folders, which gives the 2 in the single warning.
    rig.mark = QStringList{rig.dir("a"), rig.dir("photo.jpg"), rig.dir("missing")};
    rig.receipt._on_raise_mark();
    EXPECT_EQ(rig.host.folders, QStringList{rig.dir("a")});
    EXPECT_EQ(rig.host.calls.first(), QStringLiteral("front"));
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("refresh")));
    EXPECT_EQ(rig.toast_texts(),
              QStringList{QStringLiteral("warning:2 of the paths given aren't folders — nothing was added for them")});
    // The scan is only queued at this point. run_pending() then fires the callback by hand, so the
    // test does not wait for the delay.
    EXPECT_EQ(rig.host.calls.last(), QStringLiteral("later:600"));
    rig.run_pending();
    EXPECT_EQ(rig.host.calls.last(), QStringLiteral("scan"));
}

TEST(LaunchReceipt, CoveredFoldersAddNothingButStillScan) {
    ReceiptRig rig;
    // The folder a is already in the list and a/inner lies beneath it, so neither counts as added:
    // the result is 0 and there is no refresh, yet one scan is queued.
    rig.host.folders = {rig.dir("a")};
    EXPECT_EQ(rig.receipt.receive_folders({rig.dir("a"), rig.dir("a/inner")}), 0);
    EXPECT_FALSE(rig.host.calls.contains(QStringLiteral("refresh")));
    EXPECT_EQ(rig.host.calls.last(), QStringLiteral("later:600"));
    EXPECT_TRUE(rig.host.toasts.empty());
    // With false as the second argument nothing is queued, so pending still holds just the entry
    // from the first call. An empty list queues nothing either.
    EXPECT_EQ(rig.receipt.receive_folders({rig.dir("a")}, false), 0);
    EXPECT_EQ(rig.host.pending.size(), 1u);   // no scan asked for
    EXPECT_EQ(rig.receipt.receive_folders({}), 0);
    EXPECT_EQ(rig.host.pending.size(), 1u);
}

TEST(LaunchReceipt, DuringAScanTheFoldersWaitForTheNextOne) {
    ReceiptRig rig;
    rig.host.scanning = true;
    EXPECT_EQ(rig.receipt.receive_folders({rig.dir("a")}), 1);
    EXPECT_EQ(rig.toast_texts(),
              QStringList{QStringLiteral("info:Added — they'll be in the next scan, not the one running now")});
    EXPECT_TRUE(rig.host.pending.empty());
    // The scan flag is cleared before the removal flag is set, so the second half shows that a
    // running removal holds back the scan by itself. The folder is still added.
    rig.host.scanning = false;
    rig.host.removal = true;
    EXPECT_EQ(rig.receipt.receive_folders({rig.dir("b c")}), 1);
    EXPECT_TRUE(rig.host.pending.empty());
}

TEST(LaunchReceipt, AModalWindowWhenTheDelayEndsOnlySaysSo) {
    ReceiptRig rig;
    rig.receipt.receive_folders({rig.dir("a")});
    // The modal flag goes up after the folder was received and before the callback fires, so the
    // test covers the check made when the delay ends.
    rig.host.modal = true;
    rig.run_pending();
    EXPECT_FALSE(rig.host.calls.contains(QStringLiteral("scan")));
    EXPECT_EQ(rig.toast_texts(),
              QStringList{QStringLiteral("info:Added — they'll be in the next scan, not the one running now")});
}

TEST(LaunchReceipt, TwoQuotedFoldersInOneArgument) {
    ReceiptRig rig;
    // Builds one string holding two quoted paths. It must split at the quotes and not at each
    // space, or "b c" would fall apart into two paths.
    const QString both = u'"' + rig.dir("a") + QStringLiteral("\" \"") + rig.dir("b c") + u'"';
    EXPECT_EQ(rig.receipt.receive_folders({both}), 2);
    EXPECT_EQ(rig.host.folders, (QStringList{rig.dir("a"), rig.dir("b c")}));
    EXPECT_TRUE(rig.host.toasts.empty());
}

TEST(LaunchReceipt, NoWatchWithoutTheMarksFolder) {
    FakeBackground host;
    plx_ui::LaunchReceiptSeams seams;
    // The parent folder of the mark does not exist, so there is nothing to watch and raise_watch()
    // stays null.
    seams.mark_path = QStringLiteral("/no/such/folder/.plovex_running.raise");
    plx_ui::LaunchReceipt receipt(host, seams);
    receipt._install_raise_watch();
    EXPECT_EQ(receipt.raise_watch(), nullptr);
}

// A second launch in another process writes the hand-over into a data home
// watched for real; the receipt takes it the way the program does.
TEST(LaunchReceiptEndToEnd, AnotherProcessHandsOverThroughTheDirectoryWatch) {
    plx_i18n::set_language(QStringLiteral("en"));
    FakeBackground host;
    plx_test::TempTree tree;
    QDir().mkpath(tree.path(QStringLiteral("lib")));
    plx_ui::LaunchReceipt receipt(host);   // the program's own mark path and reader
    // The watch is installed before the child starts, so that the child's write is a change the
    // watch can notice.
    receipt._install_raise_watch();
    ASSERT_NE(receipt.raise_watch(), nullptr);
    const QString home = QFileInfo(plx_const::raise_mark_path()).path();

    // The child gets the folder of this process's own mark path as its data home, so both sides
    // use the same mark. "gone" is never created, and only "lib" may end up in host.folders.
    const plx_test::ChildResult r =
        plx_test::run_child("second_launch", {home, tree.path(QStringLiteral("lib")), tree.path(QStringLiteral("gone"))});
    ASSERT_TRUE(r.exited_with(0)) << r.output.toStdString();
    // Watch notifications arrive only while events are processed, so the loop pumps them itself.
    // The ten second limit turns a lost notification into a failed check instead of a hang.
    QElapsedTimer clock;
    clock.start();
    while (host.pending.empty() && clock.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(host.calls.first(), QStringLiteral("front"));
    EXPECT_EQ(host.folders, QStringList{tree.path(QStringLiteral("lib"))});
    ASSERT_EQ(host.pending.size(), 1u);
    EXPECT_FALSE(QFile::exists(plx_const::raise_mark_path()));   // one-shot

    // A stale mark (two minutes old) is dropped without a word.
    host.calls.clear();
    // Written by hand in place of a second launch, with a time 120 seconds in the past.
    QFile stale(plx_const::raise_mark_path());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QStringLiteral(R"({"folders": ["%1"], "at": %2})")
                    .arg(tree.path(QStringLiteral("lib")))
                    .arg(QDateTime::currentSecsSinceEpoch() - 120)
                    .toUtf8());
    // Closing flushes the buffered text to disk before the loop below processes events, so the
    // receipt cannot be told of the mark while it is half written.
    stale.close();
    clock.restart();
    // No host call is expected here, so the loop waits for the mark to disappear. The call list
    // was cleared above, and must still be empty afterwards.
    while (QFile::exists(plx_const::raise_mark_path()) && clock.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(QFile::exists(plx_const::raise_mark_path()));
    EXPECT_TRUE(host.calls.isEmpty());
}

}  // namespace
