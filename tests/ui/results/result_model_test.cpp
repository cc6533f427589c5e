// The set model: cleaning late results, the scan-history record, parked
// results, the set key, and the counting queries over the sets.

#include "support/log_lines.h"
#include "ui/results/result_model.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace plx_ui;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// Fills a ResultModel's fields by hand and checks what its queries and clean-up steps give back.
// Each test builds its own model, so nothing carries over between tests. Records and sets come
// from the small builders here, and make_set_list wraps the sets in a shared list. Comparing two
// lists or two list entries therefore asks whether they are the same object, not whether they look
// alike. Within a test the order of steps matters: flags and fields are changed between calls, and
// later expectations build on the earlier ones.
PhotoPtr rec(const QString& path, std::int64_t size = 100) {
    return plx_models::make_photo({.path = path, .size = size, .width = 10, .height = 10, .mtime = 1.0});
}

PhotoSet plain(std::initializer_list<PhotoPtr> members) { return PhotoSet::plain(PhotoList(members)); }
// Every labelled set gets the same fixed title, which the cleaning test looks for again on a set
// that had to be rebuilt.
PhotoSet labelled(const char* label, std::initializer_list<PhotoPtr> members) {
    return PhotoSet::related(PhotoList(members), QString::fromLatin1(label), QStringLiteral("title"));
}

// Keeps the member order, so comparing against a list also checks that order.
QStringList paths_of(const PhotoSet& set) {
    QStringList out;
    for (const auto& p : set) out << p->path;
    return out;
}

}  // namespace

// ---- Cleaning late results ------------------------------------------------------------

TEST(ResultModelClean, RemovedFilesLeaveEverySetAndSetsUnderTwoGo) {
    ResultModel m;
    const auto a = rec("/p/a.jpg"), b = rec("/p/b.jpg"), c = rec("/p/c.jpg"), d = rec("/p/d.jpg"), e = rec("/p/e.jpg");
    const SetListPtr in = make_set_list(std::vector<PhotoSet>{plain({a, b, c}), labelled("burst", {c, d, e}), plain({d, e})});
    EXPECT_EQ(m._drop_removed(in), in) << "nothing removed: the very same list";

    // The first path is spelled with a "./" on purpose: it matches /p/c.jpg only if both sides are
    // normalised before they are compared.
    m._removed_paths = {QStringLiteral("/p/./c.jpg"), QStringLiteral("/p/e.jpg")};   // compared as keys
    const SetListPtr out = m._drop_removed(in);
    ASSERT_EQ(out->size(), 1u) << "the burst keeps only d, the pair loses e";
    EXPECT_EQ(paths_of(*out->at(0)), (QStringList{"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_FALSE(out->at(0)->is_related);

    // This replaces the earlier marks, and cleaning starts again from the unchanged input, so c
    // and e are back. Only the first set holds a; it shrinks to b and c, which is still enough to
    // stay, so all three sets remain.
    m._removed_paths = {QStringLiteral("/p/a.jpg")};
    const SetListPtr kept = m._drop_removed(in);
    ASSERT_EQ(kept->size(), 3u);
    EXPECT_EQ(kept->at(1), in->at(1)) << "an untouched set stays the same set";
    // Without d the burst keeps c and e, while the last pair is down to e and goes. The first set
    // is untouched, so the burst is still at index 1. It had to be rebuilt, and must carry over
    // its related flag, label and title.
    m._removed_paths = {QStringLiteral("/p/d.jpg")};
    const SetListPtr without_d = m._drop_removed(in);
    const PhotoSet& burst = *without_d->at(1);
    EXPECT_TRUE(burst.is_related);
    EXPECT_EQ(burst.label, "burst");
    EXPECT_EQ(burst.title, "title");
    EXPECT_EQ(paths_of(burst), (QStringList{"/p/c.jpg", "/p/e.jpg"}));
}

TEST(ResultModelClean, AiSetsAreRecognisedByPathSubset) {
    const auto a = rec("/p/a"), b = rec("/p/b"), c = rec("/p/c"), d = rec("/p/d");
    const SetListPtr in = make_set_list(std::vector<PhotoSet>{plain({a, b}), plain({b, c, d}), plain({c, d})});
    // The first AI set also names x, which no set in the list holds. {a, b} still counts as found
    // by AI, because being contained in an AI set is enough and equality is not needed.
    const std::vector<QSet<QString>> ai = {{"/p/a", "/p/b", "/p/x"}, {"/p/c", "/p/d"}};
    const SetListPtr found = ResultModel::_ai_sets_of(in, ai);
    ASSERT_EQ(found->size(), 2u) << "{b, c, d} spans two AI sets: not AI-found";
    EXPECT_EQ(found->at(0), in->at(0));
    EXPECT_EQ(found->at(1), in->at(2));
    // With no AI sets the answer is an empty list, not a null pointer, so callers can go on using
    // it directly.
    EXPECT_TRUE(ResultModel::_ai_sets_of(in, {})->empty());
}

// ---- Set key --------------------------------------------------------------------------

TEST(ResultModelSetKey, SameMembersShareAKeyWhateverTheirOrderOrLabel) {
    const auto a = rec("/p/a"), b = rec("/p/b"), c = rec("/p/c");
    // The second set differs in three ways that must not matter: member order, label, and the
    // spelling of a's path.
    const auto k1 = _set_key(plain({a, b})), k2 = _set_key(labelled("burst", {b, rec("/p/./a")}));
    ASSERT_TRUE(k1 && k2);
    EXPECT_EQ(*k1, *k2);
    EXPECT_FALSE(*k1 == *_set_key(plain({a, b, c}))) << "a gained member makes a new key";
    // A set without members has no key at all. The result is an optional, so code that may meet an
    // empty set has to test it before dereferencing.
    EXPECT_FALSE(_set_key(PhotoSet{}));
}

// ---- Scan history -----------------------------------------------------------------------

TEST(ResultModelHistory, RecordKeysComeInTheReadersOrderWithTheirFallbacks) {
    HistoryFacts f;
    f.timestamp = QStringLiteral("2026-12-15 20:01");
    f.folders = {QStringLiteral("/a"), QStringLiteral("/b c")};
    // Zero stands for a total that is not known, so files_scanned falls back to the 17 records.
    // The zero in ran_at works the same way and gives way to the scan strength of 85.
    f.file_total = 0;
    f.records = 17;
    f.counted = {3, 5, 4096};
    f.ran_at = 0;
    f.scan_strength = 85;
    f.elapsed_s = 12.346;
    f.quick = true;
    const plx_json::Object r = _history_record(f);
    QStringList keys;
    for (const auto& member : r) keys << member.key();
    // Collected in the order the object yields them, so a key inserted at another place fails here
    // even if all keys are present.
    EXPECT_EQ(keys, (QStringList{"timestamp", "folder", "files_scanned", "duplicates_found", "sets", "strength",
                                 "elapsed", "quick", "dup_sets", "bytes"}));
    EXPECT_EQ(r.find(u"folder")->as_string(), "/a ; /b c");
    EXPECT_EQ(r.find(u"files_scanned")->to_int64(), 17) << "no file total: the records";
    EXPECT_EQ(r.find(u"strength")->to_int64(), 85) << "ran at 0: the scan strength";
    // 12.346 seconds are stored rounded to two decimals.
    EXPECT_DOUBLE_EQ(*r.find(u"elapsed")->to_double(), 12.35);
    // The set count is written under both keys, and the two must stay equal.
    EXPECT_EQ(*r.find(u"dup_sets"), *r.find(u"sets"));
    EXPECT_EQ(r.find(u"bytes")->to_int64(), 4096);
    EXPECT_TRUE(r.find(u"quick")->as_bool());

    // With real values present the fallbacks must not be used: 400 wins over the 17 records and 93
    // over the strength of 85. An empty folder list still writes the key, with an empty string.
    f.file_total = 400;
    f.ran_at = 93;
    f.folders = {};
    const plx_json::Object r2 = _history_record(f);
    EXPECT_EQ(r2.find(u"files_scanned")->to_int64(), 400);
    EXPECT_EQ(r2.find(u"strength")->to_int64(), 93);
    EXPECT_EQ(r2.find(u"folder")->as_string(), "");
}

TEST(ResultModelHistory, TheTwentyFirstScanDropsTheOldest) {
    plx_json::Array history;
    for (int i = 0; i < 21; ++i) {
        plx_json::Object r;
        r.insert(QStringLiteral("n"), i);
        _append_history(history, std::move(r));
    }
    // Records 0 to 20 were appended. The last append makes 21, so record 0 is dropped from the
    // front, leaving 1 as the oldest and 20 as the newest.
    ASSERT_EQ(history.size(), 20u);
    EXPECT_EQ(history.front().as_object().find(u"n")->to_int64(), 1);
    EXPECT_EQ(history.back().as_object().find(u"n")->to_int64(), 20);
}

// ---- Parked results ---------------------------------------------------------------------

TEST(ResultModelParking, NothingIsParkedOutsideARemoval) {
    ResultModel m;
    // False means the step was not kept, and the key list stays empty to confirm it.
    EXPECT_FALSE(m._park_worker_result(QStringLiteral("done"), [] {}));
    EXPECT_TRUE(m._parked_keys().empty());
    // Each flag is raised alone and lowered again, which shows that any one of the three is enough
    // to count as a removal.
    for (bool* flag : {&m._deleting, &m._removing, &m._draining}) {
        *flag = true;
        EXPECT_TRUE(m._removal_in_progress());
        *flag = false;
    }
    m._deleting = true;
    EXPECT_FALSE(m._removal_loop_running()) << "undo waits only for the loop or the drain";
}

TEST(ResultModelParking, ReplayRunsTheFixedOrderLatestOfAKindOnlyAndSurvivesAFailure) {
    ResultModel m;
    // Without a removal flag set, the calls below would be refused and nothing would be parked.
    m._deleting = true;
    QStringList ran;
    const auto note = [&](QString what) { return [&ran, what] { ran << what; }; };
    ASSERT_TRUE(m._park_worker_result(QStringLiteral("custom"), note("custom")));
    m._park_worker_result(QStringLiteral("regroup"), note("regroup 1"));
    m._park_worker_result(QStringLiteral("preview"), [] { throw std::runtime_error("boom"); });
    m._park_worker_result(QStringLiteral("deep_auto"), note("deep_auto"));
    // Replaces the first regroup step and also moves the key to the back: regroup now follows
    // deep_auto in the key list, although it was first parked before preview.
    m._park_worker_result(QStringLiteral("regroup"), note("regroup 2"));
    m._park_worker_result(QStringLiteral("done"), note("done"));
    EXPECT_EQ(m._parked_keys(), (std::vector<QString>{"custom", "preview", "deep_auto", "regroup", "done"}));

    // Has to exist before the replay so that it catches the line logged for the step that throws.
    plx_test::LogLines log;
    m._deleting = false;
    m._replay_parked_results();
    // The order is not that of parking: done runs first though it was parked last, and custom,
    // parked first, runs last. The preview step threw, yet the steps after it still ran.
    EXPECT_EQ(ran, (QStringList{"done", "deep_auto", "regroup 2", "custom"}));
    EXPECT_EQ(log.with(QStringLiteral("parked preview results failed to apply")).size(), 1);
    EXPECT_TRUE(m._parked_keys().empty()) << "the failed one is not kept";
}

TEST(ResultModelParking, AResultParkedDuringTheReplayWaitsForTheNextOne) {
    ResultModel m;
    m._deleting = true;
    int later = 0;
    m._park_worker_result(QStringLiteral("done"), [&] {
        // Raising the flag inside the step lets the inner park call be accepted while the replay
        // is still running.
        m._deleting = true;   // a removal started from the replayed step
        m._park_worker_result(QStringLiteral("regroup"), [&] { ++later; });
    });
    m._deleting = false;
    m._replay_parked_results();
    // The replay does not pick up what its own steps park. Otherwise the new result would be
    // applied in the middle of the removal that has just begun.
    EXPECT_EQ(later, 0);
    ASSERT_EQ(m._parked_keys(), (std::vector<QString>{"regroup"}));
    // The replayed step left the flag raised, so it is lowered again before the second replay.
    m._deleting = false;
    m._replay_parked_results();
    EXPECT_EQ(later, 1);
}

// ---- Counting queries -------------------------------------------------------------------

namespace {

// Hard-link identities from a table, counting every read.
struct LinkTable {
    QHash<QString, plx_platform::FileIdentity> ids;
    int reads = 0;
    // The returned function keeps a pointer to this table, so the table must outlive the model
    // that uses it. The test below declares the table first for that reason. A lookup that finds
    // nothing is counted as a read too.
    ResultModel::LinkIdSource source() {
        return [this](const QString& path) -> std::optional<plx_platform::FileIdentity> {
            ++reads;
            const auto it = ids.constFind(path);
            return it == ids.cend() ? std::nullopt : std::optional(*it);
        };
    }
};

}  // namespace

TEST(ResultModelCounts, HardLinksCountOnceOnlyWhenTheyPlayAPart) {
    LinkTable links;
    // a and a2 carry the same identity and so are two names of one file; b has its own.
    links.ids = {{"/p/a", {1, 10, 2}}, {"/p/a2", {1, 10, 2}}, {"/p/b", {1, 11, 1}}};
    ResultModel m(links.source());
    const auto a = rec("/p/a", 500), a2 = rec("/p/a2", 500), b = rec("/p/b", 300);
    const SetListPtr sets = make_set_list(std::vector<PhotoSet>{plain({a, a2, b}), plain({a, a2})});
    struct Case {
        const char* name;
        bool exclude, saw;
        Reclaimable want;
    };
    // The expected numbers are sets, files and bytes. Counting every name, the first set frees 500
    // + 300 after keeping one 500, and the second frees 500: two sets, three files, 1300 bytes.
    // With links folded, the first set is one 500 and b, freeing 300, and the second is a single
    // file that no longer counts.
    const Case cases[] = {
        {"links play no part: two names, two copies", false, false, {2, 3, 1300}},
        {"links excluded", true, false, {1, 1, 300}},
        {"the scan saw links", false, true, {1, 1, 300}},
    };
    for (const Case& c : cases) {
        m._exclude_hardlinks = c.exclude;
        m._scan_saw_hard_links = c.saw;
        EXPECT_EQ(m._reclaimable_of(sets), c.want) << c.name;
    }
    EXPECT_EQ(links.reads, 3) << "each path read once per files epoch";
    // The last case left the links folded, so three names give two members. The copy that would
    // stay is still among them, which is why the count of files to free was one.
    EXPECT_EQ(m._removable_members(*sets->at(0)).size(), 2u);
    m._reclaimable_of(sets);
    EXPECT_EQ(links.reads, 3);
    // Starts a new epoch: the stored identities are dropped, and the next count reads all three
    // paths again.
    m._note_files_changed();
    m._reclaimable_of(sets);
    EXPECT_EQ(links.reads, 6) << "after a removal the identities are read afresh";
}

TEST(ResultModelCounts, ArchiveMembersAndLabelsStayOutOfTheCounts) {
    ResultModel m;
    const auto disk = rec("/p/a.jpg", 100), member = rec("/p/x.zip>a.jpg", 100), disk2 = rec("/p/b.jpg", 100);
    const auto big = rec("/p/big.jpg", 900), big2 = rec("/p/big2.jpg", 900);
    const SetListPtr sets = make_set_list(std::vector<PhotoSet>{
        plain({disk, member}),                 // one disk file: not counted
        plain({disk, member, disk2}),          // the member left out
        labelled("burst", {big, big2, disk}),  // counted only with labels ignored
        plain({big, big2, disk}),              // equal largest: one stays out of the sum
    });
    // The second set frees one file of 100. The fourth keeps one of the two 900s and frees 900 +
    // 100. That makes two sets, three files and 1100 bytes.
    EXPECT_EQ(m._reclaimable_of(sets), (Reclaimable{2, 3, 100 + 1000}));
    // Ignoring labels adds the burst, which frees two more files and another 1000 bytes. The sums
    // are taken per set, so a file lying in several sets is counted in each.
    EXPECT_EQ(m._reclaimable_of(sets, true), (Reclaimable{3, 5, 100 + 1000 + 1000}));
    EXPECT_EQ(m._reclaimable_of(nullptr), Reclaimable{});
}

TEST(ResultModelCounts, UniqueFilesLieInNoSetOfCopies) {
    ResultModel m;
    const auto in_plain = rec("/p/a"), partner = rec("/p/b"), renamed = rec("/p/c"), renamed2 = rec("/p/d"),
               burst_only = rec("/p/e"), burst2 = rec("/p/f"), alone = rec("/p/g");
    m.scanned_infos = std::make_shared<const PhotoList>(
        PhotoList{in_plain, partner, renamed, renamed2, burst_only, burst2, alone});
    m.current_groups = make_set_list(std::vector<PhotoSet>{plain({in_plain, partner})});
    // Renamed copies count as copies, so c and d are not unique. A burst does not, so its two
    // files are, along with g, which lies in no set.
    m._dup_groups = make_set_list(std::vector<PhotoSet>{
        plain({in_plain, partner}), labelled("filename", {renamed, renamed2}), labelled("burst", {burst_only, burst2})});
    QStringList unique;
    for (const auto& p : m._unique_infos()) unique << p->path;
    EXPECT_EQ(unique, (QStringList{"/p/e", "/p/f", "/p/g"})) << "the duplicate sets are the source";
    EXPECT_EQ(m._unique_count(), 3);
    // The count must follow the replaced list. With no duplicate sets, only a and b lie in a set
    // of copies, which leaves five of the seven files.
    m._dup_groups = empty_set_list();   // a new list: counted again, now from current_groups
    EXPECT_EQ(m._unique_count(), 5);
    m.scanned_infos = std::make_shared<const PhotoList>();
    EXPECT_EQ(m._unique_count(), 0);
}

TEST(ResultModelCounts, PathsFallUnderTheirSetTheNoSetBucketOrNowhere) {
    ResultModel m;
    const auto a = rec("/p/a"), b = rec("/p/b"), c = rec("/p/c"), j = rec("/p/junk"), j2 = rec("/p/junk2");
    m.current_groups = make_set_list(std::vector<PhotoSet>{plain({a, b}), plain({b, c}), labelled("cleanup", {j, j2})});
    const auto index = m._group_index_by_path();
    EXPECT_EQ(index.value("/p/a"), 0);
    EXPECT_EQ(index.value("/p/b"), 1) << "a file in two sets maps to the later one";
    // The path of c comes back in its normalised form under set 1. The junk file has an index, but
    // its cleanup set is left out of the result, so it appears under no key. A path in no set goes
    // to the extra bucket.
    const auto groups = m._free_set_groups({"/p/a", "/p/./c", "/p/junk", "/p/elsewhere"});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups.at(0), (QSet<QString>{"/p/a"}));
    EXPECT_EQ(groups.at(1), (QSet<QString>{"/p/c"}));
    EXPECT_EQ(groups.at(NO_SET_BUCKET), (QSet<QString>{"/p/elsewhere"}));
    EXPECT_EQ(NO_SET_BUCKET, 1073741824);
}

TEST(ResultModelScanStart, AScanStartEmptiesTheSetModelButKeepsTheLastDigestsAndFlags) {
    ResultModel m;
    const auto a = rec("/p/a"), b = rec("/p/b");
    const SetListPtr sets = make_set_list(std::vector<PhotoSet>{plain({a, b})});
    // Five fields share one list here, so each has to be given a new list by the scan start;
    // emptying one would not show up in the others.
    m.current_groups = m._dup_groups = m._ai_extra_groups = m._related_snapshot = m._false_positive_sets = sets;
    m._removed_paths = {"/p/c"};
    m._false_positive_infos = {a};
    m.scanned_infos = std::make_shared<const PhotoList>(PhotoList{a, b});
    m.scanned_md5 = std::make_shared<const ResultModel::DigestList>(ResultModel::DigestList{{"/p/a", "aa"}});
    // Set, like the digests above, to show that the scan start leaves it alone.
    m.scanned_similar = false;
    m.cleanup_junk = {{"/p/Thumbs.db", 1, "junk", {}}};
    m.cleanup_empty = {"/p/e"};
    m._ai_only = m._fp_record_missing = m._scan_was_complete = true;
    m._applied_sim = 80;
    m._cur_view_idx = 3;
    m._auto_overrides = {{"/p/a", true}};
    m._marks_all = {"/p/a"};
    m._auto_tail_marks = {"/p/b"};
    m._review_store()[*_set_key(plain({a, b}))].collapsed = true;

    m._begin_scan();
    // The lists are dereferenced without a check: after a scan start they must be empty lists, not
    // null pointers.
    for (const SetListPtr& list : {m.current_groups, m._dup_groups, m._ai_extra_groups, m._related_snapshot,
                                   m._false_positive_sets})
        EXPECT_TRUE(list->empty());
    EXPECT_TRUE(m._removed_paths.isEmpty() && m._false_positive_infos.empty() && m.scanned_infos->empty());
    EXPECT_TRUE(m.cleanup_junk.empty() && m.cleanup_empty.isEmpty());
    EXPECT_FALSE(m._ai_only || m._fp_record_missing || m._scan_was_complete);
    EXPECT_FALSE(m._applied_sim);
    EXPECT_EQ(m._cur_view_idx, 0);
    EXPECT_TRUE(m._auto_overrides.isEmpty() && m._review_store().empty());
    EXPECT_TRUE(m._marks_all.isEmpty() && m._auto_tail_marks.isEmpty());
    EXPECT_EQ(m._md5_of("/p/a"), "aa") << "digests wait for the result";
    EXPECT_FALSE(m.scanned_similar);
}
