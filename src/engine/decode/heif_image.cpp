// HEIC, HEIF and AVIF through libheif. The container is parsed at opening
// (sizes, EXIF, ICC profile); the pixels are decoded on request. libheif
// applies the file's rotation and mirroring while decoding, so the picture
// comes upright and its orientation counts as 1.

#include "engine/decode/image_source.h"

#include "engine/decode/exif_block.h"

#include <QColorSpace>
#include <QIODevice>

#include <libheif/heif.h>

namespace plx_hashing::detail {
namespace {

// libheif refuses larger sides while parsing, before any pixel memory; the
// pixel limit itself is checked on the sizes the container declares. The
// side limit is libheif 1.15's only knob, and it applies to each tile of a
// grid too: a tile that lies about its size can still cost up to this side
// squared before the grid's declared size is of any help.
constexpr int HEIF_MAX_SIDE = 32'768;

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// libheif reads through these callbacks; `user` is the source below.
struct DeviceReader {
    QIODevice* device = nullptr;
    qint64 size = 0;
};

heif_reader make_reader() {
    heif_reader r{};
    r.reader_api_version = 1;
    r.get_position = [](void* u) -> std::int64_t { return static_cast<DeviceReader*>(u)->device->pos(); };
    r.read = [](void* data, std::size_t n, void* u) -> int {
        auto* s = static_cast<DeviceReader*>(u);
        return s->device->read(static_cast<char*>(data), qint64(n)) == qint64(n) ? 0 : 1;
    };
    r.seek = [](std::int64_t pos, void* u) -> int {
        auto* s = static_cast<DeviceReader*>(u);
        return pos >= 0 && pos <= s->size && s->device->seek(pos) ? 0 : 1;
    };
    r.wait_for_file_size = [](std::int64_t target, void* u) -> heif_reader_grow_status {
        return target <= static_cast<DeviceReader*>(u)->size ? heif_reader_grow_status_size_reached
                                                             : heif_reader_grow_status_size_beyond_eof;
    };
    return r;
}

QString heif_message(const heif_error& error) {
    return error.message && *error.message ? QString::fromUtf8(error.message) : QStringLiteral("libheif error %1").arg(int(error.code));
}

class HeifSource final : public ImageSource {
public:
    HeifSource(std::unique_ptr<QIODevice> device, const QString& name) : device_(std::move(device)), name_(name) {
        reader_state_.device = device_.get();
        reader_state_.size = device_->size();
    }

    std::optional<ImageError> open() {
        context_.reset(heif_context_alloc());
        if (!context_) return ImageError{QString::fromLatin1(ERROR_MEMORY), QStringLiteral("out of memory")};
        heif_context_set_maximum_image_size_limit(context_.get(), HEIF_MAX_SIDE);
        heif_error err = heif_context_read_from_reader(context_.get(), &reader_, &reader_state_, nullptr);
        if (err.code != heif_error_Ok) return failure(err);
        heif_image_handle* handle = nullptr;
        err = heif_context_get_primary_image_handle(context_.get(), &handle);
        if (err.code != heif_error_Ok) return failure(err);
        handle_.reset(handle);
        size_ = QSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
        if (size_.width() <= 0 || size_.height() <= 0)
            return ImageError{ERROR_DECODE, QStringLiteral("cannot decode '%1': no image size").arg(name_)};
        if (over_pixel_limit(size_.width(), size_.height()))
            return too_large(std::int64_t(size_.width()) * size_.height(), name_);
        has_alpha_ = heif_image_handle_has_alpha_channel(handle) != 0;
        read_exif();
        read_icc();
        return std::nullopt;
    }

    QSize size() const override { return size_; }
    QString mode() const override { return has_alpha_ ? QStringLiteral("RGBA") : QStringLiteral("RGB"); }
    QByteArray exif_block() const override { return exif_; }
    QString icc_description() const override { return icc_; }
    std::optional<std::pair<double, double>> resolution() const override { return std::nullopt; }
    std::uint32_t orientation() const override { return 1; }

    std::variant<QImage, ImageError> decode(QSize) override {
        if (!handle_) return ImageError{ERROR_DECODE, QStringLiteral("image already decoded: '%1'").arg(name_)};
        const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
        heif_image* image = nullptr;
        const heif_error err =
            heif_decode_image(handle_.get(), &image, heif_colorspace_RGB,
                              has_alpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
        // The error's message lives in the context: word it before the
        // container, no longer needed, is released.
        std::optional<ImageError> failed;
        if (err.code != heif_error_Ok || !image) failed = failure(err);
        handle_.reset();
        context_.reset();
        device_->close();
        if (failed) {
            if (image) heif_image_release(image);
            return std::move(*failed);
        }
        int stride = 0;
        const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(image, heif_channel_interleaved);
        const int h = heif_image_get_height(image, heif_channel_interleaved);
        if (!plane || w <= 0 || h <= 0 || stride <= 0) {
            heif_image_release(image);
            return ImageError{ERROR_DECODE, QStringLiteral("cannot decode '%1': no pixels").arg(name_)};
        }
        // The codec's own size may differ from what the container declared;
        // hold it to the limit too, though libheif has already allocated it.
        if (over_pixel_limit(w, h)) {
            heif_image_release(image);
            return too_large(std::int64_t(w) * h, name_);
        }
        // The QImage reads libheif's own rows and releases them with itself.
        QImage out(plane, w, h, stride, has_alpha_ ? QImage::Format_RGBA8888 : QImage::Format_RGB888,
                   [](void* p) { heif_image_release(static_cast<heif_image*>(p)); }, image);
        if (out.isNull()) {
            heif_image_release(image);
            return ImageError{QString::fromLatin1(ERROR_MEMORY), QStringLiteral("out of memory")};
        }
        return out;
    }

private:
    ImageError failure(const heif_error& err) const {
        if (err.subcode == heif_suberror_Security_limit_exceeded)
            return ImageError{ERROR_TOO_LARGE, QStringLiteral("cannot decode '%1': %2").arg(name_, heif_message(err))};
        if (err.code == heif_error_Memory_allocation_error)
            return ImageError{ERROR_MEMORY, QStringLiteral("cannot decode '%1': %2").arg(name_, heif_message(err))};
        return ImageError{ERROR_DECODE, QStringLiteral("cannot decode '%1': %2").arg(name_, heif_message(err))};
    }

    // The first "Exif" item: four bytes giving the offset of the TIFF header
    // after them, then the block.
    void read_exif() {
        heif_item_id id = 0;
        if (heif_image_handle_get_list_of_metadata_block_IDs(handle_.get(), "Exif", &id, 1) < 1) return;
        const std::size_t n = heif_image_handle_get_metadata_size(handle_.get(), id);
        if (n < 4 || n > std::size_t(METADATA_MAX_BYTES)) return;
        QByteArray data(qsizetype(n), Qt::Uninitialized);
        if (heif_image_handle_get_metadata(handle_.get(), id, data.data()).code != heif_error_Ok) return;
        const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
        const std::uint32_t skip = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        if (skip > std::uint32_t(data.size() - 4)) return;
        exif_ = data.mid(4 + qsizetype(skip));
    }

    void read_icc() {
        const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle_.get());
        if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return;
        const std::size_t n = heif_image_handle_get_raw_color_profile_size(handle_.get());
        if (n == 0 || n > std::size_t(METADATA_MAX_BYTES)) return;
        QByteArray profile(qsizetype(n), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(handle_.get(), profile.data()).code != heif_error_Ok) return;
        const QColorSpace space = QColorSpace::fromIccProfile(profile);
        if (space.isValid()) icc_ = space.description();
    }

    std::unique_ptr<QIODevice> device_;
    QString name_;
    DeviceReader reader_state_;
    const heif_reader reader_ = make_reader();
    std::unique_ptr<heif_context, ContextFree> context_;
    std::unique_ptr<heif_image_handle, HandleFree> handle_;
    QSize size_;
    bool has_alpha_ = false;
    QByteArray exif_;
    QString icc_;
};

}  // namespace

bool looks_like_heif(QByteArrayView head) {
    if (head.size() < 12) return false;
    const heif_filetype_result kind =
        heif_check_filetype(reinterpret_cast<const std::uint8_t*>(head.data()), int(std::min<qsizetype>(head.size(), 64)));
    return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

SourceResult heif_source(std::unique_ptr<QIODevice> device, const QString& name) {
    if (device->isSequential()) return ImageError{ERROR_UNREADABLE, QStringLiteral("cannot read '%1': not seekable").arg(name)};
    auto source = std::make_unique<HeifSource>(std::move(device), name);
    if (auto error = source->open()) return std::move(*error);
    return std::unique_ptr<ImageSource>(std::move(source));
}

}  // namespace plx_hashing::detail
