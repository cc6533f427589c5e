// When a test starts this executable with the pool's worker marker, it
// serves as a pool worker, as the program does, instead of running tests.
// Besides "analysis" it serves a few task kinds that only tests use.

#include "pipeline/pool_hooks.h"
#include "pipeline/pool_serve.h"
#include "store/archive.h"

#include <QCborArray>

#include <chrono>
#include <clocale>
#include <cstdlib>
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

[[maybe_unused]] const int WORKER_ROLE = [] {
    if (!plx_workers::is_pool_worker()) return 0;
    std::setlocale(LC_ALL, "C.UTF-8");
    plx_archive::install_member_access();
    register_test_tasks();
    plx_test::register_pool_hooks();
    std::_Exit(plx_workers::run_pool_worker());
}();

}  // namespace
