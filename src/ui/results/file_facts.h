#pragma once
// How one file is described in words: EXIF date and camera texts, date and
// age phrases, and the property rows of a file at three levels of detail,
// plain or grouped under headings. Pure functions of a path, a record and
// the clock: they read the file system and the file's EXIF (through the
// bounded TIFF reader) but change nothing, never throw, and give empty texts
// or fewer rows on any failure. GUI thread (they read the current language).

#include "core/models.h"
#include "ui/services/card_tables.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plx_ui {

// ---- Dates and ages ----------------------------------------------------------------

// An EXIF date-time text in the interface locale's short date and time (a
// second of 60 read as 59), or empty when it is no date.
QString _taken_text(const std::optional<QString>& raw);
// (camera, taken) from the file's EXIF: Make and Model trimmed and joined by
// a blank; the taken text of DateTimeOriginal, else DateTime. Both empty
// without readable EXIF.
std::pair<QString, QString> exif_camera_and_taken(const QString& path);
// The four-digit local year of the creation time, else of the modification
// time (the first present, non-zero and finite), or empty.
QString _created_or_modified_year(const plx_models::PhotoInfo& info);
// "dd MMM yyyy" of the whole seconds of `ts` in the interface locale; empty
// for nothing, zero, NaN or infinity.
QString _created_phrase(std::optional<double> ts);
// "today, 14:05", "yesterday", "3 days ago" … by local calendar days from
// `ts` to `now` (default: the current time); the short date and time for a
// moment more than two seconds ahead; empty for nothing, zero, NaN or
// infinity, or an age beyond 4,000,000 days.
QString _age_phrase(std::optional<double> ts, std::optional<double> now = std::nullopt);
// The long date of the UTC calendar day of `ts` (capture times counted as if
// UTC), else "yyyy-MM-dd", else empty.
QString _format_day(double ts);
// Megapixels with one decimal in the language's number format: "12.0 MP".
QString _mp_text(double pixels);
// "3:2", "9:16", "2.37:1" …; nothing when a side is no number or not above 0.
std::optional<QString> _aspect_phrase(double w, double h);

// ---- Property rows -----------------------------------------------------------------

// (label, value), both display texts.
using PropertyRow = std::pair<QString, QString>;
using PropertyRows = std::vector<PropertyRow>;
// (group title, rows); the last group may have an empty title.
using PropertyGroups = std::vector<std::pair<QString, PropertyRows>>;

// The rows describing the file at `path` with its record (null: none), at
// DETAIL_HOVER, DETAIL_PANEL or DETAIL_FULL. The first row is always
// ("Name", file name). EXIF rows only for image formats the program decodes.
PropertyRows _photo_properties(const QString& path, const plx_models::PhotoInfo* info, int detail = DETAIL_HOVER);
// Those rows without "Name", gathered under the groups of `table` in its
// order; rows no group takes come last under an empty title.
PropertyGroups _grouped_properties(const QString& path, const plx_models::PhotoInfo* info,
                                   std::span<const PropGroup> table = PROP_GROUPS, int detail = DETAIL_PANEL);
// Accessed and Attributes ("Writable" or "Read-only", then "Hidden" where the
// system has such an attribute); no rows when the file cannot be examined.
PropertyRows _file_facts(const QString& path);
// Bytes the file takes on its volume, or nothing.
std::optional<std::int64_t> _size_on_disk(const QString& path);

}  // namespace plx_ui
