# The scan setup dialog's skip-impact count over 100,000 last-scan records
# against reading each record's path once, and the longest event-loop block
# of an edit that recounts and of one that reuses the count
# (bench_setup, no arguments; offscreen).
add_executable(bench_setup ${CMAKE_CURRENT_LIST_DIR}/setup_dialog_bench.cpp)
target_include_directories(bench_setup PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_setup PRIVATE plx_bench_block_meter plx_ui_scan benchmark::benchmark)
