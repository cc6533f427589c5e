// Any bytes as a picture the image opener reads (first byte even), or as an
// EXIF block whose orientation is read and reset (first byte odd). Opening
// ends with an image or an error; an image's metadata, reduced decode and
// EXIF turn keep their sizes consistent; no read outside the data, no hang.
// Pictures declaring more than FUZZ_MAX_PIXELS after drafting are not
// decoded: that would only measure the allocator.

#include "engine/decode/exif_block.h"
#include "engine/decode/image_open.h"
#include "engine/decode/image_source.h"

#include "core/kinds.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
constexpr std::int64_t FUZZ_MAX_PIXELS = 4'000'000;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (plx_const::apply_library_settings(), true);
    (void)ready;
    if (size < 1) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    using namespace plx_hashing;
    if (data[0] & 1) {
        const auto orientation = exif_orientation(exif_tiff_part(bytes));
        const QByteArray upright = exif_upright(bytes);
        if (upright.size() != bytes.size()) std::abort();
        if (orientation && exif_orientation(exif_tiff_part(upright)) != std::optional<std::uint32_t>(1)) std::abort();
        if (!orientation && upright != bytes) std::abort();
        return 0;
    }
    auto opened = detail::open_bytes(bytes, QStringLiteral("fuzz"));
    auto* source = std::get_if<std::unique_ptr<detail::ImageSource>>(&opened);
    if (!source) return 0;
    PilImage image(std::move(*source));
    const QSize full = image.size();
    (void)image.mode();
    (void)image.exif_block();
    (void)image.icc_description();
    (void)image.resolution();
    (void)image.exif_orientation();
    QSize drafted = image.draft(QSize(32, 32));
    if (drafted.width() > full.width() || drafted.height() > full.height()) std::abort();
    if (std::int64_t(drafted.width()) * drafted.height() > FUZZ_MAX_PIXELS) return 0;
    if (image.load()) return 0;
    // A reduced decode gives exactly the drafted size; a full one may differ
    // from what a lying header declared, and the image then reports the
    // pixels' own size.
    if (drafted != full && image.pixels().size() != drafted) std::abort();
    if (image.size() != image.pixels().size()) std::abort();
    drafted = image.size();
    if (image.exif_orientation() >= 5 && image.exif_orientation() <= 8) {
        if (image.exif_transpose() && image.size() != drafted.transposed()) std::abort();
    }
    return 0;
}
