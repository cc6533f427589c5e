# Saved results against the shared JSON reader and writer alone, in one run.
add_executable(bench_store ${CMAKE_CURRENT_LIST_DIR}/saved_results_bench.cpp)
target_link_libraries(bench_store PRIVATE plx_store benchmark::benchmark_main)
