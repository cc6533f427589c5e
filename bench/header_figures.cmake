# The header's figures and pill over 100,000 generated sets in the real
# window, restated after each summary; longest event-loop block of each
# beside a pass over every member's size (bench_header_figures; offscreen;
# prints one table with the machine's load).
add_executable(bench_header_figures ${CMAKE_CURRENT_LIST_DIR}/header_figures_bench.cpp)
target_link_libraries(bench_header_figures PRIVATE plx_bench_block_meter plx_bench_results plx_ui_shell)
