# The whole removal road (marked cards to the re-rendered results) against a
# plain QFile::moveToTrash loop over an identical tree, with the longest
# event-loop block by the block meter.
add_executable(bench_road ${CMAKE_CURRENT_LIST_DIR}/road_bench.cpp)
target_include_directories(bench_road PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_road PRIVATE plx_bench_block_meter plx_ui_removal Qt6::Widgets benchmark::benchmark)
