/*
 * Shields a near-duplicate pass from the callbacks and the signature store it is given, so that
 * one which is absent or throws cannot end the pass, and holds back files found for existing sets.
 * A pass calls add() as it finds matches and apply() once at the end, which gathers the files by
 * set and rebuilds the sets that take some. The indexes are positions in the result list, so that
 * list must keep its order between the calls.
 */
#include "engine/media/media_pass.h"

#include "core/log.h"
#include "core/path_text.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace plx_media {
namespace {

// "12,345": the log's numbers read the same whatever the user's language.
QString with_commas(std::int64_t n) {
    // Negating after the cast to unsigned keeps the most negative value defined, where -n itself
    // would overflow.
    QString digits = QString::number(n < 0 ? -static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n));
    // Works from the right, so an insertion does not shift the places still to come: 1234567 gets
    // a comma at 4, then at 1.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, u',');
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

}  // namespace

bool _stop(const AbortFn& abort_cb) {
    if (!abort_cb) return false;
    try {
        return abort_cb();
    } catch (...) {
        return false;
    }
}

void _emit(const ProgressFn& progress_cb, std::int64_t done, std::int64_t total) {
    if (!progress_cb) return;
    try {
        progress_cb(done, total);
    } catch (...) {
    }
}

void _log_cap_skip(const QString& kind, std::int64_t n, std::int64_t cap, const CapFn& cap_cb) {
    PLX_INFO("[media] %1 near-dup pass skipped \u2014 %2 candidates exceed the %3 cap for this mode", kind,
             with_commas(n), with_commas(cap));
    if (!cap_cb) return;
    try {
        cap_cb(n, cap);
    } catch (...) {
    }
}


std::optional<QByteArray> read_media_sig(MediaSigStore* store, const QString& path, std::int64_t size,
                                         double mtime, const QString& kind) {
    if (!store) return std::nullopt;
    try {
        return store->get_media_sig(path, size, mtime, kind);
    } catch (...) {
        return std::nullopt;
    }
}

void write_media_sig(MediaSigStore* store, const QString& path, std::int64_t size, double mtime,
                     const QString& kind, const QByteArray& sig) {
    if (!store) return;
    try {
        store->set_media_sig(path, size, mtime, kind, sig);
    } catch (...) {
    }
}

void Attachments::add(std::size_t set_index, plx_models::PhotoPtr file) {
    items_.push_back({set_index, std::move(file)});
}

void Attachments::apply(std::vector<plx_models::PhotoSet>* result_groups, const QString& label,
                        plx_models::PhotoList* attached_out) const {
    if (!result_groups || items_.empty()) return;
    std::vector<std::size_t> sets;               // in order of first attachment
    std::vector<plx_models::PhotoList> received;  // parallel to sets
    std::unordered_map<std::size_t, std::size_t> slot_of;
    for (const Item& item : items_) {
        // Files added to sets 4, 1, 4 give sets = {4, 1}, with two files in received[0] and one in
        // received[1].
        auto [it, fresh] = slot_of.try_emplace(item.set_index, sets.size());
        if (fresh) {
            sets.push_back(item.set_index);
            received.emplace_back();
        }
        received[it->second].push_back(item.file);
    }
    for (std::size_t k = 0; k < sets.size(); ++k) {
        if (sets[k] >= result_groups->size()) continue;
        plx_models::PhotoSet& target = (*result_groups)[sets[k]];
        if (target.is_related) continue;
        plx_models::PhotoList members = target.members;
        members.insert(members.end(), received[k].begin(), received[k].end());
        // Comes after both skips above, so the caller is told only of files that really joined a
        // set.
        if (attached_out) attached_out->insert(attached_out->end(), received[k].begin(), received[k].end());
        target = plx_models::PhotoSet::related(std::move(members), label);
    }
}

}  // namespace plx_media
