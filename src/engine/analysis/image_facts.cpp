/*
 * Reads an image's resolution, camera and colour space and a file's creation time, each reduced to
 * a clean value or null. The functions that take an opened image fetch the raw data and pass it to
 * helpers that work on plain values. They turn standard exceptions into null, so one bad fact does
 * not cost the others. No call depends on an earlier one.
 */
#include "engine/analysis/image_facts.h"
#include "core/text_space.h"

#include "core/tiff_reader.h"
#include "engine/decode/exif_block.h"
#include "engine/decode/opened_image.h"
#include "platform/creation_time.h"

#include <QBuffer>

#include <cmath>
#include <exception>

namespace plx_hashing {
namespace {

bool is_space(QChar c) { return plx_const::is_text_space(c); }

QString strip(const QString& s, bool (*drop)(QChar)) {
    qsizetype a = 0, b = s.size();
    while (a < b && drop(s[a])) ++a;
    while (b > a && drop(s[b - 1])) --b;
    return s.mid(a, b - a);
}

// White space, then NULs, then white space.
QString trim_fact(const QString& s) {
    // For a text ending in space, NUL, the first pass stops at the NUL, the second removes it and
    // the third takes the space this uncovers.
    return strip(strip(strip(s, is_space), [](QChar c) { return c.unicode() == 0; }), is_space);
}

// The first `n` characters, counting a surrogate pair as one.
QString left_chars(const QString& s, int n) {
    qsizetype at = 0;
    // A pair advances by two units, so the cut never splits it: with n = 2, a letter, a pair and a
    // letter keep three units.
    for (int i = 0; i < n && at < s.size(); ++i) at += s[at].isHighSurrogate() && at + 1 < s.size() ? 2 : 1;
    return s.left(at);
}

}  // namespace

std::optional<DpiPair> dpi_of_resolution(std::optional<std::pair<double, double>> resolution) {
    if (!resolution) return std::nullopt;
    // Rounding comes before the range test: 0.4 becomes 0 and is refused, 20000.4 becomes 20000
    // and passes. The test also keeps the integer casts in range.
    const double x = std::nearbyint(resolution->first), y = std::nearbyint(resolution->second);
    const auto usable = [](double v) { return std::isfinite(v) && v > 0 && v <= DPI_MAX; };
    if (!usable(x) || !usable(y)) return std::nullopt;
    return DpiPair{std::int32_t(x), std::int32_t(y)};
}

std::optional<DpiPair> _dpi_of_pil(const OpenedImage& image) {
    try {
        return dpi_of_resolution(image.resolution());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString camera_of_tags(const std::optional<QString>& make, const std::optional<QString>& model) {
    QString mk = trim_fact(make.value_or(QString()));
    const QString md = trim_fact(model.value_or(QString()));
    // Make "Acme" with model "ACME X1" gives "ACME X1", not "Acme ACME X1".
    if (!mk.isEmpty() && !md.isEmpty() && md.startsWith(mk, Qt::CaseInsensitive)) mk.clear();
    // The strip removes the joining space when make or model is empty.
    const QString text = left_chars(strip(mk + u' ' + md, is_space), CAMERA_MAX);
    return text.isEmpty() ? QString() : text;
}

QString _camera_of_pil(const OpenedImage& image) {
    try {
        const QByteArray block = image.exif_block();
        if (block.isEmpty()) return {};
        QByteArray tiff = exif_tiff_part(block).toByteArray();
        // The buffer reads this array in place, so the array must outlive it.
        QBuffer device(&tiff);
        if (!device.open(QIODevice::ReadOnly)) return {};
        const auto fields = plx_const::tiff_exif_fields(device, tiff.size());
        if (!fields) return {};
        return camera_of_tags(fields->make, fields->model);
    } catch (const std::exception&) {
        return {};
    }
}

QString mode_word(const QString& mode) {
    static const std::pair<const char*, const char*> words[] = {
        {"L", "Grayscale"}, {"LA", "Grayscale"}, {"I;16", "Grayscale"}, {"I", "Grayscale"}, {"F", "Grayscale"},
        {"1", "Bitmap"},    {"RGB", "RGB"},      {"RGBA", "RGB"},       {"YCbCr", "RGB"},   {"CMYK", "CMYK"},
        {"P", "Indexed"},
    };
    for (const auto& [name, word] : words)
        if (mode == QLatin1String(name)) return QString::fromLatin1(word);
    return mode;
}

QString _colour_space_of_pil(const OpenedImage& image) {
    try {
        // Trimmed before the cut, so leading blanks do not use up the 80 characters.
        const QString description = left_chars(trim_fact(image.icc_description()), CAMERA_MAX);
        if (!description.isEmpty()) return description;
        const QString mode = image.mode();
        return mode.isEmpty() ? QString() : mode_word(mode);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<double> _created_ts(const QString& path, const std::optional<CreationField>& status) {
    CreationField field;
    if (status) {
        field = *status;
    } else {
        const auto seconds = plx_platform::creation_time(path);
        if (!seconds) return std::nullopt;
        field.seconds = *seconds;
    }
    // A status given without the field, as for an archive member, ends here as null; the file is
    // not examined instead.
    if (!field.present || field.seconds == 0.0 || !std::isfinite(field.seconds)) return std::nullopt;
    return field.seconds;
}

}  // namespace plx_hashing
