# Undo and redo of a Recycle Bin batch against plain renames and a plain
# trash loop, and copy-out against plain copies.
add_executable(bench_undo ${CMAKE_CURRENT_LIST_DIR}/undo_bench.cpp)
target_link_libraries(bench_undo PRIVATE plx_ui_removal benchmark::benchmark_main)

# Undo of a Recycle Bin batch whose renames are slowed, run from the event
# loop: its longest event-loop block and its time against the same slowed
# renames in a plain loop.
add_executable(bench_undo_slow_disk ${CMAKE_CURRENT_LIST_DIR}/undo_slow_disk_bench.cpp)
target_link_libraries(bench_undo_slow_disk PRIVATE plx_bench_block_meter plx_ui_removal benchmark::benchmark)
