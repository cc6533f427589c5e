# The folder walk against `find DIR -type f | wc -l` on the same tree, and
# the scan worker's peak memory against a bare walk's.
add_executable(bench_pipeline ${CMAKE_CURRENT_LIST_DIR}/folder_walk_bench.cpp)
target_link_libraries(bench_pipeline PRIVATE plx_workers benchmark::benchmark_main)
