# The command line's walk against `find DIR -type f | wc -l` (and against
# `find DIR -type f -size +0`, which reads every file's status as the walk
# does) on the same tree; peak RSS and the bytes its lists cost per file.
add_executable(bench_app ${CMAKE_CURRENT_LIST_DIR}/cli_walk_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/heap_meter.cpp)
target_link_libraries(bench_app PRIVATE plx_app benchmark::benchmark_main)
