# Putting quarantined files back against plain renames of the same files,
# with the longest event-loop block, and opening the restore dialog.
add_executable(bench_restore ${CMAKE_CURRENT_LIST_DIR}/restore_bench.cpp)
target_include_directories(bench_restore PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_restore PRIVATE plx_bench_block_meter plx_ui_removal Qt6::Widgets benchmark::benchmark)
