# The side panel over 100,000 generated sets: the result pane with its scan
# report, and the Filter pane with an open row counting its choices at the
# count cap, its totals and a custom bound's preview; longest event-loop
# block of each beside a pass over every member's size (bench_side_panel;
# offscreen; prints one table with the machine's load).
add_executable(bench_side_panel ${CMAKE_CURRENT_LIST_DIR}/side_panel_bench.cpp)
target_include_directories(bench_side_panel PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_side_panel PRIVATE plx_bench_block_meter plx_bench_results plx_ui_shell)
