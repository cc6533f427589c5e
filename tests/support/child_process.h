#pragma once
// A test that must watch a whole process end (a normal exit, _exit, what
// runs after main returns) runs a body in a fresh copy of the test
// executable:
//
//     PLX_CHILD_BODY(log_then_exit) {          // at namespace scope
//         …;                                   // `args` holds the arguments given below
//         return 0;                            // main returns it: a normal exit
//     }
//     const plx_test::ChildResult r = plx_test::run_child("log_then_exit", {dir});
//     EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
//
// The child gets its own sandbox (as every test executable does) and runs
// only the body, not the tests.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include "support/waits.h"

namespace plx_test {

using ChildBody = int (*)(const QStringList& args);

struct ChildRegistration {
    ChildRegistration(const char* name, ChildBody body, bool without_application = false);
};

struct ChildResult {
    bool exited = false;   // ended by itself, not by a signal or the time limit
    int exit_code = -1;
    QByteArray output;     // standard output and error together
    bool killed = false;   // ended by SIGKILL (its own kill point, or the kill asked below)
    bool exited_with(int code) const { return exited && exit_code == code; }
};

ChildResult run_child(const char* name, const QStringList& args = {}, int timeout_ms = CHILD_RUN_WAIT_MS);

// run_child, and the child is killed (SIGKILL) `kill_after_ms` after its
// output first holds `marker`, unless it ended before. `marker_to_end_ms`
// (optional) gets the time from the marker to the end.
ChildResult run_child_killed_after(const char* name, const QStringList& args, const QByteArray& marker,
                                   int kill_after_ms, double* marker_to_end_ms = nullptr,
                                   int timeout_ms = CHILD_RUN_WAIT_MS);

// Another program (the built plovex), with the test's environment changed by
// `environment` ("NAME=value" sets, "NAME" alone removes). Standard output
// and error are kept apart.
struct ProgramResult {
    bool exited = false;
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
    bool exited_with(int code) const { return exited && exit_code == code; }
};
ProgramResult run_program(const QString& program, const QStringList& args, const QStringList& environment = {},
                          int timeout_ms = CHILD_RUN_WAIT_MS);

// For main(): runs the body the environment names and answers its exit code;
// nothing in a normal test run. The first runs only bodies registered
// without an application object, before main makes one; the second the
// rest.
std::optional<int> run_child_without_application_if_asked(int argc, char** argv);
std::optional<int> run_child_if_asked(int argc, char** argv);

}  // namespace plx_test

#define PLX_CHILD_BODY(name)                                                              \
    static int plx_child_body_##name(const QStringList& args);                             \
    static const ::plx_test::ChildRegistration plx_child_registration_##name(#name,       \
                                                                             &plx_child_body_##name); \
    static int plx_child_body_##name([[maybe_unused]] const QStringList& args)

// A body that runs before main makes its QCoreApplication: for code that
// must make its own application object (a GUI one, say).
#define PLX_CHILD_BODY_WITHOUT_APPLICATION(name)                                          \
    static int plx_child_body_##name(const QStringList& args);                             \
    static const ::plx_test::ChildRegistration plx_child_registration_##name(#name,       \
                                                                             &plx_child_body_##name, true); \
    static int plx_child_body_##name([[maybe_unused]] const QStringList& args)
