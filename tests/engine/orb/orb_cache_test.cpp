/*
 * Tests the cached form of the ORB picture comparison: how a verdict is keyed, packed into bytes,
 * found again and dropped when either file changes. A pair has one row in the signature store,
 * under the smaller path and a kind derived from the other path; the row carries size and time of
 * the first file, the payload those of the second. _orb_cache_probe looks for the row and returns
 * the context that _orb_cache_store needs to write one, while _orb_verify_cached answers in one
 * call, from the row or from the pictures. The decode counter shows which of the two happened.
 */
#include "engine/orb/orb_cache.h"

#include "core/file_identity.h"
#include "engine/orb/orb_detail.h"
#include "engine/audio/audio_fixtures.h"
#include "engine/deep/deep_fixtures.h"
#include "engine/decode/image_fixtures.h"
#include "platform/files.h"
#include "platform/file_identity.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

using namespace plx_hashing;
using plx_test::FakeSigStore;

namespace {

// 0xD800 is a high surrogate and needs a low one after it; the letter b leaves it unpaired, so the
// string has no exact UTF-8 form.
QString lone_surrogate_path() {
    QString s = QStringLiteral("/photos/a");
    s.append(QChar(char16_t(0xD800)));
    return s + QStringLiteral("b.jpg");
}

// The expected digits are written out, not computed, so a change of encoding, prefix or length
// shows up here. Rows stored under the former kinds would no longer be found after such a change.
TEST(OrbVerdictKind, IsThePrefixAndSixteenHexDigitsOfTheOtherPathsSha1) {
    EXPECT_EQ(orb_verdict_kind(QStringLiteral("/photos/b.jpg")), QStringLiteral("orbv2:91db5f8d89455529"));
    EXPECT_EQ(orb_verdict_kind(QString::fromUcs4(U"/photos/\u00e9t\u00e9/\U0001F600.jpg")),
              QStringLiteral("orbv2:b2dea65c934ef801"));
    // A character UTF-8 cannot encode counts as "?".
    EXPECT_EQ(orb_verdict_kind(lone_surrogate_path()), QStringLiteral("orbv2:faee8c6637fc7d54"));
}

TEST(OrbVerdictKind, IsKeptByTheCacheOnceRegistered) {
    plx_media::register_media_sig_kinds();
    // The kind differs with each path, so registration has to work by prefix: this path was never
    // named when the kinds were registered.
    EXPECT_TRUE(plx_const::is_media_sig_kind_registered(orb_verdict_kind(QStringLiteral("/x.jpg"))));
    EXPECT_EQ(QString::fromLatin1(plx_media::ORB_VERDICT_PREFIX), QString::fromLatin1(ORB_VERDICT_KIND) + u':');
}

TEST(OrbVerdictPayload, IsSeventeenLittleEndianBytes) {
    // Eight bytes of size, eight of time as an IEEE double and one of verdict. The size comes out
    // lowest byte first, 1.5 is 3FF8000000000000 and so ends in f83f, and true is 01.
    const QByteArray p = orb_verdict_payload(0x0102030405060708, 1.5, true);
    EXPECT_EQ(p.toHex(), QByteArray("0807060504030201000000000000f83f01"));
    // The negative size and the quarter second show that sign and fraction survive; 0.25 is exact
    // in binary, so the time can be compared without a tolerance.
    const auto row = parse_orb_verdict(orb_verdict_payload(-7, 1.7e9 + 0.25, false));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->size_b, -7);
    EXPECT_EQ(row->mtime_b, 1.7e9 + 0.25);
    EXPECT_EQ(row->verdict, OrbVerdict::Different);
    const auto unsure = parse_orb_verdict(orb_verdict_payload(1, 2.0, OrbVerdict::CannotTell));
    ASSERT_TRUE(unsure);
    EXPECT_EQ(unsure->verdict, OrbVerdict::CannotTell);
    // Empty, one byte short, one byte long, and the right length with a verdict byte of 3, which
    // must be refused and not turned into an enum value.
    for (const QByteArray& bad : {QByteArray(), p.left(16), p + '\0', p.left(16) + '\3'})
        EXPECT_FALSE(parse_orb_verdict(bad)) << bad.toHex().toStdString();
}

struct OrderCase {
    const char* name;
    QString a, b;
    bool less;
};
const OrderCase ORDER_CASES[] = {
    {"plain", QStringLiteral("/a"), QStringLiteral("/b"), true},
    {"prefix_first", QStringLiteral("/a"), QStringLiteral("/ab"), true},
    {"equal", QStringLiteral("/a"), QStringLiteral("/a"), false},
    // U+FFFD against U+1F600: UTF-16 units say D83D < FFFD, code points say otherwise.
    {"bmp_end_before_astral", QString::fromUcs4(U"/\uFFFD"), QString::fromUcs4(U"/\U0001F600"), true},
    {"astral_after_bmp_end", QString::fromUcs4(U"/\U0001F600"), QString::fromUcs4(U"/\uFFFD"), false},
    {"lone_surrogate_by_its_value", QString(QChar(char16_t(0xD800))), QString::fromUcs4(U"\uE000"), true},
};
// Each case is compared in one direction only, which is why the U+FFFD and U+1F600 pair is listed
// twice.
class CodePointOrder : public ::testing::TestWithParam<OrderCase> {};
TEST_P(CodePointOrder, ComparesCodePointsNotUnits) {
    EXPECT_EQ(code_point_less(GetParam().a, GetParam().b), GetParam().less);
}
INSTANTIATE_TEST_SUITE_P(Cases, CodePointOrder, ::testing::ValuesIn(ORDER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Two copies of one scene, whose verdict is "agree".
struct Pair {
    plx_test::TempTree tree;
    // Both files lie in the same directory, so their names alone decide the order; the tests that
    // look at row keys rely on it.
    QString a, b;   // a < b
    Pair() {
        const QImage scene = plx_test::textured_scene(1000, 750, 21);
        a = tree.write("a.jpg", plx_test::encode_jpeg(scene, 90));
        b = tree.write("b.jpg", plx_test::encode_jpeg(scene, 75));
    }
    // Needs a file that exists, because the status is dereferenced without a check.
    static plx_platform::EntryStatus status(const QString& path) { return *plx_platform::entry_status(path, true); }
};

TEST(OrbCache, VerdictIsWrittenUnderTheSmallerPathAndReadBackWithoutDecoding) {
    const Pair p;
    FakeSigStore store;
    // The larger path is passed first, so a key under p.a shows that the pair was put in order
    // before the row was written.
    EXPECT_TRUE(_orb_verify_cached(p.b, p.a, &store));
    ASSERT_EQ(store.rows.size(), 1U);
    const auto& [key, row] = *store.rows.begin();
    EXPECT_EQ(key.first, p.a);
    EXPECT_EQ(key.second, orb_verdict_kind(p.b));
    EXPECT_EQ(row.size, Pair::status(p.a).size);
    EXPECT_EQ(row.mtime, Pair::status(p.a).mtime);
    // The row's own columns have room for a only, so size and time of b travel in the payload.
    EXPECT_EQ(row.sig, orb_verdict_payload(Pair::status(p.b).size, Pair::status(p.b).mtime, true));

    // Taken after the first call, which had to decode. From here on neither argument order may
    // decode or write again.
    const std::uint64_t decodes = detail::orb_decode_count();
    EXPECT_TRUE(_orb_verify_cached(p.a, p.b, &store));
    EXPECT_TRUE(_orb_verify_cached(p.b, p.a, &store));
    EXPECT_EQ(detail::orb_decode_count(), decodes);
    EXPECT_EQ(store.sets, 1);
}

TEST(OrbCache, AStoredVerdictIsTrustedWhileBothFilesKeepSizeAndTime) {
    const Pair p;
    FakeSigStore store;
    // A miss still returns a context, which holds the kind and both files' sizes and times for the
    // row to be written.
    const auto probe = _orb_cache_probe(p.a, p.b, &store);
    ASSERT_TRUE(probe.context);
    EXPECT_EQ(probe.verdict, std::nullopt);
    _orb_cache_store(*probe.context, &store, true);
    // b becomes unrelated bytes of the same length and time: only the cache
    // can still say "agree".
    const auto st = Pair::status(p.b);
    QByteArray junk(int(st.size), 'x');
    plx_test::write_file(p.b, junk);
    // Writing the junk moved the time, so it is put back; otherwise the row would be a miss and
    // the junk itself would be compared.
    ASSERT_TRUE(plx_platform::set_times(p.b, st.atime, st.mtime));
    EXPECT_EQ(_orb_cache_probe(p.b, p.a, &store).verdict, true);
    EXPECT_TRUE(_orb_verify_cached(p.a, p.b, &store));
}

struct ChangeCase {
    const char* name;
    bool change_a;   // else b
    bool change_size;   // else only the time
};
const ChangeCase CHANGE_CASES[] = {
    {"time_of_a", true, false},
    {"time_of_b", false, false},
    {"size_of_a", true, true},
    {"size_of_b", false, true},
};
class OrbCacheChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(OrbCacheChange, EitherFileChangingMakesTheVerdictAMissAndItIsRewritten) {
    const Pair p;
    FakeSigStore store;
    const auto first = _orb_cache_probe(p.a, p.b, &store);
    ASSERT_TRUE(first.context);
    _orb_cache_store(*first.context, &store, false);   // a stale "no" that a new check overturns
    ASSERT_EQ(_orb_cache_probe(p.a, p.b, &store).verdict, false);

    const QString& changed = GetParam().change_a ? p.a : p.b;
    const auto st = Pair::status(changed);
    if (GetParam().change_size) {
        QFile f(changed);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\xFF\xD9");   // trailing bytes after the image: still the same picture
        // Closed before the time is set, since buffered bytes written later would move the time
        // again.
        f.close();
        ASSERT_TRUE(plx_platform::set_times(changed, st.atime, st.mtime));
    } else {
        ASSERT_TRUE(plx_platform::set_times(changed, st.atime, st.mtime + 5.0));
    }
    EXPECT_EQ(_orb_cache_probe(p.a, p.b, &store).verdict, std::nullopt);
    EXPECT_TRUE(_orb_verify_cached(p.a, p.b, &store)) << "verified again";
    EXPECT_EQ(_orb_cache_probe(p.a, p.b, &store).verdict, true) << "and the row overwritten";
    // Size and time are not part of the key, so the new verdict replaces the stale row and does
    // not add a second one.
    EXPECT_EQ(store.rows.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrbCacheChange, ::testing::ValuesIn(CHANGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OrbCache, StoredPayloadsOfTheWrongFormAreMisses) {
    const Pair p;
    FakeSigStore store;
    const auto probe = _orb_cache_probe(p.a, p.b, &store);
    ASSERT_TRUE(probe.context);
    const QByteArray good = orb_verdict_payload(probe.context->size_b, probe.context->mtime_b, true);
    for (const QByteArray& bad : {QByteArray(), good.left(16), good + 'x', good.left(16) + '\7'}) {
        // Size and time of a are right in each of these rows, so the miss is due to the payload
        // alone.
        store.rows[{p.a, probe.context->kind}] = {probe.context->size_a, probe.context->mtime_a, bad};
        EXPECT_EQ(_orb_cache_probe(p.a, p.b, &store).verdict, std::nullopt) << bad.toHex().toStdString();
    }
    // A row for another b: its stored size is not this b's.
    store.rows[{p.a, probe.context->kind}] = {probe.context->size_a, probe.context->mtime_a,
                                               orb_verdict_payload(probe.context->size_b + 1, probe.context->mtime_b, true)};
    EXPECT_EQ(_orb_cache_probe(p.a, p.b, &store).verdict, std::nullopt);
}

TEST(OrbCache, StoreFailuresAndMissingFilesNeverThrow) {
    const Pair p;
    FakeSigStore store;
    store.throw_on_get = store.throw_on_set = true;
    // With a store that throws, or with none, the pictures are compared directly and the verdict
    // is still true.
    EXPECT_TRUE(_orb_verify_cached(p.a, p.b, &store));
    EXPECT_TRUE(_orb_verify_cached(p.a, p.b, nullptr));

    FakeSigStore clean;
    // No file on disk has this name, so like the missing file it has no status. Without size and
    // time a row could not be checked later, and the probe gives no context.
    const QString member = p.tree.path("photos.zip") + QStringLiteral(">a.jpg");
    const QString gone = p.tree.path("gone.jpg");
    for (const QString& other : {member, gone}) {
        EXPECT_FALSE(_orb_cache_probe(p.a, other, &clean).context);
        EXPECT_FALSE(_orb_verify_cached(p.a, other, &clean));
        EXPECT_FALSE(_orb_verify_cached(other, p.a, &clean));
    }
    EXPECT_TRUE(clean.rows.empty()) << "nothing is stored for a file without a status";
}

}  // namespace
