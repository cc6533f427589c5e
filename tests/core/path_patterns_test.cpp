/*
 * Checks the text rules behind file filters and companion files: splitting a list of globs,
 * escaping brackets, matching a whole path, and deciding which files belong to a media file. A
 * pattern meant literally goes through literal_brackets and a name that may be decomposed through
 * glob_subject before they meet in the matcher. The companion tests pass sets of lower-case names
 * and leave it to the code to fold the candidate's case.
 */
#include "core/companions.h"
#include "core/path_patterns.h"

#include <gtest/gtest.h>

using namespace plx_const;

TEST(SplitGlobs, CommasOutsideBracesSplit) {
    // Pieces are trimmed and empty ones dropped, so the double comma adds nothing; the comma in
    // {a,b} sits at brace depth 1 and stays.
    EXPECT_EQ(split_globs(" *.tmp , {a,b}*.jpg,, *\\cache\\* "),
              QStringList({"*.tmp", "{a,b}*.jpg", "*\\cache\\*"}));
    EXPECT_EQ(split_globs("a},b"), QStringList({"a}", "b"}));   // a stray "}" leaves the depth at 0
    // Depth is counted, not just on or off: once the inner brace closes it is still 1, and only
    // the comma after the second closing brace splits.
    EXPECT_EQ(split_globs("{x,{y,z}},w"), QStringList({"{x,{y,z}}", "w"}));
    EXPECT_EQ(split_globs(" , ,"), QStringList());
}

TEST(LiteralBrackets, BracketsMatchThemselves) {
    EXPECT_EQ(literal_brackets("IMG[1].jpg"), "IMG[[]1].jpg");
    EXPECT_EQ(literal_brackets(QString()), "");
    const GlobPattern p(literal_brackets("*IMG[1]*"), PathRules::Posix);
    EXPECT_TRUE(p.matches(u"/p/IMG[1].jpg"));
    // Were [1] still a character class, it would match the single 1 here; the false answer shows
    // that the escaping took hold.
    EXPECT_FALSE(p.matches(u"/p/IMG1.jpg"));
    EXPECT_TRUE(glob_match(u"a[b", literal_brackets("a[b"), PathRules::Posix));
}

TEST(GlobSubject, DecomposedNamesMatchPrecomposedPatterns) {
    const QString pattern = literal_brackets(QString::fromUtf16(u"*caf\u00e9*"));
    const QString decomposed = QString::fromUtf16(u"/photos/cafe\u0301 2024.jpg");
    // The matcher does not normalise: e followed by U+0301 is two code points and does not equal
    // U+00E9, so the name has to pass through glob_subject first.
    EXPECT_FALSE(glob_match(decomposed, pattern));
    EXPECT_TRUE(glob_match(glob_subject(decomposed), pattern));
    EXPECT_EQ(glob_subject(QString()), QString());
}

struct GlobCase {
    const char* name;
    const char16_t* subject;
    const char16_t* pattern;
    bool posix;
    bool windows;
};
void PrintTo(const GlobCase& c, std::ostream* os) { *os << c.name; }

class GlobMatch : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, WholeSubject) {
    const auto& c = GetParam();
    EXPECT_EQ(glob_match(c.subject, c.pattern, PathRules::Posix), c.posix);
    EXPECT_EQ(glob_match(c.subject, c.pattern, PathRules::Windows), c.windows);
}

// The emoji takes two UTF-16 units, yet one ? covers it. In the backtracking case the first b is
// followed by X, so the first star must grow to bX before bc fits, and the second star takes Xbc.
// The last case would take exponential time in a matcher that retries every star against every
// other.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    ::testing::Values(
        GlobCase{"star_matches_empty", u"", u"*", true, true},
        GlobCase{"star_crosses_separators", u"/a/Lightroom Previews/b/c.jpg", u"*/Lightroom Previews/*", true, true},
        GlobCase{"whole_subject_only", u"/a/b.jpg.bak", u"*.jpg", false, false},
        GlobCase{"question_is_one_char", u"a1.jpg", u"a?.jpg", true, true},
        GlobCase{"question_not_zero_chars", u"a.jpg", u"a?.jpg", false, false},
        GlobCase{"question_is_one_code_point", u"a\U0001F600.jpg", u"a?.jpg", true, true},
        GlobCase{"case_follows_platform", u"/x/PHOTO.JPG", u"*.jpg", false, true},
        GlobCase{"slashes_follow_platform", u"C:\\x\\cache\\y", u"*/cache/*", false, true},
        GlobCase{"backtracking", u"abXbcXbcd", u"a*bc*d", true, true},
        GlobCase{"closing_bracket_literal", u"x]", u"x]", true, true},
        GlobCase{"raw_class_is_literal", u"a", u"[abc]", false, false},
        GlobCase{"braces_are_literal", u"{a,b}.jpg", u"{a,b}.jpg", true, true},
        GlobCase{"many_stars_no_blowup", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                 u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaCompanions, LivePhotosAndVideoProxies) {
    const QSet<QString> heic{"img_0001.heic"};
    EXPECT_TRUE(is_media_companion("IMG_0001.MOV", heic));
    EXPECT_TRUE(is_media_companion("img_0001.mov", heic));
    EXPECT_FALSE(is_media_companion("IMG_0001.MOV", {"img_0001.jpg"}));
    const QSet<QString> video{"gopr0001.mp4"};
    EXPECT_TRUE(is_media_companion("GOPR0001.LRV", video));
    EXPECT_TRUE(is_media_companion("gopr0001.thm", video));
    EXPECT_FALSE(is_media_companion("GOPR0002.THM", video));   // scanned as an image instead
    EXPECT_FALSE(is_media_companion("clip.lrv", {"clip.lrv"}));   // a proxy is no owner of a proxy
    EXPECT_TRUE(is_media_companion("clip.thm", {"clip.lrv"}));
}

TEST(Sidecars, OwnerNamesAndMembership) {
    // The first name drops the sidecar suffix and the second drops one more extension; with none
    // left to drop, both are equal.
    EXPECT_EQ(sidecar_owner_names("photo.jpg.xmp"), (std::pair<QString, QString>("photo.jpg", "photo")));
    EXPECT_EQ(sidecar_owner_names("photo.xmp"), (std::pair<QString, QString>("photo", "photo")));
    const QSet<QString> names{"photo.jpg"}, stems{"photo"};
    EXPECT_TRUE(is_companion_of("photo.xmp", names, stems));
    EXPECT_TRUE(is_companion_of("Photo.JPG.xmp", names, stems));
    EXPECT_TRUE(is_companion_of("photo.raw.xmp", names, stems));   // the stem's stem is a media stem
    EXPECT_FALSE(is_companion_of("other.xmp", names, stems));
}

TEST(CompanionBasenames, OrderAndWrappedFlags) {
    // Order counts in this comparison. The flag is true where the suffix follows the full name and
    // false where it replaces the extension.
    const std::vector<CompanionName> expected{
        {"CLIP.aae", false}, {"CLIP.MP4.aae", true}, {"CLIP.nfo", false}, {"CLIP.MP4.nfo", true},
        {"CLIP.pp3", false}, {"CLIP.MP4.pp3", true}, {"CLIP.srt", false}, {"CLIP.MP4.srt", true},
        {"CLIP.xmp", false}, {"CLIP.MP4.xmp", true}, {"CLIP.lrv", false}, {"CLIP.LRV", false},
        {"CLIP.thm", false}, {"CLIP.THM", false}};
    EXPECT_EQ(companion_basenames("CLIP.MP4"), expected);

    const auto heic = companion_basenames("live.heic");
    // Five sidecar suffixes in two forms make 10, plus .mov and .MOV; the assert ends the test
    // before the indexing below could run past the end.
    ASSERT_EQ(heic.size(), 12u);
    EXPECT_EQ(heic[10], (CompanionName{"live.mov", false}));
    EXPECT_EQ(heic[11], (CompanionName{"live.MOV", false}));
    EXPECT_EQ(companion_basenames("photo.jpg").size(), 10u);   // sidecars only
}
