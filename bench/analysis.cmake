# The per-file analysis against the hashing of the same files.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/analysis_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/decode/image_fixtures.cpp)
