# The hash cache's lifecycle: keeping hashes against the plain row store in
# the same run, and the write-back and legacy import with their peak RSS.
target_sources(bench_store PRIVATE ${CMAKE_CURRENT_LIST_DIR}/persist_bench.cpp)
