#pragma once
// Small files that belong to a media file in the same folder: sidecars
// (photo.xmp or photo.jpg.xmp), the motion half of a live photo, and a
// camera's low-resolution proxy or thumbnail of a video. The walk does not
// scan them as files of their own; moves, removals and renames take them
// along.

#include "core/kinds.h"

#include <QSet>
#include <QString>

#include <utility>
#include <vector>

namespace plx_const {

// ".aae", ".nfo", ".pp3", ".srt", ".xmp" (sorted).
const ExtSet& SIDECAR_EXTS();

// Companion extension → extensions of the files it belongs to, in table
// order: ".mov" (live photos), ".lrv" and ".thm" (video proxies).
struct MediaCompanion {
    QString ext;
    ExtSet owners;
};
const std::vector<MediaCompanion>& MEDIA_COMPANION_OF();

// True when the name's extension is a companion extension and its stem plus
// one of that extension's owners is among `media_names` (lower-case names of
// the folder's media files). Case of `name` is ignored.
bool is_media_companion(const QString& name, const QSet<QString>& media_names);

struct CompanionName {
    QString name;
    bool wrapped;   // full name + extension (photo.jpg.xmp), renamed by full name
    friend bool operator==(const CompanionName&, const CompanionName&) = default;
};
// The names of files that may travel with `name`, in the order they are
// looked for: each sidecar extension as stem form then wrapped form, then
// the stem with each companion extension owned by the file's extension, in
// lower then upper case. The caller matches them against the folder's names
// ignoring case.
std::vector<CompanionName> companion_basenames(const QString& name);

// For a lower-case sidecar name: its stem and the stem of that stem
// (photo.jpg.xmp → photo.jpg, photo; photo.xmp → photo, photo).
std::pair<QString, QString> sidecar_owner_names(const QString& name);

// True when the sidecar `name` belongs to a media file of its folder: its
// stem is a media file's name or stem, or its stem's stem is a media stem.
// The sets hold lower-case names (and stems) of the folder's known files.
bool is_companion_of(const QString& name, const QSet<QString>& media_names, const QSet<QString>& media_stems);

}  // namespace plx_const
