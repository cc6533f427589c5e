#pragma once
// Task kinds that make a pool worker of the test executable misbehave on
// purpose, registered by the worker role of tests/pipeline before it serves.
//
// "test" with a map {"do": what, "value": v}:
//   echo (answers v), pid (its process id), fail (the task throws), crash
//   (SIGSEGV), crash once (SIGSEGV unless the file named v exists, which it
//   then makes; answers "survived" when it does), chatter (prints a line
//   with v to standard error and one to standard output, answers v), exit
//   (status 0 mid-task), hang (never answers), garbage (bytes that are no
//   frame), truncated (half a frame, then SIGKILL), oversized (a length
//   above the cap), wrong id (a well-formed answer to another task).
// "analysis" runs the real analysis, except for a file whose name holds one
// of the HOOK_* words below, which crashes, hangs or exits its worker, or
// changes while it is read; one that hangs first leaves an empty file named
// after it, HANG_MARK and the worker's process id.
// "deep" runs the real deep analysis, except that HOOK_CRASH crashes.
// "cnn" crashes or hangs (leaving its mark) on HOOK_CRASH and HOOK_HANG; a
// file whose bytes begin with FAKE_EMBEDDING, then numbers separated by
// spaces, gets those numbers, normalised, as its embedding; with the
// variable TEST_CNN_MODEL naming a model file, any other file is embedded by
// that network (nothing when it does not load); else the real task runs.

namespace plx_test {

inline constexpr char HOOK_CRASH[] = "plx-hook-crash";
inline constexpr char HOOK_HANG[] = "plx-hook-hang";
inline constexpr char HOOK_EXIT[] = "plx-hook-exit";
// The analysis of such a file grows it by a byte after every pass.
inline constexpr char HOOK_CHANGING[] = "plx-hook-changing";
inline constexpr char HANG_MARK[] = ".hanging-";
inline constexpr char FAKE_EMBEDDING[] = "plx-test-embedding";
inline constexpr char TEST_CNN_MODEL[] = "PLX_TEST_CNN_MODEL";

void register_pool_hooks();

}  // namespace plx_test
