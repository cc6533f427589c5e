/*
 * Holds the in-memory side of the JSON tree: ordered objects that allocate storage on first
 * insertion, and the conversions between the integer, big-integer and double forms of a value.
 * Insertion looks the key up before appending, which keeps keys unique, while the member vector
 * alone carries their order. The key index is derived from that vector and is thrown away when
 * members are removed or copied. Since a const lookup may build that index, even concurrent
 * readers of one large object need outside locking.
 */
#include "core/json.h"

#include "core/json_detail.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace plx_json {

// ---- Object -------------------------------------------------------------------

Object::Object() = default;
Object::Object(const Object& other) : d_(other.d_ ? std::make_unique<Data>() : nullptr) {
    if (d_) d_->members = other.d_->members;   // the index is rebuilt on demand
}
Object::Object(Object&& other) noexcept = default;
Object& Object::operator=(const Object& other) {
    // The copy is finished before the old tree is released, so an object may be assigned from one
    // nested inside itself, and a failed copy leaves it unchanged.
    if (this != &other) *this = Object(other);
    return *this;
}
Object& Object::operator=(Object&& other) noexcept = default;
Object::~Object() = default;

Object::Data& Object::data() {
    if (!d_) d_ = std::make_unique<Data>();
    return *d_;
}

qsizetype Object::size() const { return d_ ? qsizetype(d_->members.size()) : 0; }
// The index must be in range; an empty object may have no storage behind it at all.
const Object::Member& Object::at(qsizetype i) const { return d_->members[std::size_t(i)]; }

const Value* Object::find(QStringView key) const {
    if (!d_) return nullptr;
    const qsizetype i = d_->find(key);
    return i < 0 ? nullptr : &d_->members[std::size_t(i)].value;
}
Value* Object::find(QStringView key) {
    return const_cast<Value*>(std::as_const(*this).find(key));
}

void Object::insert(const QString& key, Value value) {
    // Appending can reallocate the member vector, so pointers from an earlier find() or at() must
    // not be kept across an insertion of a new key.
    if (Value* v = find(key)) *v = std::move(value);
    else data().append(key, std::move(value));
}

Value& Object::operator[](const QString& key) {
    if (Value* v = find(key)) return *v;
    data().append(key, Value());
    return d_->members.back().value;
}

bool Object::remove(QStringView key) {
    if (!d_) return false;
    const qsizetype i = d_->find(key);
    if (i < 0) return false;
    d_->members.erase(d_->members.begin() + i);
    // The index holds views of keys, and the erased key's characters may be gone as well.
    d_->index.clear();   // positions moved
    d_->indexed = false;
    return true;
}

const Object::Member* Object::begin() const { return d_ ? d_->members.data() : nullptr; }
const Object::Member* Object::end() const { return d_ ? d_->members.data() + d_->members.size() : nullptr; }
Object::Member* Object::begin() { return d_ ? d_->members.data() : nullptr; }
Object::Member* Object::end() { return d_ ? d_->members.data() + d_->members.size() : nullptr; }

bool operator==(const Object& a, const Object& b) {
    // Comparing sizes first also makes an object without storage equal to one emptied by remove().
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).key() != b.at(i).key() || !(a.at(i).value == b.at(i).value)) return false;
    return true;
}

// ---- Value --------------------------------------------------------------------

Value::Value(BigInteger b) {
    std::string_view t(b.text.constData(), std::size_t(b.text.size()));
    std::int64_t i = 0;
    // The whole text must be consumed, so trailing characters keep it from counting as a plain
    // integer. Signed comes first: 42 is stored signed, and only 9223372036854775808 and above
    // reach the unsigned attempt.
    if (auto r = std::from_chars(t.data(), t.data() + t.size(), i); r.ec == std::errc() && r.ptr == t.data() + t.size()) {
        v_ = i;
        return;
    }
    std::uint64_t u = 0;
    if (auto r = std::from_chars(t.data(), t.data() + t.size(), u); r.ec == std::errc() && r.ptr == t.data() + t.size()) {
        v_ = u;
        return;
    }
    v_ = std::move(b);
}

Kind Value::kind() const {
    // The cases follow the order of the alternatives in v_; reordering the variant means changing
    // them too.
    switch (v_.index()) {
    case 0: return Kind::Null;
    case 1: return Kind::Bool;
    case 2:
    case 3:
    case 4: return Kind::Integer;
    case 5: return Kind::Double;
    case 6: return Kind::String;
    case 7: return Kind::Array;
    default: return Kind::Object;
    }
}

bool Value::is_integer() const {
    return std::holds_alternative<std::int64_t>(v_) || std::holds_alternative<std::uint64_t>(v_) ||
           std::holds_alternative<BigInteger>(v_);
}

std::optional<std::int64_t> Value::to_int64() const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    return std::nullopt;   // a uint64 alternative is always above INT64_MAX
}

std::optional<std::uint64_t> Value::to_uint64() const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) {
        if (*i < 0) return std::nullopt;
        return std::uint64_t(*i);
    }
    if (const auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
    return std::nullopt;
}

std::optional<double> Value::to_double() const {
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    // Above 2^53 this may round: 9007199254740993 becomes 9007199254740992.
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return double(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&v_)) return double(*u);
    if (const auto* b = std::get_if<BigInteger>(&v_)) {
        const char* s = b->text.constData();
        double d = 0;
        const auto r = std::from_chars(s, s + b->text.size(), d);
        // from_chars leaves d untouched when out of range, so the sign comes from the text.
        if (r.ec == std::errc::result_out_of_range) return s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return d;
    }
    return std::nullopt;
}

bool Value::is_negative_integer() const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i < 0;
    if (const auto* b = std::get_if<BigInteger>(&v_)) return b->text.startsWith('-');
    return false;
}

// The variant compares the alternative before its content, so equal integers must share one
// representation.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

}  // namespace plx_json
