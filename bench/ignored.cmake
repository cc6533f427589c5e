# The ignored-pairs filter against normpath_key of the same member paths.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ignored_filter_bench.cpp)
