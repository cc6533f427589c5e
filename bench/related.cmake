# The related finders: growth from 10,000 to 100,000 records, and a second
# scan served by the hash cache alone. Fixture sources listed by other
# fragments too are taken once.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/related_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/related/related_fixtures.cpp ${CMAKE_SOURCE_DIR}/tests/engine/grouping/grouping_fixtures.cpp
               ${CMAKE_SOURCE_DIR}/tests/core/byte_fixtures.cpp)
