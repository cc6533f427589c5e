# The detect bar over 100,000 sets (bench_detect_bar, no arguments;
# offscreen; prints one table with the machine's load).
add_executable(bench_detect_bar ${CMAKE_CURRENT_LIST_DIR}/detect_bar_bench.cpp)
target_link_libraries(bench_detect_bar PRIVATE plx_bench_block_meter plx_bench_results plx_ui_shell)
