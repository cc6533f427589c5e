/*
 * Turns a path, an optional record and the file's EXIF into display texts. The collector gathers
 * rows in two passes: first from the record and the file system, then, for image extensions, from
 * the opened image, where the record's resolution and camera take precedence over the file's.
 * Grouping works on the finished rows and matches them by translated label, so the rows and the
 * table must be read in the same language. The date helpers check the range of a timestamp before
 * converting it to an integer, since such a conversion is undefined for NaN or huge values.
 */
#include "ui/results/file_facts.h"

#include "core/display_format.h"
#include "core/file_identity.h"
#include "core/json.h"
#include "core/kinds.h"
#include "core/number_text.h"
#include "core/path_text.h"
#include "core/tiff_reader.h"
#include "engine/decode/exif_block.h"
#include "engine/decode/opened_image.h"
#include "engine/related/related_facts.h"
#include "i18n/i18n.h"
#include "platform/disk_usage.h"
#include "platform/file_identity.h"
#include "ui/services/time_texts.h"

#include <QBuffer>
#include <QDateTime>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <variant>

namespace plx_ui {

using plx_models::PhotoInfo;

namespace {

// The last second of the year 9999: beyond it no date can be shown.
constexpr double MOMENT_LIMIT_S = 253'402'300'799.0;
constexpr double MAX_AGE_DAYS = 4'000'000.0;
// Applied to the camera row from either source; exif_camera_and_taken returns the text uncut.
constexpr int CAMERA_CHARS = 36;
const QString DOT_JOIN = QStringLiteral("  \u00B7  ");

// Zero counts as "no time recorded" here, while local_moment accepts it as the start of 1970.
bool usable_moment(std::optional<double> ts) {
    return ts && std::isfinite(*ts) && *ts != 0 && std::fabs(*ts) <= MOMENT_LIMIT_S;
}

std::optional<QDateTime> local_moment(double secs) {
    if (!std::isfinite(secs) || std::fabs(secs) > MOMENT_LIMIT_S) return std::nullopt;
    // Floor rather than a plain cast keeps times before 1970 in the right second: -0.5 becomes -1,
    // not 0.
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(qint64(std::floor(secs)));
    if (!moment.isValid()) return std::nullopt;
    return moment;
}

// "%g": up to six significant digits, no trailing zeros.
QString general(double v) {
    char buf[32];
    // std::to_chars ignores the locale, so the decimal separator is a point in every language: 2.5
    // gives "2.5" and 8.0 gives "8".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return ec == std::errc() ? QString::fromLatin1(buf, end - buf) : QString();
}

QString fixed(double v, int decimals) {
    char buf[64];
    // A value too long for the buffer reports an error and gives an empty text.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return ec == std::errc() ? QString::fromLatin1(buf, end - buf) : QString();
}

// A stored number as a real number; nothing for a zero denominator or a
// value that is not finite.
std::optional<double> real_of(const std::optional<plx_const::TiffNumber>& n) {
    if (!n) return std::nullopt;
    double v;
    if (const auto* r = std::get_if<plx_const::TiffRational>(&*n)) {
        // Tested before dividing. A stored 28/10 gives 2.8, and 1/250 gives 0.004.
        if (r->den == 0) return std::nullopt;
        v = double(r->num) / double(r->den);
    } else {
        v = std::get<double>(*n);
    }
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

QString bytes_text(std::int64_t n) {
    return plx_i18n::tr_n("prop_bytes", n, {{"n", plx_i18n::group_num(n)}});
}

// Make and model trimmed, joined by a blank, empty parts left out.
QString camera_text(const std::optional<QString>& make, const std::optional<QString>& model) {
    QStringList parts;
    for (const auto& part : {make, model})
        if (part && !part->trimmed().isEmpty()) parts << part->trimmed();
    return parts.join(u' ');
}

// The EXIF block of an opened image as the property rows read it.
std::optional<plx_const::ExifPhotoTags> photo_tags_of(const plx_hashing::OpenedImage& image) {
    // QBuffer reads from this array by pointer, so the array must be declared first and outlive
    // the buffer.
    QByteArray tiff = plx_hashing::exif_tiff_part(image.exif_block()).toByteArray();
    if (tiff.isEmpty()) return std::nullopt;
    QBuffer buffer(&tiff);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    return plx_const::exif_photo_tags(buffer, tiff.size());
}

std::unique_ptr<plx_hashing::OpenedImage> open_image(const QString& path) {
    auto opened = plx_hashing::open_image(path);
    auto* image = std::get_if<std::unique_ptr<plx_hashing::OpenedImage>>(&opened);
    // The result holds either an image or some other outcome; anything but an image becomes null,
    // and ownership of the image moves to the caller.
    return image ? std::move(*image) : nullptr;
}

// "1/250 s", "2.5 s", "f/8", "ISO 400", joined; empty when none can be read.
QString exposure_text(const plx_const::ExifPhotoTags& tags) {
    QStringList parts;
    // Times between 0 and 1 second are shown as a fraction: 0.004 gives 1 / 0.004 = 250, so "1/250
    // s". Others are shown as they are, such as "2.5 s".
    if (const auto t = real_of(tags.exposure_time)) {
        if (*t > 0 && *t < 1)
            parts << QStringLiteral("1/") + QString::number(qint64(plx_const::round_half_even(1.0 / *t))) + QStringLiteral(" s");
        else
            parts << general(*t) + QStringLiteral(" s");
    }
    if (const auto f = real_of(tags.f_number)) parts << QStringLiteral("f/") + general(*f);
    // The bound keeps the value within the range of the integer cast, which drops any fraction.
    if (const auto iso = real_of(tags.iso); iso && std::fabs(*iso) < 1e15)
        parts << QStringLiteral("ISO ") + QString::number(qint64(*iso));
    return parts.join(DOT_JOIN);
}

// Step by step, so that a failure keeps the rows gathered before it.
class Collector {
public:
    Collector(const QString& path, const PhotoInfo* info, int detail) : path_(path), info_(info), detail_(detail) {}

    PropertyRows run() {
        try {
            basics();
            // The extension is checked first, so other files are never opened as images.
            if (plx_const::IMAGE_EXTS().contains(plx_const::lower_ext(path_))) image_rows();
        } catch (...) {
            // Rows gathered so far stand.
        }
        // Moves the rows out, so a collector serves for one run only.
        return std::move(rows_);
    }

private:
    // Levels are compared with >=, so a higher level keeps the rows of the lower ones.
    bool panel() const { return detail_ >= DETAIL_PANEL; }
    bool full() const { return detail_ >= DETAIL_FULL; }
    void add(const char* key, const QString& value) { rows_.emplace_back(plx_i18n::tr(key), value); }

    void basics() {
        // Must stay the first row: _grouped_properties removes it by position, not by label.
        rows_.emplace_back(QStringLiteral("Name"), plx_const::base_name(path_));
        if (const QString folder = plx_const::folder_part(path_); !folder.isEmpty()) add("prop_folder", folder);

        std::optional<std::int64_t> size;
        std::optional<double> mtime;
        int w = 0, h = 0;
        if (info_) {
            size = info_->size;
            if (info_->mtime != 0) mtime = info_->mtime;
            w = info_->width;
            h = info_->height;
        }
        // The disk is asked only when there is no record or its dimensions are unknown, and it
        // fills gaps without replacing recorded values. A record with dimensions but a zero mtime
        // therefore gets no modified row.
        if (!info_ || w <= 0 || h <= 0) {
            if (const auto st = plx_platform::entry_status(path_, true)) {
                if (!size) size = st->size;
                if (!mtime) mtime = st->mtime;
            }
        }

        if (size) {
            QString text = plx_const::human_size(*size);
            if (full()) text += QStringLiteral("  (") + bytes_text(*size) + u')';
            add("prop_size", text);
        }
        if (full()) {
            const auto on_disk = _size_on_disk(path_);
            // Shown only when it differs from the file's length: 5,000 bytes stored in two
            // 4,096-byte clusters show 8,192.
            if (on_disk && on_disk != size)
                add("prop_size_on_disk", plx_const::human_size(*on_disk) + QStringLiteral("  (") + bytes_text(*on_disk) + u')');
        }
        if (w > 0 && h > 0) {
            // Multiplied as double, because 50,000 by 50,000 is 2,500,000,000 and would overflow
            // an int.
            add("prop_resolution", QStringLiteral("%1 \u00D7 %2 px").arg(w).arg(h) + DOT_JOIN + _mp_text(double(w) * h));
            if (panel())
                if (const auto aspect = _aspect_phrase(w, h)) add("prop_aspect", *aspect);
        }
        // The extension carries its dot, so a length of 1 means no type; ".jpg" becomes "JPG".
        if (const QString ext = plx_const::lower_ext(path_); ext.size() > 1) add("prop_type", ext.mid(1).toUpper());
        if (info_ && info_->created) add("prop_created", _date_clock_text(*info_->created));
        if (mtime) add("prop_modified", _date_clock_text(*mtime));
        if (full())
            for (auto& row : _file_facts(path_)) rows_.push_back(std::move(row));
        if (info_ && !info_->colour_space.isEmpty()) add("prop_colour_space", info_->colour_space);
        if (info_ && info_->dpi)
            add("prop_dpi", QStringLiteral("%1 \u00D7 %2").arg(info_->dpi.x()).arg(info_->dpi.y()));
        if (info_ && !info_->camera.isEmpty()) add("prop_camera", info_->camera.left(CAMERA_CHARS));
    }

    void image_rows() {
        const auto image = open_image(path_);
        if (!image) return;
        // basics() has already added the record's resolution, so the file's own is used only in
        // its absence.
        if (!(info_ && info_->dpi)) {
            if (const auto res = image->resolution()) {
                const double x = plx_const::round_half_even(res->first), y = plx_const::round_half_even(res->second);
                // Keeps both values within what the integer casts below can hold.
                if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9) return;
                add("prop_dpi", QStringLiteral("%1 \u00D7 %2").arg(qint64(x)).arg(qint64(y)));
            }
        }
        const auto tags = photo_tags_of(*image);
        if (!tags) return;
        if (tags->dt) {
            // Cuts fractions of a second: "2021:05:04 10:11:12.50" is read up to the point.
            const qsizetype dot = tags->dt->indexOf(u'.');
            if (const QString taken = _taken_text(dot < 0 ? *tags->dt : tags->dt->left(dot)); !taken.isEmpty())
                add("prop_taken", taken);
        }
        // Avoids a second camera row when the record already supplied one.
        if (!(info_ && !info_->camera.isEmpty()))
            if (const QString camera = camera_text(tags->make, tags->model); !camera.isEmpty())
                add("prop_camera", camera.left(CAMERA_CHARS));
        if (panel())
            if (const QString exposure = exposure_text(*tags); !exposure.isEmpty()) add("prop_exposure", exposure);
        if (full()) {
            const auto o = real_of(tags->orientation);
            // Only a small whole number is cast and looked up; a value without a word gives a null
            // key and no row.
            if (o && *o == std::trunc(*o) && std::fabs(*o) < 100)
                if (const char* key = orient_word_key(int(*o))) add("prop_orientation", plx_i18n::tr(key));
        }
        // Not tied to a detail level. Five decimals of a degree are about one metre of latitude.
        if (const auto where = plx_related::gps_ifd_to_latlon(tags->gps))
            add("prop_location", fixed(where->lat, 5) + QStringLiteral(", ") + fixed(where->lon, 5));
    }

    // A reference, so the caller's path must outlive the collector.
    const QString& path_;
    const PhotoInfo* info_;
    int detail_;
    PropertyRows rows_;
};

}  // namespace

// ---- Dates and ages ----------------------------------------------------------------

QString _taken_text(const std::optional<QString>& raw) {
    const auto p = plx_const::exif_datetime_parts(raw);
    if (!p) return {};
    // QTime rejects a second of 60, which would make the whole moment invalid, hence the cap at
    // 59. Impossible dates such as 30 February still fail the check below.
    const QDateTime when(QDate(p->year, p->month, p->day), QTime(p->hour, p->minute, std::min(p->second, 59)));
    if (!when.isValid()) return {};
    return _ui_locale().toString(when, QLocale::ShortFormat);
}

std::pair<QString, QString> exif_camera_and_taken(const QString& path) {
    try {
        const auto image = open_image(path);
        if (!image) return {};
        const auto tags = photo_tags_of(*image);
        if (!tags) return {};
        // Both texts come from a single read of the file, and any exception gives the empty pair
        // instead.
        return {camera_text(tags->make, tags->model), _taken_text(tags->dt)};
    } catch (...) {
        return {};
    }
}

QString _created_or_modified_year(const PhotoInfo& info) {
    // An unusable creation time falls through to the next candidate: created 0 with mtime
    // 1,600,000,000 gives "2020".
    for (const std::optional<double> ts : {info.created.to_optional(), std::optional<double>(info.mtime)}) {
        if (!usable_moment(ts)) continue;
        if (const auto moment = local_moment(*ts)) return moment->toString(QStringLiteral("yyyy"));
    }
    return {};
}

QString _created_phrase(std::optional<double> ts) {
    if (!usable_moment(ts)) return {};
    // Truncation goes toward zero, so -1.5 becomes -1, where the floor in local_moment alone would
    // give -2.
    const auto moment = local_moment(std::trunc(*ts));
    if (!moment) return {};
    return _ui_locale().toString(moment->date(), QStringLiteral("dd MMM yyyy"));
}

QString _age_phrase(std::optional<double> ts, std::optional<double> now) {
    if (!ts || !std::isfinite(*ts) || *ts == 0) return {};
    const double at = now.value_or(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    const double diff = at - *ts;
    // A moment slightly ahead of the clock, within the tolerance, is not treated as future; its
    // negative difference is clamped to 0 days below.
    if (diff < -plx_const::MTIME_TOLERANCE_SECS) return _when_text(*ts);
    const double day_count = std::max(0.0, diff / 86400.0);
    // Checked before the cast, so the day count fits the integer.
    if (!std::isfinite(day_count) || day_count > MAX_AGE_DAYS) return {};

    auto days = qint64(day_count);
    const auto then = local_moment(*ts), today = local_moment(at);
    // Calendar days replace elapsed ones: a file from 23:50 seen at 00:10 is 20 minutes old, 0
    // elapsed days, yet counts as 1 and reads as yesterday. If either moment cannot be converted,
    // the elapsed days stand.
    if (then && today) days = std::max<qint64>(0, then->date().daysTo(today->date()));

    if (days == 0) {
        const QString clock = _clock_text(*ts);
        return clock.isEmpty() ? plx_i18n::tr("age_today") : plx_i18n::tr("age_today_at").replace(QStringLiteral("{t}"), clock);
    }
    if (days == 1) return plx_i18n::tr("age_yesterday");
    // The rung supplies both the wording key and the count in its unit; that count also picks the
    // plural form.
    const AgeRung rung = age_rung(days);
    return plx_i18n::tr_n(rung.key, rung.n, {{"n", plx_i18n::group_num(rung.n)}});
}

QString _format_day(double ts) {
    if (!std::isfinite(ts) || std::fabs(ts) > MOMENT_LIMIT_S) return {};
    // Converting to local time could move a capture near midnight to the neighbouring day. Zero is
    // accepted here and gives 1 January 1970.
    const QDate day = QDateTime::fromSecsSinceEpoch(qint64(std::floor(ts)), Qt::UTC).date();
    if (!day.isValid()) return {};
    const QString text = _ui_locale().toString(day, QLocale::LongFormat);
    return text.isEmpty() ? day.toString(QStringLiteral("yyyy-MM-dd")) : text;
}

// For example, 4032 by 3024 is 12,192,768 pixels, shown as 12.2 in a language with a decimal
// point.
QString _mp_text(double pixels) { return plx_i18n::group_num(pixels / 1'000'000.0, 1) + QStringLiteral(" MP"); }

std::optional<QString> _aspect_phrase(double w, double h) {
    // Sides below 1 would truncate to 0 in the casts, and the upper bound keeps the casts in
    // range.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > 1e15 || h > 1e15) return std::nullopt;
    const QString text = aspect_text((long long)w, (long long)h);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// ---- Property rows -----------------------------------------------------------------

PropertyRows _photo_properties(const QString& path, const PhotoInfo* info, int detail) {
    return Collector(path, info, detail).run();
}

PropertyGroups _grouped_properties(const QString& path, const PhotoInfo* info, std::span<const PropGroup> table,
                                   int detail) {
    PropertyRows rows = _photo_properties(path, info, detail);
    if (!rows.empty()) rows.erase(rows.begin());   // "Name"
    // Marks rows already placed, so a property listed in two groups appears only in the first.
    std::vector<bool> taken(rows.size(), false);
    PropertyGroups out;
    for (const PropGroup& group : table) {
        PropertyRows members;
        for (const char* key : group.properties) {
            const QString label = plx_i18n::tr(key);
            // Within a group the order follows the table's keys, not the order in which the rows
            // were collected.
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (!taken[i] && rows[i].first == label) {
                    members.push_back(rows[i]);
                    taken[i] = true;
                }
        }
        // A group with no matching rows gets no heading.
        if (!members.empty()) out.emplace_back(plx_i18n::tr(group.heading_key), std::move(members));
    }
    PropertyRows rest;
    // Leftover rows keep their collected order, so a property missing from the table is still
    // shown.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!taken[i]) rest.push_back(std::move(rows[i]));
    if (!rest.empty()) out.emplace_back(QString(), std::move(rest));
    return out;
}

PropertyRows _file_facts(const QString& path) {
    const auto st = plx_platform::entry_status(path, true);
    if (!st) return {};
    PropertyRows rows;
    if (const QString accessed = _date_clock_text(st->atime); !accessed.isEmpty())
        rows.emplace_back(plx_i18n::tr("prop_accessed"), accessed);
    QStringList attributes;
    // If it cannot be told whether the file is writable, neither word is added; the hidden flag is
    // judged separately.
    if (const auto writable = plx_platform::may_write(path))
        attributes << plx_i18n::tr(*writable ? "prop_writable" : "prop_readonly");
    if (st->attributes & plx_platform::HIDDEN_ATTRIBUTE) attributes << plx_i18n::tr("prop_hidden");
    if (!attributes.isEmpty()) rows.emplace_back(plx_i18n::tr("prop_attributes"), attributes.join(DOT_JOIN));
    return rows;
}

std::optional<std::int64_t> _size_on_disk(const QString& path) { return plx_platform::size_on_disk(path); }

}  // namespace plx_ui
