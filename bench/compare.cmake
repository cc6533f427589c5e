# The compare window's longest event-loop block while it opens over three
# 12 MP JPEG copies, steps to 100 % and shows the pixel difference, against
# one working picture decoded on the GUI thread (bench_compare; offscreen;
# prints one table).
add_executable(bench_compare ${CMAKE_CURRENT_LIST_DIR}/compare_bench.cpp)
target_include_directories(bench_compare PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_compare PRIVATE plx_ui_cards plx_bench_block_meter)
