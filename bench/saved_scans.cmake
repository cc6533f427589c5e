# Opening a saved scan of 100,000 sets from the window: the time to replaced
# results against load_results alone, and the longest event-loop block while
# the loader thread reads (bench_saved_scans, no arguments; offscreen; prints
# one table with the machine's load).
add_executable(bench_saved_scans ${CMAKE_CURRENT_LIST_DIR}/saved_scans_bench.cpp)
target_include_directories(bench_saved_scans PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/automation ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_saved_scans PRIVATE plx_bench_block_meter plx_bench_results plx_ui_automation)
