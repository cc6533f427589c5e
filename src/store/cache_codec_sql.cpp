// The parts of the row codec that meet SQLite's statements: taking a
// row's values out, and binding an entry's values in.

#include "store/cache_codec.h"

#include <cmath>

namespace plx_cache::detail {

using plx_store::ColumnType;
using plx_store::Statement;

StoredValue StoredValue::of_column(const Statement& st, int column) {
    switch (st.column_type(column)) {
    case ColumnType::Integer: return of_int(st.column_int64(column));
    case ColumnType::Float: return of_real(st.column_double(column));
    case ColumnType::Text: return of_text(st.column_bytes(column));
    case ColumnType::Blob: return of_blob(st.column_bytes(column));
    case ColumnType::Null: break;
    }
    return null();
}

namespace {

void bind_number(Statement& st, int index, OptReal v, bool integer_column) {
    if (!v) {
        st.bind(index, nullptr);
        return;
    }
    const double d = *v;
    // Sizes and pixel counts go in as integers, as they were read.
    constexpr double EXACT = 9007199254740992.0;   // 2^53
    if (integer_column && d == std::trunc(d) && std::fabs(d) <= EXACT) st.bind(index, std::int64_t(d));
    else st.bind(index, d);
}

void bind_hash(Statement& st, int index, std::optional<std::uint64_t> v) {
    if (v) st.bind(index, to_signed(*v));
    else st.bind(index, nullptr);
}

void bind_optional_list(Statement& st, int index, const HashList& list) {
    if (list.is_null()) st.bind(index, nullptr);
    else st.bind_utf8(index, hash_list_json(list));
}

void bind_floats(Statement& st, int index, const FloatVec& v) {
    if (v.empty()) st.bind(index, nullptr);
    else st.bind(index, pack_floats(v));
}

void bind_text_or_null(Statement& st, int index, const QString& text) {
    if (text.isNull()) st.bind(index, nullptr);
    else st.bind(index, text);
}

}  // namespace

void bind_entry(Statement& st, int first, const CacheEntry& e) {
    int i = first;
    bind_number(st, i++, e.size, true);
    bind_number(st, i++, e.mtime, false);
    bind_number(st, i++, e.w, true);
    bind_number(st, i++, e.h, true);
    bind_number(st, i++, e.sharp, false);
    st.bind_utf8(i++, hash_list_json(e.ph));
    st.bind_utf8(i++, hash_list_json(e.dh));
    st.bind(i++, e.sim ? 1 : 0);
    st.bind(i++, e.rot ? 1 : 0);
    st.bind(i++, e.crop ? 1 : 0);
    bind_hash(st, i++, e.ssh);
    bind_optional_list(st, i++, e.mrch);
    bind_hash(st, i++, e.pbhf);
    bind_floats(st, i++, e.emb);
    bind_hash(st, i++, e.fft);
    bind_optional_list(st, i++, e.vid_temporal);
    bind_text_or_null(st, i++, e.hv);
    bind_floats(st, i++, e.cnn);
    st.bind(i++, e.face_count);
    bind_optional_list(st, i++, e.phash_rots);
    if (e.md5) st.bind_utf8(i++, e.md5->hex().toLatin1());
    else st.bind(i++, nullptr);
    // A list holding a non-finite value is written as null: stored as text it
    // would make the whole row unreadable, and null keeps the other values.
    if (const auto vcolor = e.vcolor.is_null() ? std::nullopt : real_list_json(e.vcolor))
        st.bind_utf8(i++, *vcolor);
    else st.bind(i++, nullptr);
    bind_number(st, i++, e.vsecs, false);
    bind_number(st, i++, e.exposure, false);
    bind_text_or_null(st, i++, dpi_text(e.dpi));
    bind_text_or_null(st, i++, trim_fact_text(e.camera));
    bind_text_or_null(st, i++, trim_fact_text(e.colour_space));
    bind_number(st, i++, e.created, false);
}

}  // namespace plx_cache::detail
