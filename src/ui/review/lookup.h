#pragma once
// LookupController: the two lookups of the copies of one picture in the
// last scan, shown as the one-set lookup view with its back button:
// - the copies of a photo that is a card already (`_find_copies_of`): the
//   digests the scan recorded first, then the hashes; never reads a file;
// - the copies of an image picked from disk (`_find_copies_of_image`): the
//   hashes first, then digests, which it reads for same-size files the scan
//   kept none of, and the picked file's own at most once.
//
// The picked image is never decoded inside the window: one worker process of
// the pool analyses it (a decoder that crashes or hangs ends that process,
// and the image counts as unreadable), and the comparison with every
// scanned file, digests included, runs on a thread of its own while the
// window stays responsive and shows that it is busy.
//
// GUI thread, except the matching functions, which any thread may call.

#include "core/models.h"
#include "ui/results/result_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace plx_hashing {
struct AnalysisRecord;
}

namespace plx_ui {

class Picker;
class RenderController;
class ReviewChrome;
class ToastHost;
class ViewController;

// ---- Matching (any thread) -----------------------------------------------------------

// The copies of `reference` among `scanned`, in their order: same size and a
// known equal digest, or (with a pHash list) equal hash lists; else, unless
// the reference is a flat picture, the pair test at `max_dist`. The file
// itself (same record or same path) is never its own copy. `md5_of` answers
// the digest the scan recorded for a path, empty when none.
plx_models::PhotoList photo_copies(const plx_models::PhotoPtr& reference, const plx_models::PhotoList& scanned,
                                   const std::function<QString(const QString& path)>& md5_of, int max_dist);

// The records of a result laid out for the photo lookup: each record's size
// and dHashes in flat arrays read in order, so that a lookup runs the pair
// test only on records it can match (the pair test asks for a dHash within
// its bar) and on those of the reference's size. Made once per record list.
struct PhotoLookupIndex {
    std::shared_ptr<const plx_models::PhotoList> infos;
    std::vector<std::int64_t> sizes;          // -1 for a missing record
    std::vector<plx_models::Hash> dhashes;
    std::vector<std::size_t> first;           // record i's dHashes: [first[i], first[i + 1])
};
std::shared_ptr<const PhotoLookupIndex> make_photo_lookup_index(std::shared_ptr<const plx_models::PhotoList> infos);

// photo_copies over the index's records: the same copies in the same order.
plx_models::PhotoList photo_copies(const plx_models::PhotoPtr& reference, const PhotoLookupIndex& index,
                                   const std::function<QString(const QString& path)>& md5_of, int max_dist);
// The same over the records themselves, screened as the index screens them:
// for a list not laid out yet.
plx_models::PhotoList screened_photo_copies(const plx_models::PhotoPtr& reference, const plx_models::PhotoList& scanned,
                                            const std::function<QString(const QString& path)>& md5_of, int max_dist);

// What the image lookup compares with.
struct ImageLookupInputs {
    plx_models::PhotoPtr reference;                              // built from the picked file's record
    std::shared_ptr<const plx_models::PhotoList> scanned;
    std::shared_ptr<const ResultModel::DigestList> scanned_md5;
    int max_dist = 6;
    // Reads a file's digest; nothing when it cannot be read. Empty: file_md5.
    std::function<std::optional<QString>(const QString& path)> read_md5;
    // Polled between files; true ends the pass early with what it found.
    std::function<bool()> stop;
};

// The copies of an image picked from disk among the scanned files, in their
// order: for same-size files equal hash lists (with a pHash list), else equal
// digests (the scan's, else read now); for the rest, and same-size files that
// did not match, the pair test unless the reference is flat. The picked file
// (same absolute path as the system compares names) is skipped; its own
// digest is read once, on first need.
plx_models::PhotoList image_copies(const ImageLookupInputs& in);

// The reference record of a picked file: path, size, dimensions, time, both
// hash lists and sharpness of its analysis record, and its rotation hashes
// when it has any.
plx_models::PhotoPtr reference_from_record(const plx_hashing::AnalysisRecord& record);

// ---- The controller --------------------------------------------------------------

// What the lookups ask of the window beyond their hosts.
class LookupHost {
public:
    virtual ~LookupHost() = default;
    // The strength of the sets on show (built or regrouped at, else the
    // slider, else 90).
    virtual int _results_strength() const = 0;
    // Shows `sets` as the current review view's list: ignored pairs
    // filtered out, search field emptied, cards rendered, stat pills and
    // summary restated; `empty_text` when no set is left.
    virtual void _show_view_groups(const plx_models::ScanResult& sets, const QString& empty_text) = 0;
    virtual void _clear_search() = 0;
    // The window shows that it is busy (true) or no longer (false).
    virtual void _lookup_busy(bool on) = 0;
};

// Seconds one analysis of a picked image may take before its worker counts
// as hung.
inline constexpr double LOOKUP_HANG_LIMIT_S = 30.0;
// How often the lookup's thread looks for a stop while it waits.
inline constexpr int LOOKUP_POLL_MS = 100;

// What the controller works with; every pointer must outlive it.
struct LookupHosts {
    ResultModel* model = nullptr;
    RenderController* render = nullptr;
    ViewController* view = nullptr;
    ReviewChrome* chrome = nullptr;
    ToastHost* toasts = nullptr;
    Picker* picker = nullptr;
    LookupHost* host = nullptr;
    QWidget* picker_parent = nullptr;
    double hang_limit_s = LOOKUP_HANG_LIMIT_S;
    // Reads a file's digest; empty: file_md5.
    std::function<std::optional<QString>(const QString& path)> read_md5;
};

class LookupController : public QObject {
    Q_OBJECT
public:
    explicit LookupController(LookupHosts hosts, QObject* parent = nullptr);
    // Stops a running image lookup and waits for its thread.
    ~LookupController() override;

    void _find_copies_of(const plx_models::PhotoPtr& info);
    void _find_copies_of_image();

    // An image lookup is running.
    bool busy() const { return thread_ != nullptr; }

signals:
    // An image lookup ended (shown, refused with a notice, or dropped).
    void image_lookup_done();

private:
    struct Job;
    struct Outcome;
    void finish(const std::shared_ptr<Outcome>& outcome);
    // Lays `infos` out for later lookups on a pool thread; the layout is
    // kept when it arrives while `infos` is still the list on show.
    void lay_out(const std::shared_ptr<const plx_models::PhotoList>& infos);

    LookupHosts h_;
    std::shared_ptr<const PhotoLookupIndex> index_;
    std::shared_ptr<const plx_models::PhotoList> laying_out_;   // the list being laid out
    QPointer<QThread> thread_;
    std::shared_ptr<Job> job_;
};

}  // namespace plx_ui
