# The hash cache against bare SQL through the same wrapper, and its prune
# against a bare status-read loop, in the same run.
target_sources(bench_store PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hash_cache_bench.cpp)
