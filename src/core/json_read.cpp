// The JSON reader: one pass over the bytes, recursive descent with a depth
// bound, strings decoded straight into UTF-16.

#include "core/json.h"

#include "core/json_detail.h"

#include <QLatin1StringView>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace plx_json {
namespace {

// Bytes a string can hold as they are: printable ASCII but quote and backslash.
constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> t{};
    // 0x7F counts as plain too, because JSON forbids only the raw characters below 0x20.
    for (int c = 0x20; c < 0x80; ++c) t[std::size_t(c)] = c != '"' && c != '\\';
    return t;
}();

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything but a hex digit, which the caller turns into a failed escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline std::uint64_t hash_bytes(const char* s, qsizetype n) {
    std::uint64_t h = 1469598103934665603ull;   // FNV-1a
    // The cast keeps bytes from being sign-extended into the hash; the product simply wraps at 64
    // bits.
    for (qsizetype i = 0; i < n; ++i) h = (h ^ std::uint8_t(s[i])) * 1099511628211ull;
    return h;
}

// Keys repeat in every record of a document: the same few dozen names,
// thousands of times. Handing out shared copies of one QString per name
// spares an allocation and a conversion per member.
class KeyCache {
public:
    // Longer keys are decoded afresh each time, which bounds the text the cache keeps alive.
    static constexpr qsizetype MAX_LENGTH = 64;

    QString get(const char* s, qsizetype n, std::uint64_t hash) {
        // Each hash has one possible slot, and a different key landing there replaces the old one.
        // Length and text are compared as well as the hash, so a collision costs a conversion but
        // cannot return the wrong name.
        Slot& slot = slots_[hash % SLOTS];
        if (slot.hash != hash || slot.key.size() != n || slot.key != QLatin1StringView(s, n)) {
            slot.hash = hash;
            slot.key = QString::fromLatin1(s, n);
        }
        // The caller gets its own shared reference, so replacing the slot later leaves keys
        // already handed out intact.
        return slot.key;
    }

private:
    static constexpr std::size_t SLOTS = 256;
    struct Slot {
        std::uint64_t hash = 0;
        QString key;
    };
    std::array<Slot, SLOTS> slots_;
};

}  // namespace

// Parses one text, once: the position, depth and error are set up only at construction. Its parse
// methods return false after recording a failure through fail(), and callers pass that straight
// up; parse_key() is the exception. It sits outside the unnamed namespace because Object names
// this class as a friend to let it fill members directly.
class Reader {
public:
    Reader(QByteArrayView text, const ParseOptions& options)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), options_(options) {}

    std::optional<Value> read() {
        std::optional<Value> v = read_value();
        // The scan is needed only after a failure: in a text that parsed, bytes outside ASCII can
        // occur only inside strings, where each sequence was already checked.
        if (!v) {
            // Text that is not UTF-8 is reported as such wherever the reading
            // stopped: the bytes are refused before their grammar.
            for (const char* c = begin_; c < end_; ++c) {
                if (std::uint8_t(*c) < 0x80) continue;
                char32_t cp = 0;
                const qsizetype n = utf8_length(c, &cp);
                if (n == 0) {
                    // Cleared first because fail() keeps an error that is already recorded, and
                    // this one must replace it.
                    error = ParseError{};
                    fail(ParseErrorKind::InvalidUtf8, c, "invalid UTF-8");
                    break;
                }
                // The loop's own increment steps over the last byte of the sequence.
                c += n - 1;
            }
        }
        return v;
    }

    ParseError error;

private:
    std::optional<Value> read_value() {
        // Tested ahead of the grammar, which would report these bytes only as a missing value. The
        // mark itself is valid UTF-8, so the later scan in read() does not replace this error
        // unless other bytes are bad.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
            fail(ParseErrorKind::ByteOrderMark, p_, "unexpected byte-order mark");
            return std::nullopt;
        }
        Value v;
        if (!parse_value(v)) return std::nullopt;
        skip_space();
        if (p_ != end_) {
            fail(ParseErrorKind::Syntax, p_, "extra data after the value");
            return std::nullopt;
        }
        return v;
    }

    // Returns false in every case, so that a caller can record the error and leave in one
    // statement.
    bool fail(ParseErrorKind kind, const char* at, const char* what) {
        if (error.kind != ParseErrorKind::None) return false;   // the first failure stands
        error.kind = kind;
        error.offset = at - begin_;
        qsizetype line = 1, column = 1;
        for (const char* c = begin_; c < at; ++c) {
            if (*c == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        error.message = QStringLiteral("%1: line %2 column %3 (byte %4)")
                            .arg(QLatin1StringView(what))
                            .arg(line)
                            .arg(column)
                            .arg(error.offset);
        return false;
    }

    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // Moves on only after a full match and does not look at what follows. For "trueX" the value is
    // read as true, and the X is then refused by whoever expected a separator or the end.
    bool literal(const char* word, qsizetype n) {
        if (end_ - p_ < n || std::memcmp(p_, word, std::size_t(n)) != 0) return false;
        p_ += n;
        return true;
    }

    bool parse_value(Value& out) {
        skip_space();
        if (p_ == end_) return fail(ParseErrorKind::Syntax, p_, "expected a value");
        switch (*p_) {
        case '{': return parse_object(out);
        case '[': return parse_array(out);
        case '"': {
            QString s;
            if (!parse_string(s)) return false;
            out = Value(std::move(s));
            return true;
        }
        case 't':
            // A mismatch leaves p_ where it was, so the shared failure below points at the first
            // letter of the word.
            if (!literal("true", 4)) break;
            out = true;
            return true;
        case 'f':
            if (!literal("false", 5)) break;
            out = false;
            return true;
        case 'n':
            if (!literal("null", 4)) break;
            out = Value();
            return true;
        case 'N': return non_finite(out, "NaN", 3, std::nan(""));
        case 'I': return non_finite(out, "Infinity", 8, HUGE_VAL);
        case '-':
            // One byte of lookahead separates -Infinity from an ordinary negative number.
            if (p_ + 1 < end_ && p_[1] == 'I') return non_finite(out, "-Infinity", 9, -HUGE_VAL);
            return parse_number(out);
        default:
            if (is_digit(*p_)) return parse_number(out);
            break;
        }
        return fail(ParseErrorKind::Syntax, p_, "expected a value");
    }

    bool non_finite(Value& out, const char* token, qsizetype n, double value) {
        // Kept because literal() advances p_, while a refusal should point at the start of the
        // token.
        const char* at = p_;
        if (!literal(token, n)) return fail(ParseErrorKind::Syntax, at, "expected a value");
        if (!options_.allow_non_finite) {
            error.token = QLatin1StringView(token);
            return fail(ParseErrorKind::NonFiniteToken, at, "non-finite number refused");
        }
        out = value;
        return true;
    }

    bool enter(const char* at) {
        // Counts the container being opened, so a max_depth of 1 accepts "[]" and refuses "[[]]".
        // Each successful close takes the level off again; after a failure the count no longer
        // matters.
        if (++depth_ > options_.max_depth)
            return fail(ParseErrorKind::TooDeep, at, "nesting too deep");
        return true;
    }

    // Items and members are gathered on stacks shared by every level and
    // moved into a container of the exact size when it closes: one
    // allocation per container, no growth copies, no spare capacity.
    bool parse_array(Value& out) {
        const char* at = p_++;
        if (!enter(at)) return false;
        skip_space();
        // A closing bracket is accepted here only directly after the opening one. In "[1,]" the
        // loop asks for a value after the comma and fails.
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            --depth_;
            out = Value(Array());
            return true;
        }
        // Everything from base upward belongs to this array. For [1,[2,3],4] the outer base is 0
        // and the inner one 1; 2 and 3 sit at 1 and 2 until the inner array closes, which then
        // takes position 1 itself. An index is kept, not an iterator, because the stack may
        // reallocate meanwhile.
        const std::size_t base = values_.size();
        for (;;) {
            Value v;
            if (!parse_value(v)) return false;
            values_.push_back(std::move(v));
            skip_space();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == ']') {
                ++p_;
                break;
            }
            return fail(ParseErrorKind::Syntax, p_, "expected ',' or ']'");
        }
        const auto first = values_.begin() + std::ptrdiff_t(base);
        Array items(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
        // The moved-from items must go before returning, or the enclosing array would take them as
        // its own.
        values_.erase(first, values_.end());
        --depth_;
        out = Value(std::move(items));
        return true;
    }

    bool parse_object(Value& out) {
        const char* at = p_++;
        if (!enter(at)) return false;
        skip_space();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            --depth_;
            out = Value(Object());
            return true;
        }
        const std::size_t base = members_.size();
        // One bit per key hash: a key whose bit is clear cannot repeat an
        // earlier one, so most members skip the search for a repeat.
        std::uint64_t seen = 0;
        bool search_all = false;   // after a key that was not hashed from its bytes
        QHash<QStringView, qsizetype> index;   // large objects only
        // How many of this object's members the index covers. Searches are often skipped, so the
        // index catches up in one go when next needed; positions in it count from base.
        std::size_t indexed = 0;
        const auto find_repeat = [&](const QString& key) -> qsizetype {
            const std::size_t n = members_.size() - base;
            if (n <= Object::Data::INDEX_FROM) {
                for (std::size_t i = 0; i < n; ++i)
                    if (members_[base + i].key() == key) return qsizetype(i);
                return -1;
            }
            // Views stay valid when the stack grows: a moved QString keeps its characters.
            for (; indexed < n; ++indexed) index.insert(members_[base + indexed].key(), qsizetype(indexed));
            return index.value(key, -1);
        };
        for (;;) {
            skip_space();
            if (p_ == end_ || *p_ != '"')
                return fail(ParseErrorKind::Syntax, p_, "expected a member name in double quotes");
            QString key;
            std::uint64_t hash = 0;
            // False means either a fully decoded key or a failure, so the recorded error on the
            // next line tells the two apart.
            if (!parse_key(key, hash)) search_all = true;
            if (error.kind != ParseErrorKind::None) return false;
            skip_space();
            if (p_ == end_ || *p_ != ':') return fail(ParseErrorKind::Syntax, p_, "expected ':'");
            ++p_;
            // Key and hash wait in locals while the value is read, since nested objects use the
            // same member stack. They have removed their own members by the time the search for a
            // repeat runs.
            Value v;
            if (!parse_value(v)) return false;
            // The top six bits of the hash pick one of 64 bits. Two different names may share a
            // bit, which costs only an unneeded search, whereas equal hashed names are sure to
            // meet on the same one.
            const std::uint64_t bit = std::uint64_t(1) << (hash >> 58);
            const qsizetype repeat = search_all || (seen & bit) ? find_repeat(key) : -1;
            seen |= bit;
            // The earlier member's key stays in place, so index views of it remain valid:
            // {"a":1,"b":2,"a":3} gives a as 3, then b as 2.
            if (repeat >= 0) members_[base + std::size_t(repeat)].value = std::move(v);   // last wins, first place
            else members_.emplace_back(std::move(key), std::move(v));
            skip_space();
            // After a comma the loop insists on a quote, so a trailing comma before the closing
            // brace is refused.
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ < end_ && *p_ == '}') {
                ++p_;
                break;
            }
            return fail(ParseErrorKind::Syntax, p_, "expected ',' or '}'");
        }
        Object obj;
        // Filled directly, without insert(), as the loop has already made the keys unique. The
        // object's own index stays unbuilt until a lookup wants it.
        Object::Data& d = obj.data();
        const auto first = members_.begin() + std::ptrdiff_t(base);
        d.members.assign(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
        members_.erase(first, members_.end());
        --depth_;
        out = Value(std::move(obj));
        return true;
    }

    // A key: plain ASCII keys come from the cache with the hash of their
    // bytes (true); others are decoded in full (false, also on failure).
    bool parse_key(QString& out, std::uint64_t& hash) {
        const char* s = p_ + 1;
        const char* q = s;
        while (q < end_ && PLAIN[std::uint8_t(*q)]) ++q;
        // The scan stops at a quote, a backslash, a control character or a byte outside ASCII, so
        // stopping at a quote proves the key needs no decoding.
        if (q < end_ && *q == '"' && q - s <= KeyCache::MAX_LENGTH) {
            hash = hash_bytes(s, q - s);
            out = keys_.get(s, q - s, hash);
            p_ = q + 1;
            return true;
        }
        // p_ is still on the opening quote, where parse_string() expects it.
        parse_string(out);
        return false;
    }

    bool parse_string(QString& out) {
        const char* s = ++p_;
        const char* q = s;
        while (q < end_ && PLAIN[std::uint8_t(*q)]) ++q;
        // With only plain bytes before the quote, Latin-1 conversion gives the exact text in one
        // step.
        if (q < end_ && *q == '"') {
            out = QString::fromLatin1(s, q - s);
            p_ = q + 1;
            return true;
        }
        // Find the closing quote first: the text is at most that many code units.
        const char* close = q;
        // Escapes are stepped over in pairs, so an escaped quote does not end the string. A
        // backslash as the last byte jumps to the end and is reported as unterminated, rather than
        // moving the pointer beyond the text.
        while (close < end_ && *close != '"') {
            if (*close == '\\' && end_ - close < 2) close = end_;
            else close += *close == '\\' ? 2 : 1;
        }
        if (close >= end_) return fail(ParseErrorKind::Syntax, s - 1, "unterminated string");
        // Decoding never yields more units than it reads bytes: escapes shrink, two or three UTF-8
        // bytes give one unit, and four give two. Writing through w therefore needs no bounds
        // check.
        out = QString(close - s, Qt::Uninitialized);
        char16_t* w = reinterpret_cast<char16_t*>(out.data());
        for (const char* r = s; r < q; ++r) *w++ = char16_t(std::uint8_t(*r));
        p_ = q;
        // The position lands exactly on close. A quote is neither a hex digit nor a continuation
        // byte, so no escape or sequence can run across it.
        while (p_ < close) {
            const std::uint8_t c = std::uint8_t(*p_);
            if (PLAIN[c]) {
                *w++ = c;
                ++p_;
            } else if (c == '\\') {
                if (!unescape(w)) return false;
            } else if (c < 0x20) {
                return fail(ParseErrorKind::Syntax, p_, "invalid control character in string");
            } else if (!decode_utf8(w)) {
                return false;
            }
        }
        p_ = close + 1;
        out.resize(w - reinterpret_cast<const char16_t*>(out.constData()));
        return true;
    }

    bool unescape(char16_t*& w) {
        const char* at = p_;
        const char e = p_[1];   // the closing quote follows, so this is in range
        p_ += 2;
        switch (e) {
        case '"': *w++ = u'"'; return true;
        case '\\': *w++ = u'\\'; return true;
        case '/': *w++ = u'/'; return true;
        case 'b': *w++ = u'\b'; return true;
        case 'f': *w++ = u'\f'; return true;
        case 'n': *w++ = u'\n'; return true;
        case 'r': *w++ = u'\r'; return true;
        case 't': *w++ = u'\t'; return true;
        case 'u': {
            if (end_ - p_ < 4) return fail(ParseErrorKind::Syntax, at, "invalid \\u escape");
            int v = 0;
            for (int i = 0; i < 4; ++i) {
                const int h = hex_value(p_[i]);
                if (h < 0) return fail(ParseErrorKind::Syntax, at, "invalid \\u escape");
                // Each digit shifts the earlier ones up by four bits: 00e9 runs through 0, 0, 14
                // and ends at 233.
                v = v * 16 + h;
            }
            p_ += 4;
            // Code units are kept as written: a pair makes one character and a
            // lone surrogate stays, so the text is written back unchanged.
            *w++ = char16_t(v);
            return true;
        }
        default: return fail(ParseErrorKind::Syntax, at, "invalid escape");
        }
    }

    // Length of the strict UTF-8 sequence at `s`, or 0 when it is not one.
    qsizetype utf8_length(const char* s, char32_t* cp) const {
        // Reads as 0 beyond the end, which is no continuation byte, so a truncated sequence is
        // refused without touching memory outside the text.
        const auto b = [&](qsizetype i) { return s + i < end_ ? std::uint8_t(s[i]) : 0u; };
        const unsigned c0 = b(0);
        const auto cont = [&](qsizetype i, unsigned lo = 0x80, unsigned hi = 0xBF) {
            const unsigned c = b(i);
            return c >= lo && c <= hi;
        };
        // Lead bytes C0 and C1 could only start overlong forms of ASCII, hence the lower limit of
        // C2.
        if (c0 >= 0xC2 && c0 <= 0xDF && cont(1)) {
            *cp = ((c0 & 0x1F) << 6) | (b(1) & 0x3F);
            return 2;
        }
        // For E2 82 AC the three parts are 2, 2 and 2C hex, which combine to U+20AC.
        if (c0 >= 0xE0 && c0 <= 0xEF) {
            const unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
            const unsigned hi = c0 == 0xED ? 0x9F : 0xBF;   // no surrogates
            if (!cont(1, lo, hi) || !cont(2)) return 0;
            *cp = ((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
            return 3;
        }
        if (c0 >= 0xF0 && c0 <= 0xF4) {
            const unsigned lo = c0 == 0xF0 ? 0x90 : 0x80;
            const unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF;   // nothing beyond U+10FFFF
            if (!cont(1, lo, hi) || !cont(2) || !cont(3)) return 0;
            *cp = ((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
            return 4;
        }
        // Stray continuation bytes and leads above F4 end here, but so does plain ASCII; callers
        // must deal with bytes below 0x80 themselves.
        return 0;
    }

    bool decode_utf8(char16_t*& w) {
        char32_t cp = 0;
        const qsizetype n = utf8_length(p_, &cp);
        // p_ has not moved yet, so the error points at the first byte of the bad sequence.
        if (n == 0) return fail(ParseErrorKind::InvalidUtf8, p_, "invalid UTF-8");
        p_ += n;
        if (cp < 0x10000) {
            *w++ = char16_t(cp);
        } else {
            // Splits the remaining 20 bits over a surrogate pair: U+1F600 leaves F600, whose upper
            // ten bits give D83D and lower ten DE00.
            cp -= 0x10000;
            *w++ = char16_t(0xD800 + (cp >> 10));
            *w++ = char16_t(0xDC00 + (cp & 0x3FF));
        }
        return true;
    }

    // Takes the longest valid number and leaves the rest unread. A malformed tail such as the dot
    // in "1." is then refused by the caller, which expects a separator or the end there.
    bool parse_number(Value& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !is_digit(*p_)) return fail(ParseErrorKind::Syntax, start, "expected a value");
        const char* int_begin = p_;
        // A leading zero stands alone: in "01" the 1 stays unread and is refused afterwards.
        if (*p_ == '0') ++p_;
        else
            while (p_ < end_ && is_digit(*p_)) ++p_;
        const char* int_end = p_;
        bool is_fraction = false;
        if (p_ + 1 < end_ && *p_ == '.' && is_digit(p_[1])) {
            p_ += 2;
            while (p_ < end_ && is_digit(*p_)) ++p_;
            is_fraction = true;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            const char* e = p_ + 1;
            if (e < end_ && (*e == '+' || *e == '-')) ++e;
            // The exponent is consumed only if it has a digit; p_ stays before the e otherwise.
            if (e < end_ && is_digit(*e)) {
                while (e < end_ && is_digit(*e)) ++e;
                p_ = e;
                // An exponent alone makes a double, so 1e5 is one although its value is whole.
                is_fraction = true;
            }
        }
        if (is_fraction) {
            out = read_double(start, p_);
            return true;
        }
        std::uint64_t magnitude = 0;
        // Only the digits are converted, without the sign, so one unsigned conversion serves both
        // signs.
        const auto r = std::from_chars(int_begin, int_end, magnitude);
        if (r.ec == std::errc()) {
            if (!negative) {
                // The constructor stores it as signed when it fits, and as unsigned only above
                // INT64_MAX.
                out = Value(magnitude);
                return true;
            }
            if (magnitude <= std::uint64_t(INT64_MAX) + 1) {
                // Negating in unsigned arithmetic avoids signed overflow: 5 wraps to 2^64 - 5,
                // which converts to -5.
                out = Value(std::int64_t(0 - magnitude));   // two's complement: -2^63 included
                return true;
            }
        }
        // Beyond 64 bits: kept as its text. ("-0" never gets here.)
        out = Value(BigInteger{QByteArray(start, p_ - start)});
        return true;
    }

    static double read_double(const char* s, const char* e) {
        double d = 0;
        const auto r = std::from_chars(s, e, d);
        // The same code is returned for too large and too small, with d left unchanged, so the
        // text must decide between infinity and zero.
        if (r.ec != std::errc::result_out_of_range) return d;
        // Out of range: infinity when the number is large, zero when tiny. The
        // place of the first significant digit and the exponent tell which.
        const bool negative = *s == '-';
        const char* m = negative ? s + 1 : s;
        // Splits the text after the sign into mantissa and exponent. Without a dot, the pointer
        // for it ends up at the end of the mantissa, which is where the dot would stand.
        const char* mant_end = m;
        while (mant_end < e && *mant_end != 'e' && *mant_end != 'E') ++mant_end;
        const char* dot = m;
        while (dot < mant_end && *dot != '.') ++dot;
        const char* first = m;
        while (first < mant_end && (*first == '0' || *first == '.')) ++first;
        long long exponent = 0;
        if (mant_end < e) {
            const char* p = mant_end + 1;
            bool neg_exp = false;
            // parse_number() has made sure that a digit follows the e and its optional sign, so
            // reading *p is in range.
            if (*p == '+' || *p == '-') neg_exp = *p++ == '-';
            // Capped so that a very long run of exponent digits cannot overflow the counter.
            for (; p < e; ++p) exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1'000'000'000);
            if (neg_exp) exponent = -exponent;
        }
        // The number is 0.d... times ten to (place + exponent).
        const long long place = first < dot ? dot - first : -(first - dot - 1);
        // Since the number is known to be out of range, the sign of the sum is enough. A mantissa
        // of nothing but zeros has no significant digit and stays zero.
        const bool huge = first < mant_end && place + exponent > 0;
        const double v = huge ? HUGE_VAL : 0.0;
        // The sign survives underflow too: -1e-400 becomes negative zero.
        return negative ? -v : v;
    }

    // These point into the caller's bytes, which must stay alive and unchanged while reading.
    const char* begin_;
    const char* p_;
    const char* end_;
    ParseOptions options_;
    int depth_ = 0;
    KeyCache keys_;
    // Finished items of all open arrays, outermost first; each array owns the part from its base
    // upward. members_ serves objects the same way. After a failure the leftovers are dropped with
    // the reader.
    std::vector<Value> values_;
    std::vector<Object::Member> members_;
};

std::optional<Value> parse(QByteArrayView text, const ParseOptions& options, ParseError* error) {
    Reader reader(text, options);
    std::optional<Value> v = reader.read();
    // Assigned on success as well, so an error object used again does not keep an earlier failure.
    if (error) *error = std::move(reader.error);
    return v;
}

}  // namespace plx_json
