// The content test of the result filters: each filter against sets built to
// sit on either side of it, member tests (any member passes the set) against
// set tests (the set as a whole), custom bounds, the local calendar year,
// hard links and archive members, and the per-list memo.

#include "ui/results/filter_predicate.h"
#include "ui/services/search_fold.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>

using namespace plx_ui;
using plx_models::HashList;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

constexpr double NOW = 1'750'000'000.0;   // a fixed "now"
constexpr double DAY = 86'400.0;
// 64-bit, so products such as 100 * MB and the sums over a set are worked out without overflow.
constexpr std::int64_t KB = 1024, MB = 1024 * 1024;

// A record gets a perceptual hash, and a sharpness along with it, only when one is passed. By
// default it has none, which the match cases use for sets that cannot be compared by look.
PhotoPtr rec(const QString& path, std::int64_t size = 100, double mtime = NOW, std::optional<std::uint64_t> phash = {}) {
    plx_models::PhotoFields f{.path = path, .size = size, .width = 10, .height = 10, .mtime = mtime};
    if (phash) {
        f.phash_ints = HashList{*phash};
        f.sharpness = 1.0;
    }
    return plx_models::make_photo(std::move(f));
}

PhotoSet plain(std::initializer_list<PhotoPtr> members) { return PhotoSet::plain(PhotoList(members)); }

// Seconds since the epoch of a local date.
double local(int y, int m, int d) { return double(QDateTime(QDate(y, m, d), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch()); }

// One row of the table: set_up changes a fresh state, and passes is the answer expected for set.
// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct Case {
    const char* name;
    std::function<void(FilterState&)> set_up;
    PhotoSet set;
    bool passes;
};

// The cases come mostly in pairs around a limit. For two years, a copy 730.5 days old passes and
// one of 729.5 days does not. For the custom set bound, 200 + 100 = 300 lies over 250, though each
// file alone would fit. For the match badge, the hashes 0 and 1 differ in one bit of 64, while 0
// and its complement differ in all of them.
std::vector<Case> cases() {
    // Taken from NOW in local time, the same way the filter must see it, so the year cases do not
    // depend on when or in which zone the tests run.
    const int year = QDateTime::fromSecsSinceEpoch(qint64(NOW), Qt::LocalTime).date().year();
    return {
        // 1. Search: any member's folded full path.
        {"search_in_a_folder_name", [](FilterState& s) { s.search = QStringLiteral("holiday"); },
         plain({rec("/x/Holiday/a.jpg"), rec("/y/b.jpg")}), true},
        {"search_misses", [](FilterState& s) { s.search = QStringLiteral("holiday"); },
         plain({rec("/x/a.jpg"), rec("/y/b.jpg")}), false},
        {"search_does_not_span_two_paths", [](FilterState& s) { s.search = QStringLiteral("jpg/y"); },
         plain({rec("/x/a.jpg"), rec("/y/b.jpg")}), false},
        // 2. Smallest file: one big copy is enough.
        {"one_mb_keeps_a_set_whose_largest_is_two_mb", [](FilterState& s) { s.min_file_bytes = 1 * MB; },
         plain({rec("/a.jpg", 2 * MB), rec("/b.jpg", 10 * KB)}), true},
        {"one_mb_drops_a_set_of_small_files", [](FilterState& s) { s.min_file_bytes = 1 * MB; },
         plain({rec("/a.jpg", 900 * KB), rec("/b.jpg", 10 * KB)}), false},
        {"custom_file_bound_includes_both_ends", [](FilterState& s) { s.file_bounds = SizeBounds{100, 200}; },
         plain({rec("/a.jpg", 200), rec("/b.jpg", 300)}), true},
        {"custom_file_bound_replaces_the_preset",
         [](FilterState& s) {
             // The 100-byte file lies far below this preset and passes only through the custom
             // bound of 0 to 150, so the set would be dropped if both applied.
             s.min_file_bytes = 5 * MB;
             s.file_bounds = SizeBounds{0, 150};
         },
         plain({rec("/a.jpg", 100), rec("/b.jpg", 300)}), true},
        {"custom_file_bound_misses", [](FilterState& s) { s.file_bounds = SizeBounds{201, 299}; },
         plain({rec("/a.jpg", 200), rec("/b.jpg", 300)}), false},
        // 3. Copies.
        {"three_copies_wanted_two_held", [](FilterState& s) { s.min_copies = 3; },
         plain({rec("/a.jpg"), rec("/b.jpg")}), false},
        {"three_copies_held", [](FilterState& s) { s.min_copies = 3; },
         plain({rec("/a.jpg"), rec("/b.jpg"), rec("/c.jpg")}), true},
        // 4. Set size compares the sum of all copies.
        {"set_size_sums_every_copy", [](FilterState& s) { s.min_set_bytes = 100 * MB; },
         plain({rec("/a.jpg", 60 * MB), rec("/b.jpg", 60 * MB)}), true},
        {"set_size_under", [](FilterState& s) { s.min_set_bytes = 100 * MB; },
         plain({rec("/a.jpg", 60 * MB), rec("/b.jpg", 30 * MB)}), false},
        {"custom_set_bound_over_the_top", [](FilterState& s) { s.set_bounds = SizeBounds{0, 250}; },
         plain({rec("/a.jpg", 200), rec("/b.jpg", 100)}), false},
        // 5. Type: any member of the kind.
        {"jpeg_and_video_pass_photos", [](FilterState& s) { s.type = TYPE_PHOTOS; },
         plain({rec("/a.jpg"), rec("/b.mp4")}), true},
        {"jpeg_and_video_pass_videos", [](FilterState& s) { s.type = TYPE_VIDEOS; },
         plain({rec("/a.JPG"), rec("/b.MP4")}), true},
        {"exact_only_image_is_no_photo", [](FilterState& s) { s.type = TYPE_PHOTOS; },
         plain({rec("/a.ai"), rec("/b.ai")}), false},
        {"exact_only_image_passes_documents", [](FilterState& s) { s.type = TYPE_DOCUMENTS; },
         plain({rec("/a.ai"), rec("/b.ai")}), true},
        {"audio_is_no_document", [](FilterState& s) { s.type = TYPE_DOCUMENTS; },
         plain({rec("/a.mp3"), rec("/b.mp3")}), false},
        {"audio_passes_audio", [](FilterState& s) { s.type = TYPE_AUDIO; }, plain({rec("/a.jpg"), rec("/b.MP3")}), true},
        {"pdf_is_no_audio", [](FilterState& s) { s.type = TYPE_AUDIO; }, plain({rec("/a.pdf"), rec("/b.pdf")}), false},
        // 6. Date.
        {"seven_days_edge", [](FilterState& s) { s.date = DATE_7; },
         plain({rec("/a.jpg", 1, NOW - 7 * DAY), rec("/b.jpg", 1, NOW - 100 * DAY)}), true},
        {"seven_days_just_over", [](FilterState& s) { s.date = DATE_7; },
         plain({rec("/a.jpg", 1, NOW - 7 * DAY - 1), rec("/b.jpg", 1, NOW - 100 * DAY)}), false},
        {"two_years_any_old_copy", [](FilterState& s) { s.date = DATE_2Y; },
         plain({rec("/a.jpg", 1, NOW), rec("/b.jpg", 1, NOW - 730.5 * DAY)}), true},
        {"two_years_a_day_short", [](FilterState& s) { s.date = DATE_2Y; },
         plain({rec("/a.jpg", 1, NOW), rec("/b.jpg", 1, NOW - 729.5 * DAY)}), false},
        {"this_year_in_local_time", [](FilterState& s) { s.date = DATE_THIS_YEAR; },
         plain({rec("/a.jpg", 1, local(year - 3, 6, 1)), rec("/b.jpg", 1, local(year, 1, 1))}), true},
        {"last_year_is_not_this_year", [](FilterState& s) { s.date = DATE_THIS_YEAR; },
         plain({rec("/a.jpg", 1, local(year - 1, 12, 31))}), false},
        {"last_year", [](FilterState& s) { s.date = DATE_LAST_YEAR; },
         plain({rec("/a.jpg", 1, local(year - 1, 12, 31)), rec("/b.jpg", 1, NOW)}), true},
        {"a_time_without_a_date_fails_the_year_only_for_itself", [](FilterState& s) { s.date = DATE_THIS_YEAR; },
         plain({rec("/a.jpg", 1, std::numeric_limits<double>::quiet_NaN()), rec("/b.jpg", 1, 1e300),
                rec("/c.jpg", 1, local(year, 3, 1))}),
         true},
        {"times_without_a_date_never_match_a_year", [](FilterState& s) { s.date = DATE_LAST_YEAR; },
         plain({rec("/a.jpg", 1, std::numeric_limits<double>::quiet_NaN()), rec("/b.jpg", 1, -1e300)}), false},
        // 7. Folder: in it or under it.
        {"folder_under", [](FilterState& s) { s.folder = QStringLiteral("/lib/photos"); },
         plain({rec("/other/a.jpg"), rec("/lib/photos/2020/b.jpg")}), true},
        {"folder_sibling_with_the_same_start", [](FilterState& s) { s.folder = QStringLiteral("/lib/photos"); },
         plain({rec("/other/a.jpg"), rec("/lib/photos2/b.jpg")}), false},
        // 8. Same folder (a set test); one-member sets pass.
        {"same_folder_hidden", [](FilterState& s) { s.ignore_same_folder = true; },
         plain({rec("/p/a.jpg"), rec("/p/b.jpg")}), false},
        {"two_folders_stay", [](FilterState& s) { s.ignore_same_folder = true; },
         plain({rec("/p/a.jpg"), rec("/q/b.jpg")}), true},
        {"one_member_passes_same_folder", [](FilterState& s) { s.ignore_same_folder = true; }, plain({rec("/p/a.jpg")}),
         true},
        // 10. Show: exact.
        {"exact_copies_pass_exact", [](FilterState& s) { s.show = SHOW_EXACT; },
         plain({rec("/a.jpg", 500), rec("/b.jpg", 500)}), true},
        {"different_sizes_fail_exact", [](FilterState& s) { s.show = SHOW_EXACT; },
         plain({rec("/a.jpg", 500), rec("/b.jpg", 900)}), false},
        // 11. Match badge.
        {"no_perceptual_hashes_pass_95", [](FilterState& s) { s.min_sim = 95; },
         plain({rec("/a.jpg"), rec("/b.jpg")}), true},
        {"far_hashes_fail_95", [](FilterState& s) { s.min_sim = 95; },
         plain({rec("/a.jpg", 1, NOW, 0), rec("/b.jpg", 1, NOW, ~std::uint64_t(0))}), false},
        {"near_hashes_pass_95", [](FilterState& s) { s.min_sim = 95; },
         plain({rec("/a.jpg", 1, NOW, 0), rec("/b.jpg", 1, NOW, 1)}), true},
        // Member tests meet: each must hold for some member, not the same one.
        {"member_tests_need_not_agree_on_a_member",
         [](FilterState& s) {
             // The first file meets the search but has only 10 bytes; the second is large enough
             // but lies under /y/. No single member meets both, yet the set passes.
             s.search = QStringLiteral("/x/");
             s.min_file_bytes = 1 * MB;
         },
         plain({rec("/x/a.jpg", 10), rec("/y/b.jpg", 2 * MB)}), true},
    };
}

class FilterCases : public ::testing::TestWithParam<Case> {};

// Runs each row of the table through a predicate of its own, with neither memo nor review store
// nor link reader, so the answer rests on the set and the state alone.
TEST_P(FilterCases, PassesOnlyWhatTheFilterKeeps) {
    FilterState state;
    // Fixes the clock before the case changes the state, as the date filters measure ages from it.
    state.now_s = NOW;
    GetParam().set_up(state);
    const SetFilter passes = make_filter_predicate(state, {});
    EXPECT_EQ(passes(GetParam().set), GetParam().passes);
}

// The table is built when the tests are registered, and its names replace the plain numbers in the
// test names, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Filters, FilterCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An index past either end means no restriction, threshold 0 or no word, and not the nearest
// entry. Index 4 is the last threshold while index 3 is the last word, so the two lists end at
// different places.
TEST(FilterIndexes, ThresholdsAndShowWordsOutsideTheirRangeFilterNothing) {
    EXPECT_EQ(minsim_threshold(0), 0);
    EXPECT_EQ(minsim_threshold(4), 95);
    EXPECT_EQ(minsim_threshold(5), 0);
    EXPECT_EQ(minsim_threshold(-1), 0);
    EXPECT_EQ(show_word(0), std::nullopt);
    EXPECT_EQ(show_word(3), QStringLiteral("unreviewed"));
    EXPECT_EQ(show_word(4), std::nullopt);
}

// ---- Hard links and archive members -------------------------------------------------------

TEST(FilterHardLinks, TwoNamesOfOneFileGoAndAnArchiveMemberKeepsTheSet) {
    // The first two names share their leading numbers, 1 and 10, and so stand for one file; the
    // third number is 2 for them and 1 for the file with a single name.
    QHash<QString, plx_platform::FileIdentity> disk = {
        {"/p/a.jpg", {1, 10, 2}}, {"/q/a-link.jpg", {1, 10, 2}}, {"/q/other.jpg", {1, 11, 1}}};
    int reads = 0;
    // Stands in for the disk, so no real links are needed, and counts its calls. It refers to disk
    // and reads, which must therefore outlive each predicate made with it.
    const LinkReader links = [&](const QString& path) -> std::optional<plx_platform::FileIdentity> {
        ++reads;
        const auto it = disk.constFind(path);
        if (it == disk.cend()) return std::nullopt;   // an archive member, or unreadable
        return *it;
    };
    FilterState state;
    state.exclude_hardlinks = true;
    const SetFilter passes = make_filter_predicate(state, {nullptr, nullptr, links});
    // Both paths are one file, so removing one would free nothing and the set is hidden.
    EXPECT_FALSE(passes(plain({rec("/p/a.jpg"), rec("/q/a-link.jpg")})));
    // One separate file among the linked names is enough to keep the set.
    EXPECT_TRUE(passes(plain({rec("/p/a.jpg"), rec("/q/a-link.jpg"), rec("/q/other.jpg")})));
    // The member has no identity, so it cannot be shown to be the same file, and the set stays.
    EXPECT_TRUE(passes(plain({rec("/p/a.jpg"), rec("/z/pack.zip>a.jpg")})));
    EXPECT_TRUE(passes(plain({rec("/p/a.jpg")}))) << "a one-member set passes";

    // The calls above have already counted, so the counter starts again before the setting is
    // turned off.
    reads = 0;
    state.exclude_hardlinks = false;
    // The same two linked names that were hidden above now pass.
    EXPECT_TRUE(make_filter_predicate(state, {nullptr, nullptr, links})(plain({rec("/p/a.jpg"), rec("/q/a-link.jpg")})));
    EXPECT_EQ(reads, 0) << "identities are read only while the setting is on";
}

// ---- Review filters and the memo -----------------------------------------------------------

TEST(FilterReview, ReviewedAndUnreviewedReadTheStoreAndASetWithoutEntryIsUnreviewed) {
    // The list holds shared pointers to its sets, hence the double dereference below. The memo
    // knows a set by its address in this list, so the tests must pass these very objects and not
    // equal copies.
    const auto sets = make_set_list(std::vector<PhotoSet>{plain({rec("/r/a.jpg"), rec("/r/b.jpg")}),
                                                          plain({rec("/u/a.jpg"), rec("/u/b.jpg")})});
    ReviewStore store;
    // Creates the only entry in the store. The second set has none, which must count as not
    // reviewed and not as an error.
    store[*_set_key(*(*sets)[0])].reviewed = true;
    FilterMemo memo;
    memo.adopt(sets);
    FilterState state;
    state.show = SHOW_REVIEWED;
    // The predicate works with pointers to the memo and the store, so both must live as long as it
    // is used.
    const SetFilter reviewed = make_filter_predicate(state, {&memo, &store, {}});
    EXPECT_TRUE(reviewed(*(*sets)[0]));
    EXPECT_FALSE(reviewed(*(*sets)[1]));
    state.show = SHOW_UNREVIEWED;
    // Shares the memo that the first predicate has already filled, so what is kept there must not
    // depend on which of the two asked.
    const SetFilter unreviewed = make_filter_predicate(state, {&memo, &store, {}});
    EXPECT_FALSE(unreviewed(*(*sets)[0]));
    EXPECT_TRUE(unreviewed(*(*sets)[1]));

    // A star given later is seen: the memo keeps the key, not the answer.
    store[*_set_key(*(*sets)[1])].reviewed = true;
    // The same predicate said yes to this set a moment ago. Had the memo kept that answer, the
    // change in the store would go unnoticed.
    EXPECT_FALSE(unreviewed(*(*sets)[1]));
}

TEST(FilterMemoTest, BelongsToOneListAndLeavesSetsOfOtherListsAlone) {
    const auto first = make_set_list(std::vector<PhotoSet>{plain({rec("/Trip/a.jpg"), rec("/b.jpg")})});
    FilterMemo memo;
    // A memo must adopt a list before it has facts for that list's sets.
    memo.adopt(first);
    FilterState state;
    state.search = QStringLiteral("trip");
    const SetFilter passes = make_filter_predicate(state, {&memo, nullptr, {}});
    // This call does the work: it folds the set's paths and leaves them in the memo, which the
    // check of folded_known below then finds.
    EXPECT_TRUE(passes(*(*first)[0]));
    // Ends the test on null, as the next line reads through the pointer.
    ASSERT_NE(memo.facts_of(*(*first)[0]), nullptr);
    EXPECT_TRUE(memo.facts_of(*(*first)[0])->folded_known);

    const PhotoSet stranger = plain({rec("/trip/c.jpg"), rec("/d.jpg")});
    // Null tells the caller that there is nowhere to keep results. The predicate must then work
    // them out for itself, not take the set as failing.
    EXPECT_EQ(memo.facts_of(stranger), nullptr);
    EXPECT_TRUE(passes(stranger)) << "a set of no list is worked out afresh";

    const auto second = make_set_list(std::vector<PhotoSet>{plain({rec("/x.jpg"), rec("/y.jpg")})});
    // The first list is still alive here, so its sets are forgotten because of the new list and
    // not because they are gone.
    memo.adopt(second);
    EXPECT_EQ(memo.facts_of(*(*first)[0]), nullptr) << "a new list empties the memo";
    // Counts only the single set of the second list; nothing of the first is carried over.
    EXPECT_EQ(memo.size(), 1u);
}

// Compares the answers from kept paths with those worked out directly. Accents and case fold away,
// so "ete" and "été" both find the first set. Some searches must fail although their characters
// occur: "kcab" is "back" reversed, and "jpg/b" would match only if the end of one path ran on
// into the start of the next.
TEST(FilterMemoTest, TheKeptPathsAnswerEverySearchAsThePathsThemselvesDo) {
    const auto list = make_set_list(std::vector<PhotoSet>{
        plain({rec(QStringLiteral("/Photos/Été 2019/IMG_0001.JPG")), rec("/backup/img_0001.jpg")}),
        plain({rec(QStringLiteral("/x/😀 party/a.png")), rec("/y/b.png")}), plain({rec("/a/b"), rec("/c/d")})});
    const struct {
        const char* search;
        int passing;
    } cases[] = {{"b", 3},        {"ba", 1},   {"BACKUP", 1}, {"été", 1},  {"ete", 1},  {"img_0001", 1}, {"😀", 1},
                 {"😀 p", 1},     {"party/a", 1}, {"/a/b", 1}, {"zz", 0},   {"pb", 0},   {"kcab", 0},     {"jpg/b", 0}};
    for (const auto& c : cases) {
        FilterState state;
        // The filter expects a search that is already folded, so the raw words of the table are
        // folded here as the paths are.
        state.search = search_fold(QString::fromUtf8(c.search));
        // A new memo for each word, so that its first question meets an empty one.
        FilterMemo memo;
        memo.adopt(list);
        const SetFilter kept = make_filter_predicate(state, {&memo, nullptr, {}});
        // Without a memo the paths are folded on each call, which makes this the answer to compare
        // with.
        const SetFilter afresh = make_filter_predicate(state, {});
        int passing = 0;
        for (const auto& set : *list) {
            EXPECT_EQ(kept(*set), afresh(*set)) << c.search;
            // The first call filled the memo, so this one is answered from what was kept. A fault
            // in storing the paths would show here and not in the line before.
            EXPECT_EQ(kept(*set), afresh(*set)) << "asked again: " << c.search;
            passing += kept(*set) ? 1 : 0;
        }
        // Guards against both predicates being wrong in the same way, which comparing them alone
        // would not reveal.
        EXPECT_EQ(passing, c.passing) << c.search;
    }
}

TEST(FilterMemoTest, WalksInAFollowedOrderFindEachSetsOwnFacts) {
    std::vector<PhotoSet> made;
    for (int i = 0; i < 60; ++i)
        made.push_back(plain({rec(QStringLiteral("/s/%1/a.jpg").arg(i)), rec(QStringLiteral("/s/%1/b.jpg").arg(i))}));
    const auto list = make_set_list(std::move(made));
    FilterMemo memo;
    memo.adopt(list);
    std::map<const PhotoSet*, FilterMemo::Facts*> own;
    // Records which facts belong to which set before another order is followed. The later checks
    // compare pointers, so the entries must stay where they are when the order changes.
    for (const auto& set : *list) own[set.get()] = memo.facts_of(*set);
    // Another order of the list, a set of no list among them.
    const auto stranger = std::make_shared<const PhotoSet>(plain({rec("/t/a.jpg"), rec("/t/b.jpg")}));
    // Shares the same set objects in reverse, so place 0 holds the 60th set. Only the order is
    // new, and the facts must be found for the same addresses.
    std::vector<plx_models::SetPtr> order(list->rbegin(), list->rend());
    // Makes 61 places. The stranger at place 30 has no facts, so a walk has to get past it without
    // losing its way.
    order.insert(order.begin() + 30, stranger);
    const auto followed = make_set_list(order);
    // Following names an expected order but adds no sets, so the stranger still yields null.
    memo.follow(followed);
    own[stranger.get()] = nullptr;

    // Asks for the places in the given order and checks the very pointer, so facts taken from a
    // neighbour by mistake are caught.
    const auto walk = [&](const std::vector<std::size_t>& places, const char* what) {
        for (std::size_t at : places) {
            const PhotoSet* set = order[at].get();
            EXPECT_EQ(memo.facts_of(*set), own[set]) << what << ", place " << at;
        }
    };
    std::vector<std::size_t> all, part, gaps, scattered;
    for (std::size_t i = 0; i < order.size(); ++i) {
        all.push_back(i);
        if (i % 3 == 0) part.push_back(i);
        // After place 4 comes place 41, a jump of 37, so the next set cannot be found by looking a
        // few places on.
        if (i < 5 || i > 40) gaps.push_back(i);   // a gap past the look-ahead
        // 37 and 61 have no common factor, so each place comes up exactly once, in the order 0,
        // 37, 13, 50 and so on.
        scattered.push_back((i * 37) % order.size());
    }
    walk(all, "the whole order");
    // Starts again at the front straight after the last place, so the memo must cope with a step
    // back to the beginning.
    walk(all, "the whole order again");
    walk(part, "every third set");
    walk(gaps, "a long gap");
    walk(scattered, "no order at all");
    // In the list's own order, and after the memo starts afresh.
    for (const auto& set : *list) EXPECT_EQ(memo.facts_of(*set), own[set.get()]);
    const auto other = make_set_list(std::vector<PhotoSet>{plain({rec("/x.jpg"), rec("/y.jpg")})});
    // The older sets are still held by list and order, so none of their addresses can be reused by
    // the new set and be found by accident.
    memo.adopt(other);
    for (const auto& set : order) EXPECT_EQ(memo.facts_of(*set), nullptr) << "the followed order went with its list";
}

}  // namespace
