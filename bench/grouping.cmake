# The facts tables of the checking steps against reading the files' heads.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/grouping_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/grouping/grouping_fixtures.cpp ${CMAKE_SOURCE_DIR}/tests/core/byte_fixtures.cpp)
