#pragma once
// The window's scans as the window tests run them for real: a ScanWorker over
// photos, without the deep refinement, on a pool of one worker.

#include "pipeline/scan_worker.h"

namespace plx_test {

inline plx_workers::ScanWorker* photo_scan_worker(const plx_workers::ScanOptions& given) {
    plx_workers::ScanOptions o = given;
    o.include_photos = true;
    o.deep_refine = false;
    plx_workers::ScanHooks hooks;
    hooks.pool_probes.ram_workers = [] { return 1; };
    hooks.pool_probes.logical_cpus = [] { return 2; };
    return new plx_workers::ScanWorker(o, {}, hooks);
}

}  // namespace plx_test
