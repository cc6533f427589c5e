// Removals killed half-way and removals on a full disk. A child process runs
// the removal engine on real files and is killed at a named step or at a
// random moment; a fresh child then does what the restarted program does
// (lists the quarantine, settling what the killed run left open, and puts
// every file back). Afterwards every file is at its origin with the bytes it
// had, or, moved to a folder, whole at its destination: never lost, never a
// part under its final name, never without a way home.

#include "ui/removal/removal_test_support.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/quarantine_intents.h"
#include "ui/services/restore.h"

#include "support/child_process.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sched.h>
#include <sys/mount.h>

using namespace plx_ui;
using plx_test::bytes_of;
using plx_test::present;

namespace {

// ---- The routes, as the killed child runs them -----------------------------------------------

// One way a removal sends files off. A route the tests do not know yet joins
// by a row in ROUTES and, unless it is the bin's (the request's default), a
// branch in request_for(); files left in the bin come back through the
// restarted program's pull from the bin.
struct KillRoute {
    const char* name;
    bool moves_to_folder;   // the file may stay whole at its destination
    bool across_volumes;    // renames refused: every move is a copy
    bool other_volume;      // the destination lies on another volume
};
const KillRoute ROUTES[] = {
    {"quarantine", false, false, false},
    {"folder", true, false, false},
    {"folder_across", true, true, false},
    {"folder_other_volume", true, false, true},
    {"link", false, false, false},
};

// A folder for destinations on another volume than the test's files: the
// shared-memory file system, where there is one.
constexpr char OTHER_VOLUME[] = "/dev/shm";

// The bin: no kill table of its own here (the bin's kills have their own
// suite), only the full disk below.
const KillRoute BIN_ROUTE{"bin", false, false, false};

const KillRoute* route_named(const QString& name) {
    if (name == QLatin1String(BIN_ROUTE.name)) return &BIN_ROUTE;
    for (const KillRoute& r : ROUTES)
        if (name == QLatin1String(r.name)) return &r;
    return nullptr;
}

// Every child takes the parent's data home, home and bin, so that one
// quarantine, one log and one trash serve the killed run and the restart.
const char* const SHARED_ENV[] = {"PLX_HOME", "HOME", "XDG_DATA_HOME"};

QStringList with_shared_home(QStringList args) {
    for (const char* name : SHARED_ENV) args.prepend(qEnvironmentVariable(name));
    return args;
}

// The child's arguments after the shared ones, which it takes on first:
// before anything reads them.
QStringList adopt_shared_home(const QStringList& args) {
    const int n = int(std::size(SHARED_ENV));
    for (int i = 0; i < n && i < args.size(); ++i) qputenv(SHARED_ENV[n - 1 - i], args[i].toUtf8());
    return args.mid(n);
}

QStringList read_manifest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// `aside`: the destination folder (folder routes) or the folder of the kept
// copies, one per file under the same name (the link route).
RemovalRequest request_for(const KillRoute& route, const QStringList& files, const QString& aside) {
    RemovalRequest req;
    for (const QString& f : files) req.cards.push_back(plx_test::card_of(f));
    const QString name = QLatin1String(route.name);
    if (name == u"quarantine") {
        req.action = QStringLiteral("quarantined");
        req.force_quarantine = true;
    } else if (name.startsWith(u"folder")) {
        req.action = QStringLiteral("moved");
        req.move_route = true;
        req.move_dest = aside;
    } else if (name == u"link") {
        req.action = QStringLiteral("linked");
        std::vector<plx_models::PhotoSet> sets;
        for (const QString& f : files)
            sets.push_back(plx_models::PhotoSet::plain(
                {plx_test::photo_of(aside + u'/' + plx_const::base_name(f)), plx_test::photo_of(f)}));
        req.link_targets = _link_targets_for(req.cards, sets);
    }
    return req;
}

// args: route, manifest of the files, the folder aside. Says "go" when the
// removal starts; the kill is timed from there.
PLX_CHILD_BODY(remove_listed) {
    const QStringList own = adopt_shared_home(args);
    const KillRoute* route = route_named(own.value(0));
    if (!route) return 2;
    const QStringList files = read_manifest(own.value(1));
    RemovalRequest req = request_for(*route, files, own.value(2));
    std::optional<plx_test::FaultySystem> across;
    if (route->across_volumes) across.emplace().cross_volume = true;
    std::fputs("go\n", stdout);
    std::fflush(stdout);
    const RemovalOutcome out = _perform_removals(req);
    std::printf("removed %d, %d to the bin instead of linked\n", int(out.removed.size()), out.counters.link_fallbacks);
    // Every file of these libraries has a kept copy of its bytes to be linked to.
    return out.removed.size() == files.size() && out.counters.link_fallbacks == 0 ? 0 : 1;
}

// The restarted program: lists the quarantine and puts everything back, and
// pulls back from the bin the files of the manifest (args) that are missing.
PLX_CHILD_BODY(restore_everything) {
    const QStringList own = adopt_shared_home(args);
    const std::vector<QuarantineItem> items = quarantined_files();
    for (const QuarantineItem& i : items) std::printf("listed %s\n", plx_const::base_name(i.path).toUtf8().constData());
    const RestoreOutcome out = restore_quarantined(items);
    QStringList missing;
    for (const QString& f : read_manifest(own.value(0)))
        if (!present(f)) missing << f;
    const QStringList from_bin = missing.isEmpty() ? QStringList() : restore_from_trash(missing);
    std::printf("restored %d skipped %d failed %d, %d from the bin\n", int(out.restored.size()),
                int(out.skipped.size()), int(out.failed.size()), int(from_bin.size()));
    return 0;
}

// ---- The parent's side ---------------------------------------------------------------------------

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return h.result();
}

// Sets an environment variable for the children started while it lives.
class ChildEnv {
public:
    ChildEnv(const char* name, const QByteArray& value) : name_(name) { qputenv(name, value); }
    ~ChildEnv() { qunsetenv(name_); }
    ChildEnv(const ChildEnv&) = delete;
    ChildEnv& operator=(const ChildEnv&) = delete;

private:
    const char* name_;
};

class RemovalKills : public ::testing::Test {
protected:
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;

    struct Library {
        QString folder;                 // the files' own folder
        QString aside;                  // destination, or the kept copies
        QString manifest;
        QStringList files;
        QHash<QString, QByteArray> digests;
        std::shared_ptr<QTemporaryDir> elsewhere;   // `aside` on another volume
    };

    // Another volume than the test's files, or nothing.
    std::shared_ptr<QTemporaryDir> other_volume() const {
        const auto here = plx_platform::entry_status(tree.root(), true);
        const auto there = plx_platform::entry_status(QString::fromLatin1(OTHER_VOLUME), true);
        if (!here || !there || here->id.device == there->id.device) return nullptr;
        auto dir = std::make_shared<QTemporaryDir>(QString::fromLatin1(OTHER_VOLUME) + "/plx_kill_XXXXXX");
        return dir->isValid() ? dir : nullptr;
    }

    void SetUp() override { QDir().mkpath(sandbox.data_home()); }

    // `count` files of distinct bytes; a few span several copy pieces.
    Library make_library(const QString& name, int count, bool with_keepers = false, bool elsewhere = false) {
        Library lib;
        lib.folder = tree.mkdir(name + "/photos");
        lib.aside = tree.mkdir(name + "/aside");
        if (elsewhere && (lib.elsewhere = other_volume())) lib.aside = lib.elsewhere->path();
        QByteArray manifest;
        for (int i = 0; i < count; ++i) {
            const qsizetype size = i % 40 == 1 ? detail::MOVE_COPY_CHUNK * 2 + 333 : 4096 + i;
            const QByteArray bytes = plx_test::patterned_bytes(size, quint32(i + 1));
            const QString rel = QStringLiteral("%1/photos/IMG_%2.jpg").arg(name).arg(i, 4, 10, QChar(u'0'));
            const QString path = tree.write(rel, bytes);
            if (with_keepers)
                tree.write(QStringLiteral("%1/aside/IMG_%2.jpg").arg(name).arg(i, 4, 10, QChar(u'0')), bytes);
            lib.files << path;
            lib.digests.insert(path, digest(path));
            manifest += QFile::encodeName(path) + '\n';
        }
        lib.manifest = tree.write(name + "/manifest", manifest);
        return lib;
    }

    static QStringList listed_by(const plx_test::ChildResult& r) {
        QStringList out;
        for (const QByteArray& line : r.output.split('\n'))
            if (line.startsWith("listed ")) out << QString::fromUtf8(line.mid(7));
        return out;
    }

    // The restarted program's restore, then: every file home, or (a folder
    // route) whole at its destination; no part under a final name.
    void expect_every_file_home(const Library& lib, const KillRoute& route) {
        const plx_test::ChildResult again = plx_test::run_child("restore_everything", with_shared_home({lib.manifest}));
        ASSERT_TRUE(again.exited_with(0)) << again.output.toStdString();
        for (const QString& name : listed_by(again))
            EXPECT_FALSE(is_quarantine_own_name(name)) << name.toStdString() << " was offered as a quarantined file";
        int at_home = 0, at_destination = 0;
        for (const QString& f : lib.files) {
            const QByteArray want = lib.digests.value(f);
            const QString there = lib.aside + u'/' + plx_const::base_name(f);
            const bool home = digest(f) == want;
            const bool moved = route.moves_to_folder && digest(there) == want;
            EXPECT_TRUE(home || moved) << f.toStdString() << " is neither home nor whole where it went";
            if (route.moves_to_folder && present(there))
                EXPECT_EQ(digest(there), want) << there.toStdString() << " holds a part of the file";
            at_home += home;
            at_destination += moved && !home;
        }
        EXPECT_EQ(at_home + at_destination, lib.files.size());
        // Nothing is left in the quarantine but the program's own files.
        for (const QString& name : plx_test::entries(plx_const::QUARANTINE_DIR()))
            EXPECT_TRUE(is_quarantine_own_name(name)) << name.toStdString() << " stayed in the quarantine";
    }
};

// ---- Killed at a named step -------------------------------------------------------------------

struct StepCase {
    const char* name;
    const char* route;
    const char* kill_at;   // PLX_KILL_AT
};

// The second file is where the kill lands, so one file went before it.
const StepCase STEP_CASES[] = {
    {"quarantine_intent_written_file_not_moved", "quarantine", "quarantine.intended:2"},
    {"quarantine_moved_origin_not_in_the_index", "quarantine", "quarantine.moved:2"},
    {"quarantine_all_moved_index_half_written", "quarantine", "atomic_write.before_rename"},
    {"quarantine_across_volumes_copy_half_made", "quarantine_across", "move.copying:2"},
    {"quarantine_across_volumes_copy_whole_source_kept", "quarantine_across", "move.copied"},
    {"folder_across_volumes_copy_half_made", "folder_across", "move.copying:2"},
    {"folder_across_volumes_copy_whole_source_kept", "folder_across", "move.copied"},
    {"link_made_under_its_temporary_name", "link", "link.temp_made:2"},
};

class RemovalKilledAtAStep : public RemovalKills, public ::testing::WithParamInterface<StepCase> {};

}  // namespace

// A quarantine across volumes: renames refused, every file copied in.
PLX_CHILD_BODY(quarantine_listed_across) {
    const QStringList own = adopt_shared_home(args);
    plx_test::FaultySystem across;
    across.cross_volume = true;
    const QStringList files = read_manifest(own.value(0));
    const RemovalOutcome out = _perform_removals(request_for(ROUTES[0], files, {}));
    return out.removed.size() == files.size() ? 0 : 1;
}

TEST_P(RemovalKilledAtAStep, EveryFileComesHomeWhole) {
    const StepCase& c = GetParam();
    const QString route_name = QString::fromLatin1(c.route);
    const bool quarantine_across = route_name == u"quarantine_across";
    const KillRoute& route = quarantine_across ? ROUTES[0] : *route_named(route_name);
    const Library lib = make_library(QStringLiteral("lib"), 3, route_name == u"link");
    plx_test::ChildResult r;
    {
        ChildEnv kill("PLX_KILL_AT", c.kill_at);
        r = quarantine_across
                ? plx_test::run_child("quarantine_listed_across", with_shared_home({lib.manifest}))
                : plx_test::run_child("remove_listed", with_shared_home({route_name, lib.manifest, lib.aside}));
    }
    ASSERT_TRUE(r.killed) << "the step was never reached: " << r.output.toStdString();
    if (QByteArray(c.kill_at).startsWith("atomic_write")) {
        // The scene of a kill in the index's write: its temporary is left.
        const QStringList here = plx_test::entries(plx_const::QUARANTINE_DIR());
        EXPECT_EQ(here.filter(QRegularExpression("^_origins\\.json\\..*\\.tmp$")).size(), 1)
            << here.join(' ').toStdString();
    }
    if (route.moves_to_folder) {
        // A move across volumes shows no file under its final name until it is whole.
        for (const QString& name : plx_test::entries(lib.aside))
            if (!plx_const::link_temp_age(name, 0.0))
                EXPECT_EQ(digest(lib.aside + u'/' + name), lib.digests.value(lib.folder + u'/' + name))
                    << name.toStdString();
    }
    expect_every_file_home(lib, route);
}

INSTANTIATE_TEST_SUITE_P(Steps, RemovalKilledAtAStep, ::testing::ValuesIn(STEP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Killed at random moments -------------------------------------------------------------------

class RemovalKilledAtRandom : public RemovalKills, public ::testing::WithParamInterface<KillRoute> {};

TEST_P(RemovalKilledAtRandom, TenKillsOfTwoHundredFilesLoseNothing) {
    const KillRoute& route = GetParam();
    const bool keepers = QLatin1String(route.name) == u"link";
    if (route.other_volume && !other_volume()) GTEST_SKIP() << "no other volume to move to";
    // One whole run first: the route works, and its length bounds the kills.
    double whole_ms = 0;
    {
        const Library lib = make_library(QStringLiteral("whole"), 200, keepers, route.other_volume);
        const plx_test::ChildResult r = plx_test::run_child_killed_after(
            "remove_listed", with_shared_home({QLatin1String(route.name), lib.manifest, lib.aside}), "go\n", 1 << 30,
            &whole_ms);
        ASSERT_TRUE(r.exited_with(0)) << r.output.toStdString();
    }
    // Ten kills that land inside the removal: a run that ends before its
    // kill tells how long runs take now, and the moments are drawn from that.
    QRandomGenerator& random = *QRandomGenerator::global();
    double bound_ms = whole_ms;
    int killed = 0;
    for (int attempt = 0; killed < 10 && attempt < 40; ++attempt) {
        const int delay = int(random.bounded(std::max(1.0, bound_ms)));
        SCOPED_TRACE(QStringLiteral("attempt %1, killed %2 ms after the start").arg(attempt).arg(delay).toStdString());
        QDir(plx_const::QUARANTINE_DIR()).removeRecursively();
        const Library lib = make_library(QStringLiteral("k%1").arg(attempt), 200, keepers, route.other_volume);
        double ran_ms = 0;
        const plx_test::ChildResult r = plx_test::run_child_killed_after(
            "remove_listed", with_shared_home({QLatin1String(route.name), lib.manifest, lib.aside}), "go\n", delay,
            &ran_ms);
        ASSERT_TRUE(r.killed || r.exited_with(0)) << r.output.toStdString();
        if (r.killed) ++killed;
        else bound_ms = std::min(bound_ms, ran_ms * 0.9);
        expect_every_file_home(lib, route);
        if (HasFailure()) return;
    }
    EXPECT_EQ(killed, 10);
}

INSTANTIATE_TEST_SUITE_P(Routes, RemovalKilledAtRandom, ::testing::ValuesIn(ROUTES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A full disk ------------------------------------------------------------------------------

namespace {

// The routes whose way home lies on the volume they fill.
const char* const FULL_DISK_ROUTES[] = {"quarantine", "bin"};

// args: a route. In a private mount namespace, a small tmpfs over the data
// home (owner-only: a home others can write to is not used) holds the files
// and the bin too, filled to the last byte; then the removal of four files.
// Exit 77: no mount namespace here.
PLX_CHILD_BODY(remove_on_a_full_volume) {
    const KillRoute* route = route_named(args.value(0));
    if (!route) return 2;
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    const QString home = plx_const::HOME_DIR();
    if (::mount("tmpfs", QFile::encodeName(home).constData(), "tmpfs", 0, "size=2m,mode=0700") != 0) return 77;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/xdg-data"));
    QDir().mkpath(home + "/xdg-data");
    QStringList failures;
    auto check = [&](bool ok, const QString& what) {
        if (!ok) failures << what;
    };
    QDir().mkpath(home + "/photos");
    QDir().mkpath(plx_const::QUARANTINE_DIR());
    QStringList files;
    QHash<QString, QByteArray> digests;
    for (int i = 0; i < 4; ++i) {
        const QString path = home + QStringLiteral("/photos/%1.jpg").arg(QChar(u'a' + i));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(plx_test::patterned_bytes(65536, quint32(i + 7))) != 65536)
            return 3;
        f.close();
        files << path;
        digests.insert(path, digest(path));
    }
    {
        QFile filler(home + "/filler");
        if (!filler.open(QIODevice::WriteOnly)) return 3;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const RemovalOutcome out = _perform_removals(request_for(*route, files, {}));
    check(out.stop == RemovalStop::DiskFull, QStringLiteral("the batch did not stop for the full disk"));
    check(out.removed.isEmpty(), QStringLiteral("reported as removed: %1").arg(out.removed.join(u' ')));
    check(out.batch.disk_full.has_value(), QStringLiteral("the batch holds no disk-full error"));
    check(out.failures.size() == 1 && out.failures.front().startsWith(u"a.jpg: "),
          QStringLiteral("failures: %1").arg(out.failures.join(u'|')));
    for (const QString& f : files) check(digest(f) == digests.value(f), f + QStringLiteral(" is not whole at home"));
    for (const QString& name : plx_test::entries(plx_const::QUARANTINE_DIR()))
        check(is_quarantine_own_name(name), name + QStringLiteral(" entered the quarantine"));
    check(quarantined_files().empty(), QStringLiteral("the quarantine lists files"));
    if (failures.isEmpty()) return 0;
    std::fputs(failures.join(u'\n').toUtf8().constData(), stdout);
    return 1;
}

}  // namespace

TEST_F(RemovalKills, AFullDiskStopsTheBatchBeforeAnyFileLeavesWithoutItsWayHome) {
    if (!plx_test::running_as_root()) GTEST_SKIP() << "mounting a small full volume needs root";
    for (const char* route : FULL_DISK_ROUTES) {
        SCOPED_TRACE(route);
        const plx_test::ChildResult r = plx_test::run_child("remove_on_a_full_volume", {QString::fromLatin1(route)});
        if (r.exited_with(77)) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
    }
}
