/*
 * Checks the translation between a stored row of loosely typed values, a CacheEntry and its JSON
 * object. The row tests start from clean_row(), swap one column through decode_with() and look at
 * what decode_entry() makes of it. Bad values fall into two groups: those that turn the row into a
 * miss with a reason, and those that leave one key null. The later tests call the list, float,
 * integer and DPI converters directly, then entry_from_json() and entry_to_json().
 */
#include "store/cache_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace plx_cache;
using namespace plx_cache::detail;

namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// A clean stored row: every column holds a value of its usual kind.
std::vector<StoredValue> clean_row() {
    // Static, so the packed bytes outlive the returned row whatever a blob value holds of them.
    static const QByteArray emb = pack_floats(FloatVec{0.5f, -1.0f});
    // The position here is the column number that the tables below use: size is 0, ph 5, emb 13,
    // md5 20 and created 27. A value put in the middle shifts the numbers after it, and the tables
    // would then overwrite the wrong columns.
    return {
        StoredValue::of_int(2048),                       // size
        StoredValue::of_real(1700000000.5),              // mtime
        StoredValue::of_int(640),                        // w
        StoredValue::of_int(480),                        // h
        StoredValue::of_real(3.25),                      // sharp
        StoredValue::of_text("[1, 2]"),                  // ph
        StoredValue::of_text("[3]"),                     // dh
        StoredValue::of_int(1),                          // sim
        StoredValue::of_int(0),                          // rot
        StoredValue::null(),                             // crop
        StoredValue::of_int(-1),                         // ssh
        StoredValue::of_text("[7, 8, 9]"),               // mrch
        StoredValue::of_int(5),                          // pbhf
        StoredValue::of_blob(emb),                       // emb
        StoredValue::of_int(std::numeric_limits<std::int64_t>::min()),   // fft
        StoredValue::null(),                             // vid_temporal
        StoredValue::of_text("3npa"),                    // hv
        StoredValue::of_text("[0.25, 1]"),               // cnn (JSON text is read too)
        StoredValue::of_int(2),                          // face_count
        StoredValue::of_text("[]"),                      // phash_rots
        StoredValue::of_text("0123456789abcdef0123456789abcdef"),   // md5
        StoredValue::of_text("[12.5, 0, 255]"),          // vcolor
        StoredValue::null(),                             // vsecs
        StoredValue::of_real(55.5),                      // exp
        StoredValue::of_text("300x72"),                  // dpi
        StoredValue::of_text("  Canon EOS R5 "),         // camera
        StoredValue::of_text("sRGB"),                    // cspace
        StoredValue::of_real(1600000000.0),              // created
    };
}

// Replaces one column of a fresh clean row and decodes it. The other columns are good, so a miss
// or a null key comes from the value passed in. The index is unchecked and must lie in 0 to 27.
std::optional<CacheEntry> decode_with(int column, StoredValue value, QString* why) {
    auto row = clean_row();
    row[std::size_t(column)] = value;
    return decode_entry(row, why);
}

}  // namespace

TEST(CacheCodec, CleanRowReadsEveryKey) {
    QString why;
    const auto e = decode_entry(clean_row(), &why);
    ASSERT_TRUE(e) << why.toStdString();
    EXPECT_EQ(*e->size, 2048.0);
    EXPECT_EQ(e->ph, HashList({1, 2}));
    EXPECT_TRUE(e->sim);
    EXPECT_FALSE(e->crop);                                   // null flag
    EXPECT_EQ(e->ssh, U64_MAX);                              // stored -1
    EXPECT_EQ(e->fft, std::uint64_t(1) << 63);               // stored -2^63
    EXPECT_EQ(e->emb, FloatVec({0.5f, -1.0f}));
    EXPECT_EQ(e->cnn, FloatVec({0.25f, 1.0f}));
    EXPECT_TRUE(e->vid_temporal.is_null());
    ASSERT_FALSE(e->phash_rots.is_null());                   // "[]" is an empty list, not null
    EXPECT_TRUE(e->phash_rots.empty());
    EXPECT_EQ(e->md5->hex(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(e->vcolor, RealList({12.5, 0.0, 255.0}));
    EXPECT_EQ(e->dpi, Dpi(300, 72));
    EXPECT_EQ(e->camera, QStringLiteral("Canon EOS R5"));
    EXPECT_EQ(e->hv, QStringLiteral("3npa"));
}

TEST(CacheCodec, TenColumnRowLeavesTheLaterKeysNull) {
    auto row = clean_row();
    // A short row is still a hit. The full row holds -1 for ssh at position 10, which would read
    // as U64_MAX, so a null ssh shows that the column was cut off, while ph at 5 is read as
    // before.
    row.resize(LEGACY_COLUMNS);
    const auto e = decode_entry(row, nullptr);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ph, HashList({1, 2}));
    EXPECT_FALSE(e->ssh);
    EXPECT_TRUE(e->mrch.is_null());
    EXPECT_TRUE(e->hv.isNull());
    EXPECT_FALSE(e->md5);
    EXPECT_FALSE(e->created);
}

// Hostile stored values that make the whole row a miss, with the words the
// log gets.
struct BadRow {
    const char* name;
    int column;
    StoredValue value;
    const char* why;   // nullptr: the JSON reader's own words
};

class CacheCodecBadRow : public ::testing::TestWithParam<BadRow> {};

TEST_P(CacheCodecBadRow, IsAMissWithItsReason) {
    QString why;
    EXPECT_FALSE(decode_with(GetParam().column, GetParam().value, &why));
    // Where the JSON reader itself fails, its wording is not pinned down here; there just has to
    // be some reason for the log.
    if (GetParam().why) EXPECT_EQ(why, QLatin1String(GetParam().why));
    else EXPECT_FALSE(why.isEmpty());
}

// Reasons call the stored kinds str, bytes, int and float. The hash range is tried on both sides:
// 18446744073709551616 is U64_MAX plus one, and -1 is refused inside a JSON list although the ssh
// column reads that same number as U64_MAX. 1e999 is valid JSON but overflows a double to
// infinity, so it gets the same reason as NaN. In a hash list true is a non-int, not a 1.
const BadRow BAD_ROWS[] = {
    {"size_null", 0, StoredValue::null(), "cached size is NULL"},
    {"mtime_null", 1, StoredValue::null(), "cached mtime is NULL"},
    {"size_text", 0, StoredValue::of_text("2048"), "cached size is str, not a number"},
    {"width_bytes", 2, StoredValue::of_blob("\x01\x02"), "cached width is bytes, not a number"},
    {"height_text", 3, StoredValue::of_text("480"), "cached height is str, not a number"},
    {"sharpness_text", 4, StoredValue::of_text("x"), "cached sharpness is str, not a number"},
    {"sim_two", 7, StoredValue::of_int(2), "cached sim is int, not a flag"},
    {"rot_text", 8, StoredValue::of_text("1"), "cached rot is str, not a flag"},
    {"crop_half", 9, StoredValue::of_real(0.5), "cached crop is float, not a flag"},
    {"ssh_real", 10, StoredValue::of_real(1.0), "cached ssh is float, not an int"},
    {"pbhf_text", 12, StoredValue::of_text("5"), "cached pbhf is str, not an int"},
    {"fft_bytes", 14, StoredValue::of_blob("\x05"), "cached fft is bytes, not an int"},
    {"face_count_text", 18, StoredValue::of_text("2"), "cached face_count is str, not an int"},
    {"md5_bytes", 20, StoredValue::of_blob("0123"), "cached md5 is bytes, not text"},
    {"md5_int", 20, StoredValue::of_int(7), "cached md5 is int, not text"},
    {"vsecs_text", 22, StoredValue::of_text("1.5"), "cached video_secs is str, not a number"},
    {"exposure_bytes", 23, StoredValue::of_blob("x"), "cached exposure is bytes, not a number"},
    {"created_text", 27, StoredValue::of_text("2020"), "cached created is str, not a number"},
    {"ph_object", 5, StoredValue::of_text("{\"a\": 1}"), "cached hash list is not a list"},
    {"ph_number_column", 5, StoredValue::of_int(5), "cached hash list is not a list"},
    {"ph_fraction", 5, StoredValue::of_text("[1.5]"), "cached hash list holds a non-int"},
    {"ph_bool", 6, StoredValue::of_text("[true]"), "cached hash list holds a non-int"},
    {"ph_text_element", 6, StoredValue::of_text("[\"1\"]"), "cached hash list holds a non-int"},
    {"ph_2_to_64", 5, StoredValue::of_text("[18446744073709551616]"), "cached hash is out of 64-bit range"},
    {"ph_far_beyond_64_bits", 5, StoredValue::of_text("[1, 123456789012345678901234567890]"),
     "cached hash is out of 64-bit range"},
    {"ph_negative", 5, StoredValue::of_text("[-1]"), "cached hash is out of 64-bit range"},
    {"mrch_not_json", 11, StoredValue::of_text("not json"), nullptr},
    {"vid_temporal_truncated", 15, StoredValue::of_text("[1, 2"), nullptr},
    {"phash_rots_not_utf8", 19, StoredValue::of_blob("[\xff]"), nullptr},
    {"vcolor_nan", 21, StoredValue::of_text("[1, NaN, 3]"), "cached numeric list holds a non-finite value"},
    {"vcolor_infinity", 21, StoredValue::of_text("[-Infinity]"), "cached numeric list holds a non-finite value"},
    {"vcolor_overflow", 21, StoredValue::of_text("[1e999]"), "cached numeric list holds a non-finite value"},
    {"vcolor_text_element", 21, StoredValue::of_text("[1, \"red\"]"), "cached numeric list is malformed"},
    {"vcolor_object", 21, StoredValue::of_text("{}"), "cached numeric list is malformed"},
    {"vcolor_number_column", 21, StoredValue::of_real(2.0), "cached numeric list is malformed"},
    {"vcolor_not_json", 21, StoredValue::of_text("[1,,2]"), nullptr},
};
// Names each test after its table entry instead of a running index. The names must therefore be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CacheCodecBadRow, ::testing::ValuesIn(BAD_ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

// Values whose reading is lenient: the row reads, the one key is null (or
// cut to its limit).
TEST(CacheCodec, LenientColumnsReadAsNullNeverFailTheRow) {
    struct Case {
        const char* name;
        int column;
        StoredValue value;
    };
    // Six bytes are no whole number of four-byte floats, and 1e39 fits a double but exceeds the
    // float range, which ends near 3.4e38. Blobs with zero bytes get an explicit length, because a
    // plain literal would end at the first zero. The DPI values fail on a zero side, a second x,
    // 20001 over the limit of 20000, a blank, a lacking x, a non-text kind and a number too long
    // to hold.
    const Case cases[] = {
        {"emb_six_bytes", 13, StoredValue::of_blob(QByteArrayView("\0\0\x80\x3f\0\0", 6))},
        {"emb_empty_blob", 13, StoredValue::of_blob(QByteArrayView("", 0))},
        {"emb_not_json", 13, StoredValue::of_text("nope")},
        {"emb_text_elements", 13, StoredValue::of_text("[1, \"x\"]")},
        {"emb_empty_array", 13, StoredValue::of_text("[]")},
        {"emb_beyond_float", 13, StoredValue::of_text("[1e39]")},
        {"cnn_number", 17, StoredValue::of_int(4)},
        {"dpi_zero", 24, StoredValue::of_text("0x300")},
        {"dpi_second_x", 24, StoredValue::of_text("300x300x2")},
        {"dpi_over_limit", 24, StoredValue::of_text("20001x300")},
        {"dpi_blank", 24, StoredValue::of_text("300x 300")},
        {"dpi_no_x", 24, StoredValue::of_text("300")},
        {"dpi_number", 24, StoredValue::of_int(300)},
        {"dpi_digits_without_end", 24, StoredValue::of_text("300x99999999999999999999999")},
        {"camera_blank", 25, StoredValue::of_text(" \t\n")},
        {"camera_bytes", 25, StoredValue::of_blob("Canon")},
        {"cspace_number", 26, StoredValue::of_int(1)},
        {"md5_not_a_digest", 20, StoredValue::of_text("ABC")},
        {"md5_upper_case", 20, StoredValue::of_text("0123456789ABCDEF0123456789ABCDEF")},
        {"md5_empty", 20, StoredValue::of_text("")},
    };
    for (const Case& c : cases) {
        QString why;
        const auto e = decode_with(c.column, c.value, &why);
        ASSERT_TRUE(e) << c.name << ": " << why.toStdString();
        // Picks the key that belongs to the replaced column. The last arm serves md5 at column 20,
        // so a case for a new column needs its own arm; without one it would be judged by md5,
        // which clean_row() fills.
        const bool is_null = c.column == 13   ? e->emb.is_null()
                             : c.column == 17 ? e->cnn.is_null()
                             : c.column == 24 ? !e->dpi
                             : c.column == 25 ? e->camera.isNull()
                             : c.column == 26 ? e->colour_space.isNull()
                                              : !e->md5;
        EXPECT_TRUE(is_null) << c.name;
    }
}

TEST(CacheCodec, FactTextsAndDpiAtTheirLimits) {
    // Both ends of the range: 20000 is let in here while 20001 is null in the table above, and 1
    // is the least side since 0 is refused.
    EXPECT_EQ(decode_with(24, StoredValue::of_text("20000x1"), nullptr)->dpi, Dpi(20000, 1));
    EXPECT_EQ(decode_with(24, StoredValue::of_text("0300x072"), nullptr)->dpi, Dpi(300, 72));
    // Zero bytes are trimmed along with blanks and tabs. The length 14 is spelled out because the
    // text would otherwise end at its first zero byte.
    const QByteArray padded("  \0\0 Canon \0 \t", 14);
    EXPECT_EQ(decode_with(25, StoredValue::of_text(padded), nullptr)->camera, QStringLiteral("Canon"));

    const QString eighty(80, u'c');
    EXPECT_EQ(trim_fact_text(eighty), eighty);
    EXPECT_EQ(trim_fact_text(eighty + u'd'), eighty);
    // Eighty characters, not eighty UTF-16 units: a pair is never split.
    const QString clef = QString::fromUtf8("\U0001D11E");
    QString wide;
    for (int i = 0; i < 81; ++i) wide += clef;
    // Each clef takes two UTF-16 units, so 81 of them are 162 units; cutting to 80 characters
    // leaves 160.
    EXPECT_EQ(trim_fact_text(wide).size(), 160);
    // U+001C and the no-break space count as blank too, and text made of nothing but blanks comes
    // back null rather than empty.
    EXPECT_TRUE(trim_fact_text(QStringLiteral(" \u001c\u00a0")).isNull());
}

// Text in the writer's own spacing and valid JSON in other spacing must both give the list;
// malformed text must fail with a reason.
TEST(CacheCodec, HashListsReadOnTheFastPathAndOffIt) {
    struct Case {
        const char* text;
        std::vector<std::uint64_t> want;
    };
    const Case cases[] = {
        {"[]", {}},
        {"[0]", {0}},
        {"[18446744073709551615, 9223372036854775807]", {U64_MAX, 9223372036854775807ull}},
        {"[1,2]", {1, 2}},              // not our spacing: the JSON reader takes it
        {" [ 1 , 2 ] ", {1, 2}},
    };
    for (const Case& c : cases) {
        QString why;
        const auto list = parse_hash_list(c.text, &why);
        ASSERT_TRUE(list) << c.text << ": " << why.toStdString();
        EXPECT_EQ(list->to_vector(), c.want) << c.text;
    }
    for (const char* bad : {"[01]", "[1, ]", "[1,  2]x", "[", "]"}) {
        QString why;
        EXPECT_FALSE(parse_hash_list(bad, &why)) << bad;
        EXPECT_FALSE(why.isEmpty()) << bad;
    }
    // Longer than the inline buffer.
    std::vector<std::uint64_t> many(100);
    // Counting down from U64_MAX keeps the numbers at 20 digits, the longest a hash can be, and
    // makes them distinct, so a swapped or lost element shows.
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = U64_MAX - i;
    EXPECT_EQ(parse_hash_list(hash_list_json(HashList(many)), nullptr)->to_vector(), many);
}

TEST(CacheCodec, EncodingsHaveTheirStoredForm) {
    EXPECT_EQ(hash_list_json(HashList{0, U64_MAX}), QByteArray("[0, 18446744073709551615]"));
    // Null and empty lists share one text, so a null list stored this way reads back as an empty
    // one.
    EXPECT_EQ(hash_list_json(HashList::null_list()), QByteArray("[]"));
    EXPECT_EQ(real_list_json(RealList{12.5, 0.1, 255}), QByteArray("[12.5, 0.1, 255.0]"));
    // A non-finite value yields no text at all; decode_entry() would turn a row holding such a
    // list into a miss.
    EXPECT_FALSE(real_list_json(RealList{1.0, std::nan("")}));
    EXPECT_FALSE(real_list_json(RealList{std::numeric_limits<double>::infinity()}));
    // Four bytes per float, lowest byte first: 1.0 has the bits 3f800000 and is written 00 00 80
    // 3f.
    EXPECT_EQ(pack_floats(FloatVec{1.0f, -2.0f}), QByteArray("\x00\x00\x80\x3f\x00\x00\x00\xc0", 8));
    EXPECT_EQ(unpack_floats(QByteArray("\x00\x00\x80\x3f", 4)), FloatVec{1.0f});
    // The bits are kept, not clamped: values up to 2^63 - 1 stay as they are, and from 2^63 on
    // 2^64 is subtracted, so U64_MAX becomes -1.
    EXPECT_EQ(to_signed(U64_MAX), -1);
    EXPECT_EQ(to_signed(9223372036854775807ull), 9223372036854775807ll);
    EXPECT_EQ(to_signed(9223372036854775808ull), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(to_unsigned(-1), U64_MAX);
    EXPECT_EQ(dpi_text(Dpi(300, 72)), QStringLiteral("300x72"));
    EXPECT_TRUE(dpi_text(Dpi()).isNull());
}

TEST(CacheEntryJson, TakesEitherSpellingAndPrefersTheColumnNames) {
    // Puts in size and mtime first, so an entry without size in the checks below means that
    // entry_from_json() turned the object down, not that the input lacked it.
    const auto with = [](std::initializer_list<std::pair<const char*, plx_json::Value>> members) {
        plx_json::Object o;
        o.insert(QStringLiteral("size"), 1);
        o.insert(QStringLiteral("mtime"), 2.5);
        for (const auto& [k, v] : members) o.insert(QString::fromLatin1(k), v);
        return entry_from_json(o);
    };
    EXPECT_EQ(*with({{"exposure", 7.0}}).exposure, 7.0);
    EXPECT_EQ(*with({{"exp", 5.0}, {"exposure", 7.0}}).exposure, 5.0);
    EXPECT_FALSE(with({{"exp", nullptr}, {"exposure", 7.0}}).exposure);   // the key decides, not its value
    EXPECT_EQ(with({{"colour_space", "sRGB"}}).colour_space, QStringLiteral("sRGB"));
    EXPECT_EQ(with({{"cspace", " P3 "}, {"colour_space", "sRGB"}}).colour_space, QStringLiteral("P3"));

    // A value the store could not read back makes the entry a miss; a
    // leniently read one is just null.
    EXPECT_FALSE(with({{"ph", plx_json::Array{"1"}}}).size);
    EXPECT_FALSE(with({{"ssh", 1.5}}).size);
    EXPECT_FALSE(with({{"md5", 5}}).size);
    // In JSON a DPI is a pair of numbers instead of text like 300x72, and a zero side makes it
    // null here too.
    const CacheEntry lenient = with({{"emb", "x"}, {"dpi", plx_json::Array{0, 300}}, {"camera", 3}});
    EXPECT_TRUE(lenient.size);
    EXPECT_TRUE(lenient.emb.is_null());
    EXPECT_FALSE(lenient.dpi);
    EXPECT_TRUE(lenient.camera.isNull());
}

// The values are ones a careless conversion would damage: U64_MAX in a signed or floating number,
// 0.1f on its way through a double, an mtime with a fraction. Keys left unset must come back
// unset.
TEST(CacheEntryJson, RoundTripsAFullEntry) {
    CacheEntry e;
    e.size = 123;
    e.mtime = 1700000000.125;
    e.w = 10;
    e.h = 20;
    e.ph = {U64_MAX};
    e.sim = true;
    e.ssh = U64_MAX;
    e.mrch = HashList::empty_list();
    e.emb = FloatVec{0.1f, 2.0f};
    e.hv = QStringLiteral("3npav");
    e.face_count = 3;
    e.md5 = plx_const::Digest::from_hex(u"00112233445566778899aabbccddeeff");
    e.vcolor = RealList{1.5, 2.0};
    e.dpi = Dpi(72, 72);
    e.camera = QStringLiteral("Nikon");
    e.created = 5.0;
    const plx_json::Object o = entry_to_json(e);
    // Several keys of this entry are unset, yet the object has them all, in the order of
    // ENTRY_KEYS.
    ASSERT_EQ(o.size(), qsizetype(ENTRY_KEYS.size()));
    for (std::size_t i = 0; i < ENTRY_KEYS.size(); ++i)
        EXPECT_EQ(o.at(qsizetype(i)).key(), QLatin1String(ENTRY_KEYS[i]));
    EXPECT_EQ(entry_from_json(o), e);
    const QByteArray text = plx_json::dump(o);
    EXPECT_TRUE(text.contains("\"ph\": [18446744073709551615]")) << text.constData();
    EXPECT_TRUE(text.contains("\"dpi\": [72, 72]")) << text.constData();
}
