# Grouping into duplicate sets: the exact stage against jdupes, and the
# weak-bridge step with and without its candidate filter.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/grouping_build_bench.cpp)
