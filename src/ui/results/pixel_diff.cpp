// The pixel difference of two pictures and whether a file can be shown.

#include "ui/results/pixel_diff.h"

#include "core/capabilities.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "engine/decode/image_open.h"
#include "i18n/i18n.h"
#include "ui/services/extension_lists.h"

#include <algorithm>
#include <exception>
#include <variant>

namespace plx_ui {

// The flag is read each time the question is asked, not once while the globals are set up.
std::function<bool()> pixel_diff_arrays = [] { return plx_const::capabilities().HAS_ARRAYS; };

namespace {

// Twice the box: a decoder that can decode at a reduced scale stays above it.
constexpr int DRAFT_EDGE = 2 * PIXEL_DIFF_BOX;

// Gives the picture as RGB888 or, for a failure the decoder reports, the text "kind: message".
// Without `draft` the decode is at full scale.
std::variant<QImage, QString> decode_rgb(const QString& path, std::optional<QSize> draft) {
    plx_hashing::PilResult opened = plx_hashing::open_display_image(path, draft);
    if (auto* error = std::get_if<plx_hashing::ImageError>(&opened))
        return error->kind + QStringLiteral(": ") + error->message;
    auto& image = std::get<std::unique_ptr<plx_hashing::PilImage>>(opened);
    std::variant<QImage, plx_hashing::ImageError> rgb = image->to_rgb();
    // Closed before the result is looked at, so the failing path releases the image too.
    image->close();
    if (auto* error = std::get_if<plx_hashing::ImageError>(&rgb)) return error->kind + QStringLiteral(": ") + error->message;
    QImage out = std::get<QImage>(std::move(rgb));
    // A null picture without an error counts as a failure as well, so that decode_for_diff moves
    // on to the full decode or throws.
    if (out.isNull()) return QStringLiteral("no pixels: ") + path;
    if (out.format() != QImage::Format_RGB888) out = out.convertToFormat(QImage::Format_RGB888);
    return out;
}

// The reduced decode first; any failure of it tries the full decode, whose
// failure is the caller's.
QImage decode_for_diff(const QString& path) {
    try {
        // The draft edge is 2 × 400 = 800, whatever `box` the caller of pixel_diff passed.
        auto first = decode_rgb(path, QSize(DRAFT_EDGE, DRAFT_EDGE));
        if (auto* image = std::get_if<QImage>(&first)) return *image;
        PLX_DEBUG("pixel diff: reduced decode failed (%1), trying the full one", std::get<QString>(first));
    } catch (const std::exception& e) {
        PLX_DEBUG("pixel diff: reduced decode failed (%1), trying the full one", QString::fromUtf8(e.what()));
    }
    auto second = decode_rgb(path, std::nullopt);
    if (auto* image = std::get_if<QImage>(&second)) return *image;
    throw PixelDiffError(std::get<QString>(second).toStdString());
}

// pixel_diff_resampled reads exactly three bytes a pixel, so any other format has to be converted
// before it gets there.
QImage to_rgb888(const QImage& image) {
    return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

std::optional<PixelDiff> pixel_diff_images(const QImage& a, const QImage& b, int box, int amplify) {
    if (!pixel_diff_arrays || !pixel_diff_arrays()) return std::nullopt;
    const QImage ra = to_rgb888(a);
    const QImage rb = to_rgb888(b);
    // Each side is chosen on its own: 4000 × 3000 against 300 × 500 with a box of 400 gives w =
    // 300 and h = 400.
    const int w = std::min({ra.width(), rb.width(), box});
    const int h = std::min({ra.height(), rb.height(), box});
    if (w < 1 || h < 1 || ra.isNull() || rb.isNull()) return std::nullopt;
    return detail::pixel_diff_resampled(ra, rb, w, h, amplify);
}

std::optional<PixelDiff> pixel_diff(const QString& path_a, const QString& path_b, int box, int amplify) {
    // Asked before the files are decoded, so that no decode is spent on an answer that cannot
    // come. pixel_diff_images asks again because it is also called by itself.
    if (!pixel_diff_arrays || !pixel_diff_arrays()) return std::nullopt;
    const QImage a = decode_for_diff(path_a);
    const QImage b = decode_for_diff(path_b);
    return pixel_diff_images(a, b, box, amplify);
}

bool pixel_diff_is_empty(std::optional<double> mean) { return mean && *mean == 0.0; }

// A bound belongs to the verdict above it: 5.0 is already "slight" and 20.0 already "clear". Only
// an exact 0 is "identical"; 0.01 is "near".
QString pixel_diff_words(double mean) {
    if (mean == 0.0) return plx_i18n::tr("pd_identical");
    if (mean < 5.0) return plx_i18n::tr("pd_near");
    if (mean < 20.0) return plx_i18n::tr("pd_slight");
    return plx_i18n::tr("pd_clear");
}

QString pixel_diff_mean_text(double mean) {
    return plx_i18n::tr("pixdiff_mean")
        .replace(QStringLiteral("{v}"), plx_i18n::group_num(mean, 1))
        .replace(QStringLiteral("{desc}"), pixel_diff_words(mean));
}

QString pixel_diff_unavailable_text() { return plx_i18n::tr("install_array_diff"); }

// The rules up to the video test go by the path alone and never touch the file; only a path they
// do not settle is opened, and then just to see whether that works.
bool _decoder_can_open(const QString& path) {
    // The cheap rules first; the answer is the same in any order.
    if (plx_const::is_member_key(path)) return true;
    const QString ext = plx_const::lower_ext(path);
    if (std::find(APP_ONLY_DECODE_EXTS.begin(), APP_ONLY_DECODE_EXTS.end(), ext) != APP_ONLY_DECODE_EXTS.end())
        return true;
    if (plx_const::RAW_EXTS().contains(ext)) return true;
    // A video without the library is not refused here; it still gets its try with the image
    // decoders below.
    if (plx_const::VIDEO_EXTS().contains(ext) && decoder_video_library && decoder_video_library()) return true;
    // An error the decoder returns and an exception it throws both end in false; only the
    // exception is logged.
    try {
        plx_hashing::PilResult opened = plx_hashing::open_pil_image(path);
        if (auto* image = std::get_if<std::unique_ptr<plx_hashing::PilImage>>(&opened)) {
            (*image)->close();
            return true;
        }
    } catch (...) {
        PLX_DEBUG("could not open %1 to see whether it shows", path);
    }
    return false;
}

// May be emptied: _decoder_can_open tests it before the call and takes an empty function as no
// library.
std::function<bool()> decoder_video_library = [] { return plx_const::capabilities().HAS_OPENCV; };

}  // namespace plx_ui
