// When a test starts this executable with the pool's worker marker, it
// serves as a pool worker, as the program does, instead of running tests.
// Besides "analysis" it serves a few task kinds that only tests use; other
// test files may register more (register_pool_task at namespace scope runs
// before main, where the role is taken).

#include "pipeline/pool_hooks.h"
#include "pipeline/pool_serve.h"
#include "store/archive.h"
#include "support/process_role.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

void register_test_tasks() {
    plx_workers::register_pool_task(QStringLiteral("echo"), [](const QCborValue& args) { return args; });
    plx_workers::register_pool_task(QStringLiteral("throw"), [](const QCborValue&) -> QCborValue {
        throw std::runtime_error("asked to fail");
    });
    // A task that outlives any test: its worker ends only by its parent's death.
    plx_workers::register_pool_task(QStringLiteral("sleep"), [](const QCborValue&) -> QCborValue {
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return {};
    });
}

int serve() {
    // As the program prepares every process before it takes a road.
    plx_archive::install_member_access();
    register_test_tasks();
    plx_test::register_pool_hooks();
    return plx_workers::run_pool_worker();
}

const plx_test::ProcessRole WORKER(&plx_workers::is_pool_worker, &serve);

}  // namespace
