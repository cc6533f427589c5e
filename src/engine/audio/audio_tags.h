#pragma once
// The tag pass of the audio near-duplicate search: files whose normalised
// artist and title agree and whose durations lie within DUR_TOL of each other
// are one recording, whatever their format or bit rate. Files without a
// usable title fall back to an "Artist - Title" file name.
//
// Tags are read with TagLib in the calling process, from a file first opened
// as a regular file (a named pipe or a folder is never handed to it).

#include "engine/media/media_pass.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace plx_media {

// Largest duration difference, in seconds, inside one tag group.
inline constexpr double DUR_TOL = 2.5;

// An artist or title reduced to what identifies it: lower case, without
// bracketed notes of versions and years ("(Live at …)", "[Remastered 2009]",
// "(2011 Remaster)"), without a featuring credit, with every character that
// is neither a letter, a digit or "_" (of any script) nor white space turned
// into a space, and white space collapsed.
QString _norm_tag(const QString& value);

struct AudioTagKey {
    QString artist;                    // normalised; may be empty
    QString title;                     // normalised; never empty
    std::optional<double> duration;    // seconds, when the tags give one above 0
};

// The file's key from its tags, or from its name ("Artist - Title", with
// "-", "–" or "—") when the tags give no title; nothing when neither does.
std::optional<AudioTagKey> _audio_tag_key(const QString& path);

struct DurationItem {
    QString path;
    std::optional<double> duration;
};
// Splits the files of one artist and title into parts whose known durations
// all lie within DUR_TOL of each other. Files are taken known durations
// first, then by duration, then by path; each part starts with the first file
// left and takes every later one that fits all its members; an unknown
// duration fits everything. Parts hold indexes into `items`, in that order.
std::vector<std::vector<std::size_t>> _split_by_duration(std::span<const DurationItem> items);

struct AudioTagOptions {
    AbortFn abort_cb;                                  // asked before each file
    ProgressFn progress_cb;                            // every 25 files, from 40 files on
    std::vector<plx_models::PhotoSet>* result_groups = nullptr;   // anchors; receives attachments
    plx_models::PhotoList* attached_out = nullptr;     // every file attached to an existing set
};

// New "audio" groups of uncovered audio files (their extension in
// AUDIO_EXTS) that share a tag key. Covered audio members of the plain sets
// of `result_groups` are anchors: a part whose anchors all come from one set
// sends its uncovered files to that set, which becomes an "audio" group (its
// members, then the new files) in place; a part with anchors of several sets
// does nothing. Attachments are applied only at the end: an abort returns an
// empty list with every set unchanged.
std::vector<plx_models::PhotoSet> _audio_tag_groups(const plx_models::PhotoList& infos,
                                                     const PathSet& covered_paths = {},
                                                     const AudioTagOptions& options = {});

namespace detail {
// What TagLib reads of one file: title and artist as written (empty when
// missing) and the duration when the file says it.
struct AudioTagRead {
    QString title, artist;
    std::optional<double> duration;
};
// Nothing when the file cannot be opened or TagLib does not know its format.
std::optional<AudioTagRead> read_audio_tags(const QString& path);
}  // namespace detail

}  // namespace plx_media
