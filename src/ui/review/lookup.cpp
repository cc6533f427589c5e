/*
 * Finds the copies of one photo among the scanned records and shows them as a single set with the
 * reference first. A photo of the scan is compared at once on the calling thread, using digests
 * and hashes already known. A picked file is first analysed in a worker process and then compared
 * on a thread of its own, which posts its outcome back to finish(). Both ways tell whether data is
 * still current by comparing the pointer of the scanned list it came from with the model's.
 */
#include "ui/review/lookup.h"

#include "core/file_identity.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "engine/analysis/analysis.h"
#include "engine/grouping/ignored_pairs.h"
#include "engine/match/similarity_pair.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "pipeline/pool_codec.h"
#include "pipeline/pool_serve.h"
#include "pipeline/process_pool.h"
#include "ui/kit/host/picker.h"
#include "ui/kit/host/toast_host.h"
#include "ui/review/render.h"
#include "ui/review/review_host.h"
#include "ui/review/view.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <bit>
#include <chrono>
#include <span>

namespace plx_ui {

namespace {

constexpr char16_t LOOKUP[] = u"lookup";
// Appended to the translated filter name, hence the leading space.
constexpr char IMAGE_PATTERNS[] = " (*.jpg *.jpeg *.png *.bmp *.gif *.webp *.tif *.tiff *.heic)";

// Falls back to the text with its placeholders unfilled when filling fails, so a faulty
// translation still shows something.
QString filled(const char* key, plx_i18n::Fields fields) {
    const QString text = plx_i18n::tr(key);
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

// Two records without hashes compare equal here, so callers first check that the reference has
// pHashes.
bool same_hash_lists(const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b) {
    return a.phash_ints == b.phash_ints && a.dhash_ints == b.dhash_ints;
}

}  // namespace

// ---- Matching ----------------------------------------------------------------------

namespace {

// What one lookup compares every record with.
struct Reference {
    // Both members are references: the caller's pointer must stay alive and unchanged for as long
    // as the Reference is used.
    const plx_models::PhotoPtr& ptr;
    const plx_models::PhotoInfo& info;
    // Empty when no digest is known, which turns the digest comparison off.
    QString md5;
    bool flat = false;
    bool hashed = false;
};

// Does the work that depends on the reference alone, once per lookup instead of once per record.
Reference reference_of(const plx_models::PhotoPtr& reference, const std::function<QString(const QString&)>& md5_of) {
    const plx_models::PhotoInfo& ref = *reference;
    return {reference, ref, md5_of ? md5_of(ref.path) : QString(), plx_similarity::_is_flat_frame(ref),
            !ref.phash_ints.empty()};
}

// Exact evidence comes first and needs equal sizes: equal digests, or else equal hash lists.
// Digests that differ do not rule a record out, since a file with other bytes can still hold the
// same picture. The similarity test then takes any size, but is skipped for a flat reference,
// which can therefore match only through the size branch. Null records and the reference itself,
// by pointer or by path, are never copies.
bool is_copy(const Reference& r, const plx_models::PhotoPtr& info,
             const std::function<QString(const QString& path)>& md5_of, int max_dist) {
    if (!info || info == r.ptr || info->path == r.info.path) return false;
    bool match = false;
    if (info->size == r.info.size) {
        if (!r.md5.isEmpty() && md5_of) {
            const QString md5 = md5_of(info->path);
            match = !md5.isEmpty() && md5 == r.md5;
        }
        if (!match && r.hashed) match = same_hash_lists(*info, r.info);
    }
    if (!match && !r.flat) match = plx_similarity::_pair_matches(r.info, *info, max_dist);
    return match;
}

}  // namespace

// The plain form: runs the full test on each record and keeps the scan's order.
plx_models::PhotoList photo_copies(const plx_models::PhotoPtr& reference, const plx_models::PhotoList& scanned,
                                   const std::function<QString(const QString& path)>& md5_of, int max_dist) {
    plx_models::PhotoList out;
    if (!reference) return out;
    const Reference r = reference_of(reference, md5_of);
    for (const plx_models::PhotoPtr& info : scanned)
        if (is_copy(r, info, md5_of, max_dist)) out.push_back(info);
    return out;
}

// Flattens sizes and dHashes so that screening need not visit the record objects. The hashes of
// record i are dhashes[first[i]] up to, not including, dhashes[first[i + 1]]. Records with 2, 0
// and 1 hashes give first = 0, 2, 2, 3. The index keeps the list it was made from, both to return
// records and to let _find_copies_of check that it still fits.
std::shared_ptr<const PhotoLookupIndex> make_photo_lookup_index(std::shared_ptr<const plx_models::PhotoList> infos) {
    auto index = std::make_shared<PhotoLookupIndex>();
    index->infos = std::move(infos);
    if (!index->infos) return index;
    const plx_models::PhotoList& list = *index->infos;
    std::size_t hashes = 0;
    // Counted beforehand so that the flat array is allocated once.
    for (const plx_models::PhotoPtr& p : list) hashes += p ? p->dhash_ints.size() : 0;
    index->sizes.reserve(list.size());
    index->first.reserve(list.size() + 1);
    index->dhashes.reserve(hashes);
    for (const plx_models::PhotoPtr& p : list) {
        index->first.push_back(index->dhashes.size());
        // A null record still takes its place, with size -1 and no hashes, so that positions match
        // those in the list.
        index->sizes.push_back(p ? p->size : -1);
        if (p) index->dhashes.insert(index->dhashes.end(), p->dhash_ints.begin(), p->dhash_ints.end());
    }
    // The closing entry gives the last record an end as well.
    index->first.push_back(index->dhashes.size());
    return index;
}

namespace {

// The copies among `list`, running the full test only on records that can
// match: the reference's size, or a dHash within the pair test's bar (as it
// clamps the distance; a record with none cannot pass that test).
// `size_of(i)` and `dhashes_of(i)` read record i's size and dHashes.
template <class SizeOf, class DhashesOf>
plx_models::PhotoList screened_copies(const plx_models::PhotoPtr& reference, const plx_models::PhotoList& list,
                                      SizeOf size_of, DhashesOf dhashes_of,
                                      const std::function<QString(const QString& path)>& md5_of, int max_dist) {
    plx_models::PhotoList out;
    if (!reference) return out;
    const Reference r = reference_of(reference, md5_of);
    // The screen may let too much through but must not be stricter than the pair test, or copies
    // would be lost without a trace. A max_dist of 100 counts as 64 here, so the bar is 64 +
    // DHASH_SLACK.
    const int bar = std::clamp(max_dist, -1, 64) + plx_similarity::DHASH_SLACK;
    const std::span<const plx_models::Hash> ref_dh = r.info.dhash_ints.span();
    // For a flat reference, or one without dHashes, only records of equal size go on to the full
    // test.
    const bool pair_test = !r.flat && !ref_dh.empty();
    for (std::size_t i = 0; i < list.size(); ++i) {
        bool maybe = size_of(i) == r.info.size;
        if (!maybe && pair_test)
            for (const plx_models::Hash d : dhashes_of(i)) {
                // One pair of hashes within the bar is enough, so both loops end at the first hit.
                for (const plx_models::Hash h : ref_dh)
                    if (std::popcount(h ^ d) <= bar) {
                        maybe = true;
                        break;
                    }
                if (maybe) break;
            }
        // Passing the screen proves nothing yet; is_copy decides, and also turns away null records
        // and the reference itself.
        if (maybe && is_copy(r, list[i], md5_of, max_dist)) out.push_back(list[i]);
    }
    return out;
}

}  // namespace

plx_models::PhotoList photo_copies(const plx_models::PhotoPtr& reference, const PhotoLookupIndex& index,
                                   const std::function<QString(const QString& path)>& md5_of, int max_dist) {
    if (!index.infos) return {};
    // The spans made below point into the index's own array, so the index must stay alive and
    // unchanged during the call.
    const plx_models::Hash* dh = index.dhashes.data();
    return screened_copies(
        reference, *index.infos, [&](std::size_t i) { return index.sizes[i]; },
        [&](std::size_t i) { return std::span<const plx_models::Hash>(dh + index.first[i], dh + index.first[i + 1]); },
        md5_of, max_dist);
}

// The same screen read straight from the records, for lookups made before the flat index is ready.
// A null record reads as size -1 with no hashes, just as in the index.
plx_models::PhotoList screened_photo_copies(const plx_models::PhotoPtr& reference, const plx_models::PhotoList& scanned,
                                            const std::function<QString(const QString& path)>& md5_of, int max_dist) {
    return screened_copies(
        reference, scanned, [&](std::size_t i) { return scanned[i] ? scanned[i]->size : std::int64_t(-1); },
        [&](std::size_t i) {
            return scanned[i] ? scanned[i]->dhash_ints.span() : std::span<const plx_models::Hash>();
        },
        md5_of, max_dist);
}

// Unlike photo_copies, this may read files to get digests, so it runs on the lookup's thread. For
// each record the cheap tests come first: path, size, hash lists, then digests, and last the
// similarity test. A stop request ends the loop between records and returns what was found so far.
plx_models::PhotoList image_copies(const ImageLookupInputs& in) {
    plx_models::PhotoList out;
    if (!in.reference || !in.scanned) return out;
    const plx_models::PhotoInfo& ref = *in.reference;
    // The picked file may itself be in the scan under another spelling of its path, so paths are
    // compared in normalised form.
    const QString self = plx_const::normpath_key(ref.path);
    const bool flat = plx_similarity::_is_flat_frame(ref);
    const bool ref_hashed = !ref.phash_ints.empty();
    const auto read = [&](const QString& path) -> std::optional<QString> {
        if (in.read_md5) return in.read_md5(path);
        return plx_const::file_md5(path);
    };
    // The outer optional says whether a read was tried, the inner one whether it succeeded. A
    // failed read is thus remembered too, and not repeated for each record of the same size.
    std::optional<std::optional<QString>> ref_md5;   // read once, on first need
    std::optional<QHash<QString, QString>> recorded;  // the scan's digests, indexed on first need
    for (const plx_models::PhotoPtr& info : *in.scanned) {
        if (in.stop && in.stop()) break;
        if (!info) continue;
        // A path that already is its own key is compared directly, which spares normalising it for
        // each record.
        const bool maybe_self = plx_const::is_own_path_key(info->path) ? info->path == self
                                                                       : plx_const::normpath_key(info->path) == self;
        if (maybe_self) continue;
        bool match = false;
        if (info->size == ref.size) {
            // Equal hash lists settle the match without a digest, so no file is read for such a
            // record.
            if (ref_hashed && same_hash_lists(*info, ref)) {
                match = true;
            } else {
                // Indexing the scan's digests costs a pass over all of them, so it waits for the
                // first record of equal size whose hashes did not settle the matter.
                if (!recorded) {
                    recorded.emplace();
                    if (in.scanned_md5)
                        for (const auto& [path, hex] : *in.scanned_md5) recorded->insert(path, hex);
                }
                std::optional<QString> md5;
                // An empty recorded digest counts as none, and the file is read instead.
                if (const auto it = recorded->constFind(info->path); it != recorded->cend() && !it->isEmpty())
                    md5 = *it;
                else
                    md5 = read(info->path);
                if (md5 && !md5->isEmpty()) {
                    // The reference's file is read only once a record has a digest to compare
                    // with. If that read fails, digests match nothing and the similarity test
                    // below still gets its turn.
                    if (!ref_md5) ref_md5 = read(ref.path);
                    match = *ref_md5 && **ref_md5 == *md5;
                }
            }
        }
        if (!match && !flat) match = plx_similarity::_pair_matches(ref, *info, in.max_dist);
        if (match) out.push_back(info);
    }
    return out;
}

// Makes a photo record that was never part of the scan, so that the picked file can go through the
// same tests as scanned ones.
plx_models::PhotoPtr reference_from_record(const plx_hashing::AnalysisRecord& r) {
    plx_models::PhotoFields fields;
    fields.path = r.path;
    fields.size = r.size;
    fields.width = r.width;
    fields.height = r.height;
    fields.mtime = r.mtime;
    // Null hash lists become empty ones, so the lookup can ask for their contents without a null
    // check. Rotations stay unset unless there are some.
    fields.phash_ints = r.phash_ints.is_null() ? plx_models::HashList::empty_list() : r.phash_ints;
    fields.dhash_ints = r.dhash_ints.is_null() ? plx_models::HashList::empty_list() : r.dhash_ints;
    fields.sharpness = r.sharpness;
    if (!r.phash_rotations.is_null() && !r.phash_rotations.empty()) fields.phash_rotations = r.phash_rotations;
    return plx_models::make_photo(std::move(fields));
}

// ---- The controller ----------------------------------------------------------------

struct LookupController::Job {
    // Set by the destructor, and read by the thread between polls and between records.
    std::atomic<bool> stop{false};
    QString picked;
    double hang_limit_s = LOOKUP_HANG_LIMIT_S;
    ImageLookupInputs inputs;
};

// Filled by the lookup's thread and read by finish() only after it was posted, so it needs no
// lock.
struct LookupController::Outcome {
    QString picked;
    plx_models::PhotoPtr reference;   // null: the image could not be read
    plx_models::PhotoList matches;
    // The list the answer is about, kept so that finish() can tell whether it is still the
    // model's.
    std::shared_ptr<const plx_models::PhotoList> scanned;
    bool stopped = false;
};

namespace {

// One worker process analyses the file; a crash, a hang or a refusal gives
// nothing, as an unreadable file does.
plx_models::PhotoPtr analyse_in_worker(const QString& path, double hang_limit_s, const std::atomic<bool>& stop) {
    plx_workers::PoolSettings settings;
    // A single image is submitted, so one worker with one task at a time is enough.
    settings.workers = 1;
    settings.hang_limit_s = hang_limit_s;
    settings.pipeline = 1;
    plx_workers::ProcessPool pool(settings);
    plx_hashing::AnalysisArgs args;
    args.path = path;
    args.find_similar = true;
    args.detect_rotation = true;
    args.detect_crop = true;
    args.fast_thumb = true;
    pool.submit(QString::fromLatin1(plx_workers::POOL_TASK_ANALYSIS), plx_workers::args_to_cbor(args));
    std::optional<plx_workers::PoolOutcome> got;
    // Waits in short slices, because a single long wait would not notice a stop request. The loop
    // ends only with an outcome or a stop.
    while (!stop.load()) {
        std::vector<plx_workers::PoolOutcome> ready = pool.wait(std::chrono::milliseconds(LOOKUP_POLL_MS));
        if (!ready.empty()) {
            got = std::move(ready.front());
            break;
        }
    }
    // On a stop the answer is no longer wanted, so the worker is killed rather than left to finish
    // its image.
    if (stop.load()) pool.kill();
    pool.shutdown();
    // Without an outcome the loop was stopped; an outcome of another kind is logged. Both give
    // null, as does a result that cannot be decoded below.
    if (!got || got->kind != plx_workers::PoolOutcome::Kind::Result) {
        if (got) PLX_DEBUG("lookup: the picked image's analysis ended without a record: %1", got->error);
        return nullptr;
    }
    const std::optional<plx_hashing::AnalysisRecord> record = plx_workers::record_from_cbor(got->result);
    return record ? reference_from_record(*record) : nullptr;
}

}  // namespace

LookupController::LookupController(LookupHosts hosts, QObject* parent) : QObject(parent), h_(std::move(hosts)) {}

// The stop flag goes up before the wait, otherwise the wait would last for the whole lookup. The
// wait itself is needed because the thread reaches this controller through a pointer. An outcome
// already posted is discarded by Qt together with its receiver.
LookupController::~LookupController() {
    if (job_) job_->stop.store(true);
    if (thread_) thread_->wait();
}

// Runs wholly on the calling thread, so it keeps to what the scan already knows and reads no file.
// The matches are found through the flat index if there is one for this list, otherwise through
// the records.
void LookupController::_find_copies_of(const plx_models::PhotoPtr& info) {
    ResultModel& m = *h_.model;
    if (!info) return;
    if (m.scanned_infos->empty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("run_scan_first"));
        return;
    }
    const int max_dist = plx_const::max_hamming_dist(double(h_.host->_results_strength()));
    // Later lookups read the records laid out in flat arrays; until that
    // layout is made (off this thread), they read the records themselves.
    const plx_models::PhotoList& list = *m.scanned_infos;
    // Pointer equality is the test: an index made from an earlier scan's list is passed over, even
    // if its contents were alike.
    const PhotoLookupIndex* index = index_ && index_->infos == m.scanned_infos ? index_.get() : nullptr;
    // This lookup does not wait for the layout; a later one gains from it.
    if (!index) lay_out(m.scanned_infos);
    // Only other files of the reference's size need a digest: those few are
    // looked up in one pass over the scan's digests, without indexing them
    // all, and paths of another length are passed over unread.
    QSet<QString> wanted;
    for (std::size_t i = 0; i < list.size(); ++i)
        if ((index ? index->sizes[i] : (list[i] ? list[i]->size : -1)) == info->size)
            if (const plx_models::PhotoPtr& p = list[i]; p && p != info && p->path != info->path)
                wanted.insert(p->path);
    QHash<QString, QString> digests;
    if (!wanted.isEmpty()) {
        // The reference's digest is needed as well, but only when there is another file to compare
        // it with.
        wanted.insert(info->path);
        QSet<qsizetype> lengths;
        for (const QString& path : std::as_const(wanted)) lengths.insert(path.size());
        for (const auto& [path, hex] : *m.scanned_md5)
            if (lengths.contains(path.size()) && wanted.contains(path)) digests.insert(path, hex);
    }
    // A path without a digest gives an empty string, which is_copy takes as unknown.
    const auto md5_of = [&digests](const QString& path) { return digests.value(path); };
    const plx_models::PhotoList matches =
        index ? photo_copies(info, *index, md5_of, max_dist) : screened_photo_copies(info, list, md5_of, max_dist);
    if (matches.empty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("no_copies_found"));
        return;
    }
    plx_models::PhotoList members{info};
    members.insert(members.end(), matches.begin(), matches.end());
    // Set before the set is shown, so that whatever the call below runs already sees the lookup
    // view.
    m._review_view = QString::fromUtf16(LOOKUP);
    h_.host->_show_view_groups({plx_models::PhotoSet::plain(std::move(members))}, plx_i18n::trt(QStringLiteral("No copies found.")));
    if (h_.view) h_.view->_sync_view_switch();
    // The count leaves out the reference: 3 matches make a set of 4 photos and a headline that
    // says 3.
    const auto n = std::int64_t(matches.size());
    const QString count = plx_i18n::group_num(n);
    if (h_.chrome)
        h_.chrome->_set_hero(plx_i18n::tr("hero_copies_photo"), plx_i18n::tr_n("hero_n_matches", n, {{"n", count}}));
    if (h_.toasts) h_.toasts->toast(plx_i18n::tr_n("toast_found_copies", n, {{"n", count}}));
}

// laying_out_ marks the list being worked on. A second request for the same list returns at once;
// a request for a newer list takes the mark over, and the older layout is dropped when it arrives.
// The task holds the list by shared pointer, so a new scan cannot free it meanwhile.
void LookupController::lay_out(const std::shared_ptr<const plx_models::PhotoList>& infos) {
    if (laying_out_ == infos) return;
    laying_out_ = infos;
    const QPointer<LookupController> self(this);
    QThreadPool::globalInstance()->start([self, infos] {
        std::shared_ptr<const PhotoLookupIndex> index;
        try {
            index = make_photo_lookup_index(infos);
        } catch (...) {
            PLX_EXCEPTION("photo lookup layout failed");
        }
        // Posted to the application object, so that self is tested on the GUI thread, where the
        // controller lives, and not on the pool's thread.
        QMetaObject::invokeMethod(qApp, [self, infos, index] {
            // A controller gone takes nothing; a layout of a list no longer
            // on show is dropped, and one failed leaves the records read
            // directly.
            if (!self || self->laying_out_ != infos) return;
            // Cleared after a failed layout as well, so the next lookup tries again.
            self->laying_out_.reset();
            if (index && self->h_.model->scanned_infos == infos) self->index_ = index;
        }, Qt::QueuedConnection);
    });
}

// Checks, picker and inputs are dealt with on the calling thread; the rest runs on a thread of its
// own and ends in finish(). Cancelling the picker leaves everything as it was, because the busy
// state is set only afterwards.
void LookupController::_find_copies_of_image() {
    ResultModel& m = *h_.model;
    if (busy()) return;
    if (m.scanned_infos->empty()) {
        if (h_.toasts) h_.toasts->toast(plx_i18n::tr("toast_reverse_needs_scan"));
        return;
    }
    Picker& picker = h_.picker ? *h_.picker : picker_of(h_.picker_parent);
    const QString picked = picker.pick_open_file(h_.picker_parent, plx_i18n::tr("fd_pick_photo"), QString(),
                                                 plx_i18n::tr("filter_images") + QLatin1String(IMAGE_PATTERNS));
    if (picked.isEmpty()) return;

    auto job = std::make_shared<Job>();
    job->picked = picked;
    job->hang_limit_s = h_.hang_limit_s;
    // The job shares ownership of the lists it compares, so they outlive a change of results while
    // the thread runs.
    job->inputs.scanned = m.scanned_infos;
    job->inputs.scanned_md5 = m.scanned_md5;
    job->inputs.max_dist = plx_const::max_hamming_dist(double(h_.host->_results_strength()));
    job->inputs.read_md5 = h_.read_md5;
    job_ = job;
    h_.host->_lookup_busy(true);
    const QPointer<LookupController> self(this);
    QThread* thread = QThread::create([job, self] {
        auto outcome = std::make_shared<Outcome>();
        outcome->picked = job->picked;
        outcome->scanned = job->inputs.scanned;
        try {
            outcome->reference = analyse_in_worker(job->picked, job->hang_limit_s, job->stop);
            if (outcome->reference && !job->stop.load()) {
                // Works on a copy: the stop test holds the job, and storing it in the job's own
                // inputs would make the job keep itself alive.
                ImageLookupInputs in = job->inputs;
                in.reference = outcome->reference;
                in.stop = [job] { return job->stop.load(); };
                outcome->matches = image_copies(in);
            }
        } catch (...) {
            PLX_EXCEPTION("image lookup failed");
            // Dropping the reference makes finish() report a failed lookup as an unreadable image
            // rather than as one without copies.
            outcome->reference.reset();
        }
        outcome->stopped = job->stop.load();
        // A stopped lookup posts nothing. The call is queued, so finish() runs on the controller's
        // thread and may touch the model and the window.
        if (!outcome->stopped && self)
            QMetaObject::invokeMethod(self.data(), [self, outcome] {
                if (self) self->finish(outcome);
            }, Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("ImageLookup"));
    // The thread object deletes itself once it has ended, so nobody else may delete it.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread_ = thread;
    thread->start();
}

// Clears the job and the busy state before looking at the outcome, so that each way out, including
// a dropped answer, leaves the controller ready for another lookup.
void LookupController::finish(const std::shared_ptr<Outcome>& outcome) {
    // Posting the outcome is the last thing the thread does, so this wait is short.
    if (thread_) thread_->wait();
    thread_ = nullptr;
    job_.reset();
    h_.host->_lookup_busy(false);
    ResultModel& m = *h_.model;
    // Backslashes become slashes first, so that C:\pics\a.jpg yields a.jpg.
    const QString name = plx_const::base_name(QString(outcome->picked).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const auto say = [this](const QString& text) {
        if (h_.toasts) h_.toasts->toast(text);
    };
    if (outcome->scanned != m.scanned_infos) {
        // Another result arrived meanwhile: the answer is about files no
        // longer on show.
        PLX_DEBUG("lookup: the results changed while the picked image was compared; answer dropped");
    } else if (!outcome->reference) {
        say(plx_i18n::tr("toast_cant_read_image"));
    } else if (outcome->matches.empty()) {
        say(filled("toast_no_copies_strength", {{"name", name}}));
    } else {
        plx_models::PhotoList members{outcome->reference};
        members.insert(members.end(), outcome->matches.begin(), outcome->matches.end());
        // Pairs the user chose to ignore are taken out here. If no set is left, the answer reads
        // the same as when nothing matched.
        plx_models::ScanResult sets =
            plx_grouping::_filter_ignored_groups({plx_models::PhotoSet::plain(std::move(members))});
        if (sets.empty()) {
            say(filled("toast_no_copies_strength", {{"name", name}}));
        } else {
            // Replaces the sets on show only now that there is something to put in their place;
            // the other outcomes leave the list untouched.
            m.current_groups = make_set_list(std::move(sets));
            m._regroup_edges.reset();
            h_.host->_clear_search();
            if (h_.chrome) h_.chrome->_hide_empty();
            m._review_view = QString::fromUtf16(LOOKUP);
            const auto n = std::int64_t(outcome->matches.size());
            if (h_.chrome)
                h_.chrome->_set_hero(plx_i18n::tr_n("hero_n_copies_found", n, {{"n", plx_i18n::group_num(n)}}),
                                     filled("hero_matches_for", {{"name", name}}));
            if (h_.render) h_.render->_render_all();
            if (h_.view) h_.view->_sync_view_switch();
        }
    }
    // Emitted for each outcome that gets here, whether shown, empty, unreadable or dropped.
    emit image_lookup_done();
}

}  // namespace plx_ui
