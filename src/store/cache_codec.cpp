/*
 * Turns the column values of one cached row into a CacheEntry and holds the text and byte
 * encodings used around it. decode_entry drives one Decoder per row: its typed readers convert a
 * value each, and a bad value records a reason and clears a flag that is tested once at the end.
 * Vectors, DPI and descriptive texts go through static readers that cannot touch the flag and give
 * null instead. The values only point at their bytes, so those must stay valid until decode_entry
 * returns.
 */
#include "store/cache_codec.h"

#include "core/number_text.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace plx_cache::detail {

using plx_store::ColumnType;

namespace {

constexpr int LIST_INLINE = 32;   // hash lists this long are read without a heap buffer

// The names the failure texts give a stored value's kind.
const char* type_name(ColumnType t) {
    switch (t) {
    case ColumnType::Integer: return "int";
    case ColumnType::Float: return "float";
    case ColumnType::Text: return "str";
    case ColumnType::Blob: return "bytes";
    case ColumnType::Null: break;
    }
    return "NoneType";
}

// An empty text or blob counts as nothing stored, just like NULL. Numbers give false too, so
// callers that must refuse them test for them separately.
bool has_bytes(const StoredValue& v) {
    return (v.type == ColumnType::Text || v.type == ColumnType::Blob) && !v.bytes.isEmpty();
}

// Collects hashes on the stack for the usual short lists.
class HashCollector {
public:
    void push(std::uint64_t v) {
        if (n_ < LIST_INLINE) inline_[n_] = v;
        else {
            // The 33rd hash moves the full inline buffer to the heap, once; from then on each hash
            // goes to `spill_`, which holds the complete list.
            if (n_ == LIST_INLINE) spill_.assign(inline_, inline_ + LIST_INLINE);
            spill_.push_back(v);
        }
        ++n_;
    }
    HashList take() const {
        // No hashes means an empty list, not a null one; the callers decide when a list is null.
        if (n_ == 0) return HashList::empty_list();
        if (n_ <= LIST_INLINE) return HashList(std::span<const std::uint64_t>(inline_, std::size_t(n_)));
        return HashList(spill_);
    }

private:
    // Left uninitialised on purpose to keep short lists cheap; take() reads only the first n_
    // places.
    std::uint64_t inline_[LIST_INLINE];
    std::vector<std::uint64_t> spill_;
    int n_ = 0;
};

// Exactly the text hash_list_json writes: "[", decimal integers without
// leading zeros joined by ", ", "]". Anything else (or a value beyond 64
// bits) is left to the JSON reader.
std::optional<HashList> parse_canonical_hash_list(QByteArrayView t) {
    const qsizetype n = t.size();
    if (n < 2 || t[0] != '[' || t[n - 1] != ']') return std::nullopt;
    if (n == 2) return HashList::empty_list();
    HashCollector out;
    qsizetype pos = 1;
    for (;;) {
        const qsizetype start = pos;
        std::uint64_t value = 0;
        while (pos < n && t[pos] >= '0' && t[pos] <= '9') {
            const unsigned digit = unsigned(t[pos] - '0');
            // Tests for overflow before it can happen. With value 1844674407370955161, a digit of
            // 5 gives exactly the 64-bit maximum and passes; for a digit of 6 the bound falls to
            // 1844674407370955160, so the text is refused.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
            ++pos;
        }
        // No digit at all, as in "[-1]", or a leading zero, as in "[007]", leaves the fast path; a
        // lone "0" is accepted.
        if (pos == start || (t[start] == '0' && pos - start > 1)) return std::nullopt;
        out.push(value);
        // The last character is known to be "]", so a number ending just before it ends the list.
        // The digit loop cannot run past that bracket.
        if (pos == n - 1) return out.take();
        // At least a comma, a space and the closing bracket must remain, which keeps both index
        // reads in range. "[1, ]" gets past this test and is refused in the next round for want of
        // a digit.
        if (n - pos < 3 || t[pos] != ',' || t[pos + 1] != ' ') return std::nullopt;
        pos += 2;
    }
}

std::optional<plx_json::Value> parse_json(QByteArrayView text, QString* why) {
    plx_json::ParseError error;
    // NaN and infinities are let through the parser so that the callers can decide: reals() fails
    // the row with its own reason, floats() keeps them.
    auto v = plx_json::parse(text, {.allow_non_finite = true}, &error);
    if (!v && why) *why = error.message;
    return v;
}

void set_why(QString* why, const QString& text) {
    if (why) *why = text;
}

// A reader that fails still returns something, but only as a filler: ok() has to be tested before
// the decoded entry is used.
class Decoder {
public:
    explicit Decoder(QString* why) : why_(why) {}
    bool ok() const { return ok_; }

    // NULL is an absent value unless the column is required. Text is refused even when it looks
    // like a number, and integers beyond 2^53 may be rounded by the conversion to double.
    OptReal number(const StoredValue& v, const char* what, bool required = false) {
        switch (v.type) {
        case ColumnType::Integer: return double(v.integer);
        case ColumnType::Float: return v.real;
        case ColumnType::Null:
            if (required) fail(QStringLiteral("cached %1 is NULL").arg(QLatin1String(what)));
            return std::nullopt;
        default: break;
        }
        fail(QStringLiteral("cached %1 is %2, not a number")
                 .arg(QLatin1String(what), QLatin1String(type_name(v.type))));
        return std::nullopt;
    }

    // NULL reads as false. 0, 1, 0.0 and 1.0 are the accepted numbers; a 2 fails the row instead
    // of passing for true.
    bool flag(const StoredValue& v, const char* what) {
        if (v.type == ColumnType::Null) return false;
        if (v.type == ColumnType::Integer && (v.integer == 0 || v.integer == 1)) return v.integer == 1;
        if (v.type == ColumnType::Float && (v.real == 0.0 || v.real == 1.0)) return v.real == 1.0;
        fail(QStringLiteral("cached %1 is %2, not a flag").arg(QLatin1String(what), QLatin1String(type_name(v.type))));
        return false;
    }

    // Stricter than number(): a stored 3.0 fails here, because a real is not converted.
    std::optional<std::int64_t> integer(const StoredValue& v, const char* what) {
        if (v.type == ColumnType::Null) return std::nullopt;
        if (v.type == ColumnType::Integer) return v.integer;
        fail(QStringLiteral("cached %1 is %2, not an int").arg(QLatin1String(what), QLatin1String(type_name(v.type))));
        return std::nullopt;
    }

    std::optional<std::uint64_t> hash(const StoredValue& v, const char* what) {
        const auto i = integer(v, what);
        // Hashes are stored as signed integers with the same bits, so a stored -1 comes back as
        // 18446744073709551615.
        return i ? std::optional(to_unsigned(*i)) : std::nullopt;
    }

    // ph and dh: an empty list when nothing is stored.
    HashList hashes(const StoredValue& v) {
        // A stored number is passed on to parsed_hashes, which fails the row; NULL and empty bytes
        // end here without a failure.
        if (!has_bytes(v) && v.type != ColumnType::Integer && v.type != ColumnType::Float)
            return HashList::empty_list();
        return parsed_hashes(v);
    }
    // mrch, vid_temporal, phash_rots: null when nothing is stored.
    HashList optional_hashes(const StoredValue& v) {
        // A stored "[]" still reads as an empty list, so "computed, but without hashes" stays
        // distinct from "nothing stored".
        if (!has_bytes(v) && v.type != ColumnType::Integer && v.type != ColumnType::Float)
            return HashList::null_list();
        return parsed_hashes(v);
    }

    // Takes JSON from text or blob. One bad element fails the whole row, because dropping it would
    // shift the values after it.
    RealList reals(const StoredValue& v) {
        if (!has_bytes(v)) {
            if (v.type == ColumnType::Integer || v.type == ColumnType::Float)
                fail(QStringLiteral("cached numeric list is malformed"));
            return RealList::null_list();
        }
        QString why;
        const auto doc = parse_json(v.bytes, &why);
        if (!doc) {
            fail(why);
            return RealList::null_list();
        }
        if (!doc->is_array()) {
            fail(QStringLiteral("cached numeric list is malformed"));
            return RealList::null_list();
        }
        std::vector<double> out;
        out.reserve(doc->as_array().size());
        for (const plx_json::Value& e : doc->as_array()) {
            const auto d = e.to_double();
            if (!d) {
                fail(QStringLiteral("cached numeric list is malformed"));
                return RealList::null_list();
            }
            if (!std::isfinite(*d)) {
                fail(QStringLiteral("cached numeric list holds a non-finite value"));
                return RealList::null_list();
            }
            out.push_back(*d);
        }
        return out.empty() ? RealList::empty_list() : RealList(out);
    }

    // emb and cnn never fail a row: anything unusable is null.
    static FloatVec floats(const StoredValue& v) {
        if (v.type == ColumnType::Blob) return unpack_floats(v.bytes).value_or(FloatVec::null_list());
        if (v.type != ColumnType::Text || v.bytes.isEmpty()) return FloatVec::null_list();
        const auto doc = parse_json(v.bytes, nullptr);
        if (!doc || !doc->is_array() || doc->as_array().empty()) return FloatVec::null_list();
        std::vector<float> out;
        out.reserve(doc->as_array().size());
        for (const plx_json::Value& e : doc->as_array()) {
            const auto d = e.to_double();
            // A finite number beyond single precision cannot be kept as a float.
            if (!d || (std::isfinite(*d) && std::fabs(*d) > double(std::numeric_limits<float>::max())))
                return FloatVec::null_list();
            out.push_back(float(*d));
        }
        return FloatVec(out);
    }

    // A column of the wrong type fails the row, while text that is no digest does not: it merely
    // yields no usable md5.
    std::optional<plx_const::Digest> md5(const StoredValue& v) {
        if (v.type == ColumnType::Null) return std::nullopt;
        if (v.type != ColumnType::Text) {
            fail(QStringLiteral("cached md5 is %1, not text").arg(QLatin1String(type_name(v.type))));
            return std::nullopt;
        }
        // Only a digest as we write it is one: any other text would match
        // every other row holding the same text as byte-identical.
        return plx_const::Digest::from_hex(QString::fromUtf8(v.bytes));
    }

    static QString text_as_stored(const StoredValue& v) {
        switch (v.type) {
        case ColumnType::Text:
        // Bytes without a pointer are replaced by "" so that a stored empty text gives an empty
        // string that is not null; the null string is left to mean NULL.
        case ColumnType::Blob: return QString::fromUtf8(v.bytes.isNull() ? QByteArrayView("") : v.bytes);
        case ColumnType::Integer: return QString::number(v.integer);
        case ColumnType::Float: return plx_const::float_repr(v.real);
        case ColumnType::Null: break;
        }
        return {};
    }

    // Any other type gives a null string without failing the row.
    static QString fact_text(const StoredValue& v) {
        if (v.type != ColumnType::Text) return {};
        return trim_fact_text(QString::fromUtf8(v.bytes));
    }

    static Dpi dpi(const StoredValue& v) {
        if (v.type != ColumnType::Text) return {};
        // Latin-1 turns each byte into one character without failing, and parse_dpi then refuses
        // anything but digits around an "x".
        return parse_dpi(QString::fromLatin1(v.bytes));
    }

private:
    // Expects a number or non-empty bytes; both callers have already dealt with the absent case.
    HashList parsed_hashes(const StoredValue& v) {
        if (v.type == ColumnType::Integer || v.type == ColumnType::Float) {
            fail(QStringLiteral("cached hash list is not a list"));
            return HashList::null_list();
        }
        QString why;
        auto list = parse_hash_list(v.bytes, &why);
        if (!list) {
            fail(why);
            return HashList::null_list();
        }
        return std::move(*list);
    }

    void fail(const QString& why) {
        if (!ok_) return;   // the first failure names the row's fault
        ok_ = false;
        set_why(why_, why);
    }

    QString* why_;
    bool ok_ = true;
};

}  // namespace

std::optional<HashList> parse_hash_list(QByteArrayView text, QString* why) {
    // Only speed depends on this path: "[1,2]" lacks the space, goes to the JSON reader and gives
    // the same list as "[1, 2]".
    if (auto fast = parse_canonical_hash_list(text)) return fast;
    const auto doc = parse_json(text, why);
    if (!doc) return std::nullopt;
    if (!doc->is_array()) {
        set_why(why, QStringLiteral("cached hash list is not a list"));
        return std::nullopt;
    }
    HashCollector out;
    for (const plx_json::Value& e : doc->as_array()) {
        if (!e.is_integer()) {
            set_why(why, QStringLiteral("cached hash list holds a non-int"));
            return std::nullopt;
        }
        // An integer that does not fit 64 unsigned bits, such as 18446744073709551616, gets a
        // reason of its own, apart from values that are not integers.
        const auto u = e.to_uint64();
        if (!u) {
            set_why(why, QStringLiteral("cached hash is out of 64-bit range"));
            return std::nullopt;
        }
        out.push(*u);
    }
    return out.take();
}

// Positions follow ENTRY_COLUMN_NAMES, so v[10] is `ssh`; a change of column order has to be made
// in both places. The names passed to the readers appear in the failure texts and can differ from
// the column names, as "width" for `w`.
std::optional<CacheEntry> decode_entry(std::span<const StoredValue> v, QString* why) {
    if (v.size() != std::size_t(ENTRY_COLUMNS) && v.size() != std::size_t(LEGACY_COLUMNS)) {
        set_why(why, QStringLiteral("cached row has %1 columns").arg(v.size()));
        return std::nullopt;
    }
    Decoder d(why);
    CacheEntry e;
    e.size = d.number(v[0], "size", /*required=*/true);
    e.mtime = d.number(v[1], "mtime", /*required=*/true);
    e.w = d.number(v[2], "width");
    e.h = d.number(v[3], "height");
    e.sharp = d.number(v[4], "sharpness");
    e.ph = d.hashes(v[5]);
    e.dh = d.hashes(v[6]);
    e.sim = d.flag(v[7], "sim");
    e.rot = d.flag(v[8], "rot");
    e.crop = d.flag(v[9], "crop");
    // A row with 10 values leaves the remaining keys as CacheEntry sets them up.
    if (v.size() == std::size_t(ENTRY_COLUMNS)) {
        e.ssh = d.hash(v[10], "ssh");
        e.mrch = d.optional_hashes(v[11]);
        e.pbhf = d.hash(v[12], "pbhf");
        e.emb = Decoder::floats(v[13]);
        e.fft = d.hash(v[14], "fft");
        e.vid_temporal = d.optional_hashes(v[15]);
        e.hv = Decoder::text_as_stored(v[16]);
        e.cnn = Decoder::floats(v[17]);
        e.face_count = d.integer(v[18], "face_count");
        e.phash_rots = d.optional_hashes(v[19]);
        e.md5 = d.md5(v[20]);
        e.vcolor = d.reals(v[21]);
        e.vsecs = d.number(v[22], "video_secs");
        e.exposure = d.number(v[23], "exposure");
        e.dpi = Decoder::dpi(v[24]);
        e.camera = Decoder::fact_text(v[25]);
        e.colour_space = Decoder::fact_text(v[26]);
        e.created = d.number(v[27], "created");
    }
    // Decoding goes on after a failure, so this test is what keeps a half-valid entry from
    // reaching the caller. The reason reported is the first one met in the order of the calls
    // above.
    if (!d.ok()) return std::nullopt;
    return e;
}

// ---- Encodings -------------------------------------------------------------

QString first_chars(QStringView text, int n) {
    qsizetype units = 0;
    for (int chars = 0; units < text.size() && chars < n; ++chars) {
        const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text.left(units).toString();
}

// Null and empty lists give the same text, so a caller that needs to keep them apart must store
// NULL for the null list.
QByteArray hash_list_json(const HashList& list) {
    plx_json::Writer w;
    w.begin_array();
    for (const std::uint64_t h : list) w.value(h);
    w.end_array();
    return w.take();
}

std::optional<QByteArray> real_list_json(const RealList& list) {
    plx_json::Writer w;
    w.begin_array();
    for (const double x : list) {
        // The half-written text is given up, because reals() would fail the whole row on reading a
        // non-finite value back.
        if (!std::isfinite(x)) return std::nullopt;
        w.value(x);
    }
    w.end_array();
    return w.take();
}

QByteArray pack_floats(const FloatVec& v) {
    // Needs no initial fill: the loop writes 4 bytes for each float and so covers the whole array.
    QByteArray out(qsizetype(v.size() * 4), Qt::Uninitialized);
    char* p = out.data();
    for (const float f : v) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
        if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
        // Copied byte by byte, since a char buffer need not be aligned for 32-bit access. 1.0f has
        // the bits 3F800000 and is stored as 00 00 80 3F.
        std::memcpy(p, &bits, 4);
        p += 4;
    }
    return out;
}

// The reverse of pack_floats, except that no bytes give nullopt, not an empty vector. Every bit
// pattern is taken as it is, NaN included.
std::optional<FloatVec> unpack_floats(QByteArrayView bytes) {
    if (bytes.isEmpty() || bytes.size() % 4 != 0) return std::nullopt;
    std::vector<float> out(std::size_t(bytes.size() / 4));
    const char* p = bytes.data();
    for (float& f : out) {
        std::uint32_t bits;
        std::memcpy(&bits, p, 4);
        if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
        f = std::bit_cast<float>(bits);
        p += 4;
    }
    return FloatVec(out);
}

QString dpi_text(Dpi dpi) {
    if (!dpi) return {};
    return QStringLiteral("%1x%2").arg(dpi.x()).arg(dpi.y());
}

// Splits at the first "x". In "300x300x2" the right half is "300x2", whose "x" is no digit, so
// that half becomes -1.
Dpi parse_dpi(QStringView text) {
    const qsizetype x = text.indexOf(u'x');
    if (x < 0) return {};
    const auto whole = [](QStringView s) -> int {
        if (s.isEmpty()) return -1;
        int value = 0;
        for (const QChar c : s) {
            if (c < u'0' || c > u'9') return -1;
            value = value * 10 + (c.unicode() - u'0');
            if (value > Dpi::DPI_MAX) return -1;   // stops long digit runs before they overflow
        }
        return value;
    };
    // -1 stands for an unusable half, and "0" comes through as 0; the range check on both numbers
    // is left to the Dpi constructor.
    return Dpi(whole(text.left(x)), whole(text.mid(x + 1)));
}

}  // namespace plx_cache::detail
