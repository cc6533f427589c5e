# The Choices and Toolbox panes over 100,000 generated sets, 2,000 ignored
# pairs and 5,000 files in quarantine: longest event-loop block of each
# restatement beside a pass over every member's size (bench_choices_pane;
# offscreen; prints one table with the machine's load).
add_executable(bench_choices_pane ${CMAKE_CURRENT_LIST_DIR}/choices_pane_bench.cpp)
target_link_libraries(bench_choices_pane PRIVATE plx_bench_block_meter plx_bench_results plx_ui_shell)
