// When a test starts this executable with the pool's worker marker (the
// scans of the end-to-end tests do), it serves as a pool worker, as the
// program does, instead of running tests.

#include "pipeline/pool_serve.h"
#include "store/archive.h"
#include "support/process_role.h"

namespace {

int serve() {
    plx_archive::install_member_access();
    return plx_workers::run_pool_worker();
}

const plx_test::ProcessRole WORKER(&plx_workers::is_pool_worker, &serve);

}  // namespace
