/*
 * Converts cache entries to and from JSON objects and trims the text facts they carry. Going in,
 * entry_from_json() pulls each field through the JsonReader method for its kind. A strict method
 * that meets the wrong kind of value clears a flag shared by the whole reader; a lenient one gives
 * a null value and leaves the flag alone. The flag is looked at after the last field, and a
 * cleared one costs the entry its size, so it reads as a miss. Going out, small helpers turn null
 * fields into JSON null.
 */
#include "store/cache_entry.h"
#include "core/text_space.h"

#include "store/cache_codec.h"

#include <cmath>
#include <limits>
#include <vector>

namespace plx_cache {

namespace {

bool is_strip_space(QChar c) { return plx_const::is_text_space(c); }

// Returns a view into the caller's characters, so that text must outlive the result. When every
// character is stripped, a meets b and the view is empty.
QStringView strip(QStringView s, bool (*is_strip)(QChar)) {
    qsizetype a = 0, b = s.size();
    while (a < b && is_strip(s[a])) ++a;
    while (b > a && is_strip(s[b - 1])) --b;
    return s.mid(a, b - a);
}

bool is_nul(QChar c) { return c.unicode() == 0; }

// ---- From JSON ---------------------------------------------------------------

using plx_json::Value;

// Holds a reference to the object and hands out pointers into it, so the object must outlive the
// reader and stay unchanged meanwhile.
class JsonReader {
public:
    explicit JsonReader(const plx_json::Object& o) : o_(o) {}
    bool readable() const { return readable_; }

    // A key holding JSON null is reported like an absent one, so the typed readers below need no
    // case for null.
    const Value* find(const char* key) const {
        const Value* v = o_.find(QString::fromLatin1(key));
        return v && !v->is_null() ? v : nullptr;
    }

    // Text is not converted: a size of "12" in quotes marks the entry unreadable.
    OptReal number(const char* key) {
        const Value* v = find(key);
        if (!v) return std::nullopt;
        if (!v->is_number()) return unreadable<OptReal>();
        return *v->to_double();
    }
    // Written as 1 when true in the wider sense, else 0.
    bool flag(const char* key) const {
        // Every kind of value has an answer here, so a flag cannot make the entry unreadable. Text
        // counts by its length alone: "0" is true and "" is false.
        const Value* v = find(key);
        if (!v) return false;
        if (const bool* b = v->if_bool()) return *b;
        if (v->is_number()) return *v->to_double() != 0.0;
        if (const QString* s = v->if_string()) return !s->isEmpty();
        if (const auto* a = v->if_array()) return !a->empty();
        if (const auto* o = v->if_object()) return !o->empty();
        return false;
    }
    std::optional<std::uint64_t> hash(const char* key) {
        const Value* v = find(key);
        if (!v) return std::nullopt;
        // The unsigned reading comes first so that hashes of 2^63 and above keep their value. A
        // negative number is left to the signed reading and wraps modulo 2^64: -1 becomes
        // 18446744073709551615.
        if (const auto u = v->to_uint64()) return u;
        if (const auto i = v->to_int64()) return std::uint64_t(*i);   // already the signed form
        return unreadable<std::optional<std::uint64_t>>();
    }
    // One bad element gives up the whole list, as a shorter list would pass for a complete one.
    // The caller picks what absence means, because ph and dh must be empty rather than null.
    HashList hashes(const char* key, bool null_when_absent) {
        const Value* v = find(key);
        if (!v) return null_when_absent ? HashList::null_list() : HashList::empty_list();
        const auto* a = v->if_array();
        if (!a) return unreadable<HashList>(HashList::null_list());
        std::vector<std::uint64_t> out;
        out.reserve(a->size());
        for (const Value& e : *a) {
            const auto u = e.is_integer() ? e.to_uint64() : std::nullopt;
            if (!u) return unreadable<HashList>(HashList::null_list());
            out.push_back(*u);
        }
        return out.empty() ? HashList::empty_list() : HashList(out);
    }
    FloatVec floats(const char* key) const {
        const Value* v = find(key);
        const auto* a = v ? v->if_array() : nullptr;
        // An empty array means no vector here, whereas hashes() and reals() keep empty and null
        // apart.
        if (!a || a->empty()) return FloatVec::null_list();
        std::vector<float> out;
        out.reserve(a->size());
        for (const Value& e : *a) {
            const auto d = e.to_double();
            // A finite number beyond float's range, such as 1e39, has no defined conversion and
            // voids the vector. NaN and the infinities have float counterparts and pass.
            if (!d || (std::isfinite(*d) && std::fabs(*d) > double(std::numeric_limits<float>::max())))
                return FloatVec::null_list();
            out.push_back(float(*d));
        }
        return FloatVec(out);
    }
    RealList reals(const char* key) {
        const Value* v = find(key);
        if (!v) return RealList::null_list();
        const auto* a = v->if_array();
        if (!a) return unreadable<RealList>(RealList::null_list());
        std::vector<double> out;
        out.reserve(a->size());
        for (const Value& e : *a) {
            // Non-finite numbers are not turned away here; bind_entry() later writes a list
            // holding one as null.
            const auto d = e.to_double();
            if (!d) return unreadable<RealList>(RealList::null_list());
            out.push_back(*d);
        }
        return out.empty() ? RealList::empty_list() : RealList(out);
    }
    // Tags that are not text are brought to text: true gives "1", and the number 3 gives "3".
    // Arrays and objects make the entry unreadable.
    QString tag(const char* key) {
        const Value* v = find(key);
        if (!v) return {};
        if (const QString* s = v->if_string()) return *s;
        if (const bool* b = v->if_bool()) return *b ? QStringLiteral("1") : QStringLiteral("0");
        if (v->is_number()) return QString::fromUtf8(plx_json::dump(*v));
        return unreadable<QString>();
    }
    std::optional<std::int64_t> integer(const char* key) {
        const Value* v = find(key);
        if (!v) return std::nullopt;
        if (const auto i = v->to_int64()) return i;
        return unreadable<std::optional<std::int64_t>>();
    }
    std::optional<plx_const::Digest> digest(const char* key) {
        const Value* v = find(key);
        if (!v) return std::nullopt;
        // Text that is no digest is left to from_hex() and does not clear the flag; a value that
        // is not text does.
        if (const QString* s = v->if_string()) return plx_const::Digest::from_hex(*s);
        return unreadable<std::optional<plx_const::Digest>>();
    }
    Dpi dpi(const char* key) const {
        const Value* v = find(key);
        const auto* a = v ? v->if_array() : nullptr;
        if (!a || a->size() != 2) return {};
        const auto x = (*a)[0].to_double(), y = (*a)[1].to_double();
        const auto whole = [](std::optional<double> d) {
            // Cuts towards zero, so 71.9 gives 71. The bound keeps the cast within int's range;
            // whatever fails the test counts as 0.
            return d && std::isfinite(*d) && std::fabs(*d) < 1e9 ? int(std::trunc(*d)) : 0;
        };
        return Dpi(whole(x), whole(y));
    }
    QString fact_text(const char* key) const {
        const Value* v = find(key);
        const QString* s = v ? v->if_string() : nullptr;
        return s ? trim_fact_text(*s) : QString();
    }
    // Unlike find(), this is also true for a key holding null, so a null "exp" still wins over a
    // filled "exposure".
    bool has_key(const char* key) const { return o_.contains(QString::fromLatin1(key)); }

private:
    template <class T>
    T unreadable(T value = T()) {
        readable_ = false;
        return value;
    }
    const plx_json::Object& o_;
    bool readable_ = true;
};

// ---- To JSON -------------------------------------------------------------------

Value number_value(OptReal v, bool integer) {
    if (!v) return nullptr;
    const double d = *v;
    // Up to 2^53 a double holds every integer exactly, so the cast loses nothing: 640.0 is written
    // as 640, while 640.5 stays a real. NaN fails the comparison and stays a real too.
    if (integer && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0) return std::int64_t(d);
    return d;
}

template <class T>
Value list_value(const plx_models::SharedArray<T>& list) {
    // Null and empty remain distinct in the output: null against [].
    if (list.is_null()) return nullptr;
    plx_json::Array out;
    out.reserve(list.size());
    for (const T x : list) {
        // Widening to double is exact, so narrowing the same number again in floats() gives back
        // the same float.
        if constexpr (std::is_same_v<T, float>) out.emplace_back(double(x));
        else out.emplace_back(x);
    }
    return out;
}

template <class T>
Value optional_value(const std::optional<T>& v) {
    return v ? Value(*v) : Value();
}

// Only a null QString becomes JSON null; an empty one that is not null is written as "".
Value text_value(const QString& s) { return s.isNull() ? Value() : Value(s); }

}  // namespace

QString trim_fact_text(QStringView text) {
    // The inner call runs first. For "ab", a space, a NUL and a space, the passes leave "ab",
    // space, NUL, then "ab" and space, then "ab".
    const QStringView t = strip(strip(strip(text, is_strip_space), is_nul), is_strip_space);
    if (t.isEmpty()) return {};
    // Cutting comes after trimming, so padding in front does not use up the 80 characters.
    return detail::first_chars(t, FACT_TEXT_MAX);
}

CacheEntry entry_from_json(const plx_json::Object& object) {
    JsonReader r(object);
    CacheEntry e;
    e.size = r.number("size");
    e.mtime = r.number("mtime");
    e.w = r.number("w");
    e.h = r.number("h");
    e.sharp = r.number("sharp");
    e.ph = r.hashes("ph", false);
    e.dh = r.hashes("dh", false);
    e.sim = r.flag("sim");
    e.rot = r.flag("rot");
    e.crop = r.flag("crop");
    e.ssh = r.hash("ssh");
    e.mrch = r.hashes("mrch", true);
    e.pbhf = r.hash("pbhf");
    e.emb = r.floats("emb");
    e.fft = r.hash("fft");
    e.vid_temporal = r.hashes("vid_temporal", true);
    e.hv = r.tag("hv");
    e.cnn = r.floats("cnn");
    e.face_count = r.integer("face_count");
    e.phash_rots = r.hashes("phash_rots", true);
    e.md5 = r.digest("md5");
    e.vcolor = r.reals("vcolor");
    e.vsecs = r.number("vsecs");
    e.exposure = r.number(r.has_key("exp") ? "exp" : "exposure");
    e.dpi = r.dpi("dpi");
    e.camera = r.fact_text("camera");
    e.colour_space = r.fact_text(r.has_key("cspace") ? "cspace" : "colour_space");
    e.created = r.number("created");
    // The flag is final only once every field has been read, so this must stay last. The other
    // fields keep what was read.
    if (!r.readable()) e.size = std::nullopt;
    return e;
}

plx_json::Object entry_to_json(const CacheEntry& e) {
    plx_json::Object o;
    // Insertion follows the order of ENTRY_KEYS; a new key needs its line here and in
    // entry_from_json().
    o.insert(QStringLiteral("size"), number_value(e.size, true));
    o.insert(QStringLiteral("mtime"), number_value(e.mtime, false));
    o.insert(QStringLiteral("w"), number_value(e.w, true));
    o.insert(QStringLiteral("h"), number_value(e.h, true));
    o.insert(QStringLiteral("sharp"), number_value(e.sharp, false));
    // A caller may have set ph or dh to a null list; writing [] keeps the rule that these two are
    // never null.
    o.insert(QStringLiteral("ph"), e.ph.is_null() ? Value(plx_json::Array{}) : list_value(e.ph));
    o.insert(QStringLiteral("dh"), e.dh.is_null() ? Value(plx_json::Array{}) : list_value(e.dh));
    o.insert(QStringLiteral("sim"), e.sim);
    o.insert(QStringLiteral("rot"), e.rot);
    o.insert(QStringLiteral("crop"), e.crop);
    o.insert(QStringLiteral("ssh"), optional_value(e.ssh));
    o.insert(QStringLiteral("mrch"), list_value(e.mrch));
    o.insert(QStringLiteral("pbhf"), optional_value(e.pbhf));
    o.insert(QStringLiteral("emb"), list_value(e.emb));
    o.insert(QStringLiteral("fft"), optional_value(e.fft));
    o.insert(QStringLiteral("vid_temporal"), list_value(e.vid_temporal));
    o.insert(QStringLiteral("hv"), text_value(e.hv));
    o.insert(QStringLiteral("cnn"), list_value(e.cnn));
    o.insert(QStringLiteral("face_count"), optional_value(e.face_count));
    o.insert(QStringLiteral("phash_rots"), list_value(e.phash_rots));
    o.insert(QStringLiteral("md5"), e.md5 ? Value(e.md5->hex()) : Value());
    o.insert(QStringLiteral("vcolor"), list_value(e.vcolor));
    o.insert(QStringLiteral("vsecs"), number_value(e.vsecs, false));
    o.insert(QStringLiteral("exposure"), number_value(e.exposure, false));
    if (e.dpi) o.insert(QStringLiteral("dpi"), plx_json::Array{Value(e.dpi.x()), Value(e.dpi.y())});
    else o.insert(QStringLiteral("dpi"), nullptr);
    o.insert(QStringLiteral("camera"), text_value(e.camera));
    o.insert(QStringLiteral("colour_space"), text_value(e.colour_space));
    o.insert(QStringLiteral("created"), number_value(e.created, false));
    return o;
}

}  // namespace plx_cache
