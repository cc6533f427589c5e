// Records to item objects and back. Every value of an item is checked
// before it reaches a record: a saved file may come from anywhere.

#include "store/saved_results_detail.h"

#include "core/number_text.h"

#include <QLatin1StringView>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace plx_persist::detail {

using plx_json::Value;
using plx_json::Writer;
using plx_models::Dpi;
using plx_models::FloatVec;
using plx_models::Hash;
using plx_models::HashList;
using plx_models::OptReal;
using plx_models::PhotoFields;
using plx_models::PhotoInfo;
using plx_models::RealList;

namespace {

// ---- Writing -------------------------------------------------------------------

void write_hashes(Writer& w, const HashList& list) {
    w.begin_array();
    for (const Hash h : list) w.value(h);
    w.end_array();
}

// A null list and an empty one stay apart in the file: null is written as null and reads back as a
// null list, while an empty list is written as [] and reads back empty.
void write_optional_hashes(Writer& w, const HashList& list) {
    if (list.is_null()) w.null();
    else write_hashes(w, list);
}

// The format holds finite numbers only, and its reader refuses the whole
// file otherwise: a value that is not finite is no value.
void write_real(Writer& w, OptReal v) {
    if (v && std::isfinite(*v)) w.value(*v);
    else w.null();
}

// One unusable number turns the whole list into null, since dropping a single entry would shift
// the others. The test runs over the full list before begin_array, because an array already begun
// could not be taken back. A value such as 1e39 is finite as a double but infinite as a float, so
// it fails the second half of the test.
void write_reals(Writer& w, const RealList& list) {
    if (list.is_null()) return w.null();
    for (const double d : list)
        if (!std::isfinite(d) || !std::isfinite(float(d))) return w.null();   // the reader's own test
    w.begin_array();
    for (const double d : list) w.value(d);
    w.end_array();
}

// An empty optional is written as null, which the readers below treat like a missing member.
template <class T>
void write_optional(Writer& w, const std::optional<T>& v) {
    if (v) w.value(*v);
    else w.null();
}

// Empty text becomes null; item_text answers an empty string for anything that is not a string, so
// the field reads back empty.
void write_text(Writer& w, const QString& s) {
    if (s.isEmpty()) w.null();
    else w.value(s);
}

// ---- Reading -------------------------------------------------------------------

enum Field : int {
    // The numeric value of each entry is its index into FIELD_NAMES and Members::at, so a new
    // field goes into the enum and the name table at the same position. FIELD_COUNT must stay last
    // because it sizes both arrays.
    PATH, SIZE, WIDTH, HEIGHT, MTIME, PHASH, DHASH, SHARPNESS, FACE_COUNT, SSH, MRCH, PBHF, ROTATIONS,
    EMBEDDING, FFT, TEMPORAL, CNN, VCOLOR, VSECS, EXPOSURE, DPI, CAMERA, CSPACE, CREATED, AI, MD5, IDENTITY,
    FIELD_COUNT
};

// Matched to Field by position alone. A name too many does not compile, but a name too few leaves
// a null entry at the end without any error, and two swapped names would make each field read the
// other's value.
constexpr std::array<const char16_t*, FIELD_COUNT> FIELD_NAMES = {
    u"path",     u"size",         u"width",     u"height",          u"mtime",      u"phash_ints",
    u"dhash_ints", u"sharpness",  u"face_count", u"ssh_hash",       u"mrch_hashes", u"pbhf_hash",
    u"phash_rotations", u"embedding", u"fft_hash", u"video_temporal", u"cnn_emb",  u"video_color",
    u"video_secs", u"exposure",   u"dpi",       u"camera",          u"colour_space", u"created",
    u"ai_attached", u"md5", u"identity"};

// The members of one item, by field. Items come back in the order they were
// written, so the next field is tried first and a key costs one compare.
struct Members {
    // Points into the item's own values, so a Members must not be used after the object it was
    // built from is gone. A null entry means the key was absent; a JSON null is a non-null pointer
    // to a Null value.
    std::array<const Value*, FIELD_COUNT> at{};

    explicit Members(const plx_json::Object& item) {
        int guess = 0;
        for (const auto& m : item) {
            const QStringView key = m.key();
            int found = -1;
            if (guess < FIELD_COUNT && key == QStringView(FIELD_NAMES[std::size_t(guess)])) {
                found = guess;
            } else {
                // Reached when the key is not the expected one. The writer leaves out embedding
                // and cnn_emb, so after phash_rotations (12) the guess is 13, "fft_hash" misses
                // it, the scan finds 14 and the next guess is 15.
                for (int i = 0; i < FIELD_COUNT; ++i)
                    if (key == QStringView(FIELD_NAMES[std::size_t(i)])) {
                        found = i;
                        break;
                    }
            }
            // An unknown key is ignored and leaves the guess where it was, so a member added by
            // another build does not refuse the file.
            if (found < 0) continue;
            // Should a key occur twice, the later value replaces the earlier one.
            at[std::size_t(found)] = &m.value;
            guess = found + 1;
        }
    }
    const Value* operator[](Field f) const { return at[std::size_t(f)]; }
};

QString name_of(Field f) { return QString::fromUtf16(FIELD_NAMES[std::size_t(f)]); }

// The short name of a JSON value's kind in the failure texts.
QString type_name(const Value& v) {
    switch (v.kind()) {
    case plx_json::Kind::Null: return QStringLiteral("null");
    case plx_json::Kind::Bool: return QStringLiteral("bool");
    case plx_json::Kind::Integer: return QStringLiteral("int");
    case plx_json::Kind::Double: return QStringLiteral("float");
    case plx_json::Kind::String: return QStringLiteral("str");
    case plx_json::Kind::Array: return QStringLiteral("list");
    case plx_json::Kind::Object: return QStringLiteral("dict");
    }
    return QStringLiteral("value");
}

// Marked noreturn because the callers rely on it: they dereference a pointer or an optional right
// after the check that calls this.
[[noreturn]] void fail(const QString& what) { throw LoadFailure(QStringLiteral("saved results: ") + what); }
[[noreturn]] void fail(Field f, const char* text) { fail(name_of(f) + QLatin1StringView(text)); }

// A required count (size, width, height): a whole number from 0 to `max`.
std::int64_t required_count(const Members& m, Field f, std::int64_t max) {
    const Value* v = m[f];
    if (!v) fail(f, " is missing");
    if (!v->is_integer()) fail(name_of(f) + QStringLiteral(" is %1, not an int").arg(type_name(*v)));
    // Nothing comes back for an integer beyond 64 bits, which is reported as out of range. The
    // lowest 64-bit value gets the same text; other negative ones, such as -5, are reported as
    // negative. A width of 3000000000 passes these tests and fails the one against `max`,
    // 2147483647.
    const std::optional<std::int64_t> i = v->to_int64();
    if (!i || *i == std::numeric_limits<std::int64_t>::min()) fail(f, " is out of range");
    if (*i < 0) fail(f, " is negative");
    // A record keeps its dimensions in 32 bits: a larger one is refused, never wrapped.
    if (*i > max) fail(f, " is out of range");
    return *i;
}

// Shared by the required mtime and the optional numbers. A wrong kind or a non-finite value
// throws, so callers can use the result unchecked.
double finite_number(const Value& v, Field f) {
    if (!v.is_number()) fail(name_of(f) + QStringLiteral(" is %1, not a number").arg(type_name(v)));
    const double d = *v.to_double();
    if (!std::isfinite(d)) fail(f, " is not a finite number");
    return d;
}

OptReal optional_number(const Members& m, Field f) {
    const Value* v = m[f];
    // Absent and null both mean no value, but a member of the wrong kind is still refused by
    // finite_number.
    if (!v || v->is_null()) return {};
    return finite_number(*v, f);
}

// One buffer per thread, reused from list to list to spare an allocation for each. It still holds
// the previous list when handed out, so the caller clears it first.
std::vector<Hash>& hash_scratch() {
    thread_local std::vector<Hash> scratch;
    return scratch;
}

// Null when absent or null and `null_when_absent`, else an empty list then.
HashList hash_list(const Members& m, Field f, bool null_when_absent) {
    const Value* v = m[f];
    if (!v || v->is_null()) return null_when_absent ? HashList::null_list() : HashList::empty_list();
    const plx_json::Array* items = v->if_array();
    if (!items) fail(f, " is not a list of 64-bit ints");
    std::vector<Hash>& out = hash_scratch();
    out.clear();
    // A single bad element refuses the item. Elements must convert as unsigned values; the signed
    // fallback of optional_hash does not apply here.
    for (const Value& e : *items) {
        const std::optional<std::uint64_t> h = e.to_uint64();
        if (!h) fail(f, " is not a list of 64-bit ints");
        out.push_back(*h);
    }
    return HashList(out);
}

// Any whole number; nullopt when the field cannot hold it.
std::optional<std::int32_t> optional_int32(const Members& m, Field f) {
    const Value* v = m[f];
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_integer()) fail(name_of(f) + QStringLiteral(" is %1, not an int").arg(type_name(*v)));
    const std::optional<std::int64_t> i = v->to_int64();
    // A number that does not fit is dropped here, not refused: 3000000000 as a face_count loads as
    // no count, while the same number as a width fails the load. Only a value that is not an
    // integer throws.
    if (!i || *i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(*i);
}

// A 64-bit hash; a negative one within 64 bits is the same bits written
// signed. Beyond 64 bits: no value, never a wrapped one.
std::optional<Hash> optional_hash(const Members& m, Field f) {
    const Value* v = m[f];
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_integer()) fail(name_of(f) + QStringLiteral(" is %1, not an int").arg(type_name(*v)));
    // The unsigned reading comes first so that hashes with the top bit set, from 2^63 up, are
    // taken as written. Only what it cannot hold is tried as signed: -1 becomes the hash with all
    // 64 bits set.
    if (const auto u = v->to_uint64()) return *u;
    if (const auto i = v->to_int64()) return std::bit_cast<Hash>(*i);
    return std::nullopt;
}

// [device, inode] as the scan saw them; anything else is no identity (a
// removal then checks the path more strictly), never a refused file.
plx_models::FileKey identity_of(const Members& m) {
    const Value* v = m[IDENTITY];
    const plx_json::Array* pair = v ? v->if_array() : nullptr;
    // Exactly two elements are wanted, unlike dpi_of, which ignores extra ones.
    if (!pair || pair->size() != 2) return {};
    const std::optional<std::uint64_t> device = (*pair)[0].to_uint64();
    const std::optional<std::uint64_t> inode = (*pair)[1].to_uint64();
    if (!device || !inode) return {};
    return {*device, *inode};
}

// An array of finite numbers that 32-bit floats can hold; calls `put` with
// each value as read (a double) and as a float.
template <class Put>
bool number_vector(const Members& m, Field f, Put&& put) {
    // False means absent or null, and `put` was not called. An empty array answers true without a
    // call, which is how the callers tell a null list from an empty one.
    const Value* v = m[f];
    if (!v || v->is_null()) return false;
    const plx_json::Array* items = v->if_array();
    if (!items) fail(f, " is not a list of numbers");
    // The kinds are checked in a pass of their own before the first `put`, so a list holding both
    // a text and an overflowing number is always reported as not being a list of numbers.
    for (const Value& e : *items)
        if (!e.is_number()) fail(f, " is not a list of numbers");
    for (const Value& e : *items) {
        const double d = *e.to_double();
        // An integer too large for any floating-point value.
        if (e.if_big_integer() && !std::isfinite(d)) fail(f, " holds unrepresentable numbers");
        // The narrowing is tested even for callers that keep the double, so video_color and the
        // embeddings share one accepted range; write_reals makes the same test before saving.
        const float narrow = float(d);
        if (!std::isfinite(d) || !std::isfinite(narrow)) fail(f, " holds a non-finite number");
        put(d, narrow);
    }
    return true;
}

// Same arrangement as hash_scratch: kept per thread, cleared by its user before filling.
std::vector<float>& float_scratch() {
    thread_local std::vector<float> scratch;
    return scratch;
}
std::vector<double>& double_scratch() {
    thread_local std::vector<double> scratch;
    return scratch;
}

FloatVec float_vector(const Members& m, Field f) {
    std::vector<float>& out = float_scratch();
    out.clear();
    if (!number_vector(m, f, [&](double, float narrow) { out.push_back(narrow); })) return FloatVec::null_list();
    return FloatVec(out);
}

// `embedding` is kept as the 32-bit values the cache also holds; a video
// colour keeps the value written (one decimal), so it reads back exactly.
RealList real_vector(const Members& m, Field f, bool as_float) {
    std::vector<double>& out = double_scratch();
    out.clear();
    // With `as_float` the double is rounded to the nearest float and widened again: 0.1 becomes
    // about 0.10000000149. Without it 0.1 stays exactly the double that was read.
    if (!number_vector(m, f, [&](double d, float narrow) { out.push_back(as_float ? double(narrow) : d); }))
        return RealList::null_list();
    return RealList(out);
}

// A whole number from a number (fraction cut off) or a text of digits.
std::optional<long long> whole_number(const Value& v) {
    // An integer beyond 64 bits gives no value, and dpi_of then drops the pair.
    if (v.is_integer()) return v.to_int64();
    if (const double* d = v.if_double()) {
        // The bound lies below 2^63 (about 9.22e18), which keeps the cast two lines down defined.
        // NaN and the infinities are turned away first.
        if (!std::isfinite(*d) || std::fabs(*d) > 9.0e18) return std::nullopt;
        return static_cast<long long>(std::trunc(*d));
    }
    if (const QString* s = v.if_string()) return plx_const::parse_int(*s);
    return std::nullopt;
}

// A malformed resolution is dropped and does not refuse the item. Both numbers must lie between 1
// and DPI_MAX after truncation: [72.9, 72] gives 72 by 72, while [0.5, 72] truncates to 0 and
// gives no resolution at all.
Dpi dpi_of(const Members& m) {
    const Value* v = m[DPI];
    const plx_json::Array* pair = v ? v->if_array() : nullptr;
    if (!pair || pair->size() < 2) return {};
    const auto x = whole_number((*pair)[0]), y = whole_number((*pair)[1]);
    if (!x || !y || *x < 1 || *x > Dpi::DPI_MAX || *y < 1 || *y > Dpi::DPI_MAX) return {};
    return Dpi(int(*x), int(*y));
}

// Strips NULs at the two ends only; those inside the text stay. For a text made of nothing but
// NULs `from` reaches `to`, and the slice is empty.
QString strip_nuls(QString s) {
    qsizetype from = 0, to = s.size();
    while (from < to && s[from] == QChar(0)) ++from;
    while (to > from && s[to - 1] == QChar(0)) --to;
    return s.sliced(from, to - from);
}

QString item_text(const Members& m, Field f) {
    const Value* v = m[f];
    const QString* s = v ? v->if_string() : nullptr;
    if (!s) return {};
    // Trimmed twice because white space can sit on both sides of the NULs: "abc", a space, a NUL
    // and a space loses the last space, then the NUL, then the space before it. The cut comes
    // last, so the limit counts only characters that remain after stripping.
    const QString t = cut_chars(strip_nuls(s->trimmed()).trimmed(), ITEM_TEXT_MAX);
    return t.isEmpty() ? QString() : t;
}

OptReal created_of(const Members& m) {
    const Value* v = m[CREATED];
    if (!v || !v->is_number()) return {};
    const double d = *v->to_double();
    // Written as a negated range so that NaN, for which every comparison is false, is turned away
    // too. Zero, negative and larger values count as no creation time.
    if (!(d > 0.0 && d <= 4.0e10)) return {};
    return d;
}

// Lets ai_attached be of any JSON kind without refusing the file. Absent, null, false, zero and
// empty values are false; everything else is true, so the text "false" counts as true.
bool truthy(const Value* v) {
    if (!v) return false;
    switch (v->kind()) {
    case plx_json::Kind::Null: return false;
    case plx_json::Kind::Bool: return v->as_bool();
    // A big integer is true without a look at its value. An empty result from to_int64 also
    // compares unequal to 0 and so counts as true.
    case plx_json::Kind::Integer: return v->if_big_integer() || v->to_int64() != 0;
    case plx_json::Kind::Double: return *v->if_double() != 0.0;
    case plx_json::Kind::String: return !v->as_string().isEmpty();
    case plx_json::Kind::Array: return !v->as_array().empty();
    case plx_json::Kind::Object: return !v->as_object().empty();
    }
    return false;
}

}  // namespace

QString cut_chars(const QString& text, qsizetype max_chars) {
    // `size` counts UTF-16 units, and a text never has more characters than units, so this quick
    // exit cannot let an overlong text through.
    if (text.size() <= max_chars) return text;
    qsizetype units = 0;
    // Steps one character at a time, two units for a complete surrogate pair and one for anything
    // else, a lone surrogate included. With a limit of 2, "a" followed by a pair and "b" gives 1 +
    // 2 = 3 units: the pair is kept whole and "b" is cut.
    for (qsizetype chars = 0; chars < max_chars && units < text.size(); ++chars)
        units += text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate() ? 2 : 1;
    return text.first(units);
}

// Mirrors the two path tests at the top of _photoinfo_from_dict. It has to be asked before
// _photoinfo_to_dict, which writes the path as it stands.
bool is_writable_item(const PhotoInfo& p) { return !p.path.isEmpty() && !p.path.contains(QChar(0)); }

// Members go out in the order of Field, which lets the reader's next-field guess hit for nearly
// every key. A change of order here still loads, only with more scanning.
void _photoinfo_to_dict(Writer& w, const PhotoInfo& p, const plx_const::Digest* md5) {
    w.begin_object();
    w.key(u"path");
    w.value(p.path);
    w.key(u"size");
    // Clamped because required_count refuses a negative count, and with it the file; the same
    // holds for width and height.
    w.value(std::max<std::int64_t>(p.size, 0));
    w.key(u"width");
    w.value(std::max<std::int32_t>(p.width, 0));
    w.key(u"height");
    w.value(std::max<std::int32_t>(p.height, 0));
    w.key(u"mtime");
    // mtime is required on loading, and neither null nor a missing member would be accepted, so 0
    // stands in for a non-finite time.
    w.value(std::isfinite(p.mtime) ? p.mtime : 0.0);
    w.key(u"phash_ints");
    // These two lists are written as arrays even when empty, matching the `false` their hash_list
    // calls pass for null_when_absent.
    write_hashes(w, p.phash_ints);
    w.key(u"dhash_ints");
    write_hashes(w, p.dhash_ints);
    w.key(u"sharpness");
    write_real(w, p.sharpness);
    w.key(u"face_count");
    write_optional(w, p.face_count);
    w.key(u"ssh_hash");
    write_optional(w, p.ssh_hash());
    w.key(u"mrch_hashes");
    write_optional_hashes(w, p.mrch_hashes());
    w.key(u"pbhf_hash");
    write_optional(w, p.pbhf_hash());
    w.key(u"phash_rotations");
    write_optional_hashes(w, p.phash_rotations);
    w.key(u"fft_hash");
    write_optional(w, p.fft_hash());
    w.key(u"video_temporal");
    write_optional_hashes(w, p.video_temporal);
    w.key(u"video_color");
    write_reals(w, p.video_color);
    w.key(u"video_secs");
    write_real(w, p.video_secs);
    w.key(u"exposure");
    write_real(w, p.exposure);
    w.key(u"dpi");
    if (p.dpi) {
        w.begin_array();
        w.value(p.dpi.x());
        w.value(p.dpi.y());
        w.end_array();
    } else {
        w.null();
    }
    w.key(u"camera");
    write_text(w, p.camera);
    w.key(u"colour_space");
    write_text(w, p.colour_space);
    w.key(u"created");
    write_real(w, p.created);
    w.key(u"ai_attached");
    w.value(p.ai_attached());
    // An unknown digest leaves the member out altogether; no null is written for it.
    if (md5) {
        w.key(u"md5");
        w.value(md5->hex());
    }
    // Which file the scan saw; older files have none and a removal then
    // checks the path more strictly.
    if (p.identity.known()) {
        w.key(u"identity");
        w.begin_array();
        w.value(p.identity.device);
        w.value(p.identity.inode);
        w.end_array();
    }
    w.end_object();
}

plx_models::PhotoPtr _photoinfo_from_dict(const Value& item, const Value** md5) {
    // An entry that is not an object is treated as one without members, so it fails below with the
    // same text as an entry lacking a path.
    const plx_json::Object* object = item.if_object();
    const Members m = object ? Members(*object) : Members(plx_json::Object());
    const QString* path = m[PATH] ? m[PATH]->if_string() : nullptr;
    if (!path || path->isEmpty()) fail(QStringLiteral("entry has no usable path"));
    if (path->contains(QChar(0))) fail(QStringLiteral("path contains a NUL byte"));

    // Fields are checked in this fixed order, and the first failure throws, so the log names the
    // first bad field. The required ones and wrongly typed numbers or lists refuse the item;
    // ai_attached, dpi, camera, colour_space, created and identity fall back to a default.
    PhotoFields f;
    f.path = *path;
    f.size = required_count(m, SIZE, std::numeric_limits<std::int64_t>::max());
    f.width = std::int32_t(required_count(m, WIDTH, std::numeric_limits<std::int32_t>::max()));
    f.height = std::int32_t(required_count(m, HEIGHT, std::numeric_limits<std::int32_t>::max()));
    // Tested before the dereference below; a null mtime passes here and is refused by
    // finite_number as not being a number.
    if (!m[MTIME]) fail(QStringLiteral("mtime is missing"));
    f.mtime = finite_number(*m[MTIME], MTIME);
    f.phash_ints = hash_list(m, PHASH, false);
    f.dhash_ints = hash_list(m, DHASH, false);
    f.sharpness = optional_number(m, SHARPNESS);
    f.face_count = optional_int32(m, FACE_COUNT);
    f.ssh_hash = optional_hash(m, SSH);
    f.mrch_hashes = hash_list(m, MRCH, true);
    f.pbhf_hash = optional_hash(m, PBHF);
    f.phash_rotations = hash_list(m, ROTATIONS, true);
    f.embedding = real_vector(m, EMBEDDING, true);
    f.fft_hash = optional_hash(m, FFT);
    f.video_temporal = hash_list(m, TEMPORAL, true);
    f.cnn_emb = float_vector(m, CNN);
    f.video_color = real_vector(m, VCOLOR, false);
    f.video_secs = optional_number(m, VSECS);
    f.exposure = optional_number(m, EXPOSURE);
    f.ai_attached = truthy(m[AI]);
    f.dpi = dpi_of(m);
    f.camera = item_text(m, CAMERA);
    f.colour_space = item_text(m, CSPACE);
    f.created = created_of(m);
    f.identity = identity_of(m);
    // The pointer leads into `item` and is valid only as long as that value. It is set after all
    // checks, so a throw leaves the caller's pointer untouched.
    if (md5) *md5 = m[MD5];
    return plx_models::make_photo(std::move(f));
}

std::optional<QString> loaded_label(const Value* label) {
    // Only an absent or null label makes a plain set. A number or an unknown text must not end up
    // here, or a labelled set would come back looking like a plain one. LABEL_UNREADABLE is itself
    // a known label, so saving and loading such a set again keeps it.
    if (!label || label->is_null()) return std::nullopt;
    if (const QString* s = label->if_string(); s && KNOWN_LABELS().contains(*s)) return *s;
    return QString::fromLatin1(LABEL_UNREADABLE);
}

}  // namespace plx_persist::detail
