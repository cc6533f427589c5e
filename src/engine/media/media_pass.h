#pragma once
// What the near-duplicate passes over audio files and documents share: their
// callbacks and the helpers that call them safely, reads and writes of media
// signatures that never stop a pass, and the attachment of new files to the
// existing sets that already hold a match.
//
// The passes run on the calling thread (the scan worker or the command
// line); nothing here is shared between threads.

#include "core/path_text.h"
#include "core/models.h"
#include "engine/media/media_sig_store.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace plx_media {

// True to stop; may block while a scan is paused.
using AbortFn = std::function<bool()>;
using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;
// Told the candidate count and the cap when a pass is skipped for too many.
using CapFn = std::function<void(std::int64_t n, std::int64_t cap)>;
// Paths already in some set.
using PathSet = QSet<QString>;

// True only when a callback is given and returns true; one that throws counts
// as not stopping.
bool _stop(const AbortFn& abort_cb);
// Calls the progress callback when one is given; its exceptions are swallowed.
void _emit(const ProgressFn& progress_cb, std::int64_t done, std::int64_t total);
// Logs at info level that the `kind` pass is skipped for `n` candidates over
// `cap`, then tells `cap_cb` (exceptions swallowed).
void _log_cap_skip(const QString& kind, std::int64_t n, std::int64_t cap, const CapFn& cap_cb);

using plx_const::lower_ext;

// Reads and writes through a store that may be absent or may throw: a failed
// read is a miss, a failed write is dropped.
std::optional<QByteArray> read_media_sig(MediaSigStore* store, const QString& path, std::int64_t size,
                                         double mtime, const QString& kind);
void write_media_sig(MediaSigStore* store, const QString& path, std::int64_t size, double mtime,
                     const QString& kind, const QByteArray& sig);

// Files a pass will add to existing sets, collected while it runs and applied
// only at its very end, so that an aborted pass leaves every set unchanged.
class Attachments {
public:
    void add(std::size_t set_index, plx_models::PhotoPtr file);
    bool empty() const { return items_.empty(); }
    // Sets in the order of their first attachment: each plain set of
    // `result_groups` that receives files is replaced, in place, by a related
    // group labelled `label` of its members followed by its new files, which
    // also go to `attached_out`. A set that is already a related group, or an
    // index outside the list, is left alone and its files are dropped.
    void apply(std::vector<plx_models::PhotoSet>* result_groups, const QString& label,
               plx_models::PhotoList* attached_out) const;

private:
    struct Item {
        std::size_t set_index;
        plx_models::PhotoPtr file;
    };
    std::vector<Item> items_;
};

}  // namespace plx_media
