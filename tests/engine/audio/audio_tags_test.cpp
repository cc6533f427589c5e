/*
 * Checks how audio files are matched by artist and title, from the bottom up: normalising the
 * text, reading a key from tags or the file name, splitting equal keys by duration, and the
 * grouping built on these. Table rows carry a name that becomes part of the test name, so it has
 * to be unique and made of letters, digits and underscores. Grouping changes the result sets it is
 * given in place, so those tests check the sets as well as the returned groups.
 */
#include "audio_fixtures.h"
#include "engine/audio/audio_tags.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>

using namespace plx_media;
using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_test::audio_info;
using plx_test::TempTree;

namespace {

struct NormCase {
    const char* name;
    const char* in;
    const char* out;
};
void PrintTo(const NormCase& c, std::ostream* os) { *os << c.name; }
// Rows come in pairs that mark a rule's edge: (1999) is dropped as a year while (1899) stays, and
// a credit goes when it stands bare but stays inside brackets. What stays loses its punctuation to
// spaces, so "Song (1899)" ends as "song 1899". A text that is nothing but a note ends up empty.
const NormCase NORM_CASES[] = {
    {"featuring_credit_goes", "Song feat. Other", "song"},
    {"featuring_without_dot", "Song feat Other Person", "song"},
    {"live_note_goes", "Song (Live)", "song"},
    {"long_live_note_goes", "Song (Live at the Hall)", "song"},
    {"remastered_year_goes", "Song [Remastered 2009]", "song"},
    {"year_first_note_goes", "Song (2011 Remaster)", "song"},
    {"bare_year_goes", "Song (1999)", "song"},
    {"year_outside_range_stays", "Song (1899)", "song 1899"},
    {"noise_words_any_case", "SONG (RADIO EDIT) [Bonus Track]", "song"},
    {"featuring_in_brackets_stays", "Song (feat. Someone)", "song feat someone"},
    {"other_note_stays", "Song (Instrumental)", "song instrumental"},
    {"punctuation_becomes_space", "Don't Stop—Me!", "don t stop me"},
    {"letters_of_any_script_stay", "Café Ærø Ünïcödé", "café ærø ünïcödé"},
    {"cyrillic_and_cjk_stay", "Кино — 夜に駆ける", "кино 夜に駆ける"},
    {"underscore_is_a_word_character", "a_b", "a_b"},
    {"white_space_collapses", "  The \t Band  ", "the band"},
    {"empty", "", ""},
    {"only_a_note", "(Live)", ""},
};
class NormTag : public ::testing::TestWithParam<NormCase> {};
TEST_P(NormTag, NormalisesAsUsersExpect) {
    // Both sides are decoded as UTF-8, since the table holds accented, Cyrillic and Japanese text
    // as plain bytes.
    EXPECT_EQ(_norm_tag(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}
INSTANTIATE_TEST_SUITE_P(Cases, NormTag, ::testing::ValuesIn(NORM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that do not exist have no tags: their key comes from the name alone.
struct StemCase {
    const char* name;
    const char* file;
    const char* artist;   // nullptr: no key
    const char* title;
};
void PrintTo(const StemCase& c, std::ostream* os) { *os << c.name; }
// In "A - B - C" the title is "B - C", whose hyphen then turns into a space and gives "b c". The
// last three rows leave one side empty, before or after normalising, and half a key counts as
// none.
const StemCase STEM_CASES[] = {
    {"hyphen_with_note", "Artist - Song (Remastered 2011).mp3", "artist", "song"},
    {"en_dash", "Artist – Song.flac", "artist", "song"},
    {"em_dash_without_spaces", "Artist—Song.ogg", "artist", "song"},
    {"first_dash_splits", "A - B - C.mp3", "a", "b c"},
    {"no_dash", "Just A Song.mp3", nullptr, nullptr},
    {"nothing_before_dash", " - Song.mp3", nullptr, nullptr},
    {"nothing_after_dash", "Artist - .mp3", nullptr, nullptr},
    {"title_only_noise", "Artist - (Live).mp3", nullptr, nullptr},
};
class TagKeyFromName : public ::testing::TestWithParam<StemCase> {};
TEST_P(TagKeyFromName, SplitsArtistAndTitleAtTheFirstDash) {
    TempTree tree;
    const auto key = _audio_tag_key(tree.path(QString::fromUtf8(GetParam().file)));
    if (!GetParam().artist) {
        EXPECT_FALSE(key);
        // Returns early because the checks below read through the key, and the expected texts are
        // null in these rows.
        return;
    }
    ASSERT_TRUE(key);
    EXPECT_EQ(key->artist, QString::fromUtf8(GetParam().artist));
    EXPECT_EQ(key->title, QString::fromUtf8(GetParam().title));
    // With no file to open there is no length to read, so the duration stays unset and is not
    // given as zero.
    EXPECT_FALSE(key->duration);
}
INSTANTIATE_TEST_SUITE_P(Cases, TagKeyFromName, ::testing::ValuesIn(STEM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TagKey, TagsWinOverTheNameAndGiveTheDuration) {
    TempTree tree;
    // The file name would give "other" and "name", so the expected values can come from the tags
    // alone.
    const QString tagged = plx_test::write_audio(tree.path("Other - Name.flac"), plx_test::sine(8000, 3.0, 440), 8000);
    ASSERT_TRUE(plx_test::set_tags(tagged, "Song (Live)", "The Band feat. X"));
    const auto key = _audio_tag_key(tagged);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->artist, "the band");
    EXPECT_EQ(key->title, "song");
    ASSERT_TRUE(key->duration);
    EXPECT_NEAR(*key->duration, 3.0, 0.01);

    // A real file without tags keeps its duration and takes its name.
    const QString untagged = plx_test::write_audio(tree.path("Artist - Song (Remastered 2011).mp3"),
                                                   plx_test::sine(8000, 2.0, 440), 8000);
    const auto from_name = _audio_tag_key(untagged);
    ASSERT_TRUE(from_name);
    EXPECT_EQ(from_name->artist, "artist");
    EXPECT_EQ(from_name->title, "song");
    ASSERT_TRUE(from_name->duration);
    // The tolerance is wider than for FLAC because MP3 stores sound in whole frames and pads the
    // ends.
    EXPECT_NEAR(*from_name->duration, 2.0, 0.2);

    // An artist alone is no key.
    const QString artist_only = plx_test::write_audio(tree.path("track01.wav"), plx_test::sine(8000, 1.0, 440), 8000);
    // The name has no dash either, so neither the tags nor the name can supply a title.
    ASSERT_TRUE(plx_test::set_tags(artist_only, "", "Someone"));
    EXPECT_FALSE(_audio_tag_key(artist_only));

    // Bytes that are no audio at all fall back to the name.
    const QString garbage = tree.write("X - Y.mp3", plx_test::patterned_bytes(5000));
    const auto fallback = _audio_tag_key(garbage);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->title, "y");
}

struct SplitCase {
    const char* name;
    std::vector<DurationItem> items;
    // Parts hold indexes into `items`, not paths. Their order, and the order within a part, belong
    // to the expected result.
    std::vector<std::vector<std::size_t>> parts;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
// The tolerance is 2.5 s, inclusive: 180 and 182.5 stay together, 180 and 183 do not. It is
// measured against the whole part: 184 is close to 182 but 4 s from 180, so it starts a new one.
// Items are taken by duration and then by path, and unknown durations go last into the first part,
// which gives {2, 0} for an unknown beside 180 and 183.
const SplitCase SPLIT_CASES[] = {
    {"two_seconds_apart_stay", {{"/a", 180.0}, {"/b", 182.0}}, {{0, 1}}},
    {"three_seconds_apart_split", {{"/a", 180.0}, {"/b", 183.0}}, {{0}, {1}}},
    {"exactly_the_tolerance_stays", {{"/a", 180.0}, {"/b", 182.5}}, {{0, 1}}},
    {"unknown_joins_the_first_part", {{"/u", std::nullopt}, {"/b", 183.0}, {"/a", 180.0}}, {{2, 0}, {1}}},
    {"every_member_must_fit", {{"/a", 180.0}, {"/b", 182.0}, {"/c", 184.0}}, {{0, 1}, {2}}},
    {"ties_go_by_path", {{"/b", 200.0}, {"/a", 200.0}}, {{1, 0}}},
    {"only_unknowns", {{"/b", std::nullopt}, {"/a", std::nullopt}}, {{1, 0}}},
    {"later_parts_form_the_same_way", {{"/a", 10.0}, {"/b", 20.0}, {"/c", 21.0}, {"/d", 30.0}},
     {{0}, {1, 2}, {3}}},
};
class SplitByDuration : public ::testing::TestWithParam<SplitCase> {};
TEST_P(SplitByDuration, KeepsOnlyCloseDurationsTogether) {
    EXPECT_EQ(_split_by_duration(GetParam().items), GetParam().parts);
}
INSTANTIATE_TEST_SUITE_P(Cases, SplitByDuration, ::testing::ValuesIn(SPLIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class TagGroups : public ::testing::Test {
protected:
    // A tagged WAV of `secs` seconds.
    plx_models::PhotoPtr song(const QString& name, const QString& title, const QString& artist, double secs) {
        const QString path = plx_test::write_audio(tree.path(name), plx_test::silence(8000, secs), 8000);
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(plx_test::set_tags(path, title, artist));
        return audio_info(path);
    }
    TempTree tree;
};

TEST_F(TagGroups, GroupsEqualTagsOfCloseDurationAndAttachToTheOneMatchingSet) {
    // After normalising, a, b and far share one key. 10 s and 11 s are close, but 16 s is 6 s from
    // a, so far is left alone and forms no group.
    const auto a = song("a.wav", "Song", "Band", 10), b = song("b.wav", "Song (Live)", "BAND", 11);
    const auto far = song("far.wav", "Song", "Band", 16);
    const auto anchor = song("anchor.wav", "Other", "Band", 5), copy = song("copy.wav", "Other", "Band", 5);
    const auto c = song("c.wav", "Other [Remastered 2001]", "Band", 6);
    const auto other = song("unrelated.wav", "Else", "Band", 5);
    std::vector<PhotoSet> sets = {PhotoSet::plain({anchor, copy})};
    PhotoList attached;
    // The second argument holds paths that already belong to a set. They are not in the first
    // list, yet a new file with their key and a close duration joins their set: c at 6 s against 5
    // s.
    const auto groups = _audio_tag_groups({a, b, far, c, other}, {anchor->path, copy->path},
                                          {.result_groups = &sets, .attached_out = &attached});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].members, (PhotoList{a, b}));
    EXPECT_TRUE(groups[0].is_related);
    EXPECT_EQ(groups[0].label, "audio");
    // The new file goes behind the members already there, and the formerly plain set becomes a
    // related one with the label "audio".
    EXPECT_EQ(sets[0].members, (PhotoList{anchor, copy, c}));
    EXPECT_TRUE(sets[0].is_related);
    EXPECT_EQ(sets[0].label, "audio");
    EXPECT_EQ(attached, (PhotoList{c}));
}

TEST_F(TagGroups, AnchorsOfTwoSetsInOnePartDoNothing) {
    const auto s1 = song("s1.wav", "Song", "Band", 5), s2 = song("s2.wav", "Song", "Band", 5);
    const auto c = song("c.wav", "Song", "Band", 5);
    // Each set has one song with the key that c has, so c has no single set to join. It is neither
    // attached nor grouped, and both sets keep their state.
    std::vector<PhotoSet> sets = {PhotoSet::plain({s1}), PhotoSet::plain({s2})};
    PhotoList attached;
    const auto groups =
        _audio_tag_groups({c}, {s1->path, s2->path}, {.result_groups = &sets, .attached_out = &attached});
    EXPECT_TRUE(groups.empty());
    EXPECT_FALSE(sets[0].is_related);
    EXPECT_FALSE(sets[1].is_related);
    EXPECT_TRUE(attached.empty());
}

TEST_F(TagGroups, AnAbortLeavesEverySetAsItWas) {
    const auto anchor = song("anchor.wav", "Song", "Band", 5), c = song("c.wav", "Song", "Band", 5);
    const auto d = song("d.wav", "Song", "Band", 5);
    std::vector<PhotoSet> sets = {PhotoSet::plain({anchor})};
    int asked = 0;
    const auto aborted = _audio_tag_groups({c, d}, {anchor->path},
                                           {.abort_cb = [&] { return ++asked == 3; }, .result_groups = &sets});
    EXPECT_TRUE(aborted.empty());
    // Without the abort c and d would join this set, as the second call below shows. Sets may
    // therefore change only once the danger of an abort is past.
    EXPECT_FALSE(sets[0].is_related);
    EXPECT_EQ(sets[0].members, (PhotoList{anchor}));

    // A callback that fails counts as "go on".
    PhotoList attached;
    // Uses the same sets again, which works because the aborted call left them untouched.
    _audio_tag_groups({c, d}, {anchor->path},
                      {.abort_cb = []() -> bool { throw std::runtime_error("x"); }, .result_groups = &sets,
                       .attached_out = &attached});
    EXPECT_EQ(attached, (PhotoList{c, d}));
}

TEST(TagGroupsProgress, ReportsEveryTwentyFifthFileFromFortyFilesOn) {
    TempTree tree;
    for (const int count : {39, 40, 51}) {
        PhotoList files;
        // None of these files exists; their names alone give the keys, so 51 of them cost nothing
        // to make.
        for (int i = 0; i < count; ++i) files.push_back(audio_info(tree.path(QString("Band - Song %1.mp3").arg(i))));
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;
        _audio_tag_groups(files, {}, {.progress_cb = [&](std::int64_t d, std::int64_t t) { calls.push_back({d, t}); }});
        // Stays empty for 39 files, which is below the threshold.
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
        if (count == 40) expected = {{1, 40}, {26, 40}, {40, 40}};
        // File 51 is both a twenty-fifth step (1, 26, 51) and the last one, yet it must be
        // reported once. With 40 files the last report falls between two steps.
        if (count == 51) expected = {{1, 51}, {26, 51}, {51, 51}};
        EXPECT_EQ(calls, expected) << count << " files";
    }
}

}  // namespace
