// The analysis record and arguments as CBOR: every field back bit for bit,
// null kept apart from empty, shorter records taken, wrong types refused.

#include "pipeline/pool_codec.h"

#include <QCborArray>
#include <QCborMap>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace plx_workers;
using plx_hashing::AnalysisArgs;
using plx_hashing::AnalysisRecord;
using plx_models::Dpi;
using plx_models::FloatVec;
using plx_models::HashList;
using plx_models::OptReal;
using plx_models::RealList;

namespace {

// The smallest value a signed 64-bit integer cannot hold. Hashes use all 64 bits, while CBOR
// integers in Qt are read as signed.
constexpr std::uint64_t TOP = std::uint64_t(1) << 63;

// Every field set, hashes at and above 2^63, reals that a text form would lose.
AnalysisRecord full_record() {
    AnalysisRecord r;
    r.path = QStringLiteral("/photos/ümlaut 1.jpg");
    // Over 32 bits, so a size narrowed to an int on the way would show.
    r.size = (std::int64_t(1) << 40) + 3;
    r.width = 6000;
    r.height = 4000;
    r.mtime = 1700000000.123456789;
    // Runs across the signed limit: TOP - 1 is the last value that fits a signed integer, TOP the
    // first that does not, and the last one would read as -1.
    r.phash_ints = HashList{0, 1, TOP - 1, TOP, TOP + 1, ~std::uint64_t(0)};
    r.dhash_ints = HashList{0xDEADBEEFCAFEBABEull};
    // The sum is not the double nearest to 0.3, so rounding to a few digits would change it.
    r.sharpness = 0.1 + 0.2;
    r.face_count = 3;
    r.ssh_hash = TOP;
    r.mrch_hashes = HashList{1, 2, ~std::uint64_t(0)};
    r.pbhf_hash = ~std::uint64_t(0);
    r.phash_rotations = HashList{5, TOP | 5, 7, 8};
    // Zero is a hash like any other here and must not come back as "no hash"; the same goes for
    // video_secs below.
    r.fft_hash = 0;
    r.video_temporal = HashList{TOP + 42, 9, 10, 11};
    // Negative zero and numbers below the normal float range are what a conversion through text or
    // a flush to zero would lose.
    r.cnn_emb = FloatVec{0.5f, -0.0f, std::numeric_limits<float>::denorm_min(), 1e-38f, -3.25f};
    r.video_color = RealList{12.3, -0.0, 1e-310};
    r.video_secs = 0.0;
    r.exposure = 99.9;
    r.dpi = Dpi(300, 72);
    r.camera = QStringLiteral("ACME Z1");
    // Empty but not null, which QString keeps apart only in isNull().
    r.colour_space = QStringLiteral("");
    r.created = -1.5;
    r.reason = QStringLiteral("OSError: cannot open");
    return r;
}

// Bit for bit, which == on doubles does not say (-0.0 == 0.0).
void expect_same_bits(const AnalysisRecord& a, const AnalysisRecord& b) {
    // Covers every field the record's own comparison looks at; the checks after it add what ==
    // lets through.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.mtime), std::bit_cast<std::uint64_t>(b.mtime));
    // The sizes have to agree before the loop indexes both lists. A failure here ends only this
    // helper, not the test that called it.
    ASSERT_EQ(a.cnn_emb.size(), b.cnn_emb.size());
    for (std::size_t i = 0; i < a.cnn_emb.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.cnn_emb[i]), std::bit_cast<std::uint32_t>(b.cnn_emb[i])) << i;
    ASSERT_EQ(a.video_color.size(), b.video_color.size());
    for (std::size_t i = 0; i < a.video_color.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.video_color[i]), std::bit_cast<std::uint64_t>(b.video_color[i]));
    // Two QStrings compare equal when one is null and the other empty, so the null state has to be
    // compared by itself.
    EXPECT_EQ(a.camera.isNull(), b.camera.isNull());
    EXPECT_EQ(a.colour_space.isNull(), b.colour_space.isNull());
    EXPECT_EQ(a.reason.isNull(), b.reason.isNull());
}

// Through the bytes a frame carries, as the pool's other side reads them.
std::optional<AnalysisRecord> through_bytes(const AnalysisRecord& r) {
    // Encoding to real bytes and parsing them again matters: handing over the QCborValue directly
    // would skip whatever the byte form changes.
    return record_from_cbor(QCborValue::fromCbor(record_to_cbor(r).toCbor()));
}

}  // namespace

TEST(PoolCodec, ARecordComesBackBitForBit) {
    const AnalysisRecord full = full_record();
    const auto back = through_bytes(full);
    ASSERT_TRUE(back);
    expect_same_bits(full, *back);
    // The array has a fixed length. A field added to the record without a new position, or the
    // other way round, has to be matched on both sides.
    EXPECT_EQ(record_to_cbor(full).toArray().size(), plx_hashing::RECORD_POSITIONS);
}

TEST(PoolCodec, NullAndEmptyStayApartInEveryField) {
    AnalysisRecord nulls;   // every nullable field null, lists that may be null too
    nulls.path = QStringLiteral("/a.jpg");
    // These three lists are set to null by hand, so the record does not depend on what a new one
    // starts with.
    nulls.phash_ints = HashList::null_list();
    nulls.dhash_ints = HashList::null_list();
    nulls.phash_rotations = HashList::null_list();
    // Starts as a copy, so the two records differ only in the lists and texts set below. The
    // numbers that may be missing stay missing in both.
    AnalysisRecord empties = nulls;
    empties.phash_ints = HashList::empty_list();
    empties.dhash_ints = HashList::empty_list();
    empties.mrch_hashes = HashList::empty_list();
    empties.phash_rotations = HashList::empty_list();
    empties.video_temporal = HashList::empty_list();
    empties.cnn_emb = FloatVec::empty_list();
    empties.video_color = RealList::empty_list();
    empties.camera = QStringLiteral("");
    empties.colour_space = QStringLiteral("");
    empties.reason = QStringLiteral("");
    for (const AnalysisRecord& r : {nulls, empties}) {
        const auto back = through_bytes(r);
        ASSERT_TRUE(back);
        expect_same_bits(r, *back);
    }
    // Guards against both records being decoded to the same thing. The difference has to come from
    // the lists, since null and empty texts compare equal.
    EXPECT_NE(*through_bytes(nulls), *through_bytes(empties));
}

TEST(PoolCodec, AShorterRecordIsTakenWithItsMissingPositionsNull) {
    // Positions 0 to 7 are path, size, width, height, mtime, the two hash lists and sharpness. The
    // cut therefore falls just before face_count, and everything from there on must read as null.
    QCborArray eight = record_to_cbor(full_record()).toArray();
    while (eight.size() > 8) eight.removeLast();
    const auto r = record_from_cbor(eight);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->phash_ints, full_record().phash_ints);
    EXPECT_EQ(r->sharpness, full_record().sharpness);
    EXPECT_FALSE(r->face_count);
    EXPECT_TRUE(r->phash_rotations.is_null());
    EXPECT_TRUE(r->video_temporal.is_null());
    EXPECT_FALSE(r->video_secs);
    EXPECT_TRUE(r->reason.isNull());

    // Five positions end at mtime and are the shortest record taken. With four, mtime itself is
    // missing and the record is refused instead of being filled in.
    QCborArray five = eight;
    while (five.size() > 5) five.removeLast();
    ASSERT_TRUE(record_from_cbor(five));
    EXPECT_TRUE(record_from_cbor(five)->phash_ints.is_null());
    five.removeLast();
    EXPECT_FALSE(record_from_cbor(five));
}

TEST(PoolCodec, AValueOfTheWrongTypeRefusesTheWholeRecord) {
    const QCborArray good = record_to_cbor(full_record()).toArray();
    struct Row {
        int position;
        QCborValue value;
    };
    // Positions are indices into the record's array. Hash lists travel as byte strings of 8 bytes
    // per hash and floats as 4 bytes each, so 7 and 6 bytes leave a broken last element.
    const Row rows[] = {
        {0, 5},                                   // path not a text
        {1, QStringLiteral("12")},                // size as text
        {2, qint64(1) << 40},                     // width beyond 32 bits
        {4, QStringLiteral("now")},               // mtime as text
        {5, QCborArray{1, 2}},                    // hashes as integers, which cannot hold 2^63
        {5, QByteArray(7, 'x')},                  // no whole number of hashes
        {7, true},                                // sharpness
        {9, QByteArray(4, 'x')},                  // a single hash of 4 bytes
        {15, QByteArray(6, 'x')},                 // floats: no whole number
        {16, QCborArray{1.0, QStringLiteral("2")}},   // colour with a text
        {19, QCborArray{300}},                    // dpi with one value
        {20, 7},                                  // camera
        {23, QCborArray{}},                       // reason
    };
    for (const Row& row : rows) {
        // A fresh copy for each row, so that exactly one value is wrong and the refusal can be put
        // down to it.
        QCborArray bad = good;
        bad[row.position] = row.value;
        EXPECT_FALSE(record_from_cbor(bad)) << row.position;
    }
    EXPECT_FALSE(record_from_cbor(QCborValue(QStringLiteral("a record"))));
    EXPECT_FALSE(record_from_cbor(QCborMap{}));
    EXPECT_TRUE(record_from_cbor(QCborArray(good) << 1 << 2)) << "positions past the last are someone else's";
}

TEST(PoolCodec, ArgumentTuplesOfEveryCallerComeBackAndBadOnesAreRefused) {
    // The last two members may be absent, and they decide how long the tuple is: both set gives
    // ten positions, one gives nine, none gives eight.
    AnalysisArgs ten{QStringLiteral("/a.jpg"), true, true, false, {}, false, true};
    AnalysisArgs nine{QStringLiteral("/b.jpg"), true, false, false, {}, true, std::nullopt};
    AnalysisArgs eight{QStringLiteral("/c.jpg"), false, false, true, {}, std::nullopt, std::nullopt};
    for (const AnalysisArgs& a : {ten, nine, eight}) {
        const QCborValue wire = args_to_cbor(a);
        EXPECT_EQ(wire.toArray().size(), a.positions());
        const auto back = args_from_cbor(QCborValue::fromCbor(wire.toCbor()));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, a);
    }
    // The shortest tuple accepted here. The questions about members it does not carry still need
    // an answer, and the thumbnail and the embedding get opposite ones.
    const auto five = args_from_cbor(QCborArray{QStringLiteral("/d.jpg"), true, true, true, false});
    ASSERT_TRUE(five);
    EXPECT_TRUE(five->wants_fast_thumb());
    EXPECT_FALSE(five->wants_ai_embed());
    EXPECT_TRUE(five->detect_crop);

    // Lengths just outside the accepted range, four and eleven, are refused, as are values of
    // another type: a 1 is not taken for true, and a map is not taken for a tuple.
    const QCborValue bad[] = {
        QCborArray{QStringLiteral("/d.jpg"), true, true, true},                            // four
        QCborArray{QStringLiteral("/d.jpg"), true, true, true, false, false, false, false, true, true, true},
        QCborArray{5, true, true, true, false},                                           // path not a text
        QCborArray{QStringLiteral("/d.jpg"), 1, true, true, false},                       // a number for a truth value
        QCborMap{{QStringLiteral("path"), QStringLiteral("/d.jpg")}},
        QCborValue(nullptr),
    };
    for (const QCborValue& v : bad) EXPECT_FALSE(args_from_cbor(v)) << v.toDiagnosticNotation().toStdString();
    // Where args_from_cbor returns nothing, analysis_task throws, so its caller must be ready to
    // catch.
    EXPECT_THROW(analysis_task(QCborValue(nullptr)), std::invalid_argument);
}
