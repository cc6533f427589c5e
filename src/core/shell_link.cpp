/*
 * Works out a shortcut's target path by walking its bytes: the fixed header, an optional id list,
 * then the block that holds the path strings. LinkBytes does the bounds checks, so a read outside
 * the data comes back as nullopt and the parser gives up. The path overload opens the file, reads
 * a bounded prefix and hands it to the byte overload, which cuts its own input to the same bound.
 */
#include "core/shell_link.h"

#include "platform/ansi_code_page.h"
#include "platform/files.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdint>

namespace plx_const {

namespace {

constexpr qsizetype MAX_LINK_BYTES = 65536;
constexpr qsizetype HEADER_SIZE = 76;

class LinkBytes {
public:
    explicit LinkBytes(QByteArrayView data) : data_(data) {}

    std::optional<std::uint32_t> u32(qint64 at) const {
        // Subtracting from the size, not adding to `at`, keeps the test free of overflow. With 78
        // bytes, `at` = 74 leaves 4 and passes; 75 leaves 3 and fails.
        if (at < 0 || 4 > data_.size() - at) return std::nullopt;
        const auto* u = reinterpret_cast<const unsigned char*>(data_.data() + at);
        return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
    }
    std::optional<std::uint16_t> u16(qint64 at) const {
        if (at < 0 || 2 > data_.size() - at) return std::nullopt;
        const auto* u = reinterpret_cast<const unsigned char*>(data_.data() + at);
        return std::uint16_t(u[0] | u[1] << 8);
    }
    // A zero-terminated string in the ANSI code page.
    std::optional<QString> ansi(qint64 at) const {
        if (at < 0 || at >= data_.size()) return std::nullopt;
        const QByteArrayView rest = data_.sliced(at);
        const qsizetype end = rest.indexOf('\0');
        // A string with no terminator before the end of the data is refused, not cut short.
        if (end < 0) return std::nullopt;
        return plx_platform::decode_ansi(rest.first(end));
    }
    // A UTF-16LE string ending at the first zero code unit (two zero bytes at
    // an even distance from its start).
    std::optional<QString> unicode(qint64 at) const {
        if (at < 0 || at >= data_.size()) return std::nullopt;
        const QByteArrayView rest = data_.sliced(at);
        for (qsizetype i = 0; 2 <= rest.size() - i; i += 2) {
            if (rest[i] == 0 && rest[i + 1] == 0) {
                QStringDecoder decode(QStringDecoder::Utf16LE);   // bad surrogates → U+FFFD
                return QString(decode(rest.first(i)));
            }
        }
        return std::nullopt;
    }

private:
    // A view only: the caller's bytes must outlive this object.
    QByteArrayView data_;
};

}  // namespace

std::optional<QString> resolve_shell_link_bytes(QByteArrayView data) {
    data = data.first(std::min(data.size(), MAX_LINK_BYTES));
    const LinkBytes bytes(data);
    if (data.size() < HEADER_SIZE || bytes.u32(0) != std::uint32_t(HEADER_SIZE)) return std::nullopt;
    // The size check above guarantees that bytes 20 to 23 exist, so the optional can be
    // dereferenced.
    const std::uint32_t flags = *bytes.u32(20);
    qint64 at = HEADER_SIZE;
    if (flags & 1) {
        const auto id_list_size = bytes.u16(at);
        if (!id_list_size) return std::nullopt;
        // The list's size does not count its own 2-byte field: a size of 20 moves `at` from 76 to
        // 98.
        at += 2 + *id_list_size;
    }
    if (!(flags & 2)) return std::nullopt;

    const auto header_size = bytes.u32(at + 4);
    const auto info_flags = bytes.u32(at + 8);
    const auto base_ansi = bytes.u32(at + 16);
    const auto suffix_ansi = bytes.u32(at + 24);
    // The fields not used later are still read, so a block cut off before its byte 28 is refused.
    if (!bytes.u32(at) || !header_size || !info_flags || !bytes.u32(at + 12) || !base_ansi ||
        !bytes.u32(at + 20) || !suffix_ansi)
        return std::nullopt;
    // Without a local base path the link points at a network location.
    if (!(*info_flags & 1)) return std::nullopt;

    std::uint32_t base_unicode = 0, suffix_unicode = 0;
    // Both Unicode offsets fit only in a header of at least 36 bytes (28 + 4 + 4). An offset left
    // at 0 selects the ANSI string.
    if (*header_size >= 36) {
        const auto b = bytes.u32(at + 28), s = bytes.u32(at + 32);
        if (!b || !s) return std::nullopt;
        base_unicode = *b;
        suffix_unicode = *s;
    }
    // String offsets count from the start of the block, hence `at +`.
    const auto base = base_unicode ? bytes.unicode(at + base_unicode) : bytes.ansi(at + *base_ansi);
    const auto suffix = suffix_unicode ? bytes.unicode(at + suffix_unicode) : bytes.ansi(at + *suffix_ansi);
    if (!base || !suffix) return std::nullopt;

    // `C:\Docs` and `a.txt` gain a backslash between them; `C:\` and `a.txt` do not, and an empty
    // suffix adds nothing.
    const QString target =
        suffix->isEmpty() || base->endsWith(u'\\') ? *base + *suffix : *base + u'\\' + *suffix;
    if (target.isEmpty()) return std::nullopt;
    return target;
}

std::optional<QString> resolve_shell_link(const QString& path) {
    QFile f;
    if (!plx_platform::open_regular_for_read(path, f)) return std::nullopt;
    // A failed read gives an empty array, which the header size check then refuses.
    const QByteArray data = f.read(MAX_LINK_BYTES);
    return resolve_shell_link_bytes(data);
}

}  // namespace plx_const
