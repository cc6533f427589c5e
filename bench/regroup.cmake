# The regroup edge cache: building it, and regrouping from it against a fresh
# build_groups at the same strengths.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/regroup_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/grouping/edge_fixtures.cpp)
