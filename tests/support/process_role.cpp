/*
 * Collects pairs of functions from static registrations and, when main asks, runs the first whose
 * test accepts this process.
 */
#include "support/process_role.h"

#include <utility>
#include <vector>

namespace plx_test {
namespace {

std::vector<std::pair<bool (*)(), int (*)()>>& roles() {
    // A function-local static is built on first use, so registrations in other files can add to it
    // whatever the order of static initialisation.
    static std::vector<std::pair<bool (*)(), int (*)()>> r;
    return r;
}

}  // namespace

ProcessRole::ProcessRole(bool (*wanted)(), int (*run)()) { roles().emplace_back(wanted, run); }

std::optional<int> run_process_role() {
    for (const auto& [wanted, run] : roles())
        if (wanted()) return run();
    return std::nullopt;
}

}  // namespace plx_test
