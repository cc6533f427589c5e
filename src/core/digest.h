#pragma once
// Digest: the 16 bytes of an MD5 digest as a value. The engine keeps, compares
// and groups digests in this form (no allocation, one 16-byte compare); the
// text form, 32 lower-case hexadecimal digits, is made only where a digest is
// stored or shown: cache rows, reports and logs.

#include <QString>
#include <QStringView>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

namespace plx_const {

struct Digest {
    std::array<std::uint8_t, 16> bytes{};

    // 32 lower-case hexadecimal digits.
    QString hex() const;
    // The digest that hex() wrote: exactly 32 lower-case hexadecimal digits,
    // else nothing (an upper-case or short text is not one of ours).
    static std::optional<Digest> from_hex(QStringView text);

    friend auto operator<=>(const Digest&, const Digest&) = default;
};
static_assert(sizeof(Digest) == 16);

// For hashed containers keyed by digest: MD5 output is already uniform, so
// its first eight bytes serve as the hash.
struct DigestHash {
    std::size_t operator()(const Digest& d) const noexcept {
        std::uint64_t v;
        std::memcpy(&v, d.bytes.data(), sizeof v);
        return static_cast<std::size_t>(v);
    }
};

}  // namespace plx_const

template <>
struct std::hash<plx_const::Digest> : plx_const::DigestHash {};
