# Analysis through the process pool against analyze_one in this process, and
# the scanning process's peak memory with short and long to-analyse lists.
# The executable serves as its own pool worker.
add_executable(bench_pool_analysis ${CMAKE_CURRENT_LIST_DIR}/pool_analysis_bench.cpp)
target_link_libraries(bench_pool_analysis PRIVATE plx_workers benchmark::benchmark)
