/*
 * Checks the text rules for keys that name a file inside an archive, written as archive path, ">"
 * and member name, and then how the file functions treat real files whose own names contain that
 * character. The tests up to the 7z switch work on strings alone; the last two write files into a
 * temporary tree. The 7z switch is shared by the functions under test, so the test that turns it
 * off also turns it on again.
 */
#include "core/member_key.h"

#include "core/file_identity.h"
#include "core/file_ops.h"
#include "core/file_test_support.h"
#include "core/md5.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

using namespace plx_const;
using plx_test::TempTree;

namespace {

struct KeyCase {
    const char* name;
    const char* key;
    bool member;
};
// The text before the first ">" must be an archive name and the text after it must end in a member
// extension. "/p/before>after.jpg" fails on the first half, "/p/a.zip>notes.txt" on the second,
// and "/p/.zip" is an extension with no name before it.
const KeyCase KEY_CASES[] = {
    {"zip_image", "/p/a.zip>x.jpg", true},
    {"upper_case_extensions", "/p/A.ZIP>X.JPG", true},
    {"tgz_raw", "/p/a.tgz>d/x.cr2", true},
    {"tar_xz_video", "/p/a.tar.xz>clip.mp4", true},
    {"sevenzip", "/p/a.7z>x.png", true},
    {"member_name_with_sep", "/p/a.zip>d/x>y.jpg", true},
    {"text_member", "/p/a.zip>notes.txt", false},
    {"not_an_archive", "/p/a.doc>x.jpg", false},
    {"plain_name_with_sep", "/p/before>after.jpg", false},
    {"sep_in_folder", "/p/x>y/photo.jpg", false},
    {"no_sep", "/p/a.zip", false},
    {"archive_without_member_ext", "/p/a.zip>x", false},
    {"dot_archive_name", "/p/.zip>x.jpg", false},
};

class MemberKeyRule : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MemberKeyRule, NeedsAnArchiveAndAMemberExtension) {
    EXPECT_EQ(is_member_key(QString::fromUtf8(GetParam().key)), GetParam().member);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MemberKeyRule, ::testing::ValuesIn(KEY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(MemberKey, SplitsAtTheFirstSeparator) {
    EXPECT_EQ(member_key("/p/a.zip", "d/x>y.jpg"), "/p/a.zip>d/x>y.jpg");
    const auto [archive, member] = split_key("/p/a.zip>d/x>y.jpg");
    EXPECT_EQ(archive, "/p/a.zip");
    EXPECT_EQ(member, "d/x>y.jpg");
    const auto [plain, none] = split_key("/p/photo.jpg");
    EXPECT_EQ(plain, "/p/photo.jpg");
    EXPECT_FALSE(none);
}

TEST(MemberKey, KindsAndSequentialArchives) {
    EXPECT_EQ(archive_kind(u"/a.ZIP"), ArchiveKind::Zip);
    EXPECT_EQ(archive_kind(u"/a.tar"), ArchiveKind::Tar);
    EXPECT_EQ(archive_kind(u"/a.jpg.gz"), ArchiveKind::Tar);   // a lone compressed file counts as TAR
    EXPECT_EQ(archive_kind(u"/a.7z"), ArchiveKind::SevenZip);
    EXPECT_EQ(archive_kind(u"/a.rar"), ArchiveKind::None);
    // A compressed tar is one stream that has to be unpacked from its start to reach a later
    // member, unlike zip or plain tar.
    EXPECT_FALSE(is_sequential_archive(u"/a.zip"));
    EXPECT_FALSE(is_sequential_archive(u"/a.TAR"));
    EXPECT_TRUE(is_sequential_archive(u"/a.tar.gz"));
    EXPECT_TRUE(is_sequential_archive(u"/a.tbz2"));
    EXPECT_TRUE(is_sequential_archive(u"/a.7z"));
    EXPECT_TRUE(ARCHIVE_EXTS().contains(".txz"));
    EXPECT_TRUE(MEMBER_EXTS().contains(".jpg") && MEMBER_EXTS().contains(".mov"));
    EXPECT_FALSE(MEMBER_EXTS().contains(".txt"));
}

TEST(MemberKey, SevenZipFollowsItsReader) {
    ASSERT_TRUE(sevenzip_usable());
    // One switch changes the archive test, the key test and the kind together. The checks up to
    // the reset are EXPECT, so a failure still reaches the line that turns 7z back on.
    set_sevenzip_usable(false);
    EXPECT_FALSE(is_archive(u"/a.7z"));
    EXPECT_FALSE(is_member_key(u"/a.7z>x.jpg"));
    EXPECT_EQ(archive_kind(u"/a.7z"), ArchiveKind::None);
    set_sevenzip_usable(true);
    EXPECT_TRUE(is_member_key(u"/a.7z>x.jpg"));
}

// ">" is an ordinary character in Linux names: such a file keeps its identity.
TEST(MemberKey, HardLinkedNameWithSeparatorKeepsItsIdentity) {
    TempTree tree;
    const QString a = tree.write("before>after.jpg", "same data");
    const QString b = tree.path("other>name.jpg");
    ASSERT_TRUE(plx_test::hard_link(a, b));
    const auto id = file_link_id(a);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->link_count, 2u);
    EXPECT_TRUE(same_physical_file(a, b));
    EXPECT_TRUE(hard_link_possible(a, tree.path("third>copy.jpg")));
    EXPECT_EQ(file_md5(a), md5_hex("same data"));
    // 9 is the full length of "same data", so the quick signature is the MD5 of the whole content.
    EXPECT_EQ(file_quick_sig(a, 9), md5_hex("same data"));
}

// A real file whose name makes a member key is never taken for the member,
// nor the member for it.
TEST(MemberKey, MemberKeyNeverFallsBackToAFileOfThatName) {
    TempTree tree;
    tree.write("photos.zip", "not really a zip");
    const QString lookalike = tree.write("photos.zip>a.jpg", "a different file");
    EXPECT_FALSE(file_link_id(lookalike));
    EXPECT_FALSE(hard_link_possible(lookalike, tree.path("b.jpg")));
    install_member_access({});
    QString why;
    EXPECT_FALSE(file_md5(lookalike, 65536, &why));
    EXPECT_FALSE(why.isEmpty());
    // The fallback signature carries the path, and its "x" is no hex digit, so it cannot equal an
    // MD5 in hex.
    EXPECT_EQ(file_quick_sig(lookalike, 16), QStringLiteral("x") + lookalike);
}
