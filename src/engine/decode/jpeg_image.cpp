/*
 * Decodes JPEG data through libjpeg into 8-bit grey or RGB pixels. Small guarded functions wrap
 * the steps that read the header, start the decompressor and fetch rows; each arms its own jump
 * target, and libjpeg's error hook turns a fatal error into a false return plus a stored message.
 * JpegImage::open() reads the header and copies out the metadata, after which one decode call,
 * grey or colour, uses up the stream. CMYK rows go through a side buffer and a converter, other
 * rows land directly in the output. decode_jpeg_grey() runs the same grey steps on bytes in
 * memory.
 */
#include "engine/decode/jpeg_image.h"

#include "core/kinds.h"
#include "engine/decode/exif_block.h"

#include <QColorSpace>
#include <QIODevice>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace plx_hashing {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the guarded call below. Frames between the jump and its
// target hold only trivially destructible objects, so nothing is skipped.
struct ErrorManager {
    // Must stay the first member: libjpeg holds a pointer to `pub`, and the hooks cast it back to
    // the whole ErrorManager.
    jpeg_error_mgr pub;
    // Valid only while the guarded function that called setjmp on it is still running. A libjpeg
    // call that can fail therefore belongs inside a guarded function, or the jump would land in a
    // frame that has already returned.
    std::jmp_buf jump;
    // Zeroed at construction and written only by the two hooks that jump, so an empty text means
    // libjpeg recorded no fatal error.
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void on_output(j_common_ptr) {}   // warnings are counted by libjpeg, never printed

// A file with thousands of progressive scans costs a pass over the whole
// coefficient buffer per scan: stop it early instead.
void on_progress(j_common_ptr cinfo) {
    // The hook's type is shared with compression, so the kind is checked before the cast. Scan
    // 1000 still passes; scan 1001 stops the decode.
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MAX_JPEG_SCANS) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "more than %d progressive scans", MAX_JPEG_SCANS);
        // Jumps as on_error does, so callers see a scan limit and a corrupt file alike: false plus
        // a message.
        std::longjmp(err->jump, 1);
    }
}

// Reads from a QIODevice in large blocks; the end of the data becomes an end
// marker, so a file cut short decodes as far as it goes.
struct DeviceSource {
    // First member for the same reason as in ErrorManager: the source hooks cast `cinfo->src` back
    // to DeviceSource.
    jpeg_source_mgr pub;
    QIODevice* device;
    std::array<JOCTET, 65536> buffer;
};

// The source needs no setup, but libjpeg calls this hook without testing it for null.
void source_init(j_decompress_ptr) {}

// Returns TRUE in every case, so libjpeg is never told to suspend and wait for input. A read error
// (-1) is treated like the end of the data (0).
boolean source_fill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<DeviceSource*>(cinfo->src);
    const qint64 got = src->device->read(reinterpret_cast<char*>(src->buffer.data()), qint64(src->buffer.size()));
    if (got <= 0) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // The two bytes FF D9 form an end-of-image marker. If libjpeg asks again after them, the
        // next call supplies the same pair.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        src->pub.bytes_in_buffer = 2;
    } else {
        src->pub.bytes_in_buffer = std::size_t(got);
    }
    src->pub.next_input_byte = src->buffer.data();
    return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long n) {
    if (n <= 0) return;
    auto* src = &reinterpret_cast<DeviceSource*>(cinfo->src)->pub;
    // Skips what is buffered and refills until the target lies inside the buffer. With 65,536
    // bytes buffered and n = 100,000, one refill follows and the pointer then moves 34,464 bytes
    // on. Past the end of the data each refill still gives two bytes, so the loop ends.
    while (std::size_t(n) > src->bytes_in_buffer) {
        n -= long(src->bytes_in_buffer);
        source_fill(cinfo);
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= std::size_t(n);
}

void source_term(j_decompress_ptr) {}

// One decompressor with its error and progress hooks. Not movable: libjpeg
// keeps pointers into it.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    // Set once jpeg_create_decompress has returned; if creation itself fails, the destructor
    // leaves the struct alone.
    bool created = false;

    Decompressor() {
        // The error manager must be in place before the struct is created, since creation can
        // already fail. jpeg_std_error fills in every hook, so the replacements have to come after
        // it.
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = on_error;
        err.pub.output_message = on_output;
        progress.progress_monitor = on_progress;
    }
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    QString message() const { return QString::fromLocal8Bit(err.message); }
};

// ---- the guarded steps (no object with a destructor may live in these) ----

bool guarded_read_header(Decompressor& d, DeviceSource* device, QByteArrayView memory, bool keep_markers) {
    // setjmp returns 0 when arming and 1 when a hook jumps back here, so this line is also the
    // failure exit of everything below it.
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    // Has to follow creation, which clears the struct apart from `err` and `client_data`. The
    // memory manager used on the next line also exists only from then on.
    d.cinfo.progress = &d.progress;
    d.cinfo.mem->max_memory_to_use = JPEG_MEMORY_LIMIT_BYTES;
    if (device) {
        d.cinfo.src = &device->pub;
    } else {
        // libjpeg reads the bytes in place without copying them, so they must outlive the decode.
        jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(memory.data()),
                     static_cast<unsigned long>(memory.size()));
    }
    if (keep_markers) {
        // Markers are kept only if asked for before the header is read. APP1 carries EXIF and APP2
        // the ICC profile; a segment's length field has 16 bits, so 0xFFFF keeps each one whole.
        jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&d.cinfo, JPEG_APP0 + 2, 0xFFFF);
    }
    // TRUE makes a stream that holds only tables and no image an error.
    jpeg_read_header(&d.cinfo, TRUE);
    return true;
}

bool guarded_read_icc(Decompressor& d, JOCTET** data, unsigned int* length) {
    if (setjmp(d.err.jump)) return false;
    // On success the profile is in a malloc'd buffer that the caller must free. False also covers
    // a file with no profile or with incomplete pieces of one.
    return jpeg_read_icc_profile(&d.cinfo, data, length);
}

bool guarded_start(Decompressor& d, int reduction, J_COLOR_SPACE out_space) {
    if (setjmp(d.err.jump)) return false;
    // Scale, colour space and DCT method must be set between reading the header, which puts
    // defaults there, and starting, which fixes the output size from them.
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = unsigned(reduction);
    d.cinfo.out_color_space = out_space;
    d.cinfo.dct_method = JDCT_ISLOW;   // the exact method: the same output with or without SIMD
    // For a multi-scan file this call reads all the scans into the coefficient buffer, so the scan
    // limit of on_progress usually strikes here.
    jpeg_start_decompress(&d.cinfo);
    return true;
}

// Reads every output row into `grey` (one byte a pixel) or, for CMYK, through
// `cmyk_row` (four bytes a pixel), converting each row with `convert`.
bool guarded_read_rows(Decompressor& d, unsigned char* grey, unsigned char* cmyk_row,
                       void (*convert)(const unsigned char*, unsigned char*, unsigned, bool), bool inverted) {
    if (setjmp(d.err.jump)) return false;
    const unsigned width = d.cinfo.output_width;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        // Grey rows are packed without padding: row y starts at y × width. jpeg_read_scanlines
        // advances output_scanline, so the address is taken before the call.
        unsigned char* out = grey + std::size_t(d.cinfo.output_scanline) * width;
        JSAMPROW row = cmyk_row ? cmyk_row : out;
        if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) return false;
        if (cmyk_row) convert(cmyk_row, out, width, inverted);
    }
    // Aborting skips whatever input follows the last row and frees the per-image memory, saved
    // markers included. Plain header fields such as image_width survive, so size() and mode()
    // still work afterwards.
    jpeg_abort_decompress(&d.cinfo);
    return true;
}

// Reads every output row into `bits` (rows `stride` bytes apart) several
// rows at a time, which spares libjpeg a copy per row when it upsamples. With
// `cmyk_rows` (four bytes a pixel, PIXEL_BATCH rows) each row is decoded there
// and converted into `bits` by `convert`.
constexpr unsigned PIXEL_BATCH = 16;

bool guarded_read_pixels(Decompressor& d, unsigned char* bits, std::ptrdiff_t stride, unsigned char* cmyk_rows,
                         void (*convert)(const unsigned char*, unsigned char*, unsigned, bool), bool inverted) {
    if (setjmp(d.err.jump)) return false;
    const unsigned width = d.cinfo.output_width;
    JSAMPROW rows[PIXEL_BATCH];
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const unsigned first = d.cinfo.output_scanline;
        // The last batch may be short: 100 rows are requested as six batches of 16 and one of 4.
        const unsigned n = std::min(PIXEL_BATCH, d.cinfo.output_height - first);
        for (unsigned i = 0; i < n; ++i)
            rows[i] = cmyk_rows ? cmyk_rows + std::size_t(i) * width * 4 : bits + std::ptrdiff_t(first + i) * stride;
        // libjpeg may deliver fewer rows than requested. Only `got` rows are converted, and the
        // next pass starts again from the updated output_scanline.
        const JDIMENSION got = jpeg_read_scanlines(&d.cinfo, rows, n);
        if (got == 0) return false;
        // The side buffer is refilled from its start in each batch, so it is indexed by i, while
        // the destination row is first + i.
        if (cmyk_rows)
            for (unsigned i = 0; i < got; ++i)
                convert(cmyk_rows + std::size_t(i) * width * 4, bits + std::ptrdiff_t(first + i) * stride, width,
                        inverted);
    }
    jpeg_abort_decompress(&d.cinfo);
    return true;
}

// ---- conversions ------------------------------------------------------------------

// CMYK to RGB as R = (255 − C)(255 − K) / 255 (rounded), then luma. Adobe
// files store the four channels inverted.
void cmyk_to_grey(const unsigned char* in, unsigned char* out, unsigned width, bool inverted) {
    for (unsigned x = 0; x < width; ++x, in += 4) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        // Adding 127 rounds to nearest: c = 55, k = 125 gives 200 × 130 = 26,000, and 26,127 / 255
        // = 102, where plain division would give 101. The largest product, 255 × 255, still yields
        // 255, so the result fits a byte.
        const int r = ((255 - c) * (255 - k) + 127) / 255;
        const int g = ((255 - m) * (255 - k) + 127) / 255;
        const int b = ((255 - y) * (255 - k) + 127) / 255;
        out[x] = luma(r, g, b);
    }
}

// The same CMYK to RGB, three bytes a pixel.
void cmyk_to_rgb(const unsigned char* in, unsigned char* out, unsigned width, bool inverted) {
    // Keep this arithmetic the same as in cmyk_to_grey, or the colour and grey decodes of one CMYK
    // picture will drift apart.
    for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[0] = static_cast<unsigned char>(((255 - c) * (255 - k) + 127) / 255);
        out[1] = static_cast<unsigned char>(((255 - m) * (255 - k) + 127) / 255);
        out[2] = static_cast<unsigned char>(((255 - y) * (255 - k) + 127) / 255);
    }
}

// libjpeg can produce grey itself from the first three colour spaces, but it takes CMYK and YCCK
// only as far as CMYK; those rows are then converted here.
std::optional<J_COLOR_SPACE> grey_output_space(const jpeg_decompress_struct& cinfo) {
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: return JCS_GRAYSCALE;
    case JCS_CMYK:
    case JCS_YCCK: return JCS_CMYK;
    default: return std::nullopt;
    }
}

// Decodes the image whose header `d` has read; a message on failure.
std::variant<GreyImage, QString> decode_grey_rows(Decompressor& d, int reduction) {
    const auto space = grey_output_space(d.cinfo);
    if (!space) return QStringLiteral("unsupported JPEG colour space");
    if (!guarded_start(d, reduction, *space)) return d.message();
    const unsigned w = d.cinfo.output_width, h = d.cinfo.output_height;
    if (w == 0 || h == 0) return QStringLiteral("empty image");
    GreyImage out{int(w), int(h)};
    // Lives in this frame rather than in the guarded function, so a jump does not skip its
    // destructor.
    std::vector<unsigned char> cmyk;
    if (*space == JCS_CMYK) cmyk.resize(std::size_t(w) * 4);
    // The presence of an Adobe marker decides whether the CMYK channels are read as inverted. A
    // failure with an empty message means a row read returned nothing without an error.
    if (!guarded_read_rows(d, out.pixels.data(), cmyk.empty() ? nullptr : cmyk.data(), cmyk_to_grey,
                           d.cinfo.saw_Adobe_marker))
        return d.message().isEmpty() ? QStringLiteral("JPEG decoding stopped early") : d.message();
    return out;
}

bool exceeds(std::uint64_t width, std::uint64_t height, std::int64_t max_pixels) {
    // Multiplied in 64 bits, where two JPEG sides cannot overflow. Exactly `max_pixels` is still
    // accepted, and the limit must not be negative, as it would turn into a huge unsigned number.
    return width * height > std::uint64_t(max_pixels);
}

}  // namespace

bool looks_like_jpeg(QByteArrayView head) {
    // The length test guards the indexing. The constants are cast to char because a signed char
    // holding FF would compare unequal to the int 255.
    return head.size() >= 3 && head[0] == char(0xFF) && head[1] == char(0xD8) && head[2] == char(0xFF);
}

// Example: 4000 × 3000 with at least 500 × 500 gives fits of 8 and 6, so the result is 4 and the
// decode 1000 × 750. An image smaller than requested has a fit of 0 and gets 1. A requested side
// of zero or less sets no bound; with neither side set the result is 8.
int jpeg_reduction(QSize full, QSize at_least) {
    const int fit_w = at_least.width() > 0 ? full.width() / at_least.width() : 8;
    const int fit_h = at_least.height() > 0 ? full.height() / at_least.height() : 8;
    const int fit = std::min(fit_w, fit_h);
    for (const int s : {8, 4, 2}) {
        if (s <= fit) return s;
    }
    return 1;
}

// Stays on the heap at a fixed address, because libjpeg holds pointers to `source` and into `d`.
// Members are destroyed in reverse order, so the decompressor goes before the source and device it
// reads from.
struct JpegImage::Impl {
    std::unique_ptr<QIODevice> device;
    DeviceSource source{};
    Decompressor d;
    QString name;
    QByteArray exif;
    QByteArray icc;
    // Set at the first decode attempt, even one that fails: the stream has been consumed and
    // cannot be started again.
    bool decoded = false;
};

JpegImage::JpegImage(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
JpegImage::~JpegImage() = default;

std::variant<std::unique_ptr<JpegImage>, ImageError> JpegImage::open(std::unique_ptr<QIODevice> device,
                                                                    const QString& name) {
    auto impl = std::make_unique<Impl>();
    impl->device = std::move(device);
    impl->name = name;
    DeviceSource& src = impl->source;
    // `source` starts zeroed, so no bytes are buffered and libjpeg's first access calls
    // source_fill.
    src.device = impl->device.get();
    src.pub.init_source = source_init;
    src.pub.fill_input_buffer = source_fill;
    src.pub.skip_input_data = source_skip;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = source_term;
    Decompressor& d = impl->d;
    if (!guarded_read_header(d, &src, {}, true))
        return ImageError{ERROR_DECODE, QStringLiteral("cannot read JPEG header of '%1': %2").arg(name, d.message())};
    const std::int64_t limit = 2 * plx_const::MAX_IMAGE_PIXELS;
    // The name is inserted last, so a file name containing "%2" is not mistaken for a placeholder
    // by a later arg().
    if (exceeds(d.cinfo.image_width, d.cinfo.image_height, limit))
        return ImageError{ERROR_TOO_LARGE, QStringLiteral("image of %1 pixels is over the limit of %2 pixels: '%3'")
                                               .arg(std::uint64_t(d.cinfo.image_width) * d.cinfo.image_height)
                                               .arg(limit)
                                               .arg(name)};
    for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m; m = m->next) {
        const QByteArrayView data(reinterpret_cast<const char*>(m->data), qsizetype(m->data_length));
        // APP1 is also used for other data such as XMP, hence the prefix test; the first match
        // wins. The length 6 is explicit because the prefix ends in two zero bytes.
        if (m->marker == JPEG_APP0 + 1 && data.startsWith(QByteArrayView("Exif\0\0", 6))) {
            // A deep copy, prefix included: the marker memory belongs to libjpeg and is gone after
            // a decode.
            impl->exif = data.toByteArray();
            break;
        }
    }
    JOCTET* icc = nullptr;
    unsigned int icc_length = 0;
    // A missing or broken profile does not fail the open; the description is then just empty.
    // `icc` starts null, so the free below is valid on every path.
    if (guarded_read_icc(d, &icc, &icc_length) && icc)
        impl->icc = QByteArray(reinterpret_cast<const char*>(icc), qsizetype(icc_length));
    std::free(icc);
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<JpegImage>(new JpegImage(std::move(impl)));
}

QSize JpegImage::size() const { return QSize(int(d_->d.cinfo.image_width), int(d_->d.cinfo.image_height)); }

QString JpegImage::mode() const {
    switch (d_->d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: return QStringLiteral("L");
    case JCS_YCbCr:
    case JCS_RGB: return QStringLiteral("RGB");
    case JCS_CMYK:
    case JCS_YCCK: return QStringLiteral("CMYK");
    default: return {};
    }
}

QByteArray JpegImage::exif_block() const { return d_->exif; }

QString JpegImage::icc_description() const {
    if (d_->icc.isEmpty()) return {};
    const QColorSpace space = QColorSpace::fromIccProfile(d_->icc);
    return space.isValid() ? space.description() : QString();
}

std::optional<std::pair<double, double>> JpegImage::resolution() const {
    const jpeg_decompress_struct& c = d_->d.cinfo;
    // Density unit 0 gives only a pixel aspect ratio, so it falls through to EXIF. Unit 2 is dots
    // per centimetre: 118 becomes 299.72 dots per inch.
    if (c.saw_JFIF_marker && c.density_unit == 1) return std::pair{double(c.X_density), double(c.Y_density)};
    if (c.saw_JFIF_marker && c.density_unit == 2)
        return std::pair{double(c.X_density) * 2.54, double(c.Y_density) * 2.54};
    if (d_->exif.isEmpty()) return std::nullopt;
    return exif_resolution_dpi(exif_tiff_part(d_->exif));
}

std::variant<GreyImage, ImageError> JpegImage::decode_grey(QSize at_least) {
    if (d_->decoded) return ImageError{ERROR_DECODE, QStringLiteral("image already decoded: '%1'").arg(d_->name)};
    d_->decoded = true;
    auto result = decode_grey_rows(d_->d, jpeg_reduction(size(), at_least));
    if (auto* why = std::get_if<QString>(&result))
        return ImageError{ERROR_DECODE, QStringLiteral("cannot decode JPEG '%1': %2").arg(d_->name, *why)};
    return std::get<GreyImage>(std::move(result));
}

QSize JpegImage::reduced_size(int reduction) const {
    // Rounds up as libjpeg does, so the result matches the decoded size: 4001 at 1/8 is (4001 + 7)
    // / 8 = 501. `reduction` must not be 0.
    const auto side = [reduction](JDIMENSION full) { return int((std::uint64_t(full) + unsigned(reduction) - 1) / unsigned(reduction)); };
    return QSize(side(d_->d.cinfo.image_width), side(d_->d.cinfo.image_height));
}

std::variant<QImage, ImageError> JpegImage::decode_pixels(int reduction) {
    const auto fail = [this](const QString& why) {
        return ImageError{ERROR_DECODE, QStringLiteral("cannot decode JPEG '%1': %2").arg(d_->name, why)};
    };
    if (d_->decoded) return ImageError{ERROR_DECODE, QStringLiteral("image already decoded: '%1'").arg(d_->name)};
    d_->decoded = true;
    Decompressor& d = d_->d;
    J_COLOR_SPACE space;
    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: space = JCS_GRAYSCALE; break;
    case JCS_YCbCr:
    case JCS_RGB: space = JCS_RGB; break;
    case JCS_CMYK:
    case JCS_YCCK: space = JCS_CMYK; break;
    default: return fail(QStringLiteral("unsupported JPEG colour space"));
    }
    if (!guarded_start(d, reduction, space)) return fail(d.message());
    const unsigned w = d.cinfo.output_width, h = d.cinfo.output_height;
    if (w == 0 || h == 0) return fail(QStringLiteral("empty image"));
    QImage image(int(w), int(h), space == JCS_GRAYSCALE ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull()) return fail(QStringLiteral("out of memory"));
    std::vector<unsigned char> cmyk;
    // One batch of four-byte pixels: 64,000 bytes for a picture 1000 wide, whatever its height.
    if (space == JCS_CMYK) cmyk.resize(std::size_t(w) * 4 * PIXEL_BATCH);
    // QImage pads rows to four bytes, so 5 RGB pixels take 16 bytes, not 15. That is why the
    // stride is passed instead of being computed from the width.
    if (!guarded_read_pixels(d, image.bits(), image.bytesPerLine(), cmyk.empty() ? nullptr : cmyk.data(), cmyk_to_rgb,
                             d.cinfo.saw_Adobe_marker))
        return fail(d.message().isEmpty() ? QStringLiteral("JPEG decoding stopped early") : d.message());
    return image;
}

std::optional<GreyImage> decode_jpeg_grey(QByteArrayView bytes, std::int64_t max_pixels) {
    if (!looks_like_jpeg(bytes)) return std::nullopt;
    Decompressor d;
    if (!guarded_read_header(d, nullptr, bytes, false)) return std::nullopt;
    // Checked while only the header has been read, before the output and the decoding buffers are
    // allocated.
    if (exceeds(d.cinfo.image_width, d.cinfo.image_height, max_pixels)) return std::nullopt;
    auto result = decode_grey_rows(d, 1);
    if (auto* image = std::get_if<GreyImage>(&result)) return std::move(*image);
    return std::nullopt;
}

}  // namespace plx_hashing
