/*
 * Ties small accompanying files to their media purely by name, without touching the disk. Two
 * fixed tables drive both directions: from a companion or sidecar back to a possible owner, and
 * from a media file out to the names that may travel with it. Lookups compare lower-case text, so
 * the sets passed in must be lower-case too.
 */
#include "core/companions.h"

#include "core/path_text.h"

namespace plx_const {

const ExtSet& SIDECAR_EXTS() {
    static const ExtSet s{".aae", ".nfo", ".pp3", ".srt", ".xmp"};
    return s;
}

const std::vector<MediaCompanion>& MEDIA_COMPANION_OF() {
    static const std::vector<MediaCompanion> table{
        {".mov", ExtSet{".heic", ".heif"}},
        {".lrv", VIDEO_EXTS().without(ExtSet{".lrv"})},
        {".thm", VIDEO_EXTS()},
    };
    return table;
}

// "IMG_1.MOV" becomes stem "img_1" and counts as a companion if "img_1.heic" or "img_1.heif" is in
// the set.
bool is_media_companion(const QString& name, const QSet<QString>& media_names) {
    const QString lower = name.toLower();
    const auto [stem_view, ext] = splitext(lower);
    const QString stem = stem_view.toString();
    for (const auto& companion : MEDIA_COMPANION_OF()) {
        if (ext != companion.ext) continue;
        for (const QString& owner : companion.owners.items())
            if (media_names.contains(stem + owner)) return true;
    }
    return false;
}

std::vector<CompanionName> companion_basenames(const QString& name) {
    const auto [stem_view, ext_view] = splitext(name);
    const QString stem = stem_view.toString();
    // Only the extension is lowered, for the owner lookup; the stem keeps its case in the names
    // returned.
    const QString ext = ext_view.toString().toLower();
    std::vector<CompanionName> out;
    for (const QString& sidecar : SIDECAR_EXTS().items()) {
        out.push_back({stem + sidecar, false});
        out.push_back({name + sidecar, true});
    }
    for (const auto& companion : MEDIA_COMPANION_OF()) {
        if (!companion.owners.contains(ext)) continue;
        out.push_back({stem + companion.ext, false});
        out.push_back({stem + companion.ext.toUpper(), false});
    }
    return out;
}

std::pair<QString, QString> sidecar_owner_names(const QString& name) {
    const QString stem = splitext(name).first.toString();
    return {stem, splitext(stem).first.toString()};
}

// The extension is not tested here, so the caller must already know the name is a sidecar.
bool is_companion_of(const QString& name, const QSet<QString>& media_names, const QSet<QString>& media_stems) {
    const auto [owner, owner_stem] = sidecar_owner_names(name.toLower());
    return media_names.contains(owner) || media_stems.contains(owner) || media_stems.contains(owner_stem);
}

}  // namespace plx_const
