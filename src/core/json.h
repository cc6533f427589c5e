#pragma once
// The program's one JSON reader and writer: the settings file, saved results
// and notes, the legacy hash-cache file and the reports all go through here.
//
// Value is a JSON value in memory. Objects keep their members in insertion
// order; integers are exact (any 64-bit signed or unsigned value, and larger
// ones kept as their decimal text), so a document read and written again
// keeps every key, its place and every number it held.
//
//     plx_json::ParseError why;
//     auto doc = plx_json::parse(bytes, {.allow_non_finite = true}, &why);
//     if (!doc || !doc->is_object()) ...                    // why.message for the log
//     const plx_json::Value* v = doc->as_object().find(u"rule");
//
// Writing, as a tree or streamed:
//     QByteArray text = plx_json::dump(doc);               // one line, pure ASCII
//     plx_json::Writer w;                                  // or Writer(2) for the indented form
//     w.begin_array();
//     for (std::uint64_t h : hashes) w.value(h);
//     w.end_array();
//     QByteArray line = w.take();                          // "[1, 2, 3]"
// A long document goes out in pieces: write, hand pending() on, clear_pending().
//
// The text form: pure ASCII, every character outside ASCII written as a
// backslash-u escape of four lower-case hex digits (a surrogate pair beyond
// U+FFFF), the short escapes for quote, backslash, \b \f \n \r \t, the slash
// left alone; one line with ", " between members and elements and ": " after
// a key, no line break at the end. With an indent the form is one member or
// element per line, "," at the end of a line, ": " after a key, "{}" and "[]"
// for empty containers. Fractions use float_repr (core/number_text.h);
// non-finite numbers are written as the tokens NaN, Infinity and -Infinity.
//
// Input is untrusted: the reader checks UTF-8 strictly, bounds nesting, and
// fails with a reason instead of throwing. Values, parsing and writing may be
// used on any thread; one Value or Writer is not synchronised.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace plx_json {

class Value;
class Object;
using Array = std::vector<Value>;

enum class Kind { Null, Bool, Integer, Double, String, Array, Object };

// An integer outside the 64-bit range, as its decimal text ("-" and digits).
struct BigInteger {
    QByteArray text;
    friend bool operator==(const BigInteger&, const BigInteger&) = default;
};

// Insertion-ordered members with unique keys. Setting a key that exists
// replaces its value in place; a new key goes to the end. Lookups are linear
// on small objects and indexed on large ones.
class Object {
public:
    class Member;   // a key and its value; defined below Value

    Object();
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();

    qsizetype size() const;
    bool empty() const { return size() == 0; }
    const Member& at(qsizetype i) const;

    const Value* find(QStringView key) const;
    Value* find(QStringView key);
    bool contains(QStringView key) const { return find(key) != nullptr; }
    // Replaces the value of an existing key in place, else appends.
    void insert(const QString& key, Value value);
    // The value of `key`, appended as null first when missing.
    Value& operator[](const QString& key);
    // False when the key was not there.
    bool remove(QStringView key);

    const Member* begin() const;
    const Member* end() const;
    Member* begin();
    Member* end();

    friend bool operator==(const Object& a, const Object& b);   // same members in the same order

private:
    struct Data;
    Data& data();
    std::unique_ptr<Data> d_;   // null while empty: empty objects cost no allocation
    friend class Reader;
};

class Value {
public:
    Value() = default;   // null
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <std::signed_integral T>
        requires(!std::same_as<T, bool>)
    Value(T i) : v_(std::int64_t(i)) {}
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    Value(T u) {   // one representation per integer: small ones are signed
        if (std::uint64_t(u) <= std::uint64_t(INT64_MAX)) v_ = std::int64_t(u);
        else v_ = std::uint64_t(u);
    }
    Value(double d) : v_(d) {}
    Value(QString s) : v_(std::move(s)) {}
    Value(QStringView s) : v_(s.toString()) {}
    Value(const char16_t* s) : v_(QString::fromUtf16(s)) {}
    Value(const char* utf8) : v_(QString::fromUtf8(utf8)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}
    Value(BigInteger b);   // normalised: text within the 64-bit range becomes a plain integer

    Kind kind() const;
    bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
    bool is_bool() const { return std::holds_alternative<bool>(v_); }
    bool is_integer() const;   // never true for true and false
    bool is_double() const { return std::holds_alternative<double>(v_); }
    bool is_number() const { return is_integer() || is_double(); }
    bool is_string() const { return std::holds_alternative<QString>(v_); }
    bool is_array() const { return std::holds_alternative<Array>(v_); }
    bool is_object() const { return std::holds_alternative<Object>(v_); }

    // Checked access: nullptr / nullopt when the value is of another kind.
    const bool* if_bool() const { return std::get_if<bool>(&v_); }
    const double* if_double() const { return std::get_if<double>(&v_); }
    const QString* if_string() const { return std::get_if<QString>(&v_); }
    const Array* if_array() const { return std::get_if<Array>(&v_); }
    Array* if_array() { return std::get_if<Array>(&v_); }
    const Object* if_object() const { return std::get_if<Object>(&v_); }
    Object* if_object() { return std::get_if<Object>(&v_); }
    // An integer that fits; nullopt for other kinds and for integers outside.
    std::optional<std::int64_t> to_int64() const;
    std::optional<std::uint64_t> to_uint64() const;
    // Any number as a double: integers rounded to the nearest double, beyond
    // its range ±infinity. nullopt for other kinds (true and false included).
    std::optional<double> to_double() const;
    // Integers outside the 64-bit range: their decimal text; else nullptr.
    const BigInteger* if_big_integer() const { return std::get_if<BigInteger>(&v_); }
    // The sign of an integer (false for other kinds).
    bool is_negative_integer() const;

    // Unchecked access: the caller has tested the kind.
    bool as_bool() const { return std::get<bool>(v_); }
    const QString& as_string() const { return std::get<QString>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // Same kind and value; objects compare members in order; 1 and 1.0 differ;
    // NaN is unequal to itself.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, BigInteger, double, QString, Array, Object> v_;
    friend class Writer;
};

// Keys cannot be changed in place (the object's index relies on them);
// values can.
class Object::Member {
public:
    Member(QString key, Value v) : value(std::move(v)), key_(std::move(key)) {}
    const QString& key() const { return key_; }
    Value value;

private:
    QString key_;
};

// ---- Reading ------------------------------------------------------------------

struct ParseOptions {
    // Accept the tokens NaN, Infinity and -Infinity as numbers.
    bool allow_non_finite = false;
    // Containers nested deeper than this are refused.
    int max_depth = 512;
};

enum class ParseErrorKind {
    None,
    Syntax,           // not JSON (an empty text included)
    InvalidUtf8,      // bytes that are not strict UTF-8 (surrogates and overlong forms refused)
    ByteOrderMark,    // a leading byte-order mark: refused, not skipped
    TooDeep,          // nesting beyond max_depth
    NonFiniteToken,   // NaN, Infinity or -Infinity while they are refused
};

struct ParseError {
    ParseErrorKind kind = ParseErrorKind::None;
    qsizetype offset = 0;   // byte offset where reading stopped
    QString token;          // NonFiniteToken: the token met ("NaN", "Infinity", "-Infinity")
    QString message;        // for the log: what was expected, with line, column and offset
};

// One JSON text: a value with optional white space (space, tab, line feed,
// carriage return) around it and nothing else. A repeated key keeps its last
// value at the place of its first occurrence. A number with a fraction or an
// exponent is a double (overflowing to ±infinity, underflowing to 0); one
// without is an integer of any size. nullopt with *error filled on failure.
std::optional<Value> parse(QByteArrayView text, const ParseOptions& options = {}, ParseError* error = nullptr);

// ---- Writing ------------------------------------------------------------------

// How strings are written. Ascii: the text form above. Utf8: characters
// outside ASCII (and DEL) as they are, in UTF-8, a lone surrogate as its
// backslash-u escape (as encode_escaped of core/log_file.h writes it): the
// form of the reports people open.
enum class Charset { Ascii, Utf8 };

// Builds JSON text in one buffer, from values and trees. Containers open and
// close explicitly; inside an object each value follows its key(). Separators
// and the indentation are the writer's: callers only say what comes next.
// Misuse (a value without a key in an object, unbalanced ends) is a program
// error caught by assertions in debug builds.
class Writer {
public:
    // indent < 0: the one-line form; 0 or more: one item per line, indented
    // by that many spaces per level.
    explicit Writer(int indent = -1, Charset charset = Charset::Ascii);
    // A writer whose text continues a document inside containers that are
    // already open: `open` lists them from the outermost in (true for an
    // object), and `has_items` says whether the innermost already holds an
    // item (the next one then starts with the separator). Pieces of one long
    // document can so be written apart, even on several threads, and joined
    // in order.
    Writer(int indent, std::initializer_list<bool> open, bool has_items, Charset charset = Charset::Ascii);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(QStringView name);

    void null();
    void value(bool b);
    template <std::signed_integral T>
        requires(!std::same_as<T, bool>)
    void value(T i) { write_int(std::int64_t(i)); }
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    void value(T u) { write_uint(std::uint64_t(u)); }
    void value(double d);
    void value(QStringView s);
    void value(const QString& s) { value(QStringView(s)); }
    void value(const char* utf8) { value(QString::fromUtf8(utf8)); }
    void value(std::nullptr_t) { null(); }
    // A whole tree.
    void write(const Value& v);

    // The text so far; the writer starts over empty.
    QByteArray take();
    // For a document too long to hold: the text written since the last
    // clear_pending(), which the caller hands on before clearing it. The
    // writer keeps its place in the document and its buffer's room.
    QByteArrayView pending() const { return QByteArrayView(buf_.constData(), used_); }
    void clear_pending() { used_ = 0; }

private:
    void before_value();
    void write_int(std::int64_t i);
    void write_uint(std::uint64_t u);
    void newline_indent();
    // Room for n more bytes; returns where they go. Inline while it fits:
    // a long document calls it for every token.
    char* grow(qsizetype n) { return buf_.size() - used_ >= n ? buf_.data() + used_ : grow_buffer(n); }
    char* grow_buffer(qsizetype n);
    void put(char c) { *grow(1) = c; used_ += 1; }
    void put(const char* s, qsizetype n);

    QByteArray buf_;
    qsizetype used_ = 0;
    int indent_;
    Charset charset_ = Charset::Ascii;
    int depth_ = 0;
    bool first_ = true;     // no item yet at this level
    bool after_key_ = false;
    std::vector<bool> in_object_;   // per open container (checks only)
};

// The text of one value: one line by default, or indented as Writer(indent).
QByteArray dump(const Value& v, int indent = -1, Charset charset = Charset::Ascii);

// Appends the quoted, escaped form of `s` (as the writer writes strings).
void append_quoted(QByteArray& out, QStringView s);

}  // namespace plx_json
