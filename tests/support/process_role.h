#pragma once
// A test executable that a test starts again in another role (a pool
// worker) takes that role at the top of main, before any sandbox is made or
// any test runs, and after every static registration of the executable
// (task kinds included) is in place:
//
//     const plx_test::ProcessRole WORKER(&is_worker, &serve);   // namespace scope
//
// main asks each registration in turn; the first whose `wanted` answers true
// runs, and main returns its status.

#include <optional>

namespace plx_test {

struct ProcessRole {
    ProcessRole(bool (*wanted)(), int (*run)());
};

// For main(): the status of the role this process was started in; nothing
// in a normal test run.
std::optional<int> run_process_role();

}  // namespace plx_test
