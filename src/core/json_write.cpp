// The JSON writer: the exact text form of the program's files, written into
// one growing buffer without per-value allocations.

#include "core/json.h"

#include "core/log_file.h"
#include "core/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace plx_json {
namespace {

// For each ASCII code: 0 when written as it is, else the letter of its short
// escape, or 'u' for a \u00XX escape.
constexpr std::array<char, 128> ESCAPE = [] {
    std::array<char, 128> t{};
    // Control codes all get 'u' first, and the lines below then overwrite the five with a short
    // form, so the loop must come first.
    for (int c = 0; c < 0x20; ++c) t[std::size_t(c)] = 'u';
    t['"'] = '"';
    t['\\'] = '\\';
    t['\b'] = 'b';
    t['\f'] = 'f';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    t[0x7F] = 'u';   // DEL is not printable ASCII
    return t;
}();

constexpr char HEX[] = "0123456789abcdef";

// Writes the quoted form of `s` at `w` (room for 2 + 6 × size bytes);
// returns the end.
char* quote_into(char* w, QStringView s) {
    *w++ = '"';
    for (const QChar qc : s) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            const char e = ESCAPE[c];
            if (e == 0) {
                *w++ = char(c);
                continue;
            }
            *w++ = '\\';
            if (e != 'u') {
                *w++ = e;
                continue;
            }
        } else {
            *w++ = '\\';
        }
        // Every UTF-16 unit on its own: characters beyond U+FFFF come out as
        // their surrogate pair, and a lone surrogate is kept as it was read.
        *w++ = 'u';
        *w++ = HEX[(c >> 12) & 0xF];
        *w++ = HEX[(c >> 8) & 0xF];
        *w++ = HEX[(c >> 4) & 0xF];
        *w++ = HEX[c & 0xF];
    }
    *w++ = '"';
    return w;
}

// The Utf8 form of quote_into: escapes only below 0x20, the quote and the
// backslash; runs of other characters go through the shared encoder.
char* quote_into_utf8(char* w, QStringView s) {
    const char16_t* units = s.utf16();
    const qsizetype n = s.size();
    *w++ = '"';
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = units[i];
        // The table marks DEL for the ASCII form, so it is excluded here and in the run scan
        // below. The two tests must stay alike, or a run would swallow a unit that needs an
        // escape.
        if (c < 0x80 && c != 0x7F && ESCAPE[c] != 0) {
            const char e = ESCAPE[c];
            *w++ = '\\';
            if (e != 'u') {
                *w++ = e;
            } else {
                *w++ = 'u';
                *w++ = '0';
                *w++ = '0';
                *w++ = HEX[(c >> 4) & 0xF];
                *w++ = HEX[c & 0xF];
            }
            ++i;
            continue;
        }
        // The unit at i needs no escape, so a run is never empty and the loop advances. Surrogates
        // never end a run, which keeps a pair together in one encoder call.
        qsizetype j = i + 1;
        while (j < n && !(units[j] < 0x80 && units[j] != 0x7F && ESCAPE[units[j]] != 0)) ++j;
        w += plx_log::encode_escaped_into(w, units + i, j - i);
        i = j;
    }
    *w++ = '"';
    return w;
}

}  // namespace

Writer::Writer(int indent, Charset charset) : indent_(indent), charset_(charset) {}

// Starts inside containers that are already open, outermost first, true for an object. With open
// {true}, items present and indent 2, the next key() writes a comma, a line break and two spaces
// before the name.
Writer::Writer(int indent, std::initializer_list<bool> open, bool has_items, Charset charset)
    : indent_(indent),
      charset_(charset),
      depth_(int(open.size())),
      first_(open.size() == 0 || !has_items),
      in_object_(open) {}

char* Writer::grow_buffer(qsizetype n) {
    // buf_.size() is the room and used_ the text length, which callers advance themselves. With
    // 250 of 256 bytes used and 24 wanted, the room becomes 512. Growth invalidates pointers
    // returned earlier.
    if (buf_.size() - used_ < n) buf_.resize(std::max({buf_.size() * 2, used_ + n, qsizetype(256)}));
    return buf_.data() + used_;
}

void Writer::put(const char* s, qsizetype n) {
    std::memcpy(grow(n), s, std::size_t(n));
    used_ += n;
}

void Writer::newline_indent() {
    // Callers check indent_ >= 0 first, since a negative indent would become a huge size in
    // memset. Depth 2 with indent 4 gives a line break and 8 spaces.
    char* w = grow(1 + qsizetype(depth_) * indent_);
    *w++ = '\n';
    std::memset(w, ' ', std::size_t(depth_) * std::size_t(indent_));
    used_ += 1 + qsizetype(depth_) * indent_;
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    Q_ASSERT(in_object_.empty() || !in_object_.back());   // a member's value needs its key first
    if (depth_ == 0) return;
    if (!first_) {
        if (indent_ < 0) put(", ", 2);
        else put(',');
    }
    if (indent_ >= 0) newline_indent();
    first_ = false;
}

void Writer::key(QStringView name) {
    Q_ASSERT(!in_object_.empty() && in_object_.back() && !after_key_);
    if (!first_) {
        if (indent_ < 0) put(", ", 2);
        else put(',');
    }
    if (indent_ >= 0) newline_indent();
    first_ = false;
    char* w = grow(4 + 6 * name.size());
    w = charset_ == Charset::Utf8 ? quote_into_utf8(w, name) : quote_into(w, name);
    *w++ = ':';
    *w++ = ' ';
    used_ = w - buf_.data();
    after_key_ = true;
}

void Writer::begin_object() {
    // The separator belongs to the parent, so it goes out before the new level is pushed and
    // first_ is reset.
    before_value();
    put('{');
    in_object_.push_back(true);
    ++depth_;
    first_ = true;
}

void Writer::end_object() {
    Q_ASSERT(!in_object_.empty() && in_object_.back() && !after_key_);
    in_object_.pop_back();
    --depth_;
    // If first_ is still true the object is empty and closes as {} on one line. The depth is
    // already lowered, so the brace lines up with the line that opened it.
    if (!first_ && indent_ >= 0) newline_indent();
    put('}');
    first_ = false;
}

void Writer::begin_array() {
    before_value();
    put('[');
    in_object_.push_back(false);
    ++depth_;
    first_ = true;
}

void Writer::end_array() {
    Q_ASSERT(!in_object_.empty() && !in_object_.back());
    in_object_.pop_back();
    --depth_;
    if (!first_ && indent_ >= 0) newline_indent();
    put(']');
    // The closed container counts as an item of its parent, so one flag serves all levels.
    first_ = false;
}

void Writer::null() {
    before_value();
    put("null", 4);
}

void Writer::value(bool b) {
    before_value();
    if (b) put("true", 4);
    else put("false", 5);
}

void Writer::write_int(std::int64_t i) {
    before_value();
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char* w = grow(24);
    used_ = std::to_chars(w, w + 24, i).ptr - buf_.data();
}

void Writer::write_uint(std::uint64_t u) {
    before_value();
    char* w = grow(24);
    used_ = std::to_chars(w, w + 24, u).ptr - buf_.data();
}

void Writer::value(double d) {
    before_value();
    if (std::isnan(d)) put("NaN", 3);
    else if (std::isinf(d)) d > 0 ? put("Infinity", 8) : put("-Infinity", 9);
    else used_ += plx_const::float_repr_chars(d, grow(plx_const::FLOAT_REPR_MAX));
}

void Writer::value(QStringView s) {
    before_value();
    char* w = grow(2 + 6 * s.size());
    used_ = (charset_ == Charset::Utf8 ? quote_into_utf8(w, s) : quote_into(w, s)) - buf_.data();
}

void Writer::write(const Value& v) {
    // The case numbers are the positions of the variant's alternatives; if those are reordered,
    // the cases must follow, or std::get throws.
    switch (v.v_.index()) {
    case 0: null(); break;
    case 1: value(std::get<bool>(v.v_)); break;
    case 2: write_int(std::get<std::int64_t>(v.v_)); break;
    case 3: write_uint(std::get<std::uint64_t>(v.v_)); break;
    case 4: {
        before_value();
        const QByteArray& t = std::get<BigInteger>(v.v_).text;
        put(t.constData(), t.size());
        break;
    }
    case 5: value(std::get<double>(v.v_)); break;
    case 6: value(QStringView(std::get<QString>(v.v_))); break;
    case 7:
        begin_array();
        for (const Value& item : std::get<Array>(v.v_)) write(item);
        end_array();
        break;
    default:
        begin_object();
        for (const Object::Member& m : std::get<Object>(v.v_)) {
            key(m.key());
            write(m.value);
        }
        end_object();
        break;
    }
}

QByteArray Writer::take() {
    Q_ASSERT(depth_ == 0 && !after_key_);
    // The buffer usually has spare room past the text, which is cut before the move. The resets
    // leave the writer ready for another document.
    buf_.truncate(used_);
    QByteArray out = std::move(buf_);
    buf_ = QByteArray();
    used_ = 0;
    first_ = true;
    return out;
}

QByteArray dump(const Value& v, int indent, Charset charset) {
    Writer w(indent, charset);
    w.write(v);
    return w.take();
}

void append_quoted(QByteArray& out, QStringView s) {
    const qsizetype at = out.size();
    // Grows to the worst case, then trims: a one-letter string reserves 8 bytes and keeps 3.
    out.resize(at + 2 + 6 * s.size());
    char* end = quote_into(out.data() + at, s);
    out.truncate(end - out.constData());
}

}  // namespace plx_json
