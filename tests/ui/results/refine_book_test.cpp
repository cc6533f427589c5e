// What a refine or a regroup does to the set model's bookkeeping: ruled-out
// files and sets, the paths whose marks go stale, doubt carried to new sets,
// the regroup's assembly from what the window kept aside, and the removal
// guard for sets whose staying copy is gone from disk.

#include "ui/results/refine_book.h"

#include "core/probes.h"

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

PhotoPtr rec(const QString& path) {
    return plx_models::make_photo({.path = path, .size = 10, .width = 1, .height = 1, .mtime = 1.0});
}

// Records by one-letter name: /p/<name>.jpg, one record per name.
struct Files {
    PhotoPtr operator()(char c) {
        const QString path = QStringLiteral("/p/%1.jpg").arg(QChar(c));
        auto it = made.find(path);
        if (it == made.end()) it = made.insert(path, rec(path));
        return *it;
    }
    PhotoList of(const char* names) {
        PhotoList out;
        for (const char* c = names; *c; ++c) out.push_back((*this)(*c));
        return out;
    }
    QHash<QString, PhotoPtr> made;
};

QString names_of(const PhotoSet& set) {
    QString out;
    for (const PhotoPtr& p : set) out += p->path.at(3);
    return out;
}

// Each set as its names, a label after ":" ("ab", "cd:unverified").
QStringList shape(const SetListPtr& sets) {
    QStringList out;
    for (const SetPtr& s : *sets) out << (s->is_related ? names_of(*s) + u':' + s->label : names_of(*s));
    return out;
}
QStringList shape(const plx_models::ScanResult& sets) { return shape(share_sets(sets)); }

class RefineBook : public ::testing::Test {
protected:
    SetPtr plain(const char* names) { return std::make_shared<const PhotoSet>(PhotoSet::plain(f.of(names))); }
    SetPtr labelled(const char* names, const char* label) {
        return std::make_shared<const PhotoSet>(PhotoSet::related(f.of(names), QString::fromLatin1(label), {}));
    }
    Files f;
};

TEST_F(RefineBook, DuplicateClaimsArePlainOrUnsureSets) {
    EXPECT_TRUE(_is_dup_claim(*plain("ab")));
    EXPECT_TRUE(_is_dup_claim(*labelled("ab", "unverified")));
    EXPECT_FALSE(_is_dup_claim(*labelled("ab", "burst")));
    EXPECT_FALSE(_is_dup_claim(*labelled("ab", "raw+jpeg")));
}

struct ChangeCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> before;   // names, label ("" plain)
    std::vector<std::pair<const char*, const char*>> after;
    const char* stale;   // names whose marks go, in order
};
const ChangeCase CHANGE_CASES[] = {
    {"unchanged_keeps_marks", {{"ab", ""}, {"cd", ""}}, {{"cd", ""}, {"ab", ""}}, ""},
    {"split_loses_all", {{"abc", ""}}, {{"ab", ""}}, "abc"},
    {"withdrawn_loses_all", {{"ab", ""}, {"cd", ""}}, {{"ab", ""}}, "cd"},
    {"turned_unsure_loses_all", {{"ab", ""}}, {{"ab", "unverified"}}, "ab"},
    {"related_groups_not_judged", {{"ab", "burst"}}, {}, ""},
    {"order_within_set_ignored", {{"abc", ""}}, {{"cba", ""}}, ""},
};
class RefineChanges : public RefineBook, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(RefineChanges, StaleMarksAreThoseOfChangedClaims) {
    const auto build = [&](const auto& rows) {
        std::vector<SetPtr> out;
        for (const auto& [names, label] : rows) out.push_back(*label ? labelled(names, label) : plain(names));
        return make_set_list(std::move(out));
    };
    QString got;
    for (const QString& p : paths_the_refine_changed(build(GetParam().before), build(GetParam().after))) got += p.at(3);
    EXPECT_EQ(got, QString::fromLatin1(GetParam().stale));
}
INSTANTIATE_TEST_SUITE_P(Cases, RefineChanges, ::testing::ValuesIn(CHANGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RefineBook, RuledOutFilesAndSetsAreRecordedOnce) {
    ResultModel m;
    const SetListPtr before = make_set_list(std::vector<SetPtr>{plain("abc"), plain("de"), labelled("fg", "burst")});
    const SetListPtr after = make_set_list(std::vector<SetPtr>{plain("ab")});
    _record_false_positives(m, before, after);
    QString infos;
    for (const PhotoPtr& p : m._false_positive_infos) infos += p->path.at(3);
    std::sort(infos.begin(), infos.end());
    EXPECT_EQ(infos, QStringLiteral("cde"));   // the burst group claimed nothing
    EXPECT_EQ(shape(m._false_positive_sets), (QStringList{"abc", "de"}));
    // The same set ruled out again: nothing new.
    _record_false_positives(m, before, after);
    EXPECT_EQ(m._false_positive_infos.size(), 3u);
    EXPECT_EQ(m._false_positive_sets->size(), 2u);
}

TEST_F(RefineBook, DoubtFollowsTheFilesOfUnsureSets) {
    const SetListPtr before = make_set_list(std::vector<SetPtr>{labelled("ab", "unverified"), plain("cd")});
    const SetListPtr after = make_set_list(std::vector<SetPtr>{plain("bx"), plain("cd"), labelled("ay", "burst")});
    EXPECT_EQ(shape(_carry_deep_doubt(before, after)), (QStringList{"bx:unverified", "cd", "ay:burst"}));
    const SetListPtr sure = make_set_list(std::vector<SetPtr>{plain("cd")});
    EXPECT_EQ(_carry_deep_doubt(sure, after), after);   // nothing unsure: the very same list
}

struct LayoutCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> after;    // names, label ("" plain)
    std::vector<std::pair<const char*, const char*>> layout;
    std::vector<const char*> shown;                            // shape of the result
    bool is_layout;                                            // the very list `layout`
};
const LayoutCase LAYOUT_CASES[] = {
    // A regroup knows nothing of the deep check's split; the sets from before do.
    {"split_by_the_check_stays_split", {{"cabd", ""}}, {{"ab", ""}, {"cd", ""}}, {"ab", "cd"}, true},
    {"order_of_sets_and_members", {{"dc", ""}, {"ba", ""}}, {{"ab", ""}, {"cd", ""}}, {"ab", "cd"}, true},
    {"label_of_the_set_before", {{"ab", ""}}, {{"ab", "unverified"}}, {"ab:unverified"}, true},
    {"a_file_still_away_leaves_a_part", {{"ab", ""}, {"cd", ""}}, {{"abx", ""}, {"cd", ""}}, {"ab", "cd"}, false},
    {"a_lone_part_leaves", {{"abc", ""}}, {{"ab", ""}, {"cx", ""}}, {"ab"}, false},
    {"new_file_joins_its_first_part", {{"anb", ""}}, {{"ab", ""}}, {"abn"}, false},
    {"sets_with_no_place_come_last", {{"xy", ""}, {"ab", ""}}, {{"ab", ""}}, {"ab", "xy"}, false},
};
class LayoutFollowed : public RefineBook, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutFollowed, TheSetsFollowTheirPlacesFromBefore) {
    const auto build = [&](const auto& rows) {
        std::vector<SetPtr> out;
        for (const auto& [names, label] : rows) out.push_back(*label ? labelled(names, label) : plain(names));
        return make_set_list(std::move(out));
    };
    const SetListPtr layout = build(GetParam().layout);
    const SetListPtr got = follow_layout(build(GetParam().after), layout);
    QStringList want;
    for (const char* s : GetParam().shown) want << QString::fromLatin1(s);
    EXPECT_EQ(shape(got), want);
    EXPECT_EQ(got == layout, GetParam().is_layout);
}
INSTANTIATE_TEST_SUITE_P(Cases, LayoutFollowed, ::testing::ValuesIn(LAYOUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RefineBook, RegroupKeepsRemovedAndRuledOutFilesOutAndAddsBackWhatWasKeptAside) {
    plx_models::ScanResult regrouped = {PhotoSet::plain(f.of("abc")), PhotoSet::related(f.of("dr"), "burst", {}),
                                        PhotoSet::plain(f.of("ez"))};
    const QSet<QString> removed = {QStringLiteral("/p/b.jpg"), QStringLiteral("/p/r.jpg")};
    const PhotoList ruled_out = f.of("ez");
    const SetListPtr edited = make_set_list(std::vector<SetPtr>{plain("cgh"), plain("ai")});
    const SetListPtr related = make_set_list(std::vector<SetPtr>{labelled("gjk", "faces"), labelled("hk", "gps")});
    const auto out = assemble_regrouped(regrouped, removed, ruled_out, edited, related);
    // "dr" lost r and keeps too few; "ez" lost both to the ruled-out list;
    // "ai" has only i left; "hk" keeps only k, as "gh" covers h.
    EXPECT_EQ(shape(out), (QStringList{"ac", "gh", "jk:faces"}));
}

TEST_F(RefineBook, RelatedGroupsAreNotFilteredForRuledOutFiles) {
    plx_models::ScanResult regrouped = {PhotoSet::related(f.of("ab"), "burst", {})};
    const auto out = assemble_regrouped(regrouped, {}, f.of("a"), empty_set_list(), empty_set_list());
    EXPECT_EQ(shape(out), QStringList{"ab:burst"});
}

TEST_F(RefineBook, RemovalGuardLeavesSetsWhoseStayingCopiesAreGone) {
    const SetListPtr sets = make_set_list(
        std::vector<SetPtr>{plain("ab"), plain("cd"), plain("ef"), labelled("gh", "unverified")});
    const QSet<QString> on_disk = {QStringLiteral("/p/c.jpg")};
    QSet<QString> selected;
    for (const char* p : {"/p/a.jpg", "/p/d.jpg", "/p/e.jpg", "/p/f.jpg", "/p/g.jpg"})
        selected.insert(plx_const::normpath_key(QString::fromLatin1(p)));
    const auto [dropped, count] =
        sets_with_no_survivor_on_disk(sets, selected, [&](const QString& p) { return on_disk.contains(p); });
    // ab: b is gone, so a stays; cd: c is there; ef: every copy selected;
    // the unsure set is not examined.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(dropped, QSet<QString>{plx_const::normpath_key(QStringLiteral("/p/a.jpg"))});
}

}  // namespace
