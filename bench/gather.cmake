# Gathering the keepers into a folder on the same volume against plain
# renames of the keepers and QFile::moveToTrash of the other copies, with the
# longest event-loop block by the block meter; the offer's probes after a
# large scan, counted through the file actions.
add_executable(bench_gather ${CMAKE_CURRENT_LIST_DIR}/gather_bench.cpp)
target_include_directories(bench_gather PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_gather PRIVATE plx_bench_block_meter plx_ui_removal Qt6::Widgets benchmark::benchmark)
