// The split button's verb over every row of its table, and the burst runs of
// a day group.

#include "ui/results/set_actions.h"

#include "i18n/i18n.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

using namespace plx_ui;
using plx_models::PhotoList;
using plx_models::PhotoSet;

// Checks two functions through tables of cases: the one that picks the split button's verb for a
// set, and the one that cuts a day group into burst runs. Both are called directly on sets built
// from made-up records. The burst function gets its shot times through a callback, so the tests
// supply them from a hash. Runs are turned into short strings of names, which keeps the expected
// values readable.
plx_models::PhotoPtr file(const QString& path, const QString& camera = {}) {
    plx_models::PhotoFields f;
    f.path = path;
    f.size = 1000;
    f.camera = camera;
    return plx_models::make_photo(std::move(f));
}

// Numbering the paths makes every record a different file, so a set of n has n distinct members.
PhotoList files(int n) {
    PhotoList out;
    for (int i = 0; i < n; ++i) out.push_back(file(QStringLiteral("/p/%1.jpg").arg(i)));
    return out;
}

class SplitVerbTest : public ::testing::Test {
protected:
    // The expected button texts are English literals, so the language is fixed before the test
    // runs.
    void SetUp() override { plx_i18n::set_language("en"); }
};

TEST_F(SplitVerbTest, FirstMatchingRowDecides) {
    struct Case {
        const char* name;
        PhotoSet set;
        // How many copies can go, or empty when that is not known. Empty is not the same as zero,
        // which disables the button.
        std::optional<int> removable;
        SplitVerb want;
    };
    const SplitVerb clean_now{"clean", "Clean now", "danger", true, {}};
    const SplitVerb compare{"compare", "Compare", "primary", true, {}};
    // The rows lean on precedence. Zero removable wins even over a single file, which would
    // otherwise offer delete. For a plain set, three files with two removable means all but one
    // go, giving "Clean now"; five files with two removable leaves extra copies, so the number is
    // shown. A label with no rule of its own is handled like a plain set that shows its count.
    const Case cases[] = {
        {"nothing removable", PhotoSet::plain(files(3)), 0,
         {"clean", "Clean now", "danger", false,
          "Nothing here can be removed — every copy is protected or inside an archive."}},
        {"nothing removable wins over one file", PhotoSet::plain(files(1)), 0,
         {"clean", "Clean now", "danger", false,
          "Nothing here can be removed — every copy is protected or inside an archive."}},
        {"one file", PhotoSet::plain(files(1)), 1, {"delete", "Delete…", "danger", true, {}}},
        {"no members", PhotoSet::plain({}), std::nullopt, {"delete", "Delete…", "danger", true, {}}},
        {"unverified", PhotoSet::related(files(2), "unverified"), 1, compare},
        {"audio", PhotoSet::related(files(2), "audio"), 1, compare},
        {"day without bursts", PhotoSet::related(files(3), "exif-date"), 2,
         {"burstthin", "Keep one per burst", "ghost", false, "No bursts in this day — nothing to thin"}},
        {"place", PhotoSet::related(files(3), "gps"), 2, compare},
        {"ruled out", PhotoSet::related(files(2), "false-positive"), 1, compare},
        {"burst", PhotoSet::related(files(3), "burst"), 2, {"keepbest", "Auto-select", "ghost", true, {}}},
        {"renamed copies", PhotoSet::related(files(2), "filename"), 1, {"keepbest", "Auto-select", "ghost", true, {}}},
        {"plain, all but one go", PhotoSet::plain(files(3)), 2, clean_now},
        {"plain, count unknown", PhotoSet::plain(files(3)), std::nullopt, clean_now},
        {"plain, some stay", PhotoSet::plain(files(5)), 2, {"clean", "Clean 2", "danger", true, {}}},
        {"plain, large count grouped", PhotoSet::plain(files(1500)), 1200, {"clean", "Clean 1,200", "danger", true, {}}},
        {"unknown label cleans", PhotoSet::related(files(3), "similar"), 1, {"clean", "Clean 1", "danger", true, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(_split_verb(c.set, c.removable), c.want) << c.name;
}

// ---- Burst runs ------------------------------------------------------------------------

struct Shot {
    const char* name;
    // Left empty for a shot whose time is unknown; such a shot never gets into the hash of times.
    std::optional<double> ts;
    const char* camera = "";
};

QStringList names(const std::vector<PhotoList>& runs) {
    QStringList out;
    for (const PhotoList& run : runs) {
        QStringList one;
        // Cuts off the leading "/d/", so a run reads as its bare names joined by commas.
        for (const auto& p : run) one << p->path.mid(3);
        out << one.join(u',');
    }
    return out;
}

QStringList runs_of(std::initializer_list<Shot> shots, double gap = DAY_BURST_GAP) {
    PhotoList members;
    QHash<QString, double> times;
    for (const Shot& s : shots) {
        const QString path = QStringLiteral("/d/") + QString::fromUtf8(s.name);
        members.push_back(file(path, QString::fromUtf8(s.camera)));
        if (s.ts) times.insert(path, *s.ts);
    }
    const auto when = [&](const QString& path) -> std::optional<double> {
        // Needed because the hash's value() would return 0.0 for a missing path, which is a real
        // time in these cases and would pull the shot into a run.
        if (!times.contains(path)) return std::nullopt;
        return times.value(path);
    };
    return names(_day_bursts(PhotoSet::related(members, "exif-date"), gap, when));
}

TEST(DayBursts, RunsOfOneDay) {
    struct Case {
        const char* name;
        QStringList got;
        QStringList want;
    };
    // The default gap joins shots 3.0 s apart and cuts at 3.01. In the first case the steps of 1.5
    // and 3.0 s hold a, b and c together, while the lone shot is dropped since a run needs two. In
    // the last case every step is exactly 3 s, so only the span can cut: k at 30 s still belongs
    // to the run from a, and l at 33 s begins the next.
    const Case cases[] = {
        // A morning of shots: two bursts, a lone shot between them.
        {"two bursts and a single",
         runs_of({{"a", 100.0}, {"b", 101.5}, {"c", 104.5}, {"lone", 200.0}, {"d", 300.0}, {"e", 302.0}}),
         {"a,b,c", "d,e"}},
        {"order by time, then path", runs_of({{"z", 10.0}, {"y", 10.0}, {"x", 9.0}}), {"x,y,z"}},
        {"gap is inclusive", runs_of({{"a", 0.0}, {"b", 3.0}}), {"a,b"}},
        {"beyond the gap", runs_of({{"a", 0.0}, {"b", 3.01}}), {}},
        {"narrower gap", runs_of({{"a", 0.0}, {"b", 2.0}}, 1.0), {}},
        {"camera change cuts", runs_of({{"a", 0.0, "X"}, {"b", 1.0, "X"}, {"c", 2.0, "Y"}, {"d", 3.0, "Y"}}),
         {"a,b", "c,d"}},
        {"unknown cameras match each other", runs_of({{"a", 0.0}, {"b", 1.0}}), {"a,b"}},
        {"no time, no part", runs_of({{"a", 0.0}, {"b", std::nullopt}, {"c", 1.0}}), {"a,c"}},
        {"fewer than two times", runs_of({{"a", 0.0}, {"b", std::nullopt}}), {}},
        {"span longer than 30 s starts a new run",
         runs_of({{"a", 0.0}, {"b", 3.0}, {"c", 6.0}, {"d", 9.0}, {"e", 12.0}, {"f", 15.0}, {"g", 18.0},
                  {"h", 21.0}, {"i", 24.0}, {"j", 27.0}, {"k", 30.0}, {"l", 33.0}, {"m", 36.0}}),
         {"a,b,c,d,e,f,g,h,i,j,k", "l,m"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(DayBursts, RunsLongerThanTheBurstLimitAreDropped) {
    PhotoList members;
    QHash<QString, double> times;
    for (int i = 0; i < 301; ++i) {
        // Padding to four digits makes path order agree with time order.
        const QString path = QStringLiteral("/d/%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        members.push_back(file(path));
        // The last shot falls at 300 × 0.05 = 15 s, so neither the gap nor the 30 s span cuts the
        // run, and its length alone decides.
        times.insert(path, i * 0.05);   // 301 shots in 15 s
    }
    const auto when = [&](const QString& path) -> std::optional<double> { return times.value(path); };
    const PhotoSet set = PhotoSet::related(members, "exif-date");
    EXPECT_TRUE(_day_bursts(set, DAY_BURST_GAP, when).empty());
    // One shot fewer gives 300, which is within the limit, so the whole run comes back as one. A
    // run that is too long is dropped entirely, not shortened or split.
    members.pop_back();
    ASSERT_EQ(_day_bursts(PhotoSet::related(members, "exif-date"), DAY_BURST_GAP, when).size(), 1u);
}

}  // namespace
