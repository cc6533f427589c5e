# The reuse of cached rows against the bare get_many reads, and the
# exact-first preview's file opens, in bench_pipeline.
target_sources(bench_pipeline PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cache_reuse_bench.cpp)
