# The result filters over 100,000 generated sets: the content test beside a
# plain search loop, one search keystroke's longest block, the filter pane's
# per-chip counts; and a virtualisation pass after a jump at 1,000 and 10,000
# rendered sets (bench_filters; offscreen; prints one table with the load).
add_executable(bench_filters ${CMAKE_CURRENT_LIST_DIR}/filters_bench.cpp)
target_include_directories(bench_filters PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/review)
target_link_libraries(bench_filters PRIVATE plx_bench_block_meter plx_bench_results plx_ui_shell)
