// A removal to the bin killed part-way: a child removes a few hundred files
// and is killed at a chosen step (before an act, between a trash record and
// its file's move, after the move, at a log line) or after a while. Every
// file must then be at its origin, or in the bin beside a whole record that
// names its origin, and the program's own restore brings each one back.

#include "core/file_identity.h"
#include "platform/recycle_bin.h"
#include "support/child_process.h"
#include "ui/removal/removal_test_support.h"
#include "ui/services/restore.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using namespace plx_ui;
using plx_test::Act;

namespace {

constexpr int FILES = 300;

QString going_path(const QString& root, int i) { return root + QStringLiteral("/src/IMG_%1.jpg").arg(i, 3, 10, QChar(u'0')); }
QString kept_path(const QString& root, int i) { return root + QStringLiteral("/keep/IMG_%1.jpg").arg(i, 3, 10, QChar(u'0')); }
QByteArray bytes_of_file(int i) { return plx_test::patterned_bytes(3000 + i, quint32(i + 1)); }

// args: the tree, the data folder whose Trash to use, and the kill: "act:<act>:<n>",
// "after:<ms>", or none when PLX_KILL_AT names a step.
PLX_CHILD_BODY(bin_removal_killed) {
    const QString root = args.value(0);
    qputenv("XDG_DATA_HOME", QFile::encodeName(args.value(1)));
    const QStringList kill = args.value(2).split(':');

    RemovalRequest req;
    for (int i = 0; i < FILES; ++i) {
        const QString going = going_path(root, i), kept = kept_path(root, i);
        req.cards.push_back(plx_test::card_of(going));
        req.dup_groups.push_back(plx_models::PhotoSet::plain({plx_test::photo_of(kept), plx_test::photo_of(going)}));
        for (const QString& p : {going, kept}) req.scanned_md5.insert(p, *plx_const::file_md5(p));
    }
    plx_test::FaultyActions actions;
    if (kill.value(0) == "act") {
        const Act act = kill.value(1) == "trash" ? Act::Trash : Act::Log;
        const int at = kill.value(2).toInt();
        actions.before = [act, at](Act a, const QString&, int call) {
            if (a == act && call == at) ::raise(SIGKILL);
        };
    } else if (kill.value(0) == "after") {
        const int ms = kill.value(1).toInt();
        std::thread([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::raise(SIGKILL);
        }).detach();
    }
    RemovalEnvironment env;
    env.actions = &actions;
    const RemovalOutcome out = _perform_removals(req, env);
    return out.removed.size() == FILES ? 0 : 1;
}

struct KillCase {
    const char* name;
    const char* kill;
};

const KillCase KILLS[] = {
    {"before_the_first_act", "act:trash:1"},
    {"before_an_act_mid_batch", "act:trash:150"},
    {"record_written_file_not_moved", "step:trash.recorded:100"},
    {"file_moved_nothing_else", "step:trash.moved:200"},
    {"at_a_log_line", "act:log:250"},
    {"after_a_short_while", "after:30"},
    {"after_a_longer_while", "after:90"},
    {"after_a_long_while", "after:250"},
};

class KilledRemoval : public ::testing::TestWithParam<KillCase> {
protected:
    plx_test::TempTree tree;
    QString data;   // holds the bin the child uses

    void SetUp() override {
        data = tree.mkdir("xdg");
        for (int i = 0; i < FILES; ++i) {
            tree.write(QStringLiteral("src/IMG_%1.jpg").arg(i, 3, 10, QChar(u'0')), bytes_of_file(i));
            tree.write(QStringLiteral("keep/IMG_%1.jpg").arg(i, 3, 10, QChar(u'0')), bytes_of_file(i));
        }
    }
    QString trash() const { return data + "/Trash"; }

    // The origin a record names (relative records do not occur in the home trash).
    static QString origin_in(const QString& record) {
        const QByteArray text = plx_test::bytes_of(record);
        if (!text.startsWith("[Trash Info]\n")) return {};
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith("Path=")) return QFile::decodeName(detail::trash_record_paths(line.mid(5)).value(0));
        return {};
    }
};

TEST_P(KilledRemoval, EveryFileIsAtItsOriginOrInTheBinWithARecordAndComesBack) {
    const QByteArray kill = GetParam().kill;
    const bool at_step = kill.startsWith("step:");
    // A named step: the child ends itself there (PLX_KILL_AT, read once at its start).
    if (at_step) qputenv("PLX_KILL_AT", kill.mid(5));
    const plx_test::ChildResult r =
        plx_test::run_child("bin_removal_killed", {tree.root(), data, at_step ? QString() : QString::fromLatin1(kill)});
    if (at_step) qunsetenv("PLX_KILL_AT");
    const bool timed = QByteArray(GetParam().kill).startsWith("after:");
    if (!timed) {
        EXPECT_FALSE(r.exited) << "the child was to be killed: " << r.output.toStdString();
    }

    // Every file in the bin lies beside a whole record naming a removed file.
    QHash<QString, QString> in_bin;   // origin → its path in the bin
    QDirIterator it(trash() + "/files", QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString origin = origin_in(trash() + "/info/" + it.fileName() + ".trashinfo");
        EXPECT_FALSE(origin.isEmpty()) << it.fileName().toStdString() << " lies in the bin without its record";
        in_bin.insert(origin, file);
    }
    QStringList gone;
    for (int i = 0; i < FILES; ++i) {
        const QString p = going_path(tree.root(), i);
        EXPECT_EQ(plx_test::bytes_of(kept_path(tree.root(), i)), bytes_of_file(i));
        if (plx_test::present(p)) {
            EXPECT_EQ(plx_test::bytes_of(p), bytes_of_file(i));
            EXPECT_FALSE(in_bin.contains(p));
            continue;
        }
        ASSERT_TRUE(in_bin.contains(p)) << p.toStdString() << " is neither at its origin nor in the bin";
        EXPECT_EQ(plx_test::bytes_of(in_bin.value(p)), bytes_of_file(i));
        gone << p;
    }
    if (!timed) {
        EXPECT_FALSE(gone.isEmpty() && QByteArray(GetParam().kill) != "act:trash:1");
    }

    // The program's own restore brings every one of them back.
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    const QStringList back = restore_from_trash(gone);
    qputenv("XDG_DATA_HOME", before);
    EXPECT_EQ(back.size(), gone.size());
    for (int i = 0; i < FILES; ++i) EXPECT_EQ(plx_test::bytes_of(going_path(tree.root(), i)), bytes_of_file(i));
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledRemoval, ::testing::ValuesIn(KILLS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
