# The command line's walk against `find DIR -type f | wc -l` (and against
# `find DIR -type f -size +0`, which reads every file's status as the walk
# does) on the same tree; peak RSS and the heap its lists hold per file.
# An executable of its own: heap_meter.cpp counts every allocation in it.
add_executable(bench_cli_walk ${CMAKE_CURRENT_LIST_DIR}/cli_walk_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/heap_meter.cpp)
target_link_libraries(bench_cli_walk PRIVATE plx_app benchmark::benchmark_main)
