// The preference store: which rule explains a choice, the per-term tallies,
// the answers built from them, forgetting, and one transaction per removal.

#include "store/preference_db.h"

#include "core/file_test_support.h"
#include "store/store_state.h"
#include "db_error_of.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <map>

using namespace plx_cache;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_test::TempTree;

namespace {

// The defaults are a baseline that the cases vary: a field left out is equal on both sides and
// therefore a tie. Sharpness and faces start out unknown, which is not the same as zero.
struct Copy {
    std::int64_t size = 100;
    double mtime = 1000.0;
    int width = 10, height = 10;
    plx_models::OptReal sharpness;
    std::optional<int> faces;
};

PhotoPtr photo(const Copy& c) {
    // All copies share one path, so cases differ in their measurements alone.
    return plx_models::make_photo({.path = QStringLiteral("/p/x"),
                                   .size = c.size,
                                   .width = c.width,
                                   .height = c.height,
                                   .mtime = c.mtime,
                                   .sharpness = c.sharpness,
                                   .face_count = c.faces});
}

// photos({{}}) gives one copy made of the defaults, not an empty list.
PhotoList photos(std::initializer_list<Copy> copies) {
    PhotoList out;
    for (const Copy& c : copies) out.push_back(photo(c));
    return out;
}

struct InferCase {
    const char* name;
    Copy kept;
    std::vector<Copy> removed;
    const char* rule;   // "" for none
};

// The rules are tried in the order sharp, largest, newest, res, and a tie with a removed copy
// still counts. In smaller_but_newest, size 50 loses to 100, but time 3000 beats both 1000 and
// 2999, so "newest" is the answer. One unknown sharpness on either side rules out "sharp".
const InferCase INFER_CASES[] = {
    {"sharpest_ties_count", {.sharpness = 0.8}, {{.sharpness = 0.8}, {.sharpness = 0.5}}, "sharp"},
    {"unknown_removed_sharpness_falls_through", {.sharpness = 0.8}, {{.sharpness = 0.5}, {}}, "largest"},
    {"unknown_kept_sharpness", {.size = 50}, {{.size = 40, .sharpness = 0.1}}, "largest"},
    {"less_sharp_but_largest", {.size = 200, .sharpness = 0.1}, {{.sharpness = 0.9}}, "largest"},
    {"smaller_but_newest", {.size = 50, .mtime = 3000}, {{.size = 100}, {.size = 10, .mtime = 2999}}, "newest"},
    {"only_highest_resolution", {.size = 50, .mtime = 10, .width = 100, .height = 100}, {{.mtime = 20}}, "res"},
    {"absent_dimensions_count_as_zero", {.size = 50, .mtime = 10, .width = 0}, {{.mtime = 20, .width = 0}}, "res"},
    {"none_explains", {.size = 50, .mtime = 10, .width = 1, .height = 1}, {{.mtime = 20}}, ""},
};

class Infer : public ::testing::TestWithParam<InferCase> {};

TEST_P(Infer, FirstRuleThatExplainsTheChoice) {
    const InferCase& c = GetParam();
    PhotoList removed;
    for (const Copy& r : c.removed) removed.push_back(photo(r));
    EXPECT_EQ(_infer(*photo(c.kept), removed), QString::fromLatin1(c.rule));
}

INSTANTIATE_TEST_SUITE_P(Cases, Infer, ::testing::ValuesIn(INFER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class Preferences : public ::testing::Test {
protected:
    // Warned tags are shared by the whole process, so without this reset a warning in one test
    // would silence the one expected in another.
    void SetUp() override { plx_cache::detail::reset_store_state_for_tests(); }
    // Reads over a connection of its own, so tallies not yet committed by the store under test do
    // not show.
    std::map<QString, std::pair<std::int64_t, std::int64_t>> tallies() {
        plx_store::Connection c = plx_store::Connection::open(path);
        plx_store::Statement st = c.prepare("SELECT term, wins, losses FROM pref_terms");
        std::map<QString, std::pair<std::int64_t, std::int64_t>> out;
        while (st.step()) out[st.column_text(0)] = {st.column_int64(1), st.column_int64(2)};
        return out;
    }
    double weight(PreferenceDB& db, const char* term) {
        for (const auto& [name, w] : db.term_weights())
            if (name == QLatin1StringView(term)) return w;
        // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
        // recorded here and -1, which is no possible weight, is returned.
        ADD_FAILURE() << "no weight for " << term;
        return -1;
    }
    TempTree tree;
    // Initialised from tree, so it has to be declared after it.
    QString path = tree.path("prefs.db");
    plx_test::LogCapture log;
};

using Tally = std::map<QString, std::pair<std::int64_t, std::int64_t>>;

struct TermsCase {
    const char* name;
    Copy kept;
    std::vector<Copy> removed;
    Tally tally;
};

// Each removed copy gives a term a win, a loss or, on a tie, nothing. In the second case size 100
// beats 50 and loses to 200, giving {1, 1}; the area of 100 loses to 200 and ties with 100, giving
// {0, 1}. Faces count only as present or absent, so 1 against 3 is a tie.
const TermsCase TERMS_CASES[] = {
    {"equal_everywhere_leaves_nothing", {.sharpness = 0.5, .faces = 1}, {{.sharpness = 0.5, .faces = 3}}, {}},
    {"wins_and_losses_per_term",
     {.size = 100, .mtime = 50, .width = 10, .height = 10, .sharpness = 0.5},
     {{.size = 50, .mtime = 60, .width = 20, .height = 10, .sharpness = 0.4}, {.size = 200, .mtime = 10, .sharpness = 0.9}},
     {{"sharp", {1, 1}}, {"size", {1, 1}}, {"res", {0, 1}}, {"newer", {1, 1}}}},
    {"kept_without_faces_loses", {.faces = 0}, {{.faces = 2}, {.faces = 1}}, {{"faces", {0, 2}}}},
    {"unknown_faces_count_as_none", {}, {{.faces = 0}, {.faces = -1}, {.faces = 4}}, {{"faces", {0, 1}}}},
    {"kept_width_zero_has_no_res", {.width = 0}, {{.width = 50}}, {}},
    {"removed_without_res_or_sharpness", {.sharpness = 0.5}, {{.width = 0, .height = 5}}, {}},
};

class RecordTerms : public Preferences, public ::testing::WithParamInterface<TermsCase> {};

TEST_P(RecordTerms, TalliesEachTermAgainstEveryRemovedCopy) {
    const TermsCase& c = GetParam();
    PreferenceDB db(path);
    PhotoList removed;
    for (const Copy& r : c.removed) removed.push_back(photo(r));
    db.record_terms(*photo(c.kept), removed);
    // The whole table is compared, so a term that only tied must not leave a row of zeros.
    EXPECT_EQ(tallies(), c.tally);
    db.record_terms(*photo(c.kept), removed);   // tallies add up
    Tally twice = c.tally;
    for (auto& [term, wl] : twice) wl = {wl.first * 2, wl.second * 2};
    EXPECT_EQ(tallies(), twice);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordTerms, ::testing::ValuesIn(TERMS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Preferences, RulesAreCountedAndAnswered) {
    PreferenceDB db(path);
    EXPECT_EQ(db.best_rule(), "sharp");
    EXPECT_TRUE(db.rule_counts().empty());

    const auto kept = photo({.size = 50, .mtime = 3000});
    // With no removed copy there was no choice, so neither call may store anything.
    db.record(*kept, {});
    db.record_terms(*kept, {});
    // Size 1, time 1 and an area of zero each lose to the defaults, and sharpness is unknown, so
    // no rule fits and no row is added.
    db.record(*photo({.size = 1, .mtime = 1, .width = 0}), photos({{}}));   // nothing explains it
    EXPECT_TRUE(db.rule_counts().empty());
    EXPECT_TRUE(tallies().empty());

    // Size 50 loses to 100, so "largest" fails and time 3000 against 1000 decides for "newest".
    for (int i = 0; i < 3; ++i) db.record(*kept, photos({{.size = 100}}));
    db.record(*photo({.size = 500}), photos({{}}));
    using Counts = std::vector<std::pair<QString, std::int64_t>>;
    // The order is part of the result: highest count first.
    EXPECT_EQ(db.rule_counts(), (Counts{{"newest", 3}, {"largest", 1}}));
    EXPECT_EQ(db.best_rule(), "newest");

    // A rule this build does not know on top is not handed out.
    {
        plx_store::Connection c = plx_store::Connection::open(path);
        c.execute("INSERT INTO pref_rules (rule, count) VALUES ('smart', 99)");
    }
    // The answer falls back to the default, not to "newest", the best of the known rules. The
    // listing below still shows the unknown one.
    EXPECT_EQ(db.best_rule(), "sharp");
    EXPECT_EQ(db.rule_counts().front(), (std::pair<QString, std::int64_t>("smart", 99)));
}

TEST_F(Preferences, TermWeights) {
    PreferenceDB db(path);
    // Without tallies each term has the neutral weight 0.5, and all known terms are listed even
    // though the table is empty.
    for (const auto& [term, w] : db.term_weights()) EXPECT_EQ(w, 0.5) << term.toStdString();
    EXPECT_EQ(db.term_weights().size(), TERMS.size());
    {
        plx_store::Connection c = plx_store::Connection::open(path);
        c.execute_script(
            "INSERT INTO pref_terms VALUES ('size', 30, 10);"
            "INSERT INTO pref_terms VALUES ('res', 0, 20);"
            "INSERT INTO pref_terms VALUES ('newer', NULL, -7);"
            "INSERT INTO pref_terms VALUES ('faces', ' 10 ', 10.9);"
            "INSERT INTO pref_terms VALUES ('colour', 1000, 0);");
    }
    // The expected values follow (wins + 10) / (wins + losses + 20), so a few choices move a
    // weight only slightly. For size that is 40 / 60, and for res 10 / 40.
    EXPECT_DOUBLE_EQ(weight(db, "size"), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(weight(db, "res"), 0.25);
    EXPECT_DOUBLE_EQ(weight(db, "newer"), 0.5);   // null and negative read as 0
    EXPECT_DOUBLE_EQ(weight(db, "faces"), 0.5);   // "10" and 10.9 read as 10
    EXPECT_DOUBLE_EQ(weight(db, "sharp"), 0.5);

    // A tally that is no number: what was read so far stands, warned once.
    {
        plx_store::Connection c = plx_store::Connection::open(path);
        c.execute("INSERT INTO pref_terms VALUES ('sharp', 'many', 0)");
    }
    const auto weights = db.term_weights();
    // Called again just to show that the same problem is not logged twice.
    db.term_weights();
    EXPECT_EQ(log.lines().filter("PreferenceDB degraded (term_weights)").size(), 1);
    // A bad row does not shorten the list, and the unknown term "colour" does not lengthen it.
    EXPECT_EQ(weights.size(), TERMS.size());
}

TEST_F(Preferences, ForgettingOneHalfKeepsTheOther) {
    PreferenceDB db(path);
    const auto kept = photo({.size = 200, .sharpness = 0.9});
    db.record(*kept, photos({{.sharpness = 0.1}}));
    db.record_terms(*kept, photos({{.sharpness = 0.1}}));
    // Taken after learning and before the first reset, so the comparison shows that clear()
    // touches the rules and leaves the terms alone.
    const auto weights = db.term_weights();
    db.clear();
    EXPECT_TRUE(db.rule_counts().empty());
    EXPECT_EQ(db.term_weights(), weights);
    db.record(*kept, photos({{.sharpness = 0.1}}));
    db.reset_terms();
    EXPECT_TRUE(tallies().empty());
    EXPECT_EQ(db.rule_counts().size(), 1u);
}

TEST_F(Preferences, OneRemovalIsOneTransaction) {
    PreferenceDB db(path);
    const auto kept = photo({.size = 200, .sharpness = 0.9});
    // The false argument leaves each call uncommitted, so the lessons of three sets gather in one
    // transaction.
    for (int set = 0; set < 3; ++set) {
        db.record(*kept, photos({{.sharpness = 0.1}}), false);
        db.record_terms(*kept, photos({{.sharpness = 0.1}}), false);
    }
    // Another connection (the settings dialog's) sees none of it yet.
    PreferenceDB other(path);
    // An empty result here proves that none of the six calls committed by itself.
    EXPECT_TRUE(other.rule_counts().empty());
    db.commit();
    EXPECT_EQ(other.rule_counts(), (std::vector<std::pair<QString, std::int64_t>>{{"sharp", 3}}));
    EXPECT_EQ(tallies()["sharp"], (std::pair<std::int64_t, std::int64_t>(3, 0)));
    db.commit();   // nothing pending: nothing to do, no warning
    EXPECT_TRUE(log.lines().filter("degraded").isEmpty());

    // Closing drops what was not committed.
    db.record(*kept, photos({{.sharpness = 0.1}}), false);
    // The opposite of the hash cache, whose close commits: a removal that never reached its commit
    // must teach nothing.
    db.close();
    EXPECT_EQ(other.rule_counts().front().second, 3);
}

// A removal's lesson taken back leaves the store as it was before it, even
// after later removals taught more; taught again it counts once more.
TEST_F(Preferences, ALessonTakenBackLeavesTheStoreAsBefore) {
    PreferenceDB db(path);
    const auto kept = photo({.size = 200, .mtime = 10, .sharpness = 0.9});
    // Leaves a "largest" row behind, so taking the later lesson back has to restore an earlier
    // state and not just empty the store.
    db.record(*photo({.size = 500}), photos({{}}));   // an earlier removal: largest
    db.commit();
    const auto rules_before = db.rule_counts();
    const auto weights_before = db.term_weights();

    Lesson lesson;
    for (int set = 0; set < 2; ++set) {
        // The lesson adds up what the calls changed across both sets, which is why it holds
        // "sharp" with a count of 2. The kept copy is also older than the removed one, so the
        // terms include a loss as well as wins.
        db.record(*kept, photos({{.mtime = 20, .sharpness = 0.1}}), false, &lesson);
        db.record_terms(*kept, photos({{.mtime = 20, .sharpness = 0.1}}), false, &lesson);
    }
    db.commit();
    EXPECT_FALSE(lesson.empty());
    EXPECT_EQ(lesson.rules, (std::vector<std::pair<QString, std::int64_t>>{{"sharp", 2}}));
    EXPECT_EQ(db.best_rule(), "sharp");
    const auto weights_taught = db.term_weights();

    db.take_back(lesson);
    EXPECT_EQ(db.rule_counts(), rules_before) << "a rule taken back to nothing leaves no row to rank";
    EXPECT_EQ(db.best_rule(), "largest");
    EXPECT_EQ(db.term_weights(), weights_before);
    // Teaching the same lesson again has to reach exactly the weights seen before, so take_back
    // must leave the lesson usable.
    db.teach(lesson);
    EXPECT_EQ(db.term_weights(), weights_taught);
    EXPECT_EQ(db.best_rule(), "sharp");

    // Forgotten meanwhile (the settings' reset): nothing goes below zero.
    db.clear();
    db.reset_terms();
    // There is nothing left to subtract from. Rules must stay without rows, and any term row that
    // exists must be at zero.
    db.take_back(lesson);
    EXPECT_TRUE(db.rule_counts().empty());
    for (const auto& [term, wl] : tallies()) EXPECT_EQ(wl, (std::pair<std::int64_t, std::int64_t>(0, 0))) << term.toStdString();
    EXPECT_TRUE(log.lines().filter("degraded").isEmpty());
}

TEST_F(Preferences, FileAndFailures) {
    {
        PreferenceDB db(path);
        EXPECT_EQ(plx_test::mode_of(path), 0600u);
    }
    EXPECT_THROW(PreferenceDB(tree.path("no/such/folder/prefs.db")), plx_store::DbError);
    // Large enough to be a database but without SQLite's header, so the error must be recognised
    // as an unreadable file.
    const QString junk = tree.write("junk.db", QByteArray(4096, 'j'));
    EXPECT_TRUE(plx_test::db_error_of([&] { PreferenceDB db(junk); }).is_unreadable_file());

    // After close: the learning calls warn once per tag and give their fallback;
    // forgetting throws for the settings dialog to show.
    PreferenceDB db(path);
    db.close();
    const auto kept = photo({.size = 200});
    // Size 200 against 100 would count for "largest", so the call has something to write and
    // really meets the closed store. The second one checks that the warning is not repeated.
    db.record(*kept, photos({{}}));
    db.record(*kept, photos({{}}));
    db.record_terms(*kept, photos({{.size = 1}}));
    db.commit();
    EXPECT_EQ(db.best_rule(), "sharp");
    EXPECT_TRUE(db.rule_counts().empty());
    // Even without a store the caller gets a usable list with neutral weights.
    EXPECT_EQ(db.term_weights().front().second, 0.5);
    EXPECT_THROW(db.clear(), plx_store::DbError);
    EXPECT_THROW(db.reset_terms(), plx_store::DbError);
    const QStringList lines = log.lines();
    for (const char* tag : {"record_rule", "record_terms", "commit", "best_rule", "rule_counts", "term_weights"})
        EXPECT_EQ(lines.filter(QStringLiteral("PreferenceDB degraded (%1): ").arg(QLatin1StringView(tag))).size(), 1)
            << tag;
    EXPECT_TRUE(lines.filter("keep-rule learning is switched off for this session and auto-pick will use its "
                             "default until this is fixed")
                    .size() == 6);

    // The tags are shared with the hash cache: one already warned there stays quiet here.
    plx_cache::detail::reset_store_state_for_tests();
    // Takes the tag as the hash cache would. It has to be free at this point, although best_rule
    // warned earlier in this test, because the reset has just cleared it.
    EXPECT_TRUE(plx_cache::db_warn_first(QStringLiteral("best_rule")));
    const auto before = log.lines().size();
    // Still fails on the closed store, but must add no line to the log.
    db.best_rule();
    EXPECT_EQ(log.lines().size(), before);
}

}  // namespace
