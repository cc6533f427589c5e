#pragma once
// Saved scan results and the notes on sets: the two files that list the
// user's paths, kept as JSON inside the per-user protection envelope.
//
// A results file holds the sets of one scan (plain and labelled), whether the
// scan ran to its end, the MD5 digests the scan knew, and optionally the sets
// deep checking rejected and the sets AI discovery found. Embeddings are not
// written: a load takes them back from the hash cache (embedding_cache.h).
//
// A saved file from elsewhere is untrusted input. A load never opens a file
// that the payload names, reads at most RESULTS_MAX_BYTES, refuses NaN and the
// infinities, and validates every field of every item (the texts are in
// saved_results_items.cpp). A file that failed to load is never written over
// by a later save of this process: that save first moves it to ".bad" (then
// ".bad2", see plx_const::set_aside_damaged).
//
// Nothing here throws. Saves answer false, load_results nothing with a
// reason in last_load_refusal(), load_notes an empty map; each failure is
// logged.
//
// Threads: any thread. The window runs a large load on a worker of its own
// and reads the last_results_* values only after that thread finished; one
// load runs at a time. The process-wide registries (unreadable files, paths
// already warned about unprotected writing) are locked.

#include "core/digest.h"
#include "core/models.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace plx_persist {

using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;

// Results files larger than this are not read (512 MiB).
inline constexpr std::int64_t RESULTS_MAX_BYTES = 536'870'912;
// A set's title is cut to this many characters on loading.
inline constexpr int TITLE_MAX = 200;
// Text fields of an item (camera, colour space) after trimming.
inline constexpr int ITEM_TEXT_MAX = 80;
// The "enc" of the protection envelope.
inline constexpr char ENC_KIND[] = "dpapi-v1";
// The label a loaded set gets when its saved label is not one this build knows.
inline constexpr char LABEL_UNREADABLE[] = "unreadable-label";
// The version written; version 4 is still read.
inline constexpr int RESULTS_VERSION = 5;

// The labels a loaded set may keep (LABEL_UNREADABLE included).
const QStringList& KNOWN_LABELS();

using DigestMap = QHash<QString, plx_const::Digest>;

struct SaveResultsOptions {
    QString path;                               // empty: the default results file
    bool complete = true;                       // the scan ran to its end
    bool saw_hard_links = true;                 // the scan met a file with several links
    const DigestMap* md5s = nullptr;            // path → digest; "md5" written where known
    const ScanResult* false_positives = nullptr;   // null: the member is left out
    const ScanResult* ai_sets = nullptr;           // null: left out; written as member paths
};

// Writes the sets (in the caller's order) to the results file. True when the
// file was written. A record the format cannot carry is never written in a
// form its reader refuses: a non-finite optional number or a vector holding
// one is written as null, a non-finite time as 0, a negative size or
// dimension as 0, and an item without a usable path is left out.
bool save_results(const ScanResult& sets, const SaveResultsOptions& options = {});

// Reads a results file (empty path: the default one). Nothing when it could
// not be read; see last_load_refusal(). Records come back with their
// embeddings taken from the hash cache where it holds them for the same size
// and time.
std::optional<ScanResult> load_results(const QString& path = {});

// What the last load_results left for its caller (reset at its start).
// False only when the file's "complete" was literally false.
bool last_results_complete();
// False only when the file's "hard_links" was literally false.
bool last_results_saw_hard_links();
// Path → digest for every item whose "md5" is 32 lower-case hex digits.
DigestMap last_results_md5s();
// The sets deep checking rejected; nullopt when the file had none or they
// could not be read.
std::optional<ScanResult> last_results_false_positives();
// The sets AI discovery found, by path; nullopt when the file had none.
std::optional<std::vector<QStringList>> last_results_ai_sets();
// Why nothing was returned: "missing", "unreachable", "other_account",
// "newer_build", or "" (no particular reason, and after a success).
QString last_load_refusal();

// The notes file: note key → text. True when the file was written.
bool save_notes(const QMap<QString, QString>& notes);
// Empty when the file is absent or cannot be read; entries whose value is not
// text are left out (and the file is kept aside at the next save).
QMap<QString, QString> load_notes();

namespace detail {

// The values a load leaves, gathered while it reads.
struct LoadOutcome {
    bool complete = true;
    bool saw_hard_links = true;
    DigestMap md5s;
    std::optional<ScanResult> false_positives;
    std::optional<std::vector<QStringList>> ai_sets;
    QString refusal;
};

// The whole load of a results payload from the file's bytes: envelope, JSON,
// version, validation and the alias drop, without the hash cache. Throws
// LoadFailure (saved_results_detail.h) on a refusal; `out` gets the values.
ScanResult decode_results(QByteArray file_bytes, LoadOutcome* out);

// Tests: forgets the unreadable-file and unprotected-write registries.
void reset_saved_results_state_for_tests();
// Tests: whether a path's key is in the unreadable-file registry.
bool is_registered_unreadable(const QString& path);

}  // namespace detail

}  // namespace plx_persist
