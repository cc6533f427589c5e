#include "core/file_identity.h"
#include "core/shell_link.h"
#include "core/tiff_reader.h"

#include "support/temp_tree.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace plx_const;
using namespace plx_test;

namespace {
// Reference digests come from Qt's own MD5, not the code under test.
QString md5_of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
}  // namespace

TEST(HammingDistance, PercentToBitsTable) {
    const std::pair<double, int> table[] = {{100, 0}, {99, 1}, {98, 1}, {97, 2}, {96, 3}, {95, 3},
                                            {93, 4},  {92, 5}, {90, 6}, {88, 8}, {85, 10}, {80, 13},
                                            {75, 16}, {70, 19}, {50, 32}, {0, 64}, {101, 0}, {-5, 64}};
    for (const auto& [percent, bits] : table) EXPECT_EQ(max_hamming_dist(percent), bits) << percent;
    EXPECT_EQ(max_hamming_dist(std::nan("")), 6);
    EXPECT_EQ(max_hamming_dist(QVariant(85)), 10);
    EXPECT_EQ(max_hamming_dist(QVariant(QStringLiteral(" 97 "))), 2);
    EXPECT_EQ(max_hamming_dist(QVariant(QStringLiteral("strong"))), 6);
    EXPECT_EQ(max_hamming_dist(QVariant()), 6);
}

TEST(HammingDistance, WithinAnyPair) {
    const std::vector<std::uint64_t> a{0x0, 0xFFFF'0000'0000'0000ull};
    const std::vector<std::uint64_t> b{0xFFFF'0000'0000'0007ull};   // 3 bits from a[1]
    EXPECT_EQ(popcount(0xFFFF'0000'0000'0007ull), 19);
    EXPECT_TRUE(_within(a, b, 3));
    EXPECT_FALSE(_within(a, b, 2));
    EXPECT_FALSE(_within({}, b, 64));
    EXPECT_FALSE(_within(a, {}, 64));
}

TEST(Mtime, Equality) {
    EXPECT_TRUE(mtime_same(1700000000.0, 1700000000.0000005));
    EXPECT_FALSE(mtime_same(1700000000.0, 1700000000.000002));
    EXPECT_FALSE(mtime_same(std::nullopt, 1.0));
    EXPECT_TRUE(mtime_same(QVariant(1700000000.0), QVariant(qint64(1700000000))));
    EXPECT_FALSE(mtime_same(QVariant(QStringLiteral("1700000000.0")), QVariant(1700000000.0)));
    EXPECT_FALSE(mtime_same(QVariant(QByteArray("5")), QVariant(5)));
    EXPECT_FALSE(mtime_same(QVariant(), QVariant(5)));
    EXPECT_EQ(mtime_same_sql("mtime", "?"), "abs(mtime - ?) < 1e-06");
    EXPECT_STREQ(MTIME_SAME_SQL, "abs({a} - {b}) < 1e-06");
}

TEST(Mtime, ClockShiftHint) {
    struct Case {
        std::vector<double> deltas;
        bool hint;
    };
    const Case cases[] = {
        {{}, false},
        {{3600.5, 3599.0}, true},
        {{-3601.9, -3598.0}, true},
        {{3600.0, -3600.0}, false},
        {{3603.0}, false},
        {{3602.0}, true},   // 2 s is still within the tolerance
    };
    for (const auto& c : cases) EXPECT_EQ(clock_shift_hint(c.deltas), c.hint) << c.deltas.size();
}

struct QuickSigCase {
    const char* name;
    qsizetype file_size;
    qsizetype head_bytes;   // bytes taken from the start
    qsizetype tail_bytes;   // bytes taken from the end
};
void PrintTo(const QuickSigCase& c, std::ostream* os) { *os << c.name; }

class QuickSig : public ::testing::TestWithParam<QuickSigCase> {};

TEST_P(QuickSig, CoversHeadAndTail) {
    const auto& c = GetParam();
    TempTree tree;
    const QByteArray bytes = patterned_bytes(c.file_size);
    const QString path = tree.write("f.bin", bytes);
    const QByteArray expected_input = bytes.left(c.head_bytes) + bytes.right(c.tail_bytes);
    EXPECT_EQ(file_quick_sig(path, c.file_size), md5_of(expected_input));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, QuickSig,
                         ::testing::Values(QuickSigCase{"empty", 0, 0, 0}, QuickSigCase{"small_4000", 4000, 4000, 0},
                                           QuickSigCase{"exactly_head", 65536, 65536, 0},
                                           QuickSigCase{"exactly_two_heads", 131072, 65536, 0},
                                           QuickSigCase{"two_heads_plus_one", 131073, 65536, 65536},
                                           QuickSigCase{"one_mib", 1 << 20, 65536, 65536}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuickSigEdges, RecordedSizeDecidesAndUnreadableIsUnique) {
    TempTree tree;
    const QByteArray bytes = patterned_bytes(200000);
    const QString path = tree.write("f.bin", bytes);
    // A file that grew since it was recorded small: only its head counts.
    EXPECT_EQ(file_quick_sig(path, 1000), md5_of(bytes.left(65536)));
    // A file that shrank below the head although recorded larger: unique.
    const QString shrunk = tree.write("s.bin", bytes.left(5000));
    EXPECT_EQ(file_quick_sig(shrunk, 200000), "x" + shrunk);
    // Missing files never match each other.
    const QString a = tree.path("missing-a"), b = tree.path("missing-b");
    EXPECT_EQ(file_quick_sig(a, 10), "x" + a);
    EXPECT_NE(file_quick_sig(a, 10), file_quick_sig(b, 10));
    EXPECT_EQ(file_quick_sig(tree.root(), 10), "x" + tree.root());   // a folder
    // A head below 4,096 counts as 4,096.
    EXPECT_EQ(file_quick_sig(path, 200000, 100), md5_of(bytes.left(4096) + bytes.right(4096)));
}

TEST(FileMd5, WholeFileInChunks) {
    TempTree tree;
    for (qsizetype size : {0, 1, 4095, 65536, 65537, (1 << 20) + 3}) {
        const QByteArray bytes = patterned_bytes(size, quint32(size));
        const QString path = tree.write(QStringLiteral("f%1").arg(size), bytes);
        EXPECT_EQ(file_md5(path), md5_of(bytes)) << size;
        EXPECT_EQ(file_md5(path, 1), md5_of(bytes)) << size;   // the chunk is raised to 4,096
    }
    QString why;
    EXPECT_FALSE(file_md5(tree.path("missing"), 65536, &why));
    EXPECT_FALSE(why.isEmpty());
}

class MemberKeys : public ::testing::Test {
protected:
    void TearDown() override { install_member_access({}); }
    const QByteArray member = patterned_bytes(300000, 7);
};

TEST_F(MemberKeys, DigestFirstThenBytesThenFile) {
    TempTree tree;
    // Without an archive module a member key is just a path.
    const QString plain = tree.write("odd>name.jpg", "abc");
    EXPECT_EQ(file_md5(plain), md5_of("abc"));
    EXPECT_FALSE(_member_bytes(plain));

    int digest_calls = 0;
    install_member_access({
        .read_member = [&](const QString& archive, const QString& name) -> std::optional<QByteArray> {
            if (archive == "/a.zip" && name == "dir/x>y.jpg") return member;
            return std::nullopt;
        },
        .member_digest = [&](const QString& archive, const QString&, qsizetype head) -> std::optional<MemberDigest> {
            ++digest_calls;
            if (archive != "/b.7z" || head != 65536) return std::nullopt;
            return MemberDigest{md5_of(member), md5_of(member.left(65536) + member.right(65536)), member.size()};
        },
    });
    const QString expected_quick = md5_of(member.left(65536) + member.right(65536));
    // The first ">" ends the archive path; the member name keeps the rest.
    EXPECT_EQ(file_md5("/a.zip>dir/x>y.jpg"), md5_of(member));
    EXPECT_EQ(file_quick_sig("/a.zip>dir/x>y.jpg", 1), expected_quick);   // the member's real length counts
    EXPECT_EQ(file_md5("/b.7z>m.jpg"), md5_of(member));
    EXPECT_EQ(file_quick_sig("/b.7z>m.jpg", 1), expected_quick);
    EXPECT_GT(digest_calls, 0);
    // An unreadable member falls through to the file road and fails there.
    EXPECT_FALSE(file_md5("/a.zip>gone.jpg"));
    EXPECT_EQ(file_quick_sig("/a.zip>gone.jpg", 5), "x/a.zip>gone.jpg");
    // A short member is taken whole.
    install_member_access({.read_member = [](const QString&, const QString&) -> std::optional<QByteArray> {
        return QByteArray("tiny");
    }});
    EXPECT_EQ(file_quick_sig("/c.tar>t.png", 999999), md5_of("tiny"));
}

namespace {
// A socket file exists but cannot be opened as a file: the stand-in for a
// file another program holds locked (tests run as root, so modes do not lock).
QString make_socket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(addr.sun_path, p.constData(), std::min<std::size_t>(p.size(), sizeof(addr.sun_path) - 1));
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::close(fd);
    return path;
}
}  // namespace

TEST(TwinWitness, NeverLetsTheLastCopyGo) {
    TempTree tree;
    const QByteArray bytes = patterned_bytes(1 << 20);
    const QString copy = tree.write("copy.jpg", bytes);
    const QString twin = tree.write("twin.jpg", bytes);
    const qint64 n = bytes.size();
    EXPECT_EQ(exact_twin_witness(copy, n, twin, n), true);

    QByteArray changed = bytes;
    changed[changed.size() - 1] = char(changed.back() ^ 1);
    const QString other = tree.write("changed.jpg", changed);
    EXPECT_EQ(exact_twin_witness(copy, n, other, n), false);

    // The twin is gone: the copy may be the last one, so it must stay.
    EXPECT_EQ(exact_twin_witness(copy, n, tree.path("deleted.jpg"), n), false);
    EXPECT_EQ(exact_twin_witness(copy, n, tree.mkdir("now-a-folder"), n), false);
    // The twin is the copy itself, by name or through a link.
    EXPECT_EQ(exact_twin_witness(copy, n, copy, n), false);
    ASSERT_TRUE(QFile::link(copy, tree.path("link-to-copy.jpg")));
    EXPECT_EQ(exact_twin_witness(copy, n, tree.path("link-to-copy.jpg"), n), false);
    // A hard link keeps the content when the copy goes.
    ASSERT_EQ(::link(QFile::encodeName(copy).constData(), QFile::encodeName(tree.path("hard.jpg")).constData()), 0);
    EXPECT_EQ(exact_twin_witness(copy, n, tree.path("hard.jpg"), n), true);

    // A twin that exists but cannot be read now: cannot tell.
    const QString locked = make_socket(tree.path("locked.jpg"));
    ASSERT_TRUE(QFileInfo::exists(locked));
    EXPECT_EQ(exact_twin_witness(copy, n, locked, n), std::nullopt);
    // The copy itself unreadable: cannot tell either.
    EXPECT_EQ(exact_twin_witness(locked, n, twin, n), std::nullopt);
}

TEST(IsVideo, ByExtensionOfFileOrMember) {
    EXPECT_TRUE(_is_video("/v/clip.MP4"));
    EXPECT_TRUE(_is_video("/v/a.zip>trip/clip.mov"));
    EXPECT_FALSE(_is_video("/v/clips.mp4>still.jpg"));
    EXPECT_FALSE(_is_video("/v/.mp4"));
    EXPECT_FALSE(_is_video("/v/movie"));
}

TEST(MediaSigKinds, PrefixEntriesCoverTheirFamily) {
    EXPECT_EQ(register_media_sig_kind("orbv1:"), "orbv1:");
    register_media_sig_kind("audio_fp");
    EXPECT_TRUE(is_media_sig_kind_registered("orbv1:0123456789abcdef"));
    EXPECT_TRUE(is_media_sig_kind_registered("audio_fp"));
    EXPECT_FALSE(is_media_sig_kind_registered("audio_fp2"));
    EXPECT_FALSE(is_media_sig_kind_registered("orbv2:0123456789abcdef"));
    EXPECT_TRUE(media_sig_kinds().contains("orbv1:"));
}

// A named pipe where a file was expected (swapped in after the walk, or a
// pipe named like a shortcut): every reader fails at once instead of waiting
// for a writer that never comes.
TEST(Readers, NamedPipeFailsWithoutBlocking) {
    plx_test::TempTree tree;
    const QString pipe = tree.path("photo.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QString why;
    EXPECT_FALSE(plx_const::file_md5(pipe, 65536, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(plx_const::file_quick_sig(pipe, 10).startsWith('x'));
    EXPECT_FALSE(plx_const::tiff_exif_fields(pipe));
    EXPECT_FALSE(plx_const::resolve_shell_link(pipe));
}
