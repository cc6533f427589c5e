#pragma once
// Related groups: files that belong together by circumstance or by name
// without being copies of one another. Each finder takes the scanned
// records and gives labelled groups (PhotoSet::related) with an empty title
// (day groups have one); related groups are never marked for removal.
//
//   _burst_groups              "burst"     one rapid sequence, by modification time
//   _raw_jpeg_groups           "raw+jpeg"  a RAW and its image: same folder and stem, or same capture second
//   attach_orphan_raws         "raw+jpeg"  RAWs whose image twin already sits in a duplicate set
//   _gps_location_groups       "gps"       photos taken within a radius of a seed photo
//   _exif_date_groups          "exif-date" photos taken within seconds of one another
//   _exif_day_groups           "exif-date" photos of one calendar day, titled with the day
//   _filename_similar_groups   "filename"  copies saved under a copy name in one folder
//
// Finders read `path`, `size`, `mtime`, `phash_ints` and `dhash_ints`; they
// skip `covered_paths` (paths already in some set) and leave their input
// untouched. `cache` is the calling thread's hash cache (or null): only
// media signatures are read and written through it. An abort callback that
// returns true makes the finder return an empty list (it is asked before
// item 0, 256, 512 ... of each loop); one that throws counts as not
// stopping. No finder throws: a failure gives an empty list.
//
// Threads: the scan worker and the related-view worker; the capture-time
// and place facts they read are shared through the caches of related_facts.h.
// Cost: sorting and one pass per finder; the place search bounds each seed
// to a latitude band by binary search (no all-pairs loop).

#include "core/kinds.h"
#include "core/models.h"
#include "engine/grouping/grouping_demotions.h"
#include "engine/media/media_sig_store.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_related {

using plx_grouping::AbortCallback;
using PathSet = QSet<QString>;
using Groups = std::vector<plx_models::RelatedGroup>;
// A title for a day group from its earliest capture time; empty for none.
using DayLabel = std::function<QString(double ts)>;

inline constexpr char BURST_LABEL[] = "burst";
inline constexpr char RAW_JPEG_LABEL[] = "raw+jpeg";
inline constexpr char GPS_LABEL[] = "gps";
inline constexpr char EXIF_DATE_LABEL[] = "exif-date";
inline constexpr char FILENAME_LABEL[] = "filename";

inline constexpr double BURST_MAX_SPAN = 30.0;       // longest burst, s; also the spread of its EXIF times
inline constexpr double BURST_MIN_FPS = 2.0;
inline constexpr double BURST_MAX_FPS = 50.0;
inline constexpr std::size_t BURST_MAX_LEN = 300;
inline constexpr std::size_t RELATED_MAX_LEN = 500;  // place, capture-moment and filename groups
inline constexpr std::size_t RAW_JPEG_MAX_PER_SECOND = 12;
inline constexpr double DEFAULT_BURST_GAP = 3.0;
inline constexpr double DEFAULT_RADIUS_KM = 1.0;
inline constexpr double DEFAULT_MOMENT_WINDOW = 10.0;
inline constexpr std::size_t ABORT_STRIDE = 256;

// IMAGE_EXTS with RAW_EXTS: files the burst and capture-time finders take.
const plx_const::ExtSet& BURST_EXTS();
// RAW_EXTS with IMAGE_EXTS: files the RAW+JPEG finder takes.
const plx_const::ExtSet& RAW_JPEG_EXTS();

// Runs of files at most `threshold_secs` apart and at most 30 s from the
// run's first, in an unbroken sequence of one run only, with 2 to 300 files
// over a span above 0 at 2 to 50 frames per second, whose known EXIF times
// lie within 30 s and whose dated names within one day.
Groups _burst_groups(const plx_models::PhotoList& infos, double threshold_secs = DEFAULT_BURST_GAP,
                     const AbortCallback& abort_cb = {}, const PathSet& covered_paths = {});

// RAW and image files of one folder and stem, and of one capture second in
// one folder (at most 12 files there, the RAWs of one exposure); sets that
// share a file are merged.
Groups _raw_jpeg_groups(const plx_models::PhotoList& infos, const PathSet& covered_paths = {},
                        plx_media::MediaSigStore* cache = nullptr);

// RAW files of `infos` (not in `covered`) whose folder and stem match an
// image of an unlabelled set: a new list of sets in which each receiving set
// is a "raw+jpeg" group of its members followed by its RAWs, and the RAWs
// attached. The sets given are not changed; nothing to attach gives them back
// as they are with an empty list.
std::pair<plx_models::ScanResult, plx_models::PhotoList> attach_orphan_raws(const plx_models::ScanResult& groups,
                                                                            const plx_models::PhotoList& infos,
                                                                            const PathSet& covered);

// Stars of photos (IMAGE_EXTS) within `radius_km` of a seed, 2 to 500 each.
// A seed with more than 500 around it gives no group and, when `dropped_out`
// is given, appends 501 to it; a seed left alone joins the first group with
// room that has a member within the radius.
Groups _gps_location_groups(const plx_models::PhotoList& infos, const PathSet& covered_paths = {},
                            double radius_km = DEFAULT_RADIUS_KM, plx_media::MediaSigStore* cache = nullptr,
                            const AbortCallback& abort_cb = {}, std::vector<std::int64_t>* dropped_out = nullptr);

// Photos whose capture times lie within `window_secs` after a seed's, 2 to
// 500 per group (a larger one is abandoned and only its seed used).
Groups _exif_date_groups(const plx_models::PhotoList& infos, const PathSet& covered_paths = {},
                         double window_secs = DEFAULT_MOMENT_WINDOW, plx_media::MediaSigStore* cache = nullptr,
                         const AbortCallback& abort_cb = {});

// Photos of one UTC calendar day of their capture time (the EXIF date), two
// or more per day, newest day first, each sorted by time; titled with
// `day_label` of the earliest time when given.
Groups _exif_day_groups(const plx_models::PhotoList& infos, const PathSet& covered_paths = {},
                        plx_media::MediaSigStore* cache = nullptr, const AbortCallback& abort_cb = {},
                        const DayLabel& day_label = {});

// Files of one folder whose names are one name once copy suffixes
// (" - Copy", " (2)", "_dup", …) are stripped, when at least one had one;
// 2 to 500 per group.
Groups _filename_similar_groups(const plx_models::PhotoList& infos, const PathSet& covered_paths = {});

// The stem with every copy suffix stripped from its end (and the white space
// each leaves), repeatedly: "photo (1) (2)" → "photo".
QString strip_copy_suffixes(const QString& stem);

// The date in a file's base name (2000-2099, month, day, optional "-", "_"
// or "." between, no digit around) as a day number, or nothing; a match
// that is no calendar date gives nothing.
std::optional<std::int64_t> name_date_days(const QString& path);

// "OneDrive", "Google Drive", "Dropbox" or "iCloud" (tried in that order)
// when a component of the path begins with that service's folder name, case
// ignored ("OneDrive - Company", "My Drive"); nothing otherwise.
std::optional<QString> _is_cloud_path(const QString& path);

// Distance in km on the equirectangular approximation, longitudes wrapped
// across the antimeridian.
double distance_km(double lat1, double lon1, double lat2, double lon2);

// Positions 0 .. n-1 that can be claimed: first_from(p) is the first live
// position at or after p (n when none); kill(p) claims p. Both near constant
// time (the pointers passed are pointed straight at the answer).
class AliveIndex {
public:
    explicit AliveIndex(std::size_t n);
    std::size_t first_from(std::size_t p);
    void kill(std::size_t p);

private:
    std::vector<std::size_t> nxt_;
};

}  // namespace plx_related
