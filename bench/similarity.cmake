# The pair test and the candidate index on synthetic libraries, each mode
# against its brute-force or bare-popcount floor.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/similarity_bench.cpp)
