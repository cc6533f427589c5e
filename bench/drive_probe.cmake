# The folder rows' badges over 100,000 scanned files and 20,000 sets: the
# longest event-loop block of a count against the same paths keyed alone
# (bench_drive_probe; offscreen).
add_executable(bench_drive_probe ${CMAKE_CURRENT_LIST_DIR}/drive_probe_bench.cpp)
target_link_libraries(bench_drive_probe PRIVATE plx_bench_block_meter plx_ui_scan)
