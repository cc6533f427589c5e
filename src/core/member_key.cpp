/*
 * Classifies paths by their lower-case extension, and joins or splits the text that names a file
 * inside an archive. The extension sets are built on first use and stay fixed afterwards, the
 * larger ones as unions of the smaller. One atomic flag, read on each query, decides whether .7z
 * counts, so setting it changes later answers about archives and member keys alike.
 */
#include "core/member_key.h"

#include "core/path_text.h"

#include <atomic>

namespace plx_const {

namespace {

// Relaxed order is enough for this flag: it stands alone and publishes no other data.
std::atomic<bool> sevenzip_flag{bool(PLX_HAVE_LIBARCHIVE)};

const ExtSet& ZIP_EXTS() {
    static const ExtSet s{".zip"};
    return s;
}

}  // namespace

const ExtSet& TAR_EXTS() {
    static const ExtSet s{".tar", ".gz", ".xz", ".bz2", ".tbz", ".tgz", ".txz", ".tbz2"};
    return s;
}

const ExtSet& SEVENZIP_EXTS() {
    static const ExtSet s{".7z"};
    return s;
}

const ExtSet& ARCHIVE_EXTS() {
    // Both forms are built once; the flag picks one, so a caller's reference
    // never changes under it.
    static const ExtSet with_7z = ZIP_EXTS() | TAR_EXTS() | SEVENZIP_EXTS();
    static const ExtSet without_7z = ZIP_EXTS() | TAR_EXTS();
    return sevenzip_usable() ? with_7z : without_7z;
}

const ExtSet& MEMBER_EXTS() {
    static const ExtSet s = IMAGE_EXTS() | RAW_EXTS() | VIDEO_EXTS();
    return s;
}

bool sevenzip_usable() { return sevenzip_flag.load(std::memory_order_relaxed); }
void set_sevenzip_usable(bool usable) { sevenzip_flag.store(usable, std::memory_order_relaxed); }

ArchiveKind archive_kind(QStringView path) {
    const QString ext = lower_ext(path);
    if (ZIP_EXTS().contains(ext)) return ArchiveKind::Zip;
    if (TAR_EXTS().contains(ext)) return ArchiveKind::Tar;
    if (sevenzip_usable() && SEVENZIP_EXTS().contains(ext)) return ArchiveKind::SevenZip;
    return ArchiveKind::None;
}

bool is_sequential_archive(QStringView path) {
    switch (archive_kind(path)) {
    case ArchiveKind::SevenZip:
        return true;
    case ArchiveKind::Tar:
        // The suffix is tested on the path as given, hence the case-insensitive match: "A.TAR"
        // gives false, "a.tar.gz" and "a.tgz" give true.
        return !path.endsWith(u".tar", Qt::CaseInsensitive);
    default:
        return false;
    }
}

bool is_archive(QStringView path) { return ARCHIVE_EXTS().contains(lower_ext(path)); }

QString member_key(const QString& archive, const QString& name) { return archive + ARCHIVE_SEP + name; }

std::pair<QString, std::optional<QString>> split_key(const QString& key) {
    // The first separator wins, so "a.zip>b>c.jpg" gives "a.zip" and "b>c.jpg".
    const qsizetype at = key.indexOf(ARCHIVE_SEP);
    if (at < 0) return {key, std::nullopt};
    return {key.left(at), key.mid(at + 1)};
}

bool is_member_key(QStringView key) {
    const qsizetype at = key.indexOf(ARCHIVE_SEP);
    if (at < 0) return false;
    // sliced() needs a start within the text; at + 1 is at most the length, even when nothing
    // follows the separator.
    return is_archive(key.left(at)) && MEMBER_EXTS().contains(lower_ext(key.sliced(at + 1)));
}

}  // namespace plx_const
