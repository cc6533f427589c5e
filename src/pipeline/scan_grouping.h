#pragma once
// The scan's stretch from the analysed records to the delivered sets: the
// capability check after the walk, the notices about byte-only matching,
// grouping with last scan's singletons, the extra passes in their fixed
// order, the ignored-pair filter, `done`, and the write-back of singleton
// flags and digests. Every function runs on the scan worker's thread.
//
//     ScanStages s;                     // empty slots take these defaults
//     s.group_and_deliver = group_and_deliver;

#include "core/models.h"
#include "engine/grouping/grouping.h"
#include "engine/media/media_pass.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

namespace plx_workers {

class ScanWorker;
struct ScanRun;
struct WalkResult;
struct FoundFile;
struct ScanConfig;

// The translated features whose library claims to be present but failed to
// load for the files found; emits "w_cap_broken" once when any. Never throws.
QStringList report_broken_capabilities(ScanWorker& w, const WalkResult& walk);

// Groups `scan_infos`, runs the extra passes, filters ignored pairs, delivers
// and writes singletons and digests back. Nothing on abort.
std::optional<plx_models::ScanResult> group_and_deliver(ScanWorker& w, ScanRun& run);

// The text saying under which settings a list of singletons was made: every
// option that changes which files are found or how they are matched, and a
// digest of the sorted paths found. Fields and list items are escaped, so two
// different settings never give one text.
QString singleton_signature(const ScanConfig& config, const QString& hv_base, const std::vector<FoundFile>& files);

// Last scan's singletons among `scan_infos`, when no file needed analysis,
// the rescan is not forced, the stored signature is this one and the strength
// is not looser than the stored one; else empty. Never throws.
QSet<QString> _reusable_singletons(ScanWorker& w, const QString& signature);

// After `done`, in its own connection: flags the records that are neither
// grouped nor linked, stores the signature and strength, and the digests of
// the files the walk found with the walk's sizes and times. Never throws.
void _write_back(ScanWorker& w, const ScanRun& run, const QSet<QString>& grouped, const QSet<QString>& linked,
                 const QString& signature, const plx_grouping::Md5Cache& digests);

// Emits the plural status of `key` with n and cap when a media pass skips.
plx_media::CapFn _emit_cap_skip(ScanWorker& w, std::string_view key);
// Emits "<label>  done/total" as a media pass goes.
plx_media::ProgressFn _prog(ScanWorker& w, std::string_view label_key);

// Compares every two videos with temporal signatures directly and appends
// sets of matching clips that are in no set yet; their paths join `covered`.
// Over VID_TEMPORAL_MAX clips it only says so.
void _video_trim_pass(ScanWorker& w, const plx_models::PhotoList& infos, plx_models::ScanResult& groups,
                      QSet<QString>& covered, plx_grouping::Md5Cache* md5 = nullptr);

}  // namespace plx_workers
