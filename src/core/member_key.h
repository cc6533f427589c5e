#pragma once
// Member keys: "archive path>member name", the string that names a file
// inside an archive wherever the program expects a path.
//
// Whether a text is a member key is decided here and nowhere else: ">" is a
// legal name character on Linux, so "before>after.jpg" is an ordinary file.
// A key names a member only when its archive part is an archive by extension
// and its member part has a member extension (image, RAW or video). The
// folder walk never hands out a real file whose path passes this test, so a
// member key always means a member. Plain functions, thread-safe.

#include "core/kinds.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace plx_const {

// Separates an archive's path from a member's name in a member key.
inline constexpr QChar ARCHIVE_SEP = u'>';

// The archive extensions by kind (lower-case, with the dot).
const ExtSet& TAR_EXTS();        // ".tar" and its compressed forms
const ExtSet& SEVENZIP_EXTS();   // ".7z"
// Every extension opened as an archive: ".zip", TAR_EXTS, and SEVENZIP_EXTS
// while the 7z reader is usable (else .7z files are ordinary files).
const ExtSet& ARCHIVE_EXTS();
// Members of these kinds are listed, count as locked and make member keys:
// IMAGE_EXTS ∪ RAW_EXTS ∪ VIDEO_EXTS.
const ExtSet& MEMBER_EXTS();

// Whether .7z files are read as archives. The archive module says so once at
// start-up, after checking its reader; until then this build's default holds.
bool sevenzip_usable();
void set_sevenzip_usable(bool usable);

enum class ArchiveKind { None, Zip, Tar, SevenZip };
// By the lower-case extension alone.
ArchiveKind archive_kind(QStringView path);
// 7z, or TAR compressed (any TAR extension but ".tar"): one member cannot be
// reached without decompressing everything before it.
bool is_sequential_archive(QStringView path);

// True when the lower-case extension is in ARCHIVE_EXTS.
bool is_archive(QStringView path);
QString member_key(const QString& archive, const QString& name);
// (archive, member) split at the first ">"; (key, nothing) without one.
std::pair<QString, std::optional<QString>> split_key(const QString& key);
// The key holds ">", its archive part is an archive and its member part's
// lower-case extension is in MEMBER_EXTS.
bool is_member_key(QStringView key);

}  // namespace plx_const
