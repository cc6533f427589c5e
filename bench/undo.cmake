# Undo and redo of a Recycle Bin batch against plain renames and a plain
# trash loop, and copy-out against plain copies.
add_executable(bench_undo ${CMAKE_CURRENT_LIST_DIR}/undo_bench.cpp)
target_link_libraries(bench_undo PRIVATE plx_ui_removal benchmark::benchmark_main)
