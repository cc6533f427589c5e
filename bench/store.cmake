# Saved results against the shared JSON reader and writer alone, in one run.
target_sources(bench_store PRIVATE ${CMAKE_CURRENT_LIST_DIR}/saved_results_bench.cpp)
